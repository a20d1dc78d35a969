/*
 * Checks date arithmetic, text forms, file times and the stored form of DateStamp, a record of
 * local date and time. Day numbers are compared with the C library's calendar, and file times with
 * what stat reports. Conversions between local time and an instant depend on the TZ variable, so
 * tests that expect fixed hours use a fixture that sets a zone and restores the old one.
 */
#include "support/date_stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

// Narrows each value to the record's field type; callers must pass values that fit.
DateStamp stamp(int day, int month, int year, int hour = 0, int minute = 0, int second = 0) {
    DateStamp s;
    s.day = static_cast<std::uint8_t>(day);
    s.month = static_cast<std::uint8_t>(month);
    s.year = static_cast<std::int16_t>(year);
    s.hour = static_cast<std::uint8_t>(hour);
    s.minute = static_cast<std::uint8_t>(minute);
    s.second = static_cast<std::uint8_t>(second);
    return s;
}

// Runs a test under a fixed time zone and puts the previous one back.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because the pointer from getenv may become invalid once setenv
        // changes the variable. An unset variable leaves previous_ empty.
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
    }
    void TearDown() override {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            // A variable that was unset is removed again, since an empty TZ is not the same as
            // none.
            unsetenv("TZ");
        }
        tzset();
    }
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; localtime_r, for one, need not look at
        // it by itself.
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(DayNumbers, FixedPoints) {
    // Anchors the count: 1 January of year 0 is day 1.
    EXPECT_EQ(dayNumber(1, 1, 0), 1);
    // Weekdays run from 0 for Sunday, as in tm_wday; 1 January 1970 was a Thursday, hence 4.
    EXPECT_EQ(weekday(dayNumber(6, 11, 1994)), 0);
    EXPECT_EQ(weekday(dayNumber(1, 1, 1970)), 4);
    EXPECT_EQ(weekday(dayNumber(29, 2, 2000)), 2);
    // The two numbers lie 7 apart, so negative day numbers must fall on the right weekday too,
    // where a bare % would give a negative result.
    EXPECT_EQ(weekday(-3), weekday(4));
}

TEST(DayNumbers, AgreeWithTheSystemCalendar) {
    // Every day from 1800 to 2100: consecutive numbers, and the same count as the C library.
    const int epoch = dayNumber(1, 1, 1970);
    std::tm t{};
    // tm_year counts from 1900, so 1800 is -100, and the seconds start out negative.
    t.tm_year = 1800 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    std::time_t seconds = timegm(&t);
    // One less than the first day's number, so the check for consecutive numbers also holds in the
    // first step.
    int previous = dayNumber(1, 1, 1800) - 1;
    for (int i = 0; i < 300 * 366; ++i, seconds += 86400) {
        std::tm day{};
        ASSERT_NE(gmtime_r(&seconds, &day), nullptr);
        if (day.tm_year + 1900 > 2100) break;
        int n = dayNumber(day.tm_mday, day.tm_mon + 1, day.tm_year + 1900);
        ASSERT_EQ(n, previous + 1) << day.tm_mday << "." << day.tm_mon + 1 << "." << day.tm_year + 1900;
        // Ties the day count to real time: days since 1 January 1970 times 86400 must equal the
        // seconds, before 1970 as well.
        ASSERT_EQ(static_cast<std::time_t>(n - epoch) * 86400, seconds);
        ASSERT_EQ(weekday(n), day.tm_wday);
        previous = n;
    }
}

TEST(DayNumbers, DaysBetween) {
    struct Case {
        DateStamp a, b;
        int days;
    };
    // 2000 was a leap year and 1900 was not, hence 2 days and 1. The third pair is two minutes
    // apart yet counts as one day, because the time of day is ignored.
    for (const Case& c :
         {Case{stamp(1, 3, 2000), stamp(28, 2, 2000), 2}, Case{stamp(1, 3, 1900), stamp(28, 2, 1900), 1},
          Case{stamp(2, 1, 2001, 0, 1), stamp(1, 1, 2001, 23, 59), 1},
          Case{stamp(1, 1, 2001, 23, 59), stamp(1, 1, 2001, 0, 0), 0},
          Case{stamp(1, 1, 1999), stamp(1, 1, 2000), -365}}) {
        EXPECT_EQ(daysBetween(c.a, c.b), c.days);
    }
}

TEST_F(TimeZoneTest, HttpDate) {
    struct Case {
        const char* zone;
        DateStamp local;
        const char* text;
    };
    // In TZ strings a positive number lies west of Greenwich. EST5 adds 5 hours, from 03:49 to
    // 08:49, while XYZ-2 takes 2 off, which turns 01:00 on 1 January into 23:00 of the old year.
    const Case cases[] = {
        {"GMT", stamp(6, 11, 1994, 8, 49, 37), "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"EST5", stamp(6, 11, 1994, 3, 49, 37), "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"XYZ-2", stamp(1, 1, 2000, 1, 0, 0), "Fri, 31 Dec 1999 23:00:00 GMT"},
        {"GMT", stamp(29, 2, 2024, 23, 59, 59), "Thu, 29 Feb 2024 23:59:59 GMT"},
    };
    for (const Case& c : cases) {
        useZone(c.zone);
        std::string text = formatHttpDate(c.local);
        EXPECT_EQ(text, c.text) << c.zone;
        EXPECT_LE(text.size(), 29u);
    }
}

