#include "crawl/engine/crawl_run.h"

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

// What the system said about the last failed call ("Permission denied"), for a refusal's text.
std::string systemReason() {
    const int error = errno;
    return error != 0 ? std::string(std::strerror(error)) : text(TextUnknownFileError);
}

// Why a directory could not be made: a file standing where one of its parents should be says
// "Not a directory" (mkdir itself only says the name exists), else the system's reason.
std::string directoryFailureReason(const std::string& path) {
    const int error = errno;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
        if (slash == std::string::npos) break;
    }
    errno = error;
    return systemReason();
}
constexpr std::string_view HttpPrefix = "http://";

class CrawlRun : public CrawlControl, public SlotHost {
public:
    CrawlRun(Project& project, const Preferences& preferences, const std::string& projectFile, CrawlMode mode,
             CrawlFrontEnd& frontEnd, std::string tempDirectory)
        : project_(project),
          preferences_(preferences),
          projectFile_(projectFile),
          mode_(mode),
          frontEnd_(frontEnd),
          tempDirectory_(std::move(tempDirectory)) {}

    void execute(CrawlResult& result);

    void cancel() override { noteStop(shared_, CrawlStop::Cancelled); }
    bool cancelled() const override { return isAborted(); }
    int connections() const override { return connections_; }
    void setConnections(int n) override { connections_ = std::clamp(n, 1, MaxConnections); }
    void pauseClock() override {
        if (!paused_) pausedAt_ = tickCount();
        paused_ = true;
    }
    void resumeClock() override {
        if (paused_) pausedMs_ += ticksBetween(pausedAt_, tickCount());
        paused_ = false;
    }

    // What the slots ask of the crawl.
    void noteUnsettled(StoredPass pass, std::vector<std::string> addresses) override {
        politeness_.noteUnsettled(std::move(pass), addresses);
    }
    void reportFailure(std::string_view address, std::string_view reason) override {
        frontEnd_.noteFailure(address, reason);
    }
    void setStatus(int slot, std::string_view location, std::string_view status) override {
        statusRows_.setStatus(slot, location, status);
    }
    void setReceiving(int slot, std::int64_t received, std::int64_t elapsedMs) override {
        statusRows_.setReceiving(slot, received, elapsedMs);
    }
    void letUserInterfaceRun() override {
        CrawlWait none;
        frontEnd_.pump(*this, none);
    }

private:
    void setUp();
    void seedQueue();
    void mainLoop();
    void drain();
    void finish(CrawlResult& result);
    std::uint32_t elapsedNow() const;
    bool askRemoval();

    void refreshRows() { statusRows_.refresh(frontEnd_, rows_, busy_); }
    void refreshDisplay();
    int stepAllSlots(bool startQueued);
    bool advanceSlot(std::size_t k, std::uint32_t now);
    int startQueuedItem();
    bool anyBusy() const;
    bool slotCanProceed(int i, std::uint32_t now) const;
    void prepareWait(bool workReady);
    void pollReadiness();
    void pump();
    void startItem(int free, int host, std::unique_ptr<CrawlItem> item);
    void failUnsafePlace(const CrawlItem& item, const std::string& offending);
    int takeSlotRow(std::string_view address);
    bool slotRowFree() const;
    void slotFinished(std::size_t k);
    void stepPoliteness();
    void runPassesDue();
    void noteTooManyRequests();
    bool allDone() const;

    Project& project_;
    const Preferences& preferences_;
    std::string projectFile_;
    CrawlMode mode_;
    CrawlFrontEnd& frontEnd_;

