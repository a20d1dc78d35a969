#include "crawl/engine/connection_slot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "crawl/engine/crawl_archive.h"
#include "crawl/engine/slot_outcomes.h"
#include "crawl/engine/slot_partials.h"
#include "crawl/links/script_links.h"
#include "crawl/passes/answer_filter.h"
#include "crawl/passes/update_pass.h"
#include "crawl/polite/retry_policy.h"
#include "crawl/polite/site_credentials.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/store/local_naming.h"
#include "crawl/store/storage_layout.h"
#include "crawl/store/stored_files.h"
#include "html/media_types.h"
#include "http/content_disposition.h"
#include "http/request.h"
#include "net/network.h"
#include "project/netrc.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/strings.h"
#include "url/address_parser.h"
#include "url/origin.h"

namespace arv {

namespace {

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
            if (shared.host) {
                shared.host->setReceiving(progress.SlotIndex, progress.Received, progress.Elapsed);
                return;
            }
            formatted = receivingText(progress.Received, progress.Elapsed);
            status = formatted;
            break;
        default:
            return;
    }
    setStatus(shared, progress.SlotIndex, {}, status);
}

// The address, a binary by its extension, is handled as a page from here on.
void becomePage(ConnectionSlot& slot) {
    slot.record->Binary = 0;
    slot.item->Binary = 0;
}

// The address, a page by its extension, is stored as received from here on: its answer's type
// says it is none.
void becomeBinary(ConnectionSlot& slot) {
    slot.record->Binary = 1;
    slot.item->Binary = 1;
}

// A stored copy that stands (recent, or not modified) is passed again from the temporary file, so
// that its links stay reached; one whose copy cannot be made there simply stays as it is.
void passStoredCopy(ConnectionSlot& slot, bool answerIsHtml) {
    BodyFacts facts;
    facts.pageByName = slot.item->Binary == 0;
    facts.storedAsPage = slot.storedAsPage;
    facts.storedAsBinary = slot.storedAsBinary;
    facts.answerIsHtml = answerIsHtml;
    facts.localName = slot.record->localName();
    slot.pass = chooseBodyPass(facts);
    if (slot.pass == BodyPass::Page && slot.item->Binary) becomePage(slot);
    if (slot.pass == BodyPass::Store && !slot.item->Binary) becomeBinary(slot);
    if (slot.pass != BodyPass::Store && copyFile(slot.tempPath, slot.localPath) != 1)
        slot.pass = BodyPass::Store;
}

// The first answer of an address whose name awaited it: a body that is no page takes the name the
// answer offers, or its type's extension. The pages stored meanwhile that link the old name are
// then due to be written again; from here on every page reads the new one. The crawl's memo of
// link texts knows the old name and starts afresh.
void nameByAnswer(ConnectionSlot& slot, CrawlShared& shared) {
    LinkRecord& record = *slot.record;
    record.NameAwaitsAnswer = false;
    std::string name;
    if (slot.pass != BodyPass::Page) {
        const std::string offered =
            cleanOfferedFileName(dispositionFileName(slot.request.ContentDisposition), MaxOfferedNameBytes);
        name = answeredLocalName(record.localName(), offered, mediaTypeOf(slot.request.ContentType));
    }
    if (!name.empty()) {
        makeNameUnique(name, *shared.table, slot.pageContext.Address);
        const std::string oldPath = slot.localPath;
        record.setLocalName(shared.table->Texts, std::string_view(name).substr(0, MaxRecordLocalName));
        slot.item->LocalName = record.localName();
        slot.pageContext.LocalName = record.localName();
        const Project& project = *shared.project;
        slot.localPath = localFilePath(slot.pageContext.Address, record.localName(), project.BaseDirectory,
                                       shared.projectFile, project.Mode);
        // A failure page an earlier crawl left under the old name is no copy of anything now.
        if (isFailurePage(oldPath, record.address())) removeFile(oldPath);
        if (shared.linkMemo) shared.linkMemo->clear();
    }
    if (shared.pendingNames) shared.pendingNames->settle(&record, !name.empty());
}