TEST(ElapsedTime, Format) {
    struct Case {
        std::int32_t milliseconds;
        const char* text;
    };
    // 3723000 ms is 3723 s, or 3600 + 120 + 3. Fractions of a second are dropped, 100 hours and
    // more show as 99:99:99, and negative times show as zero.
    for (Case c : {Case{0, "00:00:00"}, Case{999, "00:00:00"}, Case{3723000, "01:02:03"},
                   Case{100 * 3600000 - 1, "99:59:59"}, Case{100 * 3600000, "99:99:99"},
                   Case{std::numeric_limits<std::int32_t>::max(), "99:99:99"}, Case{-5000, "00:00:00"}}) {
        EXPECT_EQ(formatElapsed(c.milliseconds), c.text) << c.milliseconds;
    }
}

TEST_F(TimeZoneTest, FileTimes) {
    useZone("GMT");
    TempDir dir;
    std::string file = dir.file("page.htm");
    writeWholeFile(file, "content");
    EXPECT_TRUE(setFileTime(stamp(6, 11, 1994, 8, 49, 37), file));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Seconds since 1970 for 08:49:37 GMT on that day, so the instant is checked without the code
    // under test.
    EXPECT_EQ(st.st_mtime, 784111777);
    EXPECT_EQ(readWholeFile(file), "content");

    DateStamp read;
    ASSERT_TRUE(fileTime(file, read));
    EXPECT_EQ(read, stamp(6, 11, 1994, 8, 49, 37));

    // In another zone the record reads differently but writes back to the same instant.
    useZone("XYZ-3");
    ASSERT_TRUE(fileTime(file, read));
    // Three hours ahead of GMT, so 08:49 reads as 11:49. Writing back takes the same three hours
    // off again.
    EXPECT_EQ(read, stamp(6, 11, 1994, 11, 49, 37));
    EXPECT_TRUE(setFileTime(read, file));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 784111777);
}

TEST(FileTimes, MissingFilesAreNeverCreated) {
    TempDir dir;
    std::string missing = dir.file("missing.htm");
    DateStamp read = stamp(1, 1, 2000);
    EXPECT_FALSE(fileTime(missing, read));
    EXPECT_FALSE(setFileTime(stamp(1, 1, 2000), missing));
    EXPECT_FALSE(testing::fileExists(missing));
    // A directory exists but is refused as well, as is an empty path.
    EXPECT_FALSE(setFileTime(stamp(1, 1, 2000), dir.path()));
    EXPECT_FALSE(setFileTime(stamp(1, 1, 2000), ""));
}

TEST(FileTimes, RoundTripKeepsTheTime) {
    TempDir dir;
    std::string file = dir.file("f");
    writeWholeFile(file, "x");
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    DateStamp read;
    ASSERT_TRUE(fileTime(file, read));
    ASSERT_TRUE(setFileTime(read, file));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // Compares whole seconds, the finest unit the record holds.
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

TEST(DateStampRecord, NowAndConversions) {
    std::time_t t = std::time(nullptr);
    DateStamp now = nowLocal();
    EXPECT_GE(now.year, 2020);
    // The clock may tick between the two readings, so a difference of up to 2 seconds passes.
    EXPECT_LE(std::abs(static_cast<long long>(timeFromLocalStamp(now) - t)), 2);
    EXPECT_EQ(localStampFromTime(timeFromLocalStamp(stamp(15, 6, 2010, 12, 30, 45))),
              stamp(15, 6, 2010, 12, 30, 45));
}

TEST(DateStampRecord, StoredFormIsEightBytes) {
    TempDir dir;
    std::string path = dir.file("d.bin");
    auto out = openStream(path, StreamMode::Write);
    writeDateStamp(*out, stamp(6, 11, 1994, 8, 49, 37));
    // Closing comes before the file is read back, so that bytes still buffered reach it.
    ASSERT_TRUE(closeStream(std::move(out)));
    // Year 1994 is 0x07CA, stored low byte first as ca 07; 0x31 is 49 and 0x25 is 37. The eighth
    // byte is zero, so the string needs its explicit length.
    EXPECT_EQ(readWholeFile(path), std::string("\x06\x0b\xca\x07\x08\x31\x25\x00", 8));

    // The eighth byte is now 0x7f, which must not affect the record. Being able to read 4 more
    // bytes shows that the reader consumed it.
    writeWholeFile(path, std::string("\x06\x0b\xca\x07\x08\x31\x25\x7f", 8) + "next");
    auto in = openStream(path, StreamMode::Read);
    DateStamp read;
    readDateStamp(*in, read);
    EXPECT_EQ(read, stamp(6, 11, 1994, 8, 49, 37));
    char next[4];
    EXPECT_EQ(in->readBlock(next, 4), 4);

    // Truncated: the fields not reached keep their values.
    writeWholeFile(path, std::string("\x02\x03", 2));
    in = openStream(path, StreamMode::Read);
    // Two bytes reach day and month, which become 2 and 3, while the year and the time stay as set
    // here.
    DateStamp partial = stamp(9, 9, 1999, 9, 9, 9);
    readDateStamp(*in, partial);
    EXPECT_EQ(partial, stamp(2, 3, 1999, 9, 9, 9));
}

}  // namespace
}  // namespace arv
