// What the whole network layer shares: start-up and shut-down, the abort flag that ends every
// network step at its next poll, the program-wide time-out and transfer floor, and the millisecond tick clock
// all time stamps of the network layer and the HTTP client are read from. Sockets on this platform need no
// start-up: startNetwork always succeeds. Nothing here blocks. Called by the crawl driver (start, stop,
// abort, time-out) and by every network step.
#pragma once

#include <cstdint>

namespace arv {

// Always true: POSIX sockets need no start-up.
[[nodiscard]] bool startNetwork();
void stopNetwork();

void setAbort(bool aborted);
[[nodiscard]] bool isAborted();

// The longest wait a connection attempt, or an idle send or receive, may last. Disabled: no wait
// ever expires.
void setNetTimeout(std::uint32_t milliseconds, bool enabled);

// A floor on the transfer rate: an answer's body that stays below BytesPerSecond for Seconds is
// abandoned, so a server that trickles a byte just inside every idle time-out cannot hold a
// connection for ever. Either 0 turns it off, as it is until the crawl sets it.
struct TransferFloor {
    std::int64_t BytesPerSecond = 0;
    std::int32_t Seconds = 0;
    [[nodiscard]] bool on() const { return BytesPerSecond > 0 && Seconds > 0; }
};
void setTransferFloor(TransferFloor floor);
[[nodiscard]] TransferFloor transferFloor();

// Milliseconds of CLOCK_MONOTONIC as an unsigned 32-bit count; wraps after about 49.7 days.
[[nodiscard]] std::uint32_t tickCount();
// Elapsed ticks from stamp to now, right across a wrap of the counter.
[[nodiscard]] constexpr std::uint32_t ticksBetween(std::uint32_t stamp, std::uint32_t now) {
    return now - stamp;
}

// True when the time-out is enabled and strictly more than it has passed since stamp.
[[nodiscard]] bool timeoutExpired(std::uint32_t stamp);
// The same at a given reading of the clock.
[[nodiscard]] bool timeoutExpiredAt(std::uint32_t stamp, std::uint32_t now);
// Milliseconds from now until timeoutExpired(stamp) turns true (0 when it already is), or -1 when
// the time-out is disabled. What a caller that sleeps in poll() passes as its limit.
[[nodiscard]] int millisecondsUntilExpiry(std::uint32_t stamp);

// Replaces the clock, for tests that must move time (nullptr restores CLOCK_MONOTONIC).
using TickSource = std::uint32_t (*)();
void setTickSource(TickSource source);

}  // namespace arv