    CrawlQueue queue_;
    LinkTable table_;
    ConnectionPool pool_;
    EmailCollection emails_;
    PageLinkMemo linkMemo_;  // holds pointers into table_
    CrawlLog log_;
    CrawlShared shared_;
    std::array<ConnectionSlot, MaxConnections> slots_{};
    std::array<bool, MaxConnections> busy_{};
    StatusRows statusRows_;
    std::array<SlotWait, MaxConnections> slotWaits_{};
    std::unordered_set<std::string> madeDirectories_;
    // The hosts' queues, robots.txt and "come back later".
    Politeness politeness_;
    std::array<int, MaxConnections> slotHost_{};  // the politeness unit's host of each busy slot
    int passesAgain_ = 0;                         // names the scratch files of the passes run again
    std::string userAgent_;
    bool displayShown_ = false;
    std::array<std::int64_t, 9> lastShown_{};
    std::string tempDirectory_;
    int connections_ = 1;
    int rows_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t elapsed_ = 0;
    bool paused_ = false;
    std::uint32_t pausedAt_ = 0;
    std::uint32_t pausedMs_ = 0;  // spent waiting for answers to questions
    CrawlWait wait_;
    WaitSet waitSet_;
};

void CrawlRun::setUp() {
    setAbort(false);
    setNetTimeout(static_cast<std::uint32_t>(std::max<int>(preferences_.TimeOutSeconds, 0)) * 1000u, true);
    TlsSettings tls;
    tls.CaCertificateFile = preferences_.Extra.CaCertificateFile;
    tls.CheckCertificate = preferences_.Extra.CheckCertificate != 0;
    setTlsSettings(tls);
    log_ = openCrawlLog(project_.BaseDirectory, projectFile_);
    start_ = tickCount();
    elapsed_ = 0;
    paused_ = false;
    pausedMs_ = 0;
    std::string tablePath = linkTablePath(projectFile_, project_.BaseDirectory);
    if (mode_ == CrawlMode::Update) {
        if (loadLinkTable(table_, tablePath)) {
            setAllScheduled(table_, false);
            (void)loadEntityTags(table_, entityTagFilePath(projectFile_, project_.BaseDirectory));
        } else
            mode_ = CrawlMode::Rebuild;
    }
    setAllRemovalCandidates(table_, true);

    shared_.project = &project_;
    shared_.preferences = &preferences_;
    shared_.projectFile = projectFile_;
    shared_.tempDirectory = tempDirectory_;
    shared_.table = &table_;
    shared_.queue = &queue_;
    shared_.emails = &emails_;
    shared_.linkMemo = &linkMemo_;
    shared_.pool = &pool_;
    shared_.log = log_.get();
    shared_.maxAddresses = std::clamp<std::int64_t>(preferences_.Extra.MaxAddresses, 1, INT32_MAX);
    shared_.host = this;
    userAgent_ = crawlUserAgent(preferences_.Extra);
    politeness_.configure(project_, preferences_, userAgent_, tempDirectory_, &pool_, log_.get());
    slotHost_.fill(-1);
    shared_.robotsVerdict = [this](std::string_view address, int entryIndex) {
        return politeness_.verdict(address, entryIndex);
    };

    seedQueue();
    setConnections(preferences_.Connections);
    frontEnd_.begin(text(TextCrawlCaption), connections_);
    frontEnd_.clearRows();
    statusRows_.reset();
    emails_ = EmailCollection(project_.ExtractEmail != 0);
}

void CrawlRun::seedQueue() {
    for (int i = 0; i < project_.Entries.count(); ++i) {
        ProjectEntry& entry = *project_.Entries.at(i);
        if (const std::size_t scheme = webSchemeLength(entry.Url); scheme > 0) {
            // "HTTP://" is the scheme all the same: written the way every address is compared.
            for (std::size_t c = 0; c < scheme; ++c) entry.Url[c] = foldLower(entry.Url[c]);
        } else {
            std::string withScheme = std::string(HttpPrefix) + entry.Url;
            copyMax(entry.Url, withScheme, EntryTextMax);
        }
        entry.EffectiveHost.clear();
        LinkRecord* record = nullptr;
        std::string name;
        if (mode_ == CrawlMode::Rebuild || resolveRecord(table_, entry.Url) < 0) {
            name = localNameFor(entry.Url, table_);
            record = addRecord(table_, entry.Url, name);
        } else {
            record = lookupRecord(table_, entry.Url);
            record->Scheduled = true;
            name = record->LocalName;
        }
        bool binary = !isPageClass(fileClassOf(entry.Url));
        if (entry.Enabled) {
            auto item = std::make_unique<CrawlItem>();
            item->Address = entry.Url.substr(
                0, static_cast<std::size_t>(std::min<std::size_t>(entry.Url.find('#'), entry.Url.size())));
            item->Level = 1;
            item->Binary = binary ? 1 : 0;
            item->LocalName = name;
            item->EntryIndex = i;
            queue_.push(std::move(item));
        } else if (record) {
            record->RemovalCandidate = false;
        }
    }
}

