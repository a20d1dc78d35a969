/*
 * Holds the settings and the clock that network steps consult, as plain process-wide values; the
 * expiry functions measure from a tickCount() stamp by unsigned difference, so a wrap of the
 * counter does not upset them.
 */
#include "net/network.h"

#include <ctime>

namespace arv {
namespace {

bool abortFlag = false;
std::uint32_t timeoutMs = 0;
bool timeoutEnabled = false;
TransferFloor floorNow;
TickSource tickSource = nullptr;

}  // namespace

bool startNetwork() { return true; }

void stopNetwork() {}

void setAbort(bool aborted) { abortFlag = aborted; }

bool isAborted() { return abortFlag; }

void setNetTimeout(std::uint32_t milliseconds, bool enabled) {
    timeoutMs = milliseconds;
    timeoutEnabled = enabled;
}

std::uint32_t tickCount() {
    if (tickSource != nullptr) return tickSource();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncation to 32 bits is the counter's wrap.
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

bool timeoutExpiredAt(std::uint32_t stamp, std::uint32_t now) {
    if (!timeoutEnabled) return false;
    // With a limit of 1000, 1000 elapsed is still in time and 1001 is not.
    return ticksBetween(stamp, now) > timeoutMs;
}

bool timeoutExpired(std::uint32_t stamp) { return timeoutExpiredAt(stamp, tickCount()); }

int millisecondsUntilExpiry(std::uint32_t stamp) {
    if (!timeoutEnabled) return -1;
    const std::uint32_t elapsed = ticksBetween(stamp, tickCount());
    if (elapsed > timeoutMs) return 0;
    // The extra 1 matches that strict test: limit 1000 with 400 elapsed gives 601, which ends at
    // 1001. The sum is 64 bits wide so that the largest limit cannot wrap it to 0.
    const std::uint64_t remaining = static_cast<std::uint64_t>(timeoutMs - elapsed) + 1;
    return remaining > 0x7fffffffu ? 0x7fffffff : static_cast<int>(remaining);
}

void setTickSource(TickSource source) { tickSource = source; }

void setTransferFloor(TransferFloor floor) { floorNow = floor; }

TransferFloor transferFloor() { return floorNow; }

}  // namespace arv
