// Reading a server's "come back later": HTTP dates in their three forms (RFC 9110 5.6.7: IMF-fixdate,
// the obsolete RFC 850 form and asctime's) and the Retry-After field of a 429 or 503 answer, which
// holds either a number of seconds or such a date. Parsing only: the crawl decides whether and when
// to try again, and caps the wait with its own ceiling.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace arv {

// Seconds since the epoch (UTC) of an HTTP date; nullopt when the text is none of the three forms or
// names an impossible day or time.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// The wait a Retry-After value asks for, in seconds from now, between 0 and ceilingSeconds: a count
// of seconds ("120"), or a date (a past date gives 0). nullopt for a malformed or negative value, so
// the caller falls back to its own wait.
std::optional<std::int64_t> retryAfterSeconds(std::string_view value, std::time_t now,
                                              std::int64_t ceilingSeconds);

}  // namespace arv
