// The program's date record, DateStamp: a local date and time to the second without a time zone.
// Here are its calendar arithmetic (running day numbers, weekday, days between two dates), the
// reading and setting of file modification times, the HTTP date text (RFC 1123, in GMT), the
// elapsed-time text of the crawl window and the record's 8-byte stored form. Used by the link
// table, the project, the fetch and the crawl. Parsing of dates sent by servers is not here.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "support/record_file_stream.h"

namespace arv {

struct DateStamp {
    std::uint8_t day = 0;     // 1 to 31
    std::uint8_t month = 0;   // 1 (January) to 12
    std::int16_t year = 0;    // full year, such as 1999
    std::uint8_t hour = 0;    // 0 to 23
    std::uint8_t minute = 0;  // 0 to 59
    std::uint8_t second = 0;  // 0 to 59

    bool operator==(const DateStamp&) const = default;
};

inline constexpr const char* DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Size of the stored form: day, month, year (16-bit), hour, minute, second, one spare byte.
inline constexpr int DateStampStoredSize = 8;

// The current local date and time, to the second.
DateStamp nowLocal();

// Running Gregorian day count, 1 January of the year 0 being day 1.
int dayNumber(int day, int month, int year);
// 0 (Sunday) to 6 (Saturday).
int weekday(int dayNumber);
// The day number of a minus that of b; the time of day plays no part.
int daysBetween(const DateStamp& a, const DateStamp& b);

// Conversions between the record (local time) and the system clock.
DateStamp localStampFromTime(std::time_t t);
// -1 when the record cannot be converted.
std::time_t timeFromLocalStamp(const DateStamp& stamp);

// True and the file's modification time (local time) in stamp; false when the file cannot be
// reached or its time read (stamp is then not to be used).
[[nodiscard]] bool fileTime(const std::string& path, DateStamp& stamp);
// True when the modification time of the existing file was set from the record (local time).
// Never creates a file: false when it does not exist, cannot be opened for writing or the time
// cannot be set.
bool setFileTime(const DateStamp& stamp, const std::string& path);

// "Sun, 06 Nov 1994 08:49:37 GMT": the record converted from local time to GMT. At most 29 bytes.
std::string formatHttpDate(const DateStamp& stamp);
// "hh:mm:ss"; "99:99:99" from 100 hours on; a negative duration shows as "00:00:00".
std::string formatElapsed(std::int32_t milliseconds);

// The 8-byte stored form. The spare byte is written as zero and ignored on reading; a short
// read leaves the fields not reached unchanged.
void writeDateStamp(RecordFileStream& stream, const DateStamp& stamp);
void readDateStamp(RecordFileStream& stream, DateStamp& stamp);

}  // namespace arv
