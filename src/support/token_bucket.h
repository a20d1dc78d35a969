// A token bucket: a bandwidth cap shared by whoever takes from it. Bytes flow in at the rate,
// up to a burst of a tenth of a second's worth; a taker may overdraw it (a read takes what the
// socket held), and then nothing more may be taken until the debt is paid back in time. The
// crawl loop holds one for the whole crawl: a connection may read only while the bucket is
// ready, and one that may not waits for the time msUntilReady names instead of its socket.
// Times are milliseconds of one monotonic clock (support: the caller's ticks).
#pragma once

#include <cstdint>

namespace arv {

class TokenBucket {
public:
    // bytesPerSecond 0 (or less): no cap, always ready. The bucket starts full.
    void configure(std::int64_t bytesPerSecond, std::uint32_t nowMs);
    [[nodiscard]] bool limited() const { return rate_ > 0; }
    [[nodiscard]] std::int64_t rate() const { return rate_; }

    // bytes were received at nowMs.
    void take(std::int64_t bytes, std::uint32_t nowMs);
    // Whether anything may be read at nowMs.
    [[nodiscard]] bool ready(std::uint32_t nowMs) const;
    // How long until it is ready again (0: it is ready).
    [[nodiscard]] std::int64_t msUntilReady(std::uint32_t nowMs) const;

private:
    // What the bucket holds at nowMs, in thousandths of a byte (a rate in bytes a second fills
    // it by that many thousandths each millisecond).
    [[nodiscard]] std::int64_t heldAt(std::uint32_t nowMs) const;

    std::int64_t rate_ = 0;
    std::int64_t capacity_ = 0;  // thousandths of a byte
    std::int64_t held_ = 0;      // thousandths of a byte, negative while overdrawn
    std::uint32_t stamp_ = 0;    // when held_ was last brought up to date
};

}  // namespace arv
