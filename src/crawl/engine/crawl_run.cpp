#include "crawl/engine/crawl_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/crawl_run_state.h"
#include "crawl/engine/kept_cookies.h"
#include "crawl/engine/slot_readiness.h"
#include "crawl/engine/unfetched_names.h"
#include "crawl/links/link_acceptance.h"
#include "crawl/links/link_rewriting.h"
#include "crawl/passes/update_pass.h"
#include "crawl/polite/politeness.h"
#include "crawl/polite/user_agent.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/reports/status_rows.h"
#include "crawl/store/cookie_file.h"
#include "crawl/store/crawl_journal.h"
#include "crawl/store/crawl_lock.h"
#include "crawl/store/entity_tags.h"
#include "crawl/store/escaped_copies.h"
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
#include "url/address_parser.h"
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

const std::string& kindText(ProjectLock::Kind kind) {
    switch (kind) {
        case ProjectLock::Kind::Link:
            return text(TextKindLink);
        case ProjectLock::Kind::Directory:
            return text(TextKindDirectory);
        case ProjectLock::Kind::Device:
            return text(TextKindDevice);
        case ProjectLock::Kind::File:
        case ProjectLock::Kind::Other:
            break;
    }
    return text(TextKindOther);
}

}  // namespace

void CrawlRun::setUp() {
    setAbort(false);
    setNetTimeout(static_cast<std::uint32_t>(std::max<int>(preferences_.TimeOutSeconds, 0)) * 1000u, true);
    // Left set after the run: the log's words for a body given up as too slow name it.
    setTransferFloor(TransferFloor{std::max<std::int64_t>(preferences_.Extra.SpeedLimit, 0),
                                   std::max<std::int32_t>(preferences_.Extra.SpeedTime, 0)});
    TlsSettings tls;
    tls.CaCertificateFile = preferences_.Extra.CaCertificateFile;
    tls.CheckCertificate = preferences_.Extra.CheckCertificate != 0;
    setTlsSettings(tls);
    const std::uint8_t ipVersion = preferences_.Extra.IpVersion;
    setLookupFamily(ipVersion == 4 ? AF_INET : ipVersion == 6 ? AF_INET6 : AF_UNSPEC);
    errno = 0;
    log_ = openCrawlLog(project_.BaseDirectory, projectFile_);
    logOpenError_ = log_ ? 0 : (errno != 0 ? errno : EIO);
    start_ = tickCount();
    elapsed_ = 0;
    paused_ = false;
    pausedMs_ = 0;
    std::string tablePath = linkTablePath(projectFile_, project_.BaseDirectory);
    const std::int64_t journalLength = resumeFromJournal(tablePath) ? journalValidLength_ : 0;
    if (journalLength > 0) {
        // Continued as an update: what the crawl that did not end stored stands.
        mode_ = CrawlMode::Update;
        setAllScheduled(table_, false);
    } else if (mode_ == CrawlMode::Update) {
        if (loadLinkTable(table_, tablePath)) {
            setAllScheduled(table_, false);
            (void)loadEntityTags(table_, entityTagFilePath(projectFile_, project_.BaseDirectory));
        } else
            mode_ = CrawlMode::Rebuild;
    }
    setAllRemovalCandidates(table_, true);
    // Without a journal the crawl goes on all the same: the table saved at its end is the record.
    if (journal_.open(journalPathFor(tablePath), journalLength)) table_.Journal = &journal_;
    useFolderNames(table_, project_.Mode);
    (void)adoptEscapedCopies(table_, project_.BaseDirectory, projectFile_, project_.Mode);

    shared_.project = &project_;
    shared_.preferences = &preferences_;
    shared_.projectFile = projectFile_;
    shared_.tempDirectory = tempDirectory_;
    shared_.table = &table_;
    shared_.queue = &queue_;
    shared_.emails = &emails_;
    shared_.linkMemo = &linkMemo_;
    shared_.pendingNames = &pendingNames_;
    shared_.pool = &pool_;
    partials_.open(partialFolderPath(projectFile_, project_.BaseDirectory));
    shared_.partials = &partials_;
    writes_.emplace(tempDirectory_);
    shared_.writes = &*writes_;
    // The session the last crawl of the project had goes on; a jar that cannot be read is an
    // empty one, and the crawl says so in its log.
    shared_.cookies = &cookies_;
    shared_.digestSpaces = &digestSpaces_;
    if (const std::string jar = cookieJarPath(projectFile_, project_.BaseDirectory); fileExists(jar)) {
        std::string error;
        if (!cookies_.loadNetscape(jar, std::time(nullptr), error)) logWriteFailure(log_.get(), jar, error);
    }
    shared_.log = log_.get();
    shared_.maxAddresses = std::clamp<std::int64_t>(preferences_.Extra.MaxAddresses, 1, INT32_MAX);
    shared_.host = this;
    setUpBudgets();
    userAgent_ = crawlUserAgent(preferences_.Extra);
    politeness_.configure(project_, preferences_, userAgent_, tempDirectory_, &pool_, log_.get());
    politeness_.useCookies(&cookies_);
    if (openCrawlArchive(shared_, archive_, mode_, userAgent_))
        politeness_.keepArchive(
            [this](const FetchArchive& robots) { archiveFetch(shared_, robots, FetchDone, {}); });
    slotHost_.fill(-1);
    shared_.robotsVerdict = [this](std::string_view address, int entryIndex) {
        return politeness_.verdict(address, entryIndex);
    };
    startRenderPass();

    seedQueue();
    setConnections(preferences_.Connections);
    frontEnd_.begin(text(TextCrawlCaption), connections_);
    frontEnd_.clearRows();
    statusRows_.reset();
    emails_ = EmailCollection(project_.ExtractEmail != 0);
}

