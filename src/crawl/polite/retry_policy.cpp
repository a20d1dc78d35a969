/*
 * Turns a 429 or 503 answer into a wait in milliseconds, using the server's own value when it can
 * be read and a doubling series otherwise.
 */
#include "crawl/polite/retry_policy.h"

#include <algorithm>

#include "http/retry_after.h"

namespace arv {

bool isComeBackLater(int status) { return status == 429 || status == 503; }

std::optional<std::int64_t> retryWaitMs(int status, std::string_view retryAfter, std::time_t now,
                                        int attempt) {
    if (!isComeBackLater(status)) return std::nullopt;
    if (!retryAfter.empty())
        if (auto seconds = retryAfterSeconds(retryAfter, now, RetryAfterCeilingSeconds))
            return *seconds * 1000;
    // No usable value: one second, doubled with each attempt.
    const int shift = std::clamp(attempt, 0, 16);
    // Attempt 3 gives 8000 ms; attempt 7 gives 128000, cut to 120000.
    return std::min<std::int64_t>(std::int64_t{1000} << shift, RetryAfterCeilingSeconds * 1000);
}

}  // namespace arv