ConnectionSlotState stepStart(ConnectionSlot& slot, CrawlShared& shared) {
    CrawlItem& item = *slot.item;
    LinkRecord& record = *slot.record;
    // An earlier crawl learned from the server that this address, a binary by its extension, is
    // a page. That holds for the stored copy only: a fresh answer is judged by its own type.
    slot.storedAsPage = item.Binary && record.Status == StatusFetched && record.Binary == 0;
    slot.storedAsBinary = !item.Binary && record.Status == StatusFetched && record.Binary != 0;
    slot.entry = shared.project->Entries.at(item.EntryIndex);
    slot.pageContext = item;
    record.RemovalCandidate = false;
    record.EntryIndex = static_cast<std::int16_t>(item.EntryIndex);
    record.Level = item.Level;
    record.Binary = item.Binary;
    setStatus(shared, slot.index, item.Address, text(TextTakingUp));

    slot.fetchNeeded = decideFetch(slot.localPath, slot.mode, shared.project->DaysUpdate);
    if (record.Status == StatusNew || record.Status == StatusFailed) slot.fetchNeeded = true;
    // Stored by the crawl this one goes on from: not asked for again, its links read from it.
    if (record.StoredBeforeStop && record.Status == StatusFetched && fileSize(slot.localPath) > 0)
        slot.fetchNeeded = false;
    record.StoredBeforeStop = false;

    slot.keptCopy = !slot.fetchNeeded;
    if (!slot.fetchNeeded) {
        // The stored copy is recent: scan it again from the temporary file so its links are
        // followed (a copy stored as a page is one, whatever its extension, so the pages it
        // links stay reached); a binary copy simply stays.
        passStoredCopy(slot, false);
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
                      preferences.Extra.Http10 == 0, shared.pool, slot.userAgent, preferences.Extra.ProxyUser,
                      preferences.ProxyPassword, preferences.NoEnvironmentProxy == 0});
    request.Cookies = shared.cookies;
    request.DigestSpaces = shared.digestSpaces;
    // Every body, page or not, goes to the slot's memory or its temporary file first.
    request.LocalFile = slot.tempPath;
    request.MemoryBody = &slot.body;
    request.MemoryBodyLimit = SlotMemoryBodyLimit;
    request.BlocksPerStep = shared.rateCapped ? 1 : 0;
    const ProjectEntry* entry = slot.entry;
    // A page of the entry may link anywhere: the pair is for the entry's own site only, or a 401
    // from any linked server would draw it out.
    if (!credentialsBelongTo(shared, item.EntryIndex, item.Address)) {
        request.UserName.clear();
        request.Password.clear();
        netrcCredentials(preferences, item.Address, request.UserName, request.Password);
    } else {
        siteCredentials(entry, preferences, item.Address, request.UserName, request.Password);
    }
    if (entry) request.Headers = entry->Headers;
    slot.retryWaitMs = -1;
    // An update asks for a stored copy only if it changed: by the server's tag for it when one is
    // known, else since the copy's date. Not both: a server may hold the date to an exact match
    // before it looks at the tag (nginx does), and a stored page's date is the time it was written,
    // so the pair would never be answered 304. A failure page is no copy to keep.
    // A file cut off before is continued instead; its If-Range is the only condition.
    const bool continuing = continuePartialFile(slot, shared);
    if (!continuing && slot.mode == CrawlMode::Update && record.Status == StatusFetched &&
        fileSize(slot.localPath) > 0) {
        if (request.Http11 && !record.etag().empty()) {
            request.IfNoneMatch = record.etag();
        } else {
            DateStamp copied;
            if (fileTime(slot.localPath, copied)) request.ModifiedSince = copied;
        }
    }
    const std::int64_t maxSeconds = std::clamp<std::int64_t>(preferences.Extra.MaxFetchSeconds, 0, 86400);
    slot.maxFetchMs = static_cast<std::uint32_t>(maxSeconds * 1000);
    slot.fetchStart = tickCount();
    if (shared.archive) {
        shared.archive->prepare(slot.archive, slot.tempPath + ".warc");
        request.Archive = &slot.archive;
    }
    beginFetch(slot.fetch, request, &slot.progress);
    return ConnectionSlotState::SlotFetching;
}

// The fetch has run past the ceiling on its whole time: a server that sends a byte just inside
// every time-out would otherwise hold the connection for ever.
bool pastCeiling(const ConnectionSlot& slot) {
    return slot.maxFetchMs > 0 && ticksBetween(slot.fetchStart, tickCount()) >= slot.maxFetchMs;
}

