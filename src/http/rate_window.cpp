/*
 * Judges whether a transfer stays above a minimum speed, one time window after another. A window
 * holds its start tick and the byte total at that moment; belowFloor measures against both and
 * opens the next window when the floor was met, while msUntilRateCheck tells how long until a
 * verdict is due.
 */
#include "http/rate_window.h"

namespace arv {

void beginRateWindow(RateWindow& window, std::int64_t received, std::uint32_t now) {
    window.Start = now;
    window.Bytes = received;
}

// With a floor of 100 B/s over 10 s, a look after 15 s requires 1500 bytes since the window began.
// On true the window is left as it was.
bool belowFloor(RateWindow& window, const TransferFloor& floor, std::int64_t received, std::uint32_t now) {
    if (!floor.on()) return false;
    const std::uint32_t elapsed = ticksBetween(window.Start, now);
    if (elapsed < static_cast<std::uint32_t>(floor.Seconds) * 1000u) return false;
    // A window looked at late is judged over its whole length, so a slow step is no excuse.
    const long double allowed = static_cast<long double>(floor.BytesPerSecond) * elapsed / 1000.0L;
    if (static_cast<long double>(received - window.Bytes) < allowed) return true;
    beginRateWindow(window, received, now);
    return false;
}

// Gives -1 when no floor applies and 0 when the check is already due; 4 s into a 10 s window it
// gives 6000.
int msUntilRateCheck(const RateWindow& window, const TransferFloor& floor, std::uint32_t now) {
    if (!floor.on()) return -1;
    const std::uint64_t length = static_cast<std::uint64_t>(floor.Seconds) * 1000u;
    const std::uint32_t elapsed = ticksBetween(window.Start, now);
    if (elapsed >= length) return 0;
    const std::uint64_t remaining = length - elapsed;
    return remaining > 0x7fffffffu ? 0x7fffffff : static_cast<int>(remaining);
}

std::string floorWords(const TransferFloor& floor) {
    return "too slow: under " + std::to_string(floor.BytesPerSecond) + " B/s for " +
           std::to_string(floor.Seconds) + " s";
}

}  // namespace arv
