// The budgets of a whole crawl: the bytes it may receive and the time it may run, each of which
// stops it as a stop signal does (nothing new starts, what is in flight ends, the table and the
// journal are written, links to what was never fetched point at the web), the bandwidth cap that
// all its connections share, and the trap detection its pages' links go through.
#include <algorithm>
#include <string>

#include "crawl/engine/crawl_run_state.h"
#include "crawl/reports/crawl_texts.h"
#include "net/network.h"
#include "project/preferences.h"

namespace arv {

void CrawlRun::setUpBudgets() {
    rateBucket_.configure(preferences_.Extra.LimitRate, tickCount());
    shared_.rateCapped = rateBucket_.limited();
    traps_ = TrapWatch();
    traps_.setLog(log_.get());
    shared_.traps = &traps_;
}

void CrawlRun::checkBudgets() {
    if (isAborted()) return;
    const ExtraPreferences& extra = preferences_.Extra;
    if (extra.MaxBytes > 0 && bytesReceived_ >= extra.MaxBytes) {
        noteStop(shared_, CrawlStop::ByteLimit, sizeText(extra.MaxBytes));
        return;
    }
    if (extra.MaxDuration > 0 && static_cast<std::int64_t>(elapsedNow()) >= extra.MaxDuration * 1000)
        noteStop(shared_, CrawlStop::DurationLimit, std::to_string(extra.MaxDuration));
}

// A fetch waits while the crawl's bandwidth is spent; a stopping crawl lets every fetch end.
bool CrawlRun::heldByRate(std::size_t k, std::uint32_t now) const {
    return rateBucket_.limited() && !isAborted() && slots_[k].state == ConnectionSlotState::SlotFetching &&
           !rateBucket_.ready(now);
}

// Whether the bucket lets the fetches of this pass read: asked once at the pass's start, so that
// each fetch has its turn before the first one's read spends the bucket for the others.
void CrawlRun::openRateForPass(std::uint32_t now) {
    rateOpen_ = !rateBucket_.limited() || rateBucket_.ready(now);
}

bool CrawlRun::heldThisPass(std::size_t k) const {
    return !rateOpen_ && !isAborted() && slots_[k].state == ConnectionSlotState::SlotFetching;
}

}  // namespace arv
