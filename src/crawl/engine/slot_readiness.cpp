#include "crawl/engine/slot_readiness.h"

#include "net/network.h"

namespace arv {

bool slotMayStep(const SlotWait& wait, bool fetching, const std::vector<pollfd>& ready, std::uint32_t now,
                 bool aborted) {
    if (aborted) return true;
    // A fetch stepped once since the last wait goes on at the next pass, after its new waits
    // are known; stepping it again now would only find its socket empty.
    if (wait.spent) return !fetching;
    if (!wait.valid) return true;
    if (wait.hasDeadline && static_cast<std::int32_t>(now - wait.deadline) >= 0) return true;
    if (ticksBetween(wait.lastStep, now) >= StepAtLeastEveryMs) return true;
    for (std::size_t d = wait.first; d < wait.first + wait.count && d < ready.size(); ++d)
        if (ready[d].revents != 0) return true;
    return false;
}

}  // namespace arv
