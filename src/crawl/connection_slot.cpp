#include "crawl/connection_slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "crawl/crawl_texts.h"
#include "crawl/link_acceptance.h"
#include "crawl/page_pass.h"
#include "crawl/reports.h"
#include "crawl/retry_policy.h"
#include "crawl/storage_layout.h"
#include "crawl/stylesheet_pass.h"
#include "crawl/update_pass.h"
#include "html/email_collection.h"
#include "html/meta_robots.h"
#include "http/connection_pool.h"
#include "http/request.h"
#include "net/network.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/place_below.h"
#include "support/strings.h"
#include "url/origin.h"

namespace arv {

namespace {

// A credential site is "host:port" without the scheme (url/origin.h hostPortKey).
std::string siteOf(std::string_view address) { return hostPortKey(address); }

// A finished body moves from the temporary file to its stored place in one rename (both lie in
// the base directory's file system); a copy is the fallback.
// Either way the temporary file is gone afterwards.
bool moveIntoPlace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    bool copied = copyFile(to, from) == 1;
    removeFile(from);
    return copied;
}

// The limit that stops links being followed, as the summary and the log name it.
std::string addressLimitText(const CrawlShared& shared) {
    return formatText(TextLimitAddresses, static_cast<int>(shared.maxAddresses));
}

// A write that failed: the address fails with the system's reason in the log. A full disk, a
// file system turned read-only or failing stops the crawl, since every later write would fail the
// same way; a place of its own that cannot be written (a directory in the way) fails only there.
void failWrite(CrawlShared& shared, std::string_view address, int error) {
    if (error == 0) error = EIO;
    const std::string reason = std::strerror(error);
    logWriteFailure(shared.log, address, reason);
    if (error == ENOSPC || error == EDQUOT)
        noteStop(shared, CrawlStop::DiskFull, reason);
    else if (error == EROFS || error == EIO)
        noteStop(shared, CrawlStop::WriteFailed, reason);
}

// A body held in memory becomes the temporary file, from which it is moved into place like any
// other. The name is normally free (the last body there was moved away); an earlier file there is
// written over and cut to the new length.
bool writeTempFile(const std::string& path, std::string_view body) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    const bool existed = fd < 0 && errno == EEXIST;
    if (existed) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    errno = 0;
    bool ok = writeAllBytes(fd, body.data(), body.size());
    if (ok && existed) ok = ::ftruncate(fd, static_cast<off_t>(body.size())) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(path.c_str());
        errno = error != 0 ? error : EIO;
    }
    return ok;
}

// The fetched body, wherever it is, put at the slot's stored place as received. 0 when it is in
// place, else the errno of what failed.
int placeBody(ConnectionSlot& slot) {
    if (slot.bodyInMemory && !writeTempFile(slot.tempPath, slot.body)) return errno != 0 ? errno : EIO;
    errno = 0;
    if (moveIntoPlace(slot.tempPath, slot.localPath)) return 0;
    return errno != 0 ? errno : EIO;
}

void slotProgress(CrawlShared& shared, FetchProgress& progress) {
    std::string formatted;
    std::string_view status;
    switch (progress.Kind) {
        case ProgressKind::Resolving: {
            std::string host(progress.Text);
            formatted = formatText(TextResolving, host.c_str());
            status = formatted;
            break;
        }
        case ProgressKind::Connecting:
            status = text(TextConnecting);
            break;
        case ProgressKind::Sending:
            status = text(TextSending);
            break;
        case ProgressKind::RequestSent:
            status = text(TextWaitingReply);
            break;
        case ProgressKind::Receiving:
            if (shared.setReceiving) {
                shared.setReceiving(progress.SlotIndex, progress.Received, progress.Elapsed);
                return;
            }
            formatted = receivingText(progress.Received, progress.Elapsed);
            status = formatted;
            break;
        default:
            return;
    }
    if (shared.setStatus) shared.setStatus(progress.SlotIndex, {}, status);
}

