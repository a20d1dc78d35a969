#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/handed_writes.h"
#include "crawl/engine/render_pass.h"
#include "crawl/engine/slot_outcomes.h"
#include "crawl/links/link_acceptance.h"
#include "crawl/passes/script_pass.h"
#include "crawl/passes/stored_pass.h"
#include "crawl/polite/robots_rules.h"
#include "crawl/polite/robots_tag.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/store/crawl_journal.h"
#include "crawl/store/storage_layout.h"
#include "crawl/store/stored_files.h"
#include "html/meta_robots.h"
#include "net/network.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/place_below.h"
#include "support/strings.h"
#include "url/web_address.h"

namespace arv {

namespace {

// The limit that stops links being followed, as the summary and the log name it.
std::string addressLimitText(const CrawlShared& shared) {
    return formatText(TextLimitAddresses, static_cast<int>(shared.maxAddresses));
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

// What the answer's X-Robots-Tag fields ask of this crawler; nothing for a copy reused without a
// fetch, whose fields were never seen (the slot's request still holds an earlier address's).
MetaRobots answerRobots(const ConnectionSlot& slot) {
    if (!slot.fetchNeeded || slot.request.RobotsTag.empty()) return {};
    return robotsTagFor(slot.request.RobotsTag, robotsProductToken(slot.userAgent));
}

// A pass that followed links on trust (their hosts' robots.txt not in yet) is told to the crawl,
// which runs it again should the rules refuse one. Only a stored page or sheet links anything.
void noteUnsettled(CrawlShared& shared, PagePassOutcome outcome, StoredPass pass,
                   std::vector<std::string> addresses) {
    if (outcome == PagePassOutcome::Stored && !addresses.empty() && shared.host)
        shared.host->noteUnsettled(std::move(pass), std::move(addresses));
}

// A stored pass that linked names still awaiting their answers is noted, so that it runs again
// should an answer rename one.
void notePendingNames(CrawlShared& shared, PagePassOutcome outcome, const StoredPass& pass,
                      const std::vector<LinkRecord*>& records) {
    if (outcome == PagePassOutcome::Stored && !records.empty() && shared.pendingNames)
        shared.pendingNames->note(pass, records);
}

// The fetched page was not stored and there is no earlier copy. writeError: the errno of the
// write that failed, 0 when the page was not stored for another reason (a cancel).
void failUnstoredPage(ConnectionSlot& slot, CrawlShared& shared, int writeError) {
    LinkRecord& record = *slot.record;
    record.Status = StatusFailed;
    record.setTitle(shared.table->Texts, {});
    // Where a write just failed, a failure page would only fail too (or land empty).
    if (writeError == 0) writeFailurePage(slot.localPath, record.address());
    record.RemovalCandidate = true;
    --shared.counts.fetched;
    --(slot.keptCopy ? shared.counts.current : shared.counts.stored);
    // The page pass stops at a cancel; otherwise the page could not be written.
    const bool cancelled = writeError == 0 && isAborted();
    recordFailure(slot, shared,
                  FetchFailure{cancelled ? FailureReason::Cancelled : FailureReason::CannotStore, 0, {}},
                  writeError);
}

// Whether the slot's answer cleared a cookie of the entries' form logins.
bool clearedLoginCookie(const ConnectionSlot& slot, const CrawlShared& shared) {
    for (const std::string& name : slot.request.CookiesCleared)
        if (std::find(shared.loginCookies.begin(), shared.loginCookies.end(), name) !=
            shared.loginCookies.end())
            return true;
    return false;
}

}  // namespace

PagePassContext pagePassContext(CrawlShared& shared) {
    PagePassContext context;
    context.project = shared.project;
    context.table = shared.table;
    context.queue = shared.queue;
    context.projectFile = shared.projectFile;
    context.emails = shared.emails;
    context.crawlMemo = shared.linkMemo;
    context.maxAddresses = shared.maxAddresses;
    context.robotsVerdict = &shared.robotsVerdict;
    context.traps = shared.traps;
    if (SlotHost* host = shared.host) context.letUserInterfaceRun = [host] { host->letUserInterfaceRun(); };
    context.tempDirectory = shared.tempDirectory;
    context.log = shared.log;
    return context;
}

ConnectionSlotState stepProcessing(ConnectionSlot& slot, CrawlShared& shared) {
    LinkRecord& record = *slot.record;
    CrawlItem& item = *slot.item;
    ProjectEntry* entry = slot.entry;
    bool fetched = record.Status == StatusFetched;
    bool takeTitle = fetched && entry && entry->Description.empty() && entry->Url == item.Address;
    if (!record.redirectedTo().empty()) {
        if (entry) adoptEffectiveHost(*entry, record.redirectedTo());
        // Where the start address itself went, the entry's credentials may follow, but never from
        // TLS down to plain HTTP, where anyone on the way could read them.
        if (entry &&
            sameAddressKey(normaliseAddress(slot.pageContext.Address), normaliseAddress(entry->Url)) &&
            item.EntryIndex >= 0 &&
            (!isSecureAddress(entry->Url) || isSecureAddress(record.redirectedTo()))) {
            const std::size_t index = static_cast<std::size_t>(item.EntryIndex);
            if (shared.credentialSites.size() <= index) shared.credentialSites.resize(index + 1);
            shared.credentialSites[index].push_back(siteOf(record.redirectedTo()));
        }
        // Links resolve against where the page really came from; it is stored by pageContext.
        item.Address = record.redirectedTo();
    }
    ++shared.counts.processed;
    if (fetched) {
        ++shared.counts.fetched;
        ++(slot.keptCopy ? shared.counts.current : shared.counts.stored);
    }

    const PassInput input{slot.body, slot.bodyInMemory ? std::string() : slot.tempPath};
    PageHandOver handed;
    if (fetched && slot.pass == BodyPass::Sheet && entry) {
        // Sheets are few and small: their pass runs whatever the scan bound says.
        setStatus(shared, slot.index, {}, text(TextScanning));
        const bool follow =
            followsLinks(*entry, item.Level) && (entry->IgnoreRobots != 0 || !answerRobots(slot).noFollow);
        PassResult pass = runStoredPass(input, BodyPass::Sheet, item, slot.pageContext,
                                        pagePassContext(shared), follow, TitleCapacity);
        if (pass.outcome != PagePassOutcome::Stored && fileSize(slot.localPath) <= 0)
            failUnstoredPage(slot, shared, pass.writeError);
        else if (pass.writeError != 0)
            failWrite(shared, slot.pageContext.Address, pass.writeError);
        notePendingNames(shared, pass.outcome, {item, slot.pageContext, follow, true}, pass.namesPending);
        noteUnsettled(shared, pass.outcome, {item, slot.pageContext, follow, true},
                      std::move(pass.unsettled));
        if (pass.droppedLinks > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
        setStatus(shared, slot.index, {}, text(TextFinished));
    } else if (fetched && slot.pass == BodyPass::Page) {
        const bool scanBoundReached = shared.queue->totalPushed() >= shared.maxAddresses;
        // Past the bound links are no longer followed: the copy is incomplete, and says so.
        if (scanBoundReached && entry && followsLinks(*entry, item.Level))
            noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
        if (!scanBoundReached && entry) {
            setStatus(shared, slot.index, {}, text(TextScanning));
            bool follow = followsLinks(*entry, item.Level);
            // The page, or its answer's X-Robots-Tag, may ask that its links not be followed.
            if (follow && entry->IgnoreRobots == 0 &&
                (answerRobots(slot).noFollow || pageMetaRobots(slot).noFollow))
                follow = false;
            if (clearedLoginCookie(slot, shared)) {
                // The answer logged the crawl out: what its page links would only show that.
                if (follow) logNote(shared.log, formatText(TextLogSessionEndedBy, item.Address.c_str()));
                follow = false;
            }
            // A page received into memory goes to the writer thread once its links are rewritten.
            PagePassContext context = pagePassContext(shared);
            if (slot.bodyInMemory && shared.writes) context.handOver = &handed;
            PassResult pass = runStoredPass(input, BodyPass::Page, item, slot.pageContext, std::move(context),
                                            follow, TitleCapacity);
            notePendingNames(shared, pass.outcome, {item, slot.pageContext, follow, false},
                             pass.namesPending);
            noteUnsettled(shared, pass.outcome, {item, slot.pageContext, follow, false},
                          std::move(pass.unsettled));
            if (pass.droppedLinks > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
            if (pass.outcome == PagePassOutcome::Stored) {
                if (!pass.title.empty()) {
                    record.setTitle(shared.table->Texts,
                                    std::string_view(pass.title).substr(0, MaxRecordTitle));
                    if (takeTitle) copyMax(entry->Description, pass.title, EntryTextMax);
                }
                // The copy of the fetched page stands until the rendered one replaces it.
                if (shared.render && shared.render->wants(slot)) shared.render->take(slot, follow);
            } else if (fileSize(slot.localPath) <= 0) {
                // A cancel (or a write that failed) left no page where nothing was stored before:
                // the address failed like a broken fetch, so nothing links to a missing file and
                // the next update fetches it again.
                failUnstoredPage(slot, shared, pass.writeError);
            } else if (pass.writeError != 0) {
                // The earlier copy stands, but the disk (or whatever failed) stops the crawl.
                failWrite(shared, slot.pageContext.Address, pass.writeError);
            }
            // Otherwise the earlier copy stands, and with it its title.
            // The scanned body stays in the temporary file: the slot's next fetch truncates and
            // refills it, which costs the file system far less than a new file each time. The
            // crawl removes its temporary directory at its end.
            setStatus(shared, slot.index, {}, text(TextFinished));
        } else if (const int error = placeBody(slot.tempPath, slot.localPath, slot.bodyInMemory, slot.body);
                   error != 0) {
            // Past the scan bound the page is stored as received rather than left behind; one
            // that cannot be stored where nothing was before fails like a broken fetch.
            if (fileSize(slot.localPath) <= 0)
                failUnstoredPage(slot, shared, error);
            else
                failWrite(shared, slot.pageContext.Address, error);
        }
    }
    if (fetched && slot.pass == BodyPass::Store && entry &&
        isScriptAnswer(slot.keptCopy ? std::string_view{} : std::string_view(slot.request.ContentType),
                       record.localName())) {
        // A script is stored as received; what it loads is followed from its own address.
        const bool follow =
            followsLinks(*entry, item.Level) && (entry->IgnoreRobots != 0 || !answerRobots(slot).noFollow);
        PagePassContext context = pagePassContext(shared);
        context.emails = nullptr;
        int dropped = 0;
        context.droppedLinks = &dropped;
        (void)followScriptLinks(slot.localPath,
                                slot.bodyInMemory ? std::string_view(slot.body) : std::string_view{}, item,
                                slot.pageContext, context, follow);
        if (dropped > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
    }
    if (slot.handOverBody || handed.filled) {
        // Stored once the writer says so: till then the record is as it was before the fetch.
        if (slot.handOverBody)
            shared.writes->hand(slot, slot.localPath, std::move(slot.body), false);
        else
            shared.writes->hand(slot, std::move(handed.path), std::move(handed.bytes), true);
        slot.handOverBody = false;
        record.Status = slot.statusBefore;
    } else {
        journalRecordState(*shared.table, record);
    }
    slot.body.clear();
    slot.bodyInMemory = false;
    slot.item.reset();
    return ConnectionSlotState::SlotFinished;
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
    PagePassContext context = pagePassContext(shared);
    context.emails = nullptr;  // counted by the first pass
    PassResult result =
        runStoredPass(PassInput{{}, scratchPath}, pass.stylesheet ? BodyPass::Sheet : BodyPass::Page,
                      pass.item, pass.pageContext, std::move(context), pass.followLinks, TitleCapacity);
    if (result.writeError != 0) failWrite(shared, pass.pageContext.Address, result.writeError);
    if (result.droppedLinks > 0) noteStop(shared, CrawlStop::LimitReached, addressLimitText(shared));
    notePendingNames(shared, result.outcome, pass, result.namesPending);
    noteUnsettled(shared, result.outcome, pass, std::move(result.unsettled));
    return true;
}

}  // namespace arv
