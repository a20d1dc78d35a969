#include "support/token_bucket.h"

#include <algorithm>

namespace arv {

namespace {

// The burst: a tenth of a second's worth, and at least one receive block.
constexpr std::int64_t BurstDivisor = 10;
constexpr std::int64_t LeastBurstBytes = 4096;
// Thousandths of a byte per byte.
constexpr std::int64_t Milli = 1000;
// No more than this is owed, however large a read was: a cap on the longest wait.
constexpr std::int64_t MaxDebtSeconds = 60;

}  // namespace

void TokenBucket::configure(std::int64_t bytesPerSecond, std::uint32_t nowMs) {
    rate_ = std::max<std::int64_t>(bytesPerSecond, 0);
    capacity_ = std::max(rate_ / BurstDivisor, LeastBurstBytes) * Milli;
    held_ = capacity_;
    stamp_ = nowMs;
}

std::int64_t TokenBucket::heldAt(std::uint32_t nowMs) const {
    const std::int64_t elapsed = static_cast<std::int32_t>(nowMs - stamp_);
    if (elapsed <= 0) return held_;
    // rate_ bytes a second is rate_ thousandths of a byte each millisecond.
    return std::min(capacity_, held_ + std::min<std::int64_t>(elapsed, MaxDebtSeconds * 1000) * rate_);
}

void TokenBucket::take(std::int64_t bytes, std::uint32_t nowMs) {
    if (!limited() || bytes <= 0) return;
    held_ = heldAt(nowMs) - bytes * Milli;
    held_ = std::max(held_, -MaxDebtSeconds * rate_ * Milli);
    stamp_ = nowMs;
}

bool TokenBucket::ready(std::uint32_t nowMs) const { return !limited() || heldAt(nowMs) > 0; }

std::int64_t TokenBucket::msUntilReady(std::uint32_t nowMs) const {
    if (!limited()) return 0;
    const std::int64_t held = heldAt(nowMs);
    if (held > 0) return 0;
    return -held / rate_ + 1;
}

}  // namespace arv
