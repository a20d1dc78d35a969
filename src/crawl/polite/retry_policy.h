// How long a crawl waits before asking a host again after "come back later": a 429 (too many
// requests) or 503 (unavailable) answer, with or without Retry-After. The wait the server names is
// granted up to RetryAfterCeilingSeconds; without a usable value the wait doubles from one second
// with every attempt, to the same ceiling. Pure decisions: the crawl counts attempts and rests the host.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace arv {

inline constexpr std::int64_t RetryAfterCeilingSeconds = 120;

// True for the answers worth asking again after a wait.
[[nodiscard]] bool isComeBackLater(int status);

// The wait in milliseconds before attempt number attempt + 1 (attempt counts from 0) after an answer
// of status with the Retry-After value retryAfter (empty when there was none); nullopt when the
// status is not one to try again.
[[nodiscard]] std::optional<std::int64_t> retryWaitMs(int status, std::string_view retryAfter,
                                                      std::time_t now, int attempt);

}  // namespace arv
