// Which busy connection slots a pass of the crawl loop steps. Before it sleeps the loop records,
// per slot, which of the wait set's descriptors are its own and when its own time-out falls due
// (SlotWait); after the sleep a slot is stepped only when one of its descriptors is ready, its
// deadline came, it was not stepped for StepAtLeastEveryMs, or its waits are unknown. A fetch stepped
// once since the last wait waits for the next pass: what was ready has been taken.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arv {

// The most steps one slot takes in a pass: through every state once.
inline constexpr int MaxStepsPerPass = 3;
// A fetch not stepped for this long is stepped anyway.
inline constexpr std::uint32_t StepAtLeastEveryMs = 100;

struct SlotWait {
    bool valid = false;     // false: step it whatever the descriptors say
    std::size_t first = 0;  // its descriptors in the crawl's wait set
    std::size_t count = 0;
    bool hasDeadline = false;  // a time-out of its own falls due at deadline
    std::uint32_t deadline = 0;
    std::uint32_t lastStep = 0;
    bool spent = false;  // stepped since the last wait: what was ready has been taken
};

// Whether the slot is to be stepped now. fetching: its fetch is in flight; ready: the wait set's
// descriptors with the revents the last poll left; aborted: the crawl stops (every slot goes on).
[[nodiscard]] bool slotMayStep(const SlotWait& wait, bool fetching, const std::vector<pollfd>& ready,
                               std::uint32_t now, bool aborted);

}  // namespace arv
