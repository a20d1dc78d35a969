// When a page being rendered has settled: loaded, with no request in flight for a quiet window;
// then once more after the pass that wakes lazy content, for a second window; and at the latest
// at a hard cap. Requests are counted by their id, not by started/ended events, because a
// redirection goes on under the id of the request it answers. Times are the caller's ticks in
// milliseconds (net/network.h tickCount); nothing here reads a clock. Used by the browser session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace arv {

struct SettleTimes {
    int quietMs = 500;  // no request in flight this long after the load: loaded
    // The same after the lazy-content pass: the loads it starts begin within a frame or two (an
    // observer's callback runs on the next one), so a shorter window catches them.
    int secondQuietMs = 150;
    int capMs = 10000;  // from the start, whatever is still loading
};

enum class SettleStep {
    Wait,         // nothing to do yet
    RunLazyPass,  // the first quiet window passed: wake lazy content now (told once)
    Capture,      // settled, or the cap passed: take the page now (told once)
};

class SettleTracker {
public:
    SettleTracker(SettleTimes times, std::uint32_t now);

    void requestStarted(std::string_view id, std::uint32_t now);
    void requestEnded(std::string_view id, std::uint32_t now);
    void loaded(std::uint32_t now);
    void lazyPassDone(std::uint32_t now);

    // What is due now; RunLazyPass and Capture are answered once each.
    SettleStep due(std::uint32_t now);
    // Milliseconds until due() may answer something other than Wait without any event; 0: now.
    int msUntilDue(std::uint32_t now) const;
    std::size_t inFlight() const { return inFlight_.size(); }
    bool capReached(std::uint32_t now) const;

private:
    enum class Phase { Loading, LazyRunning, SecondQuiet, Done };
    int quietNeeded() const { return phase_ == Phase::Loading ? times_.quietMs : times_.secondQuietMs; }

    SettleTimes times_;
    std::uint32_t start_;
    std::uint32_t quietSince_;  // the last moment something was in flight, or a phase began
    bool loaded_ = false;
    Phase phase_ = Phase::Loading;
    std::unordered_set<std::string> inFlight_;
};

}  // namespace arv