// An answer the entry does not store is abandoned (or its finished body dropped) and logged as
// skipped. Nothing of it stands under its name; a copy an earlier crawl stored stays.
ConnectionSlotState skipAnswer(ConnectionSlot& slot, CrawlShared& shared, AnswerVerdict verdict,
                               bool inFlight) {
    if (inFlight) cancelFetch(slot.fetch);
    (void)removeFile(slot.tempPath);
    slot.body.clear();
    slot.bodyInMemory = false;
    LinkRecord& record = *slot.record;
    std::string reason;
    if (verdict == AnswerVerdict::TooLarge) {
        const std::int64_t size = std::max(slot.progress.Expected, slot.progress.Received);
        const std::string sizeWords =
            slot.progress.Expected >= 0 ? sizeText(size) : "more than " + sizeText(size);
        reason =
            formatText(TextSkippedTooLarge, sizeWords.c_str(), sizeText(slot.entry->MaxFileSize).c_str());
    } else {
        reason = formatText(TextSkippedType, mediaTypeOfField(slot.request.ContentType).c_str());
    }
    logNote(shared.log, withoutPassword(slot.pageContext.Address) + " " + reason);
    ++shared.skipped;
    setStatus(shared, slot.index, {}, reason);
    if (fileSize(slot.localPath) <= 0) {
        record.Status = StatusFailed;
        record.RemovalCandidate = true;
    }
    if (record.NameAwaitsAnswer) {
        record.NameAwaitsAnswer = false;
        if (shared.pendingNames) shared.pendingNames->settle(&record, false);
    }
    slot.pass = BodyPass::Store;
    return ConnectionSlotState::SlotProcessing;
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
    // The entry's size and type filters see the accepted answer before its body is kept.
    if (slot.entry &&
        (result == FetchDone || (result == FetchPending && slot.fetch.State == FetchState::BodyPhase))) {
        const AnswerVerdict verdict = judgeAnswer(*slot.entry, slot.request.ContentType,
                                                  slot.progress.Expected, slot.progress.Received);
        if (verdict != AnswerVerdict::Keep) return skipAnswer(slot, shared, verdict, result == FetchPending);
    }
    if (result == FetchPending) return ConnectionSlotState::SlotFetching;
    if (shared.archive) archiveFetch(shared, slot.archive, result, slot.request.ModifiedSince);
    settlePartialFile(slot, shared, result);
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
    if (result == FetchDone) {
        BodyFacts facts;
        facts.pageByName = item.Binary == 0;
        facts.answerIsHtml = slot.request.IsHtml;
        facts.fresh = true;
        facts.contentType = slot.request.ContentType;
        facts.localName = record.localName();
        slot.pass = chooseBodyPass(facts);
        if (slot.pass == BodyPass::Page && item.Binary) becomePage(slot);
        if (slot.pass == BodyPass::Store && !item.Binary) becomeBinary(slot);
        if (record.NameAwaitsAnswer) nameByAnswer(slot, shared);
    }
    // A page or stylesheet is stored by its own pass; any other body that cannot be put in place
    // was not stored: it fails like a broken fetch.
    if (result == FetchDone && slot.pass == BodyPass::Store && slot.bodyInMemory && shared.writes) {
        slot.handOverBody = true;
    } else if (result == FetchDone && slot.pass == BodyPass::Store) {
        if (const int error = placeBody(slot.tempPath, slot.localPath, slot.bodyInMemory, slot.body);
            error != 0) {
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
        if (!slot.request.ETag.empty() || result == FetchDone)
            record.setEtag(shared.table->Texts, slot.request.ETag);
        if (result == FetchNotModified) {
            slot.keptCopy = true;
            // The server vouched for the copy now: it takes the present time, or it would look old
            // to every later update and be asked for again each time. Set first, so a page scanned
            // again (through the temporary file, which takes the copy's time) keeps it.
            touchModificationTime(slot.localPath);
            // Not modified: nothing was received, the stored copy stands; a page is scanned from
            // it again. (The temporary file may hold an earlier body of this slot.) The answer's
            // own type still makes a page of a binary by name.
            passStoredCopy(slot, slot.request.IsHtml);
        }
        // A redirection that changes only the letter case of the path is a redirection all the
        // same: on a case-sensitive server the page's links resolve against where it came from.
        if (!sameAddressKey(slot.request.WorkingAddress, item.Address)) {
            record.setRedirectedTo(shared.table->Texts,
                                   std::string_view(withoutUserinfo(slot.request.WorkingAddress))
                                       .substr(0, MaxRecordRedirectedTo));
            addAlias(*shared.table, slot.request.WorkingAddress, item.Address);
        } else if (result == FetchDone) {
            // Answered by the address itself: a redirection seen by an earlier crawl no longer
            // holds, and the page's links must resolve against the page's own address.
            record.setRedirectedTo(shared.table->Texts, {});
        }
    } else {
        if (!slot.bodyInMemory) removeFile(slot.tempPath);
        slot.bodyInMemory = false;
        record.Status = StatusFailed;
        // The kept copy is still the page it was.
        if (slot.storedAsPage) record.Binary = 0;
        if (slot.storedAsBinary) record.Binary = 1;
        // A copy stored by an earlier crawl is worth more than a failure page, and it is still
        // linked: only a failure page (this crawl's, or one an earlier failure left) or an empty
        // place may be offered for removal.
        // A script's guess that named nothing gets no failure page: no tag links it.
        const bool missingGuess = writeError == 0 && isMissingGuess(record, slot.request.Failure);
        if (fileSize(slot.localPath) <= 0) {
            if (record.Binary == 0 && writeError == 0 && !missingGuess)
                writeFailurePage(slot.localPath, record.address());
            record.RemovalCandidate = true;
        } else if (isFailurePage(slot.localPath, record.address())) {
            record.RemovalCandidate = true;
        }
        if (missingGuess)
            recordMissingGuess(slot, shared);
        else
            recordFailure(slot, shared, slot.request.Failure, writeError);
        slot.pass = BodyPass::Store;
        // The failure page keeps the name the links were written with.
        if (record.NameAwaitsAnswer) {
            record.NameAwaitsAnswer = false;
            if (shared.pendingNames) shared.pendingNames->settle(&record, false);
        }
    }
    return ConnectionSlotState::SlotProcessing;
}

}  // namespace