// A journal beside the table is what a crawl that did not end left: the table is that crawl's
// (the saved one, if any, with the journal played over it). False when there is none to go on from.
bool CrawlRun::resumeFromJournal(const std::string& tablePath) {
    const std::string journalPath = journalPathFor(tablePath);
    if (!fileExists(journalPath)) return false;
    LinkTable resumed;
    const bool saved = loadLinkTable(resumed, tablePath) == 1;
    if (saved) (void)loadEntityTags(resumed, entityTagFilePath(projectFile_, project_.BaseDirectory));
    const JournalReplay replay = replayJournal(resumed, journalPath);
    if (!replay.found || (!saved && replay.records == 0)) return false;
    table_ = std::move(resumed);
    journalValidLength_ = replay.validLength;
    return true;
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
        // The start address in its fetched form. Its "user:password@" stays in the entry alone,
        // where the connection slot takes the credentials from; never in the table or the queue.
        const AddressParse start = parseWebAddress(entry.Url);
        if (!start.ok) {
            if (!entry.Enabled) continue;
            ++shared_.counts.failed;
            logFailure(shared_.log, entry.Url, start.reason);
            reportFailure(withoutPassword(entry.Url), start.reason);
            continue;
        }
        const std::string address = start.unchanged ? entry.Url : start.address;
        copyMax(entry.Url, withUserinfoOf(entry.Url, address), EntryTextMax);
        LinkRecord* record = nullptr;
        std::string name;
        if (mode_ == CrawlMode::Rebuild || resolveRecord(table_, address) < 0) {
            name = localNameFor(address, table_);
            record = addRecord(table_, address, name);
        } else {
            record = lookupRecord(table_, address);
            record->Scheduled = true;
            name = record->localName();
        }
        bool binary = !isPageClass(fileClassOf(address));
        if (entry.Enabled) {
            auto item = std::make_unique<CrawlItem>();
            item->Address = address.substr(
                0, static_cast<std::size_t>(std::min<std::size_t>(address.find('#'), address.size())));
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
    display.bytesReceived = bytesReceived_;
    // The texts show whole seconds: a pass that changes none of what is shown sends nothing.
    std::array<std::int64_t, 10> shown = {
        elapsed_ / 1000,     display.remainingMs / 1000, display.processed,   display.fetched,
        display.totalQueued, display.emailsFound,        display.connections, display.failed,
        display.waiting,     sizeShown(bytesReceived_)};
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
        std::string path =
            localFilePath(record.address(), record.localName(), base, projectFile_, project_.Mode);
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

// A report the user relies on could not be written: the copy says so, and the rest stands.
void CrawlRun::noteReportNotWritten(const std::string& failure) {
    if (!failure.empty()) noteStop(shared_, CrawlStop::ReportNotWritten, failure);
}

// A rebuild stopped before it reached every address knows only part of the site: the table an
// earlier crawl saved stays whole rather than being replaced by the part.
bool CrawlRun::keepsEarlierTable(bool aborted, const std::string& tablePath) const {
    const bool unreached = queue_.pending() > 0 || politeness_.pending() > 0 || shared_.counts.cancelled > 0;
    return mode_ == CrawlMode::Rebuild && aborted && unreached && fileExists(tablePath);
}

// A crawl stopped by the user leaves addresses it queued and never fetched, and any crawl may
// leave addresses whose fetch failed with nothing stored. The pages and sheets it passed are
// passed again from their copies with those addresses (and any not recorded) refused, so each
// such link points at the web rather than at a file that is not there; a later crawl passes them
// again and makes the links local once it fetches the files.
void CrawlRun::pointUnfetchedLinksAtTheWeb() {
    // Never fetched: new, or failed where no copy of an earlier crawl stands (a failure page).
    // An answer the entries' filters skipped is failed with nothing at all in its place.
    auto unfetched = [this](const LinkRecord& record) {
        if (record.Status != StatusFailed) return record.Status == StatusNew;
        const std::string path = localFilePath(record.address(), record.localName(), project_.BaseDirectory,
                                               projectFile_, project_.Mode);
        return fileSize(path) <= 0 || isFailurePage(path, record.address());
    };
    if (stopAtOnce_) return;
    UnfetchedNames names;
    bool any = false;
    for (const LinkRecord& record : table_.Records) {
        if (!unfetched(record)) continue;
        any = true;
        names.add(record.localName());
    }
    if (!any) return;
    const auto verdict = shared_.robotsVerdict;
    shared_.robotsVerdict = [this, verdict, unfetched](std::string_view address, int entryIndex) {
        const LinkRecord* record = lookupRecord(table_, address);
        if (!record || unfetched(*record)) return RobotsVerdict::Refused;
        return verdict(address, entryIndex);
    };
    linkMemo_.clear();  // it holds the local links made while the crawl ran
    // The abort flag would end each pass at once; a (second) stop sets it again and ends them.
    const bool wasAborted = isAborted();
    setAbort(false);
    for (const LinkRecord& record : table_.Records) {
        // A page too small to let the front end run in its pass would let a stop wait for all.
        letUserInterfaceRun();
        if (isAborted() || stopAtOnce_) break;
        const std::string_view name = record.localName();
        const bool sheet = name.size() >= 4 && name.substr(name.size() - 4) == ".css";
        if (record.Status != StatusFetched || record.RemovalCandidate || (record.Binary != 0 && !sheet))
            continue;
        const ProjectEntry* entry = project_.Entries.at(record.EntryIndex);
        if (!entry) continue;
        // A page that links none of them stays as it is.
        if (!names.mayBeLinkedFrom(localFilePath(record.address(), record.localName(), project_.BaseDirectory,
                                                 projectFile_, project_.Mode)))
            continue;
        StoredPass pass;
        pass.pageContext.Address = record.address();
        pass.pageContext.LocalName = record.localName();
        pass.pageContext.Level = record.Level;
        pass.pageContext.Binary = record.Binary;
        pass.pageContext.EntryIndex = record.EntryIndex;
        pass.item = pass.pageContext;
        if (!record.redirectedTo().empty()) pass.item.Address = record.redirectedTo();
        pass.followLinks = followsLinks(*entry, record.Level);
        pass.stylesheet = sheet;
        const std::string scratch =
            joinPath(tempDirectory_, "again" + std::to_string(passesAgain_++) + ".tmp");
        (void)passStoredCopyAgain(pass, shared_, scratch);
        (void)removeFile(scratch);
    }
    setAbort(wasAborted || isAborted());
    shared_.robotsVerdict = verdict;
}

// True when the saved table holds all the crawl did (written now, or nothing to write).
bool CrawlRun::saveTable(bool aborted) {
    const std::string tablePath = linkTablePath(projectFile_, project_.BaseDirectory);
    if (shared_.counts.processed == 0) return true;
    if (keepsEarlierTable(aborted, tablePath)) return false;
    errno = 0;
    if (!saveLinkTable(table_, tablePath)) {
        const int error = errno != 0 ? errno : EIO;
        if (error == ENOSPC || error == EDQUOT)
            noteStop(shared_, CrawlStop::DiskFull, std::strerror(error));
        else
            noteReportNotWritten(reportNotWritten(tablePath, error));
        return false;
    }
    // The tags go with the table they belong to.
    (void)saveEntityTags(table_, entityTagFilePath(projectFile_, project_.BaseDirectory));
    return true;
}

std::string CrawlRun::summaryNow(bool aborted, const CrawlCounts& counts) const {
    const std::string stopReason = stopReasonText(shared_.stop, shared_.stopDetail);
    std::string summary = summaryText(elapsed_, aborted, counts);
    if (!stopReason.empty()) summary = stoppedSummaryText(summary, stopReason);
    // What robots.txt kept the crawl from is part of what the copy is.
    const std::string refused = counts.robotsRefused == 1 ? std::string(text(TextRobotsRefusedOne))
                                : counts.robotsRefused > 1
                                    ? formatText(TextRobotsRefusedCount, counts.robotsRefused)
                                    : std::string();
    if (!refused.empty()) summary += "\n" + refused;
    return summary;
}

void CrawlRun::finish(CrawlResult& result) {
    bool aborted = isAborted();
    refreshDisplay();  // the final counts, which the last pass stepped past
    if (emails_.Enabled && emails_.Addresses.count() > 0) {
        errno = 0;
        if (!writeEmailList(emails_.Addresses, project_.BaseDirectory, projectFile_))
            noteReportNotWritten(
                reportNotWritten(crawlFilePath(projectFile_, project_.BaseDirectory, ".txt"), errno));
    }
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
    // A crawl that ran to its end points its links to what failed or was skipped at the web too
    // (a failed binary has no local file at all); one stopped by the disk or a write failure
    // writes nothing more.
    if (!aborted || shared_.stop == CrawlStop::None || shared_.stop == CrawlStop::Cancelled ||
        shared_.stop == CrawlStop::Interrupted || shared_.stop == CrawlStop::ByteLimit ||
        shared_.stop == CrawlStop::DurationLimit) {
        pointUnfetchedLinksAtTheWeb();
        // A stop during those passes leaves the crawl to go on next time, as any stop does.
        aborted = isAborted();
    }
    // At a clean end the journal is folded into the saved table; a crawl that did not end keeps
    // it, and the next run goes on from it.
    const bool tableWhole = saveTable(aborted);
    closeCrawlArchive(shared_, archive_);
    partials_.close();
    table_.Journal = nullptr;
    if (tableWhole && !aborted)
        journal_.discard();
    else
        journal_.close();
    pool_.closeAll();
    saveCookies();
    std::string indexFailure;
    writeIndexPage(project_, projectFile_, table_, &indexFailure);
    noteReportNotWritten(indexFailure);
    if (logOpenError_ != 0)
        noteReportNotWritten(
            reportNotWritten(crawlFilePath(projectFile_, project_.BaseDirectory, ".log"), logOpenError_));
    // A stop noted without a reason of its own (the abort flag set from outside) was a cancel.
    if (aborted && shared_.stop == CrawlStop::None) shared_.stop = CrawlStop::Cancelled;
    setNetTimeout(0, false);
    setLookupFamily(AF_UNSPEC);
    frontEnd_.clearRows();

    elapsed_ = elapsedNow();
    int found = emails_.Enabled ? emails_.Found : -1;
    CrawlCounts counts = shared_.counts;
    counts.removed = result.removed;
    counts.emailsFound = found;
    counts.robotsRefused = politeness_.refusedCount();
    std::string summary = summaryNow(aborted, counts);
    const std::string loggedReason = stopReasonText(shared_.stop, shared_.stopDetail);
    if (!loggedReason.empty()) logStopped(log_.get(), loggedReason);
    logSummary(log_.get(), summary);
    shared_.log = nullptr;
    // The log is put in place last; a log that could not be is named in the summary shown.
    if (const std::string logFailure = closeCrawlLog(log_); !logFailure.empty()) {
        noteReportNotWritten(logFailure);
        summary = summaryNow(aborted, counts);
    }
    frontEnd_.showSummary(text(TextProgramName), summary);
    removeCrawlTempDirectory(tempDirectory_);
    frontEnd_.end();

    result.ran = 1;
    result.aborted = aborted;
    result.stop = shared_.stop;
    result.stopReason = stopReasonText(shared_.stop, shared_.stopDetail);
    result.mode = mode_;
    result.elapsedMs = elapsed_;
    static_cast<CrawlCounts&>(result) = counts;
    result.emailsFound = found < 0 ? 0 : found;
    result.connectionsOpened = pool_.opened();
    result.connectionsReused = pool_.reused();
    result.summary = summary;
}

// The jar goes with the project as its KeepCookies says: by default session cookies too (the next
// update goes on with the session); a project that never had one gets none.
void CrawlRun::saveCookies() {
    const std::string jar = cookieJarPath(projectFile_, project_.BaseDirectory);
    if (cookies_.cookies().empty() && !fileExists(jar)) return;
    std::string error;
    if (!saveKeptCookies(cookies_, jar, project_.KeepCookies, error)) logWriteFailure(log_.get(), jar, error);
}

void CrawlRun::execute(CrawlResult& result) {
    setUp();
    // A failed login stops the copy before anything is fetched (the stop is noted).
    if (logIn()) mainLoop();
    drain();
    stopRenderPass();
    // Whatever ended the crawl (its end, a stop, a second stop), every file handed over is written
    // and counted before the link table and the index are.
    if (writes_) writes_->finish(shared_);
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
        case ProjectLock::Outcome::NotAFile:
            return refuse(formatText(TextLockNotAFile, lock.path().c_str(), kindText(lock.kind()).c_str()));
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
