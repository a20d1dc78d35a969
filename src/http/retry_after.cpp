/*
 * Turns a Retry-After value into a bounded wait by trying a plain count of seconds first and an
 * HTTP date second. Dates are read left to right by a Cursor that eats the text it matches, so
 * each form is a chain of steps that must run in the order of the text. The time of day goes
 * through clock, which hands all the fields to compose for the range checks and the conversion to
 * UTC seconds. A date form counts only when its text is used up to the last character, and a
 * failed parse comes out as nullopt.
 */
#include "http/retry_after.h"

#include <algorithm>
#include <array>

namespace arv {

namespace {

constexpr std::array<std::string_view, 12> Months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The unread tail of the text. A failed literal consumes nothing, but a failed number may already
// have taken digits, so another form must start from a fresh Cursor.
struct Cursor {
    std::string_view rest;

    bool literal(std::string_view text) {
        // substr shortens itself when less text is left, so a short remainder simply compares
        // unequal.
        if (rest.substr(0, text.size()) != text) return false;
        rest.remove_prefix(text.size());
        return true;
    }
    // Exactly `digits` digits when digits > 0; one or two when 0.
    std::optional<int> number(int digits) {
        int n = 0, taken = 0;
        int most = digits > 0 ? digits : 2;
        while (taken < most && !rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            n = n * 10 + (rest.front() - '0');
            rest.remove_prefix(1);
            ++taken;
        }
        // With two digits asked, "7:" stops after one and fails; with 0 asked it gives 7.
        if (taken == 0 || (digits > 0 && taken != digits)) return std::nullopt;
        return n;
    }
    std::optional<int> month() {
        for (std::size_t i = 0; i < Months.size(); ++i)
            if (literal(Months[i])) return static_cast<int>(i) + 1;
        return std::nullopt;
    }
    // Skips a day name of either form ("Sun", "Sunday") up to the character after it.
    bool dayName(char after) {
        // Only the length is checked, 3 to 9 characters ("Sun" to "Wednesday"); the name is not
        // compared with the date.
        std::size_t end = rest.find(after);
        if (end < 3 || end == std::string_view::npos || end > 9) return false;
        rest.remove_prefix(end + 1);
        return true;
    }
};

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<std::time_t> compose(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int DaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month comes from Cursor::month, so it is 1 to 12 and the index stays inside the table.
    int monthDays = DaysIn[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
    if (year < 1970 || year > 9999 || day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // Days from the epoch by the civil-calendar formula, so no time zone of the machine enters.
    int y = year - (month <= 2 ? 1 : 0);
    int era = y / 400;
    int yearOfEra = y - era * 400;
    // Counting months from March puts the leap day at the end of the year. For 6 Nov 1994 the
    // month is 8, dayOfYear 250, era 4 and dayOfEra 144155, which makes 9075 days after 1 Jan
    // 1970.
    int monthFromMarch = (month + 9) % 12;
    int dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
    // A leap second, 60, is counted as 59, so 23:59:60 stays on its own day.
    return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59));
}

// Takes the date as already parsed and leaves the cursor just after the seconds, so the caller
// checks what follows.
std::optional<std::time_t> clock(Cursor& at, int year, int month, int day) {
    auto hour = at.number(2);
    if (!hour || !at.literal(":")) return std::nullopt;
    auto minute = at.number(2);
    if (!minute || !at.literal(":")) return std::nullopt;
    auto second = at.number(2);
    if (!second) return std::nullopt;
    return compose(year, month, day, *hour, *minute, *second);
}

}  // namespace

std::optional<std::time_t> parseHttpDate(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (Cursor at{text}; at.dayName(',') && at.literal(" ")) {
        if (auto day = at.number(2); day && at.literal(" ")) {
            auto month = at.month();
            if (month && at.literal(" ")) {
                if (auto year = at.number(4); year && at.literal(" ")) {
                    auto t = clock(at, *year, *month, *day);
                    if (t && at.literal(" GMT") && at.rest.empty()) return t;
                }
            }
        }
        // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is the nearest past century's.
        Cursor again{text};
        if (again.dayName(',') && again.literal(" ")) {
            auto day = again.number(2);
            if (day && again.literal("-")) {
                auto month = again.month();
                if (month && again.literal("-")) {
                    auto year = again.number(2);
                    if (year && again.literal(" ")) {
                        // 94 becomes 1994 and 69 becomes 2069.
                        int full = *year + (*year >= 70 ? 1900 : 2000);
                        auto t = clock(again, full, *month, *day);
                        if (t && again.literal(" GMT") && again.rest.empty()) return t;
                    }
                }
            }
        }
        // A text with a comma after its day name cannot be asctime's, so the search ends here.
        return std::nullopt;
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    Cursor at{text};
    if (!at.dayName(' ')) return std::nullopt;
    auto month = at.month();
    if (!month || !at.literal(" ")) return std::nullopt;
    at.literal(" ");  // a one-digit day is padded with a blank
    auto day = at.number(0);
    if (!day || !at.literal(" ")) return std::nullopt;
    Cursor timeAt = at;
    auto hour = at.number(2);
    if (!hour) return std::nullopt;
    // The hour was read only to see that a clock starts here; the cursor goes back so that its
    // eight characters are cut out together.
    at = timeAt;
    // The year comes after the clock: read the clock's text, then the year, then compose.
    std::string_view clockText = at.rest.substr(0, 8);
    at.rest.remove_prefix(std::min<std::size_t>(8, at.rest.size()));
    if (!at.literal(" ")) return std::nullopt;
    auto year = at.number(4);
    if (!year || !at.rest.empty()) return std::nullopt;
    Cursor clockAt{clockText};
    auto t = clock(clockAt, *year, *month, *day);
    if (!t || !clockAt.rest.empty()) return std::nullopt;
    return t;
}

std::optional<std::int64_t> retryAfterSeconds(std::string_view value, std::time_t now,
                                              std::int64_t ceilingSeconds) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (value.front() >= '0' && value.front() <= '9') {
        std::int64_t seconds = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            // Stopping at one above the ceiling keeps a long run of digits from growing without
            // bound, while the loop still checks the remaining characters. With a ceiling of 3600,
            // "99999" goes 9, 99, 999, 3601, 3601 and returns 3600.
            seconds = std::min<std::int64_t>(seconds * 10 + (c - '0'), ceilingSeconds + 1);
        }
        return std::min(seconds, ceilingSeconds);
    }
    auto when = parseHttpDate(value);
    if (!when) return std::nullopt;
    std::int64_t seconds = static_cast<std::int64_t>(*when) - static_cast<std::int64_t>(now);
    return std::clamp<std::int64_t>(seconds, 0, ceilingSeconds);
}

}  // namespace arv