std::uint32_t CrawlRun::elapsedNow() const {
    const std::uint32_t now = tickCount();
    std::uint32_t paused = pausedMs_;
    if (paused_) paused += ticksBetween(pausedAt_, now);
    const std::uint32_t total = ticksBetween(start_, now);
    return total > paused ? total - paused : 0;
}

void CrawlRun::refreshDisplay() {
    elapsed_ = elapsedNow();
    CrawlDisplay display;
    display.elapsedMs = elapsed_;
    display.processed = shared_.counts.processed;
    display.fetched = shared_.counts.fetched;
    display.failed = shared_.counts.failed;
    display.waiting = queue_.pending() + static_cast<int>(politeness_.pending());
    display.totalQueued = queue_.totalPushed();
    display.emailsFound = emails_.Enabled ? emails_.Found : -1;
    display.connections = connections_;
    display.remainingMs = remainingMs(display.totalQueued, elapsed_, display.processed);
    // The texts show whole seconds: a pass that changes none of what is shown sends nothing.
    std::array<std::int64_t, 9> shown = {
        elapsed_ / 1000,     display.remainingMs / 1000, display.processed,   display.fetched,
        display.totalQueued, display.emailsFound,        display.connections, display.failed,
        display.waiting};
    if (displayShown_ && shown == lastShown_) return;
    displayShown_ = true;
    lastShown_ = shown;
    if (display.totalQueued > 0) {
        display.progressMaximum = display.totalQueued;
        display.progressPosition = display.processed;
    } else {
        display.progressMaximum = 100;
        display.progressPosition = 100;
    }
    display.times = timesText(elapsed_, display.remainingMs);
    display.counts = countsText(display.fetched, display.totalQueued, display.failed, display.waiting,
                                display.emailsFound);
    frontEnd_.showDisplay(display);
}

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
    slotFinished(k);
    return true;
}

// A slot's fetch ended: its host may start another, and a "come back later" answer puts the
// address back at the front of its host's queue with the host resting meanwhile.
void CrawlRun::slotFinished(std::size_t k) {
    const int host = slotHost_[k];
    slotHost_[k] = -1;
    if (host < 0) return;
    ConnectionSlot& slot = slots_[k];
    std::unique_ptr<CrawlItem> retry = slot.retryWaitMs >= 0 ? std::move(slot.item) : nullptr;
    politeness_.fetchEnded(host, slot.request.Status, std::move(retry), slot.retryWaitMs, tickCount());
    slot.retryWaitMs = -1;
    noteTooManyRequests();
}

// A host that answers nothing but 429 will not serve this crawl, and the copy says so.
void CrawlRun::noteTooManyRequests() {
    if (std::string host = politeness_.takeTooManyRequestsHost(); !host.empty())
        noteStop(shared_, CrawlStop::TooManyRequests, host);
}

void CrawlRun::stepPoliteness() {
    politeness_.step(tickCount(), isAborted());
    noteTooManyRequests();
    runPassesDue();
}

// A host's rules came in that refuse addresses some stored pages and sheets linked on trust: those
// are passed again, so their links point at the web and not at a file this crawl will never fetch.
void CrawlRun::runPassesDue() {
    std::vector<StoredPass> again = politeness_.takePassesDue();
    if (isAborted()) return;  // the passes would stop at once: the copies stand as they are
    for (const StoredPass& pass : again) {
        const std::string scratch =
            joinPath(tempDirectory_, "again" + std::to_string(passesAgain_++) + ".tmp");
        (void)passStoredCopyAgain(pass, shared_, scratch);
        (void)removeFile(scratch);
    }
}

