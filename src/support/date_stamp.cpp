/*
 * Converts between the program's local date record, the system clock, file times, display text and
 * eight stored bytes. Clock conversions pass through std::tm, whose month and year offsets are
 * handled in one pair of helpers. Day counts and weekdays use integer arithmetic alone, so they
 * also work for dates the clock cannot hold. A record carries no time zone, so its meaning as a
 * moment depends on the zone rules in force when it is converted.
 */
#include "support/date_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace arv {

namespace {

constexpr std::int32_t MillisecondsPerHour = 3600000;
constexpr int MostElapsedHours = 99;

// std::tm counts months from 0 and years from 1900, so November 1994 becomes month 10, year 94.
std::tm tmFromStamp(const DateStamp& stamp) {
    std::tm t{};
    t.tm_mday = stamp.day;
    t.tm_mon = stamp.month - 1;
    t.tm_year = stamp.year - 1900;
    t.tm_hour = stamp.hour;
    t.tm_min = stamp.minute;
    t.tm_sec = stamp.second;
    t.tm_isdst = -1;  // the time zone rules decide
    return t;
}

DateStamp stampFromTm(const std::tm& t) {
    DateStamp stamp;
    stamp.day = static_cast<std::uint8_t>(t.tm_mday);
    stamp.month = static_cast<std::uint8_t>(t.tm_mon + 1);
    stamp.year = static_cast<std::int16_t>(t.tm_year + 1900);
    stamp.hour = static_cast<std::uint8_t>(t.tm_hour);
    stamp.minute = static_cast<std::uint8_t>(t.tm_min);
    // A leap second shows as the last second of its minute.
    stamp.second = static_cast<std::uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    return stamp;
}

std::string formatFields(int weekdayIndex, int day, int monthIndex, int year, int hour, int minute,
                         int second) {
    char text[64];
    const char* dayName = (weekdayIndex >= 0 && weekdayIndex < 7) ? DayNames[weekdayIndex] : "???";
    const char* monthName = (monthIndex >= 0 && monthIndex < 12) ? MonthNames[monthIndex] : "???";
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayName, day, monthName, year,
                  hour, minute, second);
    return text;
}

}  // namespace

DateStamp localStampFromTime(std::time_t t) {
    std::tm local{};
    // Failure gives the all-zero record, whose day 0 and month 0 are no real date.
    if (localtime_r(&t, &local) == nullptr) return {};
    return stampFromTm(local);
}

std::time_t timeFromLocalStamp(const DateStamp& stamp) {
    std::tm t = tmFromStamp(stamp);
    // mktime also normalises fields out of range, so 31 February 1999 counts as 3 March. It
    // changes the local copy, not the caller's record.
    return std::mktime(&t);
}

DateStamp nowLocal() { return localStampFromTime(std::time(nullptr)); }

// Counts years from March, which puts the leap day last and lets (153 * k + 2) / 5 give the days
// before month k. January and February belong to the year before. The 400 years added keep the
// divisions away from negative numbers for ordinary years, and the final constant makes 1 January
// of year 0 day 1. For 1 January 2000: y is 2399, k is 10, and the result is 730486.
int dayNumber(int day, int month, int year) {
    int m = month + 9;
    int y = year + m / 12 + 399;
    int k = m % 12;
    return 365 * y + y / 4 - y / 100 + y / 400 + (153 * k + 2) / 5 + day - 146037;
}

int weekday(int dayNumber) {
    // Adding 5 puts Sunday at 0: day 730486 gives 730491 % 7 = 6, Saturday. The remainder is
    // negative for day numbers below -5, hence the correction.
    int w = (dayNumber + 5) % 7;
    return w < 0 ? w + 7 : w;
}

// Positive when a is the later date: 1 March 2000 against 28 February 2000 gives 2.
int daysBetween(const DateStamp& a, const DateStamp& b) {
    return dayNumber(a.day, a.month, a.year) - dayNumber(b.day, b.month, b.year);
}

bool fileTime(const std::string& path, DateStamp& stamp) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    std::tm local{};
    // Whole seconds only; the record has no place for a fraction.
    std::time_t t = st.st_mtim.tv_sec;
    if (localtime_r(&t, &local) == nullptr) return false;
    stamp = stampFromTm(local);
    return true;
}

bool setFileTime(const DateStamp& stamp, const std::string& path) {
    if (path.empty()) return false;
    std::time_t t = timeFromLocalStamp(stamp);
    if (t == static_cast<std::time_t>(-1)) return false;
    // Opened for writing without creating or truncating, as the time belongs to an existing
    // file; O_NONBLOCK keeps a FIFO from holding the call.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is, so only the modification time in times[1] is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    bool ok = futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

std::string formatHttpDate(const DateStamp& stamp) {
    // Goes through the clock to shift the zone: 09:49:37 in a zone one hour ahead of GMT prints as
    // 08:49:37, and the weekday and date move along when midnight is crossed.
    std::time_t t = timeFromLocalStamp(stamp);
    std::tm gmt{};
    if (t == static_cast<std::time_t>(-1) || gmtime_r(&t, &gmt) == nullptr) {
        // Outside the clock's range: the record as it stands.
        return formatFields(weekday(dayNumber(stamp.day, stamp.month, stamp.year)), stamp.day,
                            stamp.month - 1, stamp.year, stamp.hour, stamp.minute, stamp.second);
    }
    return formatFields(gmt.tm_wday, gmt.tm_mday, gmt.tm_mon, gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min,
                        gmt.tm_sec > 59 ? 59 : gmt.tm_sec);
}

// Fractions of a second are dropped. 3725000 ms gives 1 hour, 125000 ms over for 2 minutes, and 5
// seconds: "01:02:05". The last exact text is "99:59:59", at 359999999 ms.
std::string formatElapsed(std::int32_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    std::int32_t hours = milliseconds / MillisecondsPerHour;
    if (hours > MostElapsedHours) return "99:99:99";
    int minutes = (milliseconds % MillisecondsPerHour) / 60000;
    int seconds = (milliseconds % 60000) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(hours), minutes, seconds);
    return text;
}

void writeDateStamp(RecordFileStream& stream, const DateStamp& stamp) {
    unsigned char bytes[DateStampStoredSize];
    // Made unsigned so that the split into bytes is plain for negative years too. The low byte
    // goes first: 1999 is 0x07CF, stored as CF 07.
    auto year = static_cast<std::uint16_t>(stamp.year);
    bytes[0] = stamp.day;
    bytes[1] = stamp.month;
    bytes[2] = static_cast<unsigned char>(year & 0xFF);
    bytes[3] = static_cast<unsigned char>(year >> 8);
    bytes[4] = stamp.hour;
    bytes[5] = stamp.minute;
    bytes[6] = stamp.second;
    bytes[7] = 0;
    stream.writeBlock(bytes, DateStampStoredSize);
}

void readDateStamp(RecordFileStream& stream, DateStamp& stamp) {
    stream.readInt8(stamp.day);
    stream.readInt8(stamp.month);
    stream.readInt16(stamp.year);
    stream.readInt8(stamp.hour);
    stream.readInt8(stamp.minute);
    stream.readInt8(stamp.second);
    std::uint8_t spare = 0;
    // Consumes the eighth byte, so whatever follows the record is read from its proper place.
    stream.readInt8(spare);
}

}  // namespace arv
