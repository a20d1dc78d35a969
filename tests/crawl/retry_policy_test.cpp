/*
 * Pins how long a refused request waits before its next attempt. Each row sends a status, a
 * Retry-After text and an attempt number through retryWaitMs with a fixed clock, so that dates
 * give exact waits; an empty optional means no retry.
 */
#include "crawl/polite/retry_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace arv {
namespace {

TEST(RetryPolicy, WaitsAsAskedWithinTheCeiling) {
    const std::time_t now = 1'000'000'000;  // Sun, 09 Sep 2001 01:46:40 GMT
    struct Case {
        int status;
        const char* retryAfter;
        int attempt;
        std::optional<std::int64_t> waitMs;
    };
    // A date counts from now: 01:47:00 less 01:46:40 is 20 s. Without a usable header the wait
    // grows with the attempt, 1000 ms at 0 and 4000 ms at 2, up to the ceiling. Status 500 gets no
    // retry even with a valid header.
    const std::vector<Case> cases = {
        {429, "0", 0, 0},
        {503, "7", 0, 7000},
        {429, "99999999999999999999", 0, RetryAfterCeilingSeconds * 1000},  // a year and more: capped
        {429, "Sun, 09 Sep 2001 01:47:00 GMT", 0, 20'000},
        {429, "Sun, 09 Sep 2001 01:40:00 GMT", 0, 0},  // gone by
        {429, "Sun, 09 Sep 2002 01:47:00 GMT", 0, RetryAfterCeilingSeconds * 1000},
        {429, "-5", 0, 1000},  // negative: our own wait
        {429, "soon", 2, 4000},
        {503, "", 0, 1000},
        {503, "", 30, RetryAfterCeilingSeconds * 1000},
        {500, "1", 0, std::nullopt},
        {404, "", 0, std::nullopt},
        {200, "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.retryAfter);
        EXPECT_EQ(retryWaitMs(c.status, c.retryAfter, now, c.attempt), c.waitMs);
    }
}

}  // namespace
}  // namespace arv