bool CrawlRun::allDone() const {
    return !anyBusy() && politeness_.idle() && queue_.pending() == 0 && politeness_.pending() == 0;
}

int CrawlRun::stepAllSlots(bool startQueued) {
    std::uint32_t now = tickCount();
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
    // Most addresses share a few directories: each is made (or found) once per crawl, walked
    // level by level so that no symbolic link in the base directory's tree leads elsewhere.
    PlaceCheck place;
    place.ok = true;
    if (!madeDirectories_.contains(directory)) {
        place = makeDirectoriesBelow(project_.BaseDirectory, directory);
        if (place.ok) madeDirectories_.insert(directory);
    }
    std::string localPath =
        localFilePath(item->Address, item->LocalName, project_.BaseDirectory, projectFile_, project_.Mode);
    if (place.ok) place = checkPlaceBelow(project_.BaseDirectory, localPath);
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
    // Without a minimum no answer of the file system can stop the crawl: nothing to ask.
    std::int64_t units = -1;
    if (preferences_.MinDiskSpaceMB > 0)
        units =
            freeSpaceProbe ? freeSpaceProbe(project_.BaseDirectory) : freeDiskUnits(project_.BaseDirectory);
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
        if (allDone()) break;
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

// The removal question, with the files it concerns; the time the user takes to answer does not
// count as crawl time.
bool CrawlRun::askRemoval() {
    int unlinked = 0;
    int failurePages = 0;
    std::vector<std::string> files;
    const std::string base = project_.BaseDirectory;
    for (const LinkRecord& record : table_.Records) {
        if (!record.RemovalCandidate) continue;
        ++(record.Status == StatusFailed ? failurePages : unlinked);
        std::string path = localFilePath(record.Address, record.LocalName, base, projectFile_, project_.Mode);
        if (path.size() > base.size() && path.compare(0, base.size(), base) == 0) {
            path.erase(0, base.size());
            while (!path.empty() && path.front() == '/') path.erase(0, 1);
        }
        files.push_back(std::move(path));
    }
    pauseClock();
    const bool remove =
        frontEnd_.askRemoveFiles(text(TextProgramName), removalQuestion(unlinked, failurePages), files);
    resumeClock();
    return remove;
}

void CrawlRun::finish(CrawlResult& result) {
    bool aborted = isAborted();
    refreshDisplay();  // the final counts, which the last pass stepped past
    if (emails_.Enabled && emails_.Addresses.count() > 0)
        writeEmailList(emails_.Addresses, project_.BaseDirectory, projectFile_);
    if (project_.RemoveUnused) {
        int n = countRemovalCandidates(table_, true);
        if (shared_.counts.fetched > 0 && !aborted && n > 0 && askRemoval()) {
            int removed = 0;
            frontEnd_.runWithProgress([&](ProcessingView& view) {
                return removeUnreferencedFiles(table_, project_, projectFile_, view, &removed);
            });
            result.removed = removed;
        }
    }
    if (shared_.counts.processed > 0) {
        errno = 0;
        if (!saveLinkTable(table_, linkTablePath(projectFile_, project_.BaseDirectory))) {
            const int error = errno != 0 ? errno : EIO;
            noteStop(shared_,
                     error == ENOSPC || error == EDQUOT ? CrawlStop::DiskFull : CrawlStop::WriteFailed,
                     std::strerror(error));
        } else {
            // The tags go with the table they belong to.
            (void)saveEntityTags(table_, entityTagFilePath(projectFile_, project_.BaseDirectory));
        }
    }
    pool_.closeAll();
    writeIndexPage(project_, projectFile_, table_);
    // A stop noted without a reason of its own (the abort flag set from outside) was a cancel.
    if (aborted && shared_.stop == CrawlStop::None) shared_.stop = CrawlStop::Cancelled;
    const std::string stopReason = stopReasonText(shared_.stop, shared_.stopDetail);
    setNetTimeout(0, false);
    frontEnd_.clearRows();

    elapsed_ = elapsedNow();
    int found = emails_.Enabled ? emails_.Found : -1;
    CrawlCounts counts = shared_.counts;
    counts.removed = result.removed;
    counts.emailsFound = found;
    counts.robotsRefused = politeness_.refusedCount();
    std::string summary = summaryText(elapsed_, aborted, counts);
    if (!stopReason.empty()) summary = stoppedSummaryText(summary, stopReason);
    // What robots.txt kept the crawl from is part of what the copy is.
    const std::string refused = counts.robotsRefused == 1 ? std::string(text(TextRobotsRefusedOne))
                                : counts.robotsRefused > 1
                                    ? formatText(TextRobotsRefusedCount, counts.robotsRefused)
                                    : std::string();
    if (!refused.empty()) summary += "\n" + refused;
    frontEnd_.showSummary(text(TextProgramName), summary);
    if (!stopReason.empty()) logStopped(log_.get(), stopReason);
    logSummary(log_.get(), summary);
    log_.reset();
    removeCrawlTempDirectory(tempDirectory_);
    frontEnd_.end();

    result.ran = 1;
    result.aborted = aborted;
    result.stop = shared_.stop;
    result.stopReason = stopReason;
    result.mode = mode_;
    result.elapsedMs = elapsed_;
    static_cast<CrawlCounts&>(result) = counts;
    result.emailsFound = found < 0 ? 0 : found;
    result.connectionsOpened = pool_.opened();
    result.connectionsReused = pool_.reused();
    result.summary = summary;
}

void CrawlRun::execute(CrawlResult& result) {
    setUp();
    mainLoop();
    drain();
    finish(result);
}

}  // namespace

