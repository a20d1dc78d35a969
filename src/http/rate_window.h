// The transfer floor applied to one body: the bytes received are looked at once per window of the
// floor's seconds, and a window that brought fewer than the floor's rate allows ends the fetch
// ("too slow: under 100 B/s for 60 s"). A window that met the floor starts the next one. Pure: the
// caller passes the clock's reading and the floor (net/network.h).
// Not here: the idle time-out (net/network.h), the ceiling on a fetch's whole time (the crawl's).
// Used by the fetch's body phase.
#pragma once

#include <cstdint>
#include <string>

#include "net/network.h"

namespace arv {

struct RateWindow {
    std::uint32_t Start = 0;  // when the window began
    std::int64_t Bytes = 0;   // bytes received when it began
};

void beginRateWindow(RateWindow& window, std::int64_t received, std::uint32_t now);
// True when the window's time is up and it brought less than the floor: the answer is too slow.
// A window that met the floor is followed by a new one from now.
[[nodiscard]] bool belowFloor(RateWindow& window, const TransferFloor& floor, std::int64_t received,
                              std::uint32_t now);
// Milliseconds until the window's time is up (0 when it is), -1 when the floor is off.
[[nodiscard]] int msUntilRateCheck(const RateWindow& window, const TransferFloor& floor, std::uint32_t now);
// "too slow: under 100 B/s for 60 s"
[[nodiscard]] std::string floorWords(const TransferFloor& floor);

}  // namespace arv
