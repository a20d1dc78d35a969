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
#include "crawl/engine/crawl_run_state.h"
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
#include "project/folder_owner.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/place_below.h"
#include "support/strings.h"
#include "url/web_address.h"

namespace arv {

namespace {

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

}  // namespace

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
    // Two projects in one folder would overwrite each other's copies: the folder is claimed first.
    const FolderOwnership folder = claimFolder(project.BaseDirectory, projectFile);
    if (folder.claim == FolderClaim::Other)
        return refuse(formatText(TextFolderOwned, project.BaseDirectory.c_str(), folder.owner.c_str(),
                                 folder.markPath.c_str()));
    if (folder.claim == FolderClaim::Failed)
        return refuse(formatText(TextCannotWriteDirectory, project.BaseDirectory.c_str()));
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
