/*
 * Decides from reported events and passed-in ticks when a page is due for its lazy pass and its
 * capture. Starts, ends, the load and the end of the pass each move the beginning of the quiet
 * window; due measures from there and advances the phase, while msUntilDue makes the same tests
 * without changing anything.
 */
#include "render/settle_tracker.h"

#include <algorithm>

#include "net/network.h"

namespace arv {

SettleTracker::SettleTracker(SettleTimes times, std::uint32_t now)
    : times_(times), start_(now), quietSince_(now) {}

void SettleTracker::requestStarted(std::string_view id, std::uint32_t now) {
    // A set keeps a redirection that starts again under its id as one request, ended once.
    inFlight_.emplace(id);
    quietSince_ = now;
}

void SettleTracker::requestEnded(std::string_view id, std::uint32_t now) {
    // An end for an id not in flight must not restart the window.
    if (inFlight_.erase(std::string(id)) > 0) quietSince_ = now;
}

void SettleTracker::loaded(std::uint32_t now) {
    if (loaded_) return;
    loaded_ = true;
    quietSince_ = now;  // the quiet window begins with the load at the earliest
}

void SettleTracker::lazyPassDone(std::uint32_t now) {
    // An answer arriving after the cap finds Done and must not reopen the page.
    if (phase_ != Phase::LazyRunning) return;
    phase_ = Phase::SecondQuiet;
    quietSince_ = now;
}

bool SettleTracker::capReached(std::uint32_t now) const {
    return ticksBetween(start_, now) >= static_cast<std::uint32_t>(times_.capMs);
}

SettleStep SettleTracker::due(std::uint32_t now) {
    if (phase_ == Phase::Done) return SettleStep::Wait;
    // Tested first, so a page that never loads or a pass that never reports is still captured.
    if (capReached(now)) {
        phase_ = Phase::Done;
        return SettleStep::Capture;
    }
    if (phase_ == Phase::LazyRunning || !loaded_ || !inFlight_.empty()) return SettleStep::Wait;
    // With the default times, a load at 1000 and a last request ended at 1200 make the pass due at
    // 1700; done at 1750, it makes the capture due at 1900.
    if (ticksBetween(quietSince_, now) < static_cast<std::uint32_t>(quietNeeded())) return SettleStep::Wait;
    if (phase_ == Phase::Loading) {
        phase_ = Phase::LazyRunning;
        return SettleStep::RunLazyPass;
    }
    phase_ = Phase::Done;
    return SettleStep::Capture;
}

int SettleTracker::msUntilDue(std::uint32_t now) const {
    if (phase_ == Phase::Done) return -1;
    const std::uint32_t sinceStart = ticksBetween(start_, now);
    const int toCap = sinceStart >= static_cast<std::uint32_t>(times_.capMs)
                          ? 0
                          : times_.capMs - static_cast<int>(sinceStart);
    // Only an event can end these states earlier, so the cap is the sole deadline.
    if (phase_ == Phase::LazyRunning || !loaded_ || !inFlight_.empty()) return toCap;
    const std::uint32_t quiet = ticksBetween(quietSince_, now);
    const int toQuiet =
        quiet >= static_cast<std::uint32_t>(quietNeeded()) ? 0 : quietNeeded() - static_cast<int>(quiet);
    return std::min(toCap, toQuiet);
}

}  // namespace arv