void setStatus(CrawlShared& shared, int index, std::string_view location, std::string_view status) {
    if (shared.setStatus) shared.setStatus(index, location, status);
}

// The fetched page's robots meta tags, read from the start of the page.
MetaRobots pageMetaRobots(const ConnectionSlot& slot) {
    if (slot.bodyInMemory) return metaRobotsOf(slot.body);
    std::string head(MetaRobotsScanMax, '\0');
    const int fd = ::open(slot.tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return metaRobotsOf(head);
}

// The stored copy's modification time becomes now (never through a link at its name).
void touchModificationTime(const std::string& path) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
    (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The address failed (or a cancel stopped it): its row, the log, the counts and the front end's
// list say why.
// writeError: the errno of a write of this address's file that failed (0: none), whose reason
// is the system's and which may stop the crawl (failWrite).
void recordFailure(ConnectionSlot& slot, CrawlShared& shared, const FetchFailure& failure, int writeError) {
    const std::string& address = slot.pageContext.Address;
    if (failure.Reason == FailureReason::Cancelled && writeError == 0) {
        ++shared.cancelled;
        setStatus(shared, slot.index, {}, text(TextRowCancelled));
        logCancelled(shared.log, address);
        return;
    }
    ++shared.failed;
    const std::string reason = writeError != 0 ? std::string(std::strerror(writeError))
                                               : failureText(failure, slot.request.Failure.Text);
    setStatus(shared, slot.index, {}, formatText(TextRowFailed, reason.c_str()));
    if (writeError != 0)
        failWrite(shared, address, writeError);
    else
        logFailure(shared.log, address, reason);
    if (shared.reportFailure) shared.reportFailure(address, reason);
}

// A stored stylesheet (by its .css name: its type is not known without a fetch) is scanned
// again from the temporary file, so that what it imports and shows stays reached.
void rescanStoredSheet(ConnectionSlot& slot) {
    slot.isSheet = !slot.isPage && isStylesheetAnswer({}, slot.record->LocalName) &&
                   copyFile(slot.tempPath, slot.localPath) == 1;
}

// The address, a binary by its extension, is handled as a page from here on.
void becomePage(ConnectionSlot& slot) {
    slot.record->Binary = 0;
    slot.item->Binary = 0;
    slot.isPage = true;
}

ConnectionSlotState stepStart(ConnectionSlot& slot, CrawlShared& shared) {
    CrawlItem& item = *slot.item;
    LinkRecord& record = *slot.record;
    // An earlier crawl learned from the server that this address, a binary by its extension, is
    // a page. That holds for the stored copy only: a fresh answer is judged by its own type.
    slot.storedAsPage = item.Binary && record.Status == StatusFetched && record.Binary == 0;
    slot.entry = shared.project->Entries.at(item.EntryIndex);
    slot.pageContext = item;
    record.RemovalCandidate = false;
    record.EntryIndex = static_cast<std::int16_t>(item.EntryIndex);
    record.Level = item.Level;
    record.Binary = item.Binary;
    setStatus(shared, slot.index, item.Address, text(TextTakingUp));

    slot.fetchNeeded = decideFetch(slot.localPath, slot.mode, shared.project->DaysUpdate);
    if (record.Status == StatusNew || record.Status == StatusFailed) slot.fetchNeeded = true;
    slot.isPage = !item.Binary;

    slot.keptCopy = !slot.fetchNeeded;
    if (!slot.fetchNeeded) {
        // The stored copy is recent: scan it again from the temporary file so its links are
        // followed (a copy stored as a page is one, whatever its extension, so the pages it
        // links stay reached); a binary copy simply stays.
        if (slot.storedAsPage) becomePage(slot);
        if (slot.isPage && copyFile(slot.tempPath, slot.localPath) != 1) slot.isPage = false;
        rescanStoredSheet(slot);
        record.Status = StatusFetched;
        return ConnectionSlotState::SlotProcessing;
    }

    slot.progress = FetchProgress{};
    slot.progress.SlotIndex = slot.index;
    CrawlShared* sharedPointer = &shared;
    slot.progress.Callback = [sharedPointer](FetchProgress& progress) {
        slotProgress(*sharedPointer, progress);
    };
    const Preferences& preferences = *shared.preferences;
    FetchRequest& request = slot.request;
    prepareFetchRequest(
        request, item.Address,
        FetchSettings{preferences.UseProxy != 0, preferences.ProxyAddress, preferences.ProxyPort,
                      preferences.Extra.Http10 == 0, shared.pool, slot.userAgent});
    // Every body, page or not, goes to the slot's memory or its temporary file first.
    request.LocalFile = slot.tempPath;
    request.MemoryBody = &slot.body;
    request.MemoryBodyLimit = SlotMemoryBodyLimit;
    const ProjectEntry* entry = slot.entry;
    // A page of the entry may link anywhere: the pair is for the entry's own site only, or a 401
    // from any linked server would draw it out.
    if (!credentialsBelongTo(shared, item.EntryIndex, item.Address)) {
        request.UserName.clear();
        request.Password.clear();
    } else if (entry && !entry->UserName.empty() && !entry->Password.empty()) {
        request.UserName = entry->UserName;
        request.Password = entry->Password;
    } else {
        request.UserName = preferences.UserName;
        request.Password = preferences.Password;
    }
    slot.retryWaitMs = -1;
    // An update asks for a stored copy only if it changed: since the copy's date, and unless the
    // server's tag for it still matches. A failure page is no copy to keep.
    if (slot.mode == CrawlMode::Update && record.Status == StatusFetched && fileSize(slot.localPath) > 0) {
        DateStamp copied;
        if (fileTime(slot.localPath, copied)) request.ModifiedSince = copied;
        if (request.Http11) request.IfNoneMatch = record.ETag;
    }
    const std::int64_t maxSeconds = std::clamp<std::int64_t>(preferences.Extra.MaxFetchSeconds, 0, 86400);
    slot.maxFetchMs = static_cast<std::uint32_t>(maxSeconds * 1000);
    slot.fetchStart = tickCount();
    beginFetch(slot.fetch, request, &slot.progress);
    return ConnectionSlotState::SlotFetching;
}

// The fetch has run past the ceiling on its whole time: a server that sends a byte just inside
// every time-out would otherwise hold the connection for ever.
bool pastCeiling(const ConnectionSlot& slot) {
    return slot.maxFetchMs > 0 && ticksBetween(slot.fetchStart, tickCount()) >= slot.maxFetchMs;
}

ConnectionSlotState stepFetching(ConnectionSlot& slot, CrawlShared& shared) {
    int result = stepFetch(slot.fetch);
    const bool tooLong = result == FetchPending && pastCeiling(slot);
    if (tooLong) {
        cancelFetch(slot.fetch);
        slot.request.BodyInMemory = false;
        slot.request.Failure =
            FetchFailure{FailureReason::None, 0, text(TextFailureTooLong)};  // the ceiling, in words
        result = FetchFailed;
    }
    if (result == FetchPending) return ConnectionSlotState::SlotFetching;
    // "Come back later": the crawl asks again after the wait, and meanwhile nothing is recorded.
    if (result == FetchFailed && slot.retriesLeft > 0 && !isAborted()) {
        if (auto wait = retryWaitMs(slot.request.Status, slot.request.RetryAfter, std::time(nullptr),
                                    shared.preferences->MaxRetries - slot.retriesLeft)) {
            if (!slot.request.BodyInMemory) removeFile(slot.tempPath);
            slot.retryWaitMs = *wait;
            return ConnectionSlotState::SlotFinished;
        }
    }
    LinkRecord& record = *slot.record;
    CrawlItem& item = *slot.item;
    slot.bodyInMemory = result == FetchDone && slot.request.BodyInMemory;
    // Not modified is an answer only to a conditional request, and only a stored copy can stand.
    const bool conditional = slot.request.ModifiedSince.has_value() || !slot.request.IfNoneMatch.empty();
    if (result == FetchNotModified && (!conditional || fileSize(slot.localPath) <= 0)) result = FetchFailed;
    // A stylesheet is stored by its own pass; any other binary that cannot be put in place was
    // not stored: it fails like a broken fetch.
    slot.isSheet = result == FetchDone && !slot.isPage && !slot.request.IsHtml &&
                   isStylesheetAnswer(slot.request.ContentType, record.LocalName);
    if (result == FetchDone && !slot.isPage && !slot.request.IsHtml && !slot.isSheet) {
        if (const int error = placeBody(slot); error != 0) {
            slot.request.WriteError = error;
            slot.request.Failure.Reason = FailureReason::CannotStore;
            slot.request.Failure.Status = 0;
            result = FetchFailed;
        }
    }
    // A fetch cut short by the crawl's stop (a cancel) is not this address's write failure.
    const int writeError = result == FetchFailed ? slot.request.WriteError : 0;
    if (result == FetchDone || result == FetchNotModified) {
        record.Status = StatusFetched;
        // Filed as a binary by its extension, but the server says it is a page.
        if (!slot.isPage && slot.request.IsHtml) becomePage(slot);
        if (!slot.request.ETag.empty() || result == FetchDone) record.ETag = slot.request.ETag;
        if (result == FetchNotModified) {
            slot.keptCopy = true;
            // The server vouched for the copy now: it takes the present time, or it would look old
            // to every later update and be asked for again each time. Set first, so a page scanned
            // again (through the temporary file, which takes the copy's time) keeps it.
            touchModificationTime(slot.localPath);
            // Not modified: nothing was received, the stored copy stands; a page is scanned from
            // it again. (The temporary file may hold an earlier body of this slot.)
            if (slot.storedAsPage) becomePage(slot);
            if (slot.isPage && copyFile(slot.tempPath, slot.localPath) != 1) slot.isPage = false;
            rescanStoredSheet(slot);
        }
        // A redirection that changes only the letter case of the path is a redirection all the
        // same: on a case-sensitive server the page's links resolve against where it came from.
        if (!sameAddressKey(slot.request.WorkingAddress, item.Address)) {
            copyMax(record.RedirectedTo, slot.request.WorkingAddress, MaxRecordRedirectedTo);
            addAlias(*shared.table, slot.request.WorkingAddress, item.Address);
        } else if (result == FetchDone) {
            // Answered by the address itself: a redirection seen by an earlier crawl no longer
            // holds, and the page's links must resolve against the page's own address.
            record.RedirectedTo.clear();
        }
    } else {
        if (!slot.bodyInMemory) removeFile(slot.tempPath);
        slot.bodyInMemory = false;
        record.Status = StatusFailed;
        // The kept copy is still the page it was.
        if (slot.storedAsPage) record.Binary = 0;
        // A copy stored by an earlier crawl is worth more than a failure page, and it is still
        // linked: only a failure page (this crawl's, or one an earlier failure left) or an empty
        // place may be offered for removal.
        if (fileSize(slot.localPath) <= 0) {
            if (record.Binary == 0 && writeError == 0) writeFailurePage(slot.localPath, record.Address);
            record.RemovalCandidate = true;
        } else if (isFailurePage(slot.localPath, record.Address)) {
            record.RemovalCandidate = true;
        }
        recordFailure(slot, shared, slot.request.Failure, writeError);
    }
    return ConnectionSlotState::SlotProcessing;
}

// The fetched page was not stored and there is no earlier copy. writeError: the errno of the
// write that failed, 0 when the page was not stored for another reason (a cancel).
// What a page or stylesheet pass of this crawl works with; droppedLinks counts the links the
// address cap kept out.
PagePassContext pagePassContext(CrawlShared& shared, int& droppedLinks) {
    PagePassContext context;
    context.project = shared.project;
    context.table = shared.table;
    context.queue = shared.queue;
    context.projectFile = shared.projectFile;
    context.emails = shared.emails;
    context.crawlMemo = shared.linkMemo;
    context.maxAddresses = shared.maxAddresses;
    context.robotsVerdict = &shared.robotsVerdict;
    context.letUserInterfaceRun = shared.letUserInterfaceRun;
    context.tempDirectory = shared.tempDirectory;
    context.droppedLinks = &droppedLinks;
    return context;
}

// A pass that followed links on trust (their hosts' robots.txt not in yet) is told to the crawl,
// which runs it again should the rules refuse one. Only a stored page or sheet links anything.
void noteUnsettled(CrawlShared& shared, PagePassOutcome outcome, StoredPass pass,
                   std::vector<std::string> addresses) {
    if (outcome == PagePassOutcome::Stored && !addresses.empty() && shared.noteUnsettled)
        shared.noteUnsettled(std::move(pass), std::move(addresses));
}

void failUnstoredPage(ConnectionSlot& slot, CrawlShared& shared, int writeError) {
    LinkRecord& record = *slot.record;
    record.Status = StatusFailed;
    record.Title.clear();
    // Where a write just failed, a failure page would only fail too (or land empty).
    if (writeError == 0) writeFailurePage(slot.localPath, record.Address);
    record.RemovalCandidate = true;
    --shared.fetched;
    --(slot.keptCopy ? shared.current : shared.stored);
    // The page pass stops at a cancel; otherwise the page could not be written.
    const bool cancelled = writeError == 0 && isAborted();
    recordFailure(slot, shared,
                  FetchFailure{cancelled ? FailureReason::Cancelled : FailureReason::CannotStore, 0, {}},
                  writeError);
}

ConnectionSlotState stepProcessing(ConnectionSlot& slot, CrawlShared& shared) {
    LinkRecord& record = *slot.record;
    CrawlItem& item = *slot.item;
    ProjectEntry* entry = slot.entry;
    bool fetched = record.Status == StatusFetched;
    bool takeTitle = fetched && entry && entry->Description.empty() && entry->Url == item.Address;
    if (!record.RedirectedTo.empty()) {
        if (entry) adoptEffectiveHost(*entry, record.RedirectedTo);
        // Where the start address itself went, the entry's credentials may follow.
        if (entry &&
            sameAddressKey(normaliseAddress(slot.pageContext.Address), normaliseAddress(entry->Url)) &&
            item.EntryIndex >= 0) {
            const std::size_t index = static_cast<std::size_t>(item.EntryIndex);
            if (shared.credentialSites.size() <= index) shared.credentialSites.resize(index + 1);
            shared.credentialSites[index].push_back(siteOf(record.RedirectedTo));
        }
        // Links resolve against where the page really came from; it is stored by pageContext.
        item.Address = record.RedirectedTo;
    }
    ++shared.processed;
    if (fetched) {
        ++shared.fetched;
        ++(slot.keptCopy ? shared.current : shared.stored);
    }

    if (fetched && slot.isSheet && entry) {
        // Sheets are few and small: their pass runs whatever the scan bound says.
        setStatus(shared, slot.index, {}, text(TextScanning));
        int droppedLinks = 0;
        PagePassContext context = pagePassContext(shared, droppedLinks);
        context.emails = nullptr;  // addresses in a sheet are no mail
        std::vector<std::string> unsettled;
        context.robotsUnsettled = &unsettled;
        const std::string fetchedPath = slot.bodyInMemory ? std::string() : slot.tempPath;
        const bool follow = entry->MaxLevel > item.Level;
        const PagePassOutcome outcome =
            processStylesheet(fetchedPath, slot.body, item, slot.pageContext, context, follow);
        if (outcome != PagePassOutcome::Stored && fileSize(slot.localPath) <= 0)
            failUnstoredPage(slot, shared, context.writeError);
        else if (context.writeError != 0)
            failWrite(shared, slot.pageContext.Address, context.writeError);
        noteUnsettled(shared, outcome, {item, slot.pageContext, follow, true}, std::move(unsettled));
        if (droppedLinks > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
        setStatus(shared, slot.index, {}, text(TextFinished));
    } else if (fetched && slot.isPage) {
        const bool scanBoundReached = shared.queue->totalPushed() >= shared.maxAddresses;
        // Past the bound links are no longer followed: the copy is incomplete, and says so.
        if (scanBoundReached && entry && entry->MaxLevel > item.Level)
            noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
        if (!scanBoundReached && entry) {
            setStatus(shared, slot.index, {}, text(TextScanning));
            bool follow = entry->MaxLevel > item.Level;
            // The page may ask that its links not be followed.
            if (follow && entry->IgnoreRobots == 0 && pageMetaRobots(slot).noFollow) follow = false;
            std::string title;
            int droppedLinks = 0;
            PagePassContext context = pagePassContext(shared, droppedLinks);
            std::vector<std::string> unsettled;
            context.robotsUnsettled = &unsettled;
            PagePassOutcome outcome = PagePassOutcome::NotStored;
            if (slot.bodyInMemory)
                processPageInMemory(slot.body, item, slot.pageContext, context, title, TitleCapacity, follow,
                                    &outcome);
            else
                processPage(slot.tempPath, item, slot.pageContext, context, title, TitleCapacity, follow,
                            &outcome);
            noteUnsettled(shared, outcome, {item, slot.pageContext, follow, false}, std::move(unsettled));
            if (droppedLinks > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
            if (outcome == PagePassOutcome::Stored) {
                if (!title.empty()) {
                    copyMax(record.Title, title, MaxRecordTitle);
                    if (takeTitle) copyMax(entry->Description, title, EntryTextMax);
                }
            } else if (fileSize(slot.localPath) <= 0) {
                // A cancel (or a write that failed) left no page where nothing was stored before:
                // the address failed like a broken fetch, so nothing links to a missing file and
                // the next update fetches it again.
                failUnstoredPage(slot, shared, context.writeError);
            } else if (context.writeError != 0) {
                // The earlier copy stands, but the disk (or whatever failed) stops the crawl.
                failWrite(shared, slot.pageContext.Address, context.writeError);
            }
            // Otherwise the earlier copy stands, and with it its title.
            // The scanned body stays in the temporary file: the slot's next fetch truncates and
            // refills it, which costs the file system far less than a new file each time. The
            // crawl removes its temporary directory at its end.
            setStatus(shared, slot.index, {}, text(TextFinished));
        } else if (const int error = placeBody(slot); error != 0) {
            // Past the scan bound the page is stored as received rather than left behind; one
            // that cannot be stored where nothing was before fails like a broken fetch.
            if (fileSize(slot.localPath) <= 0)
                failUnstoredPage(slot, shared, error);
            else
                failWrite(shared, slot.pageContext.Address, error);
        }
    }
    slot.body.clear();
    slot.bodyInMemory = false;
    slot.item.reset();
    return ConnectionSlotState::SlotFinished;
}

}  // namespace

bool credentialsBelongTo(const CrawlShared& shared, int entryIndex, std::string_view address) {
    const ProjectEntry* entry = shared.project ? shared.project->Entries.at(entryIndex) : nullptr;
    if (!entry) return false;
    const std::string site = siteOf(address);
    if (site == siteOf(entry->Url)) return true;
    if (entryIndex < 0 || static_cast<std::size_t>(entryIndex) >= shared.credentialSites.size()) return false;
    for (const std::string& allowed : shared.credentialSites[static_cast<std::size_t>(entryIndex)])
        if (site == allowed) return true;
    return false;
}

void noteStop(CrawlShared& shared, CrawlStop reason, std::string_view detail) {
    if (reason == CrawlStop::None) return;
    const bool replace = shared.stop == CrawlStop::None ||
                         (shared.stop == CrawlStop::LimitReached && reason != CrawlStop::LimitReached);
    if (replace) {
        shared.stop = reason;
        shared.stopDetail.assign(detail);
    }
    if (reason != CrawlStop::LimitReached) setAbort(true);
}

void startSlot(ConnectionSlot& slot, std::unique_ptr<CrawlItem> item, LinkRecord& record, CrawlMode mode,
               std::string_view localPath, std::string_view tempPath, int index) {
    slot.item = std::move(item);
    slot.record = &record;
    slot.mode = mode;
    copyMax(slot.localPath, localPath, SlotPathMax);
    copyMax(slot.tempPath, tempPath, SlotPathMax);
    slot.index = index;
    slot.entry = nullptr;
    slot.isPage = false;
    slot.isSheet = false;
    slot.storedAsPage = false;
    slot.fetchNeeded = false;
    slot.keptCopy = false;
    slot.bodyInMemory = false;
    slot.state = ConnectionSlotState::SlotStart;
}

ConnectionSlotState stepSlot(ConnectionSlot& slot, CrawlShared& shared) {
    switch (slot.state) {
        case ConnectionSlotState::SlotStart:
            slot.state = stepStart(slot, shared);
            break;
        case ConnectionSlotState::SlotFetching:
            slot.state = stepFetching(slot, shared);
            break;
        case ConnectionSlotState::SlotProcessing:
            slot.state = stepProcessing(slot, shared);
            break;
        case ConnectionSlotState::SlotFinished:
            break;
    }
    return slot.state;
}

bool passStoredCopyAgain(const StoredPass& pass, CrawlShared& shared, const std::string& scratchPath) {
    const Project& project = *shared.project;
    const std::string storedPath = localFilePath(pass.pageContext.Address, pass.pageContext.LocalName,
                                                 project.BaseDirectory, shared.projectFile, project.Mode);
    // Read only from where the crawl stores: a link planted in the tree is not followed out of it.
    struct stat stamp {};
    if (!checkPlaceBelow(project.BaseDirectory, storedPath).ok || ::lstat(storedPath.c_str(), &stamp) != 0 ||
        !S_ISREG(stamp.st_mode) || copyFile(scratchPath, storedPath) != 1)
        return false;
    // The pass gives the stored copy the time of the file it reads: the copy's own.
    struct timespec times[2] = {{0, UTIME_OMIT}, stamp.st_mtim};
    (void)::utimensat(AT_FDCWD, scratchPath.c_str(), times, 0);
    int droppedLinks = 0;
    PagePassContext context = pagePassContext(shared, droppedLinks);
    context.emails = nullptr;  // counted by the first pass
    std::vector<std::string> unsettled;
    context.robotsUnsettled = &unsettled;
    PagePassOutcome outcome = PagePassOutcome::NotStored;
    if (pass.stylesheet) {
        outcome = processStylesheet(scratchPath, {}, pass.item, pass.pageContext, context, pass.followLinks);
    } else {
        std::string title;
        processPage(scratchPath, pass.item, pass.pageContext, context, title, TitleCapacity, pass.followLinks,
                    &outcome);
    }
    if (context.writeError != 0) failWrite(shared, pass.pageContext.Address, context.writeError);
    if (droppedLinks > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
    noteUnsettled(shared, outcome, pass, std::move(unsettled));
    return true;
}

void addSlotWaits(const ConnectionSlot& slot, WaitSet& waits) {
    if (slot.state == ConnectionSlotState::SlotFetching) {
        addFetchWaits(slot.fetch, waits);
        // The crawl wakes when the ceiling falls due, whatever the socket does.
        if (slot.maxFetchMs > 0) {
            const std::uint32_t spent = ticksBetween(slot.fetchStart, tickCount());
            waits.limitTimeout(spent >= slot.maxFetchMs ? 0 : static_cast<int>(slot.maxFetchMs - spent));
        }
    } else if (slot.state != ConnectionSlotState::SlotFinished)
        waits.wakeNow();
}

}  // namespace arv
