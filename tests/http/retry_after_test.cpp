/*
 * Checks how a Retry-After value turns into a number of seconds to wait, and how the dates it may
 * hold are parsed. Both tests walk a table of texts, with an empty optional as the expected answer
 * for text that must be refused. The current time and the ceiling are passed in as arguments, so
 * the results do not depend on the clock.
 */
#include "http/retry_after.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

constexpr std::time_t Nov6_1994_084937 = 784111777;

TEST(HttpDate, TheThreeFormsAndTheirFaults) {
    struct Case {
        const char* text;
        std::optional<std::time_t> expected;
    };
    // Blanks around a date are accepted, other text after it is not. The 2028 case is day 21243
    // after 1 January 1970, so 21243 * 86400 + 43200 = 1835438400.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", Nov6_1994_084937},
        {"  Sun, 06 Nov 1994 08:49:37 GMT ", Nov6_1994_084937},
        {"Sunday, 06-Nov-94 08:49:37 GMT", Nov6_1994_084937},
        {"Sun Nov  6 08:49:37 1994", Nov6_1994_084937},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2028 12:00:00 GMT", 1835438400},
        {"Wed, 29 Feb 2027 12:00:00 GMT", std::nullopt},  // no such day
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 PST", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"Sun Nov  6 08:49:37 1994 x", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.expected) << c.text;
}

TEST(RetryAfter, SecondsOrADateCappedAndNeverNegative) {
    // The clock stands at the sample date, so 08:51:37 is 120 seconds ahead. The twenty nines do
    // not fit in 64 bits and must still give the ceiling, not a wrapped number or a refusal.
    const std::time_t now = Nov6_1994_084937;
    const std::int64_t ceiling = 3600;
    struct Case {
        const char* value;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"120", 120},
        {" 7 ", 7},
        {"99999999999999999999", ceiling},           // a year ahead or more: the ceiling
        {"Sun, 06 Nov 1994 08:51:37 GMT", 120},      // two minutes ahead
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},        // already past
        {"Mon, 06 Nov 1995 08:49:37 GMT", ceiling},  // a year ahead
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(retryAfterSeconds(c.value, now, ceiling), c.expected) << c.value;
}

}  // namespace
}  // namespace arv