void setFreeSpaceProbe(FreeSpaceProbe probe) { freeSpaceProbe = probe; }

int runCrawl(Project& project, const Preferences& preferences, const std::string& projectFile, CrawlMode mode,
             CrawlFrontEnd& frontEnd, CrawlResult* result) {
    CrawlResult local;
    CrawlResult& out = result ? *result : local;
    out = CrawlResult{};
    clearLookupSlots();
    setAbort(false);
    if (project.Entries.count() == 0) {
        out.refusal = "the project has no entries";
        return 0;
    }
    auto refuse = [&](std::string message) {
        out.refusal = message;
        frontEnd.showMessage(text(TextProgramName), message, MessageKind::Information);
        return 0;
    };
    if (projectFile.empty()) return refuse(text(TextSaveProjectFirst));
    project.BaseDirectory = storedBaseDirectory(project);
    errno = 0;
    if (createDirectories(project.BaseDirectory) != 0)
        return refuse(formatText(TextCannotCreateDirectory, project.BaseDirectory.c_str(),
                                 directoryFailureReason(project.BaseDirectory).c_str()));
    // One crawl of a project at a time; the kernel drops the lock however the crawl ends.
    ProjectLock lock;
    errno = 0;
    switch (lock.acquire(project.BaseDirectory, projectFile)) {
        case ProjectLock::Outcome::Held:
            break;
        case ProjectLock::Outcome::Busy:
            return refuse(formatText(TextProjectBusy, lock.path().c_str()));
        case ProjectLock::Outcome::Failed:
            // A directory that is there but cannot be written is no directory that cannot be made.
            return refuse(formatText(TextCannotWriteDirectory, project.BaseDirectory.c_str()));
    }
    // Holding the lock, nothing of this project's earlier crawls is in use: what a dead one left goes.
    (void)removeCrawlLeftovers(project.BaseDirectory, projectFile);
    // Temporary files live beside the stored ones, so a finished body is renamed into place.
    std::string tempDirectory = createCrawlTempDirectory(project.BaseDirectory, projectFile);
    if (tempDirectory.empty())
        return refuse(formatText(TextCannotWriteDirectory, project.BaseDirectory.c_str()));
    if (!startNetwork()) {
        removeCrawlTempDirectory(tempDirectory);
        return refuse(text(TextNetworkStartFailed));
    }
    {
        auto run =
            std::make_unique<CrawlRun>(project, preferences, projectFile, mode, frontEnd, tempDirectory);
        run->execute(out);
    }
    stopNetwork();
    return 1;
}

}  // namespace arv
