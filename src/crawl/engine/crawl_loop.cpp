#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/crawl_run_state.h"
#include "crawl/engine/sitemap_feed.h"
#include "crawl/engine/slot_readiness.h"
#include "crawl/links/link_rewriting.h"
#include "crawl/passes/update_pass.h"
#include "crawl/polite/politeness.h"
#include "crawl/polite/user_agent.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/reports/status_rows.h"
#include "crawl/store/crawl_lock.h"
#include "crawl/store/entity_tags.h"
#include "crawl/store/link_table.h"
#include "crawl/store/local_naming.h"
#include "crawl/store/storage_layout.h"
#include "html/email_collection.h"
#include "html/file_class.h"
#include "http/connection_pool.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "net/tls_context.h"
#include "net/wait_set.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/place_below.h"
#include "support/strings.h"
#include "url/web_address.h"

namespace arv {

namespace {

FreeSpaceProbe freeSpaceProbe = nullptr;

}  // namespace

void setFreeSpaceProbe(FreeSpaceProbe probe) { freeSpaceProbe = probe; }

// A step that reached a new state without waiting is followed by the next one at once: a
// finished fetch is recorded and scanned, a started one connects and sends, in the same pass
// instead of one pass (and perhaps one sleep) later. True when the slot finished.
bool CrawlRun::advanceSlot(std::size_t k, std::uint32_t now) {
    slotWaits_[k].lastStep = now;
    ConnectionSlotState state = slots_[k].state;
    for (int steps = 0; steps < MaxStepsPerPass; ++steps) {
        const ConnectionSlotState before = state;
        state = stepSlot(slots_[k], shared_);
        if (state == before || state == ConnectionSlotState::SlotFinished) break;
    }
    slotWaits_[k].valid = false;  // its waits changed with the step
    slotWaits_[k].spent = true;
    if (state != ConnectionSlotState::SlotFinished) return false;
    busy_[k] = false;
    statusRows_.settle(static_cast<int>(k));
    slotFinished(k);
    return true;
}

// Bodies report their bytes so far: the crawl's total grows by what came since the last report.
// One that reports less than before is a new body (another fetch, a retry, a redirection).
void CrawlRun::noteReceived(int slot, std::int64_t received) {
    if (slot < 0 || slot >= MaxConnections) return;
    std::int64_t& before = slotReceived_[static_cast<std::size_t>(slot)];
    const std::int64_t added = received >= before ? received - before : received;
    bytesReceived_ += added;
    before = received;
    rateBucket_.take(added, tickCount());
}

// A slot's fetch ended: its host may start another, and a "come back later" answer puts the
// address back at the front of its host's queue with the host resting meanwhile.
void CrawlRun::slotFinished(std::size_t k) {
    const int host = slotHost_[k];
    slotHost_[k] = -1;
    if (host < 0) return;
    ConnectionSlot& slot = slots_[k];
    freeSpace_.wrote(slot.progress.Received);
    slot.progress.Received = 0;  // counted once, even when the slot's next item fetches nothing
    std::unique_ptr<CrawlItem> retry = slot.retryWaitMs >= 0 ? std::move(slot.item) : nullptr;
    politeness_.fetchEnded(host, slot.request.Status, !slot.request.RetryAfter.empty(), std::move(retry),
                           slot.retryWaitMs, tickCount());
    slot.retryWaitMs = -1;
    noteHostStops();
}

// A host that answers nothing but "come back later" will not serve this crawl, and one whose
// robots.txt could not be read gave nothing: the copy says so.
void CrawlRun::noteHostStops() {
    for (const HostStop& stop : politeness_.takeHostStops()) noteStop(shared_, stop.reason, stop.detail);
}

void CrawlRun::stepPoliteness() {
    politeness_.step(tickCount(), isAborted());
    (void)feedSitemapAddresses(politeness_.takeSitemapAddresses(), shared_);
    noteHostStops();
    runPassesDue();
}

// A host's rules came in that refuse addresses some stored pages and sheets linked on trust: those
// are passed again, so their links point at the web and not at a file this crawl will never fetch.
// An answer renamed a file that stored pages link by its old name: they are passed again too.
void CrawlRun::runPassesDue() {
    std::vector<StoredPass> again = std::move(passesAwaitingWrites_);
    passesAwaitingWrites_.clear();
    for (StoredPass& pass : politeness_.takePassesDue()) again.push_back(std::move(pass));
    for (StoredPass& pass : pendingNames_.takeDue()) again.push_back(std::move(pass));
    if (isAborted()) return;  // the passes would stop at once: the copies stand as they are
    for (StoredPass& pass : again) {
        // A pass reads the stored copy and writes it again: never before the writer is done there.
        if (writes_ &&
            writes_->pendingAt(localFilePath(pass.pageContext.Address, pass.pageContext.LocalName,
                                             project_.BaseDirectory, projectFile_, project_.Mode))) {
            passesAwaitingWrites_.push_back(std::move(pass));
            continue;
        }
        const std::string scratch =
            joinPath(tempDirectory_, "again" + std::to_string(passesAgain_++) + ".tmp");
        (void)passStoredCopyAgain(pass, shared_, scratch);
        (void)removeFile(scratch);
    }
}

bool CrawlRun::allButWritesDone() const {
    return !anyBusy() && politeness_.idle() && queue_.pending() == 0 && politeness_.pending() == 0 &&
           !pendingNames_.anyDue() && renderIdle();
}

bool CrawlRun::allDone() const {
    return allButWritesDone() && passesAwaitingWrites_.empty() && (!writes_ || writes_->idle());
}

int CrawlRun::stepAllSlots(bool startQueued) {
    std::uint32_t now = tickCount();
    openRateForPass(now);
    for (int i = 0; i < rows_; ++i) {
        std::size_t k = static_cast<std::size_t>(i);
        if (!busy_[k] || !slotCanProceed(i, now)) continue;
        // A freed slot's next address goes out at once, not after every other slot's step (and
        // page pass) of this pass: slots answered together would otherwise stay in step, each
        // waiting for the others. One address per freed slot keeps the pass short.
        if (advanceSlot(k, now) && startQueued) {
            const int started = startQueuedItem();
            if (started >= 0) advanceSlot(static_cast<std::size_t>(started), now);
        }
    }
    while (rows_ > 0 && !busy_[static_cast<std::size_t>(rows_ - 1)]) {
        frontEnd_.removeLastRow();
        --rows_;
    }
    return rows_;
}

bool CrawlRun::slotCanProceed(int i, std::uint32_t now) const {
    const std::size_t k = static_cast<std::size_t>(i);
    if (heldThisPass(k)) return false;
    return slotMayStep(slotWaits_[k], slots_[k].state == ConnectionSlotState::SlotFetching, wait_.descriptors,
                       now, isAborted());
}

bool CrawlRun::anyBusy() const {
    for (int i = 0; i < rows_; ++i)
        if (busy_[static_cast<std::size_t>(i)]) return true;
    return false;
}

// The next pass may sleep only when every busy slot waits on the network and no queued address
// can be started. Each fetching slot's own descriptors are remembered so the pass after the
// sleep steps only the slots that can get on.
void CrawlRun::prepareWait(bool workReady) {
    waitSet_.clear();
    std::uint32_t now = tickCount();
    bool wakeNow = workReady;
    for (int i = 0; i < rows_; ++i) {
        std::size_t k = static_cast<std::size_t>(i);
        SlotWait& wait = slotWaits_[k];
        std::uint32_t lastStep = wait.lastStep;
        wait = SlotWait{};
        wait.lastStep = lastStep;
        if (!busy_[k]) continue;
        // Over the bandwidth cap: its socket is not watched until the bucket is ready again.
        if (heldByRate(k, now)) {
            waitSet_.limitTimeout(
                static_cast<int>(std::min<std::int64_t>(rateBucket_.msUntilReady(now), IdleWaitMs)));
            continue;
        }
        WaitSet own;
        addSlotWaits(slots_[k], own);
        if (own.TimeoutMs == 0) {
            wakeNow = true;  // it can go on at once
            continue;
        }
        // Waiting on nothing it names: stepped every pass, but the pass may still sleep a little.
        if (own.Descriptors.empty() && own.TimeoutMs < 0) continue;
        wait.valid = true;
        wait.first = waitSet_.Descriptors.size();
        wait.count = own.Descriptors.size();
        if (own.TimeoutMs > 0) {
            wait.hasDeadline = true;
            wait.deadline = now + static_cast<std::uint32_t>(own.TimeoutMs);
            waitSet_.limitTimeout(own.TimeoutMs);
        }
        waitSet_.Descriptors.insert(waitSet_.Descriptors.end(), own.Descriptors.begin(),
                                    own.Descriptors.end());
    }
    // After the slots' descriptors, whose places the slots' waits name.
    politeness_.addWaits(waitSet_, wakeNow, now);
    addRenderWaits(wakeNow);
    addResolverWaits(waitSet_);
    wait_.descriptors = waitSet_.Descriptors;
    if (wakeNow)
        wait_.timeoutMs = 0;
    else
        wait_.timeoutMs = waitSet_.TimeoutMs < 0 ? IdleWaitMs : std::min(waitSet_.TimeoutMs, IdleWaitMs);
}

// The front end may have slept in its own way; one poll without waiting tells which of the
// remembered descriptors are ready now.
void CrawlRun::pollReadiness() {
    if (wait_.descriptors.empty()) return;
    if (poll(wait_.descriptors.data(), static_cast<nfds_t>(wait_.descriptors.size()), 0) < 0)
        for (SlotWait& wait : slotWaits_) wait.valid = false;
}

// A front end that polled the descriptors itself already tells which are ready.
void CrawlRun::pump() {
    wait_.answered = false;
    for (pollfd& fd : wait_.descriptors) fd.revents = 0;
    frontEnd_.pump(*this, wait_);
    if (!wait_.answered) pollReadiness();
}

void CrawlRun::startItem(int free, int host, std::unique_ptr<CrawlItem> item) {
    std::string directory =
        localDirectoryFor(item->Address, project_.BaseDirectory, projectFile_, project_.Mode);
    // Most addresses share a few directories: each is made (or found) once and kept open, walked
    // level by level so that no symbolic link in the base directory's tree leads elsewhere.
    if (!places_ || places_->base() != project_.BaseDirectory) places_.emplace(project_.BaseDirectory);
    PlaceCheck place = places_->makeDirectories(directory);
    std::string localPath =
        localFilePath(item->Address, item->LocalName, project_.BaseDirectory, projectFile_, project_.Mode);
    if (place.ok) place = places_->check(localPath);
    if (!place.ok && !place.offending.empty()) {
        failUnsafePlace(*item, place.offending);
        politeness_.notFetched(host, tickCount());
        return;
    }
    std::string tempPath = joinPath(tempDirectory_, std::to_string(free) + ".tmp");
    LinkRecord* record = lookupRecord(table_, item->Address);
    if (!record) {
        politeness_.notFetched(host, tickCount());  // nothing to record its outcome in
        return;
    }
    ConnectionSlot& slot = slots_[static_cast<std::size_t>(free)];
    slot.userAgent = userAgent_;
    slot.retriesLeft = std::max(0, preferences_.MaxRetries - politeness_.retriesUsed(item->Address));
    slotHost_[static_cast<std::size_t>(free)] = host;
    startSlot(slot, std::move(item), *record, mode_, localPath, tempPath, free);
    busy_[static_cast<std::size_t>(free)] = true;
    slotWaits_[static_cast<std::size_t>(free)].valid = false;
    slotWaits_[static_cast<std::size_t>(free)].spent = false;
}

// The address would be stored through a symbolic link: it fails without a fetch, and nothing of
// it (no failure page, no removal) touches that place.
void CrawlRun::failUnsafePlace(const CrawlItem& item, const std::string& offending) {
    if (LinkRecord* record = lookupRecord(table_, item.Address)) {
        record->Status = StatusFailed;
        record->RemovalCandidate = false;
    }
    const std::string reason = formatText(TextUnsafePlace, offending.c_str());
    logWriteFailure(log_.get(), item.Address, reason);
    reportFailure(item.Address, reason);
    ++shared_.counts.processed;
    ++shared_.counts.failed;
}

// The row an address taken up goes to: the highest free row within the connection count, or a
// new row (showing address) while there are fewer rows than connections; -1 when none.
int CrawlRun::takeSlotRow(std::string_view address) {
    int free = -1;
    for (int i = rows_ - 1; i >= 0; --i)
        if (!busy_[static_cast<std::size_t>(i)]) {
            free = i;
            break;
        }
    if (free > connections_ - 1) free = -1;
    if (free == -1 && rows_ < connections_) {
        free = rows_;
        statusRows_.setStatus(free, address, text(TextTakingUp));
        statusRows_.append(frontEnd_, free);
        ++rows_;
    }
    return free;
}

// The next queued address goes to a free slot; the slot's index, or -1 when there is no address,
// no free slot, or the disk is too full (which stops the crawl).
int CrawlRun::startQueuedItem() {
    if (isAborted()) return -1;
    politeness_.intake(queue_);
    politeness_.startRobotsFetches(connections_, tickCount());
    if (!anyBusy() && queue_.pending() == 0 && politeness_.pending() == 0)
        politeness_.startSitemaps(tickCount());
    if (!slotRowFree()) return -1;
    const std::uint32_t now = tickCount();
    int host = -1;
    std::unique_ptr<CrawlItem> item = politeness_.next(now, host);
    if (!item) return -1;
    const int free = takeSlotRow(item->Address);
    if (free == -1) {
        // Not expected (a slot was free): the address goes back to the front of its queue.
        politeness_.giveBack(host, std::move(item), now);
        return -1;
    }
    // Without a minimum no answer of the file system can stop the crawl: nothing to ask. A test's
    // probe stands for the file system item by item, so it is asked before every one.
    std::int64_t units = -1;
    if (preferences_.MinDiskSpaceMB > 0) {
        if (freeSpaceProbe) {
            units = freeSpaceProbe(project_.BaseDirectory);
        } else if (freeSpace_.due(now)) {
            units = freeDiskUnits(project_.BaseDirectory);
            freeSpace_.answered(now, units, preferences_.MinDiskSpaceMB);
        }
    }
    if (units >= 0 && units < preferences_.MinDiskSpaceMB) {
        noteStop(shared_, CrawlStop::MinimumFreeSpace);
        politeness_.notFetched(host, now);
        return -1;
    }
    startItem(free, host, std::move(item));
    return busy_[static_cast<std::size_t>(free)] ? free : -1;
}

void CrawlRun::mainLoop() {
    rows_ = 0;
    wait_ = CrawlWait{};
    politeness_.intake(queue_);
    while (!isAborted()) {
        refreshDisplay();
        refreshRows();
        pump();
        stepPoliteness();
        stepAllSlots(true);
        // Every free slot takes an address in this pass, round-robin over the hosts that may start.
        while (startQueuedItem() >= 0) {
        }
        stepAllSlots(false);
        stepRenderPass();
        if (writes_) {
            writes_->settle(shared_);
            writes_->kick();
        }
        journal_.tick();
        checkBudgets();
        if (allDone()) break;
        // Nothing left but the writer's work (and passes over what it writes): the end may wait.
        if (allButWritesDone() && writes_ && !writes_->idle()) {
            writes_->finish(shared_);
            continue;
        }
        // A host that may start and a slot to take its address: the next pass has work at once.
        prepareWait(politeness_.readyNow(tickCount()) && slotRowFree());
    }
}

// Whether takeSlotRow would find a row now.
bool CrawlRun::slotRowFree() const {
    if (rows_ < connections_) return true;
    for (int i = rows_ - 1; i >= 0; --i)
        if (!busy_[static_cast<std::size_t>(i)]) return i <= connections_ - 1;
    return false;
}

void CrawlRun::drain() {
    stepPoliteness();  // the abort flag ends the robots.txt fetches at once
    while (anyBusy()) {
        prepareWait(false);
        pump();
        refreshDisplay();
        refreshRows();
        stepAllSlots(false);
    }
}

}  // namespace arv