std::string siteOf(std::string_view address) { return originKey(address); }

void setStatus(CrawlShared& shared, int index, std::string_view location, std::string_view status) {
    if (shared.host) shared.host->setStatus(index, location, status);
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

// The address failed (or a cancel stopped it): its row, the log, the counts and the front end's
// list say why.
// writeError: the errno of a write of this address's file that failed (0: none), whose reason
// is the system's and which may stop the crawl (failWrite).
void recordFailure(ConnectionSlot& slot, CrawlShared& shared, const FetchFailure& failure, int writeError) {
    const std::string& address = slot.pageContext.Address;
    if (failure.Reason == FailureReason::Cancelled && writeError == 0) {
        ++shared.counts.cancelled;
        setStatus(shared, slot.index, {}, text(TextRowCancelled));
        logCancelled(shared.log, address);
        return;
    }
    ++shared.counts.failed;
    const std::string reason = writeError != 0 ? std::string(std::strerror(writeError))
                                               : failureText(failure, slot.request.Failure.Text);
    setStatus(shared, slot.index, {}, formatText(TextRowFailed, reason.c_str()));
    if (writeError != 0)
        failWrite(shared, address, writeError);
    else
        logFailure(shared.log, address, reason);
    if (shared.host) shared.host->reportFailure(address, reason);
}

// An address only script strings named, which the server says does not exist: not counted as
// failed, noted in its row and the log. A tag's link to it later makes it an ordinary failure
// (crawl/links/link_judgement.cpp asks for it again).
void recordMissingGuess(ConnectionSlot& slot, CrawlShared& shared) {
    slot.record->ScriptGuess = GuessedMissing;
    setStatus(shared, slot.index, {}, text(TextRowGuessNotFound));
    logGuessNotFound(shared.log, slot.pageContext.Address);
}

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
    const bool replace =
        shared.stop == CrawlStop::None || (!stopEndsCrawl(shared.stop) && stopEndsCrawl(reason));
    if (replace) {
        shared.stop = reason;
        shared.stopDetail.assign(detail);
    }
    if (stopEndsCrawl(reason)) setAbort(true);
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
    slot.pass = BodyPass::Store;
    slot.storedAsPage = false;
    slot.storedAsBinary = false;
    slot.fetchNeeded = false;
    slot.keptCopy = false;
    slot.bodyInMemory = false;
    slot.handOverBody = false;
    slot.statusBefore = record.Status;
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
