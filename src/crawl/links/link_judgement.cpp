#include "crawl/links/link_judgement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "crawl/links/link_acceptance.h"
#include "crawl/links/link_scratch.h"
#include "crawl/links/link_site.h"
#include "crawl/links/session_links.h"
#include "crawl/links/trap_watch.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/store/local_naming.h"
#include "crawl/store/storage_layout.h"
#include "http/answer.h"
#include "project/project.h"
#include "support/byte_hash.h"
#include "support/strings.h"
#include "url/resolve.h"
#include "url/url_parts.h"

namespace arv {

namespace {

// A resolved address is cut here, like every composed address.
constexpr int ResolvedAddressMax = ComposedUrlMax;
// The most entries a crawl's memo keeps before it starts afresh.
constexpr std::size_t CrawlMemoMaxEntries = 16384;

// Queues the address for its record, one level below the page; false when it could not be queued.
bool queueAddress(LinkContext& links, std::string_view address, const CrawlItem& page, LinkRecord& record,
                  bool binary) {
    CrawlItem next;
    next.Address.assign(withoutFragment(address));
    // A chain of requisites may go on past the deepest level the byte holds.
    next.Level = static_cast<std::uint8_t>(std::min(255, page.Level + 1));
    next.LocalName = record.localName();
    next.Binary = binary ? 1 : 0;
    next.EntryIndex = page.EntryIndex;
    return links.queue->push(std::move(next), record) == 1;
}

// The followed link's record and local name: found (queued again once per crawl) or added and
// queued. Null when the address cannot be recorded (the table is at the crawl's address limit);
// the link then stays on the web, so no stored page points at a file that will never be fetched.
// A record found is queued by its own address, the one its file is stored by, not by the alias
// or the letter case the link spelled it in.
LinkRecord* recordFollowedLink(LinkContext& links, std::string_view resolved, const CrawlItem& page,
                               bool binary, NameRole role, bool guessed) {
    LinkTable& table = *links.table;
    // One key serves the look-up and the addition. Aliases are kept without fragments.
    std::string keyStorage;
    const std::string_view key = addressKeyView(resolved, keyStorage);
    LinkRecord* found = table.Records.at(table.Records.find(key));
    if (!found && table.Aliases.count() > 0)
        if (const AddressAlias* alias = findAlias(table, withoutFragment(resolved)))
            found = table.Records.at(findRecord(table, alias->RequestedAddress));
    if (LinkRecord* record = found) {
        if (claimForQueue(*record)) {
            record->ScriptGuess = guessed ? Guessed : NotGuessed;
            if (!queueAddress(links, record->address(), page, *record, binary)) record->Scheduled = false;
        }
        return record;
    }
    if (table.Records.count() >= links.maxAddresses) {
        if (links.droppedLinks) ++*links.droppedLinks;
        return nullptr;
    }
    std::string localName = localNameFor(resolved, table, role);
    LinkRecord* record = addRecordByKey(table, key, localName);
    if (!record) {
        if (links.droppedLinks) ++*links.droppedLinks;
        return nullptr;
    }
    record->NameAwaitsAnswer = role == NameRole::Any && nameAwaitsAnswer(resolved);
    record->ScriptGuess = guessed ? Guessed : NotGuessed;
    if (!queueAddress(links, resolved, page, *record, binary)) record->Scheduled = false;
    return record;
}

// An absolute link with a fragment whose address is the page's own: a jump within the page
// that an earlier version stored in that form. A relative link to the page's own file with a
// fragment ("p.htm#top") is an ordinary link and goes to the local copy.
bool isStoredJumpWithinPage(std::string_view link, std::string_view resolved, std::string_view pageAddress) {
    const std::size_t mark = link.find('#');
    if (mark == std::string_view::npos || mark + 1 == link.size()) return false;
    UrlPartViews parts;
    if ((splitUrlViews(link, parts) & UrlPartNetloc) == 0) return false;
    return sameAddressKey(normaliseAddress(resolved), normaliseAddress(pageAddress));
}

// The stored page's directory, made once per page: the pages of a crawl come in runs, and each
// asks for it once per link it follows.
const std::string& pageDirectoryOf(const LinkPage& page, StorageMode mode) {
    LinkScratch& scratch = page.scratch;
    if (scratch.storedMode != mode || scratch.storedPage != page.stored.Address) {
        scratch.storedPageDirectory = mode == StorageMode::SingleDirectory
                                          ? std::string()
                                          : storedSiteDirectory(page.stored.Address, mode);
        scratch.storedPage = page.stored.Address;
        scratch.storedMode = mode;
    }
    return scratch.storedPageDirectory;
}

// The address a link text to the record is made from: the record's own address (where its file
// lies, whatever alias or letter case the link used) with the link's fragment.
std::string storedTarget(const LinkRecord& record, std::string_view resolved) {
    std::string target(record.address());
    const std::size_t mark = resolved.find('#');
    if (mark != std::string_view::npos) target.append(resolved.substr(mark));
    return target;
}

// The question's part of every memo key: each of its fields, then the link.
void appendQuestionKey(std::string& key, const LinkQuestion& question) {
    const char fields[2] = {static_cast<char>('0' + static_cast<int>(question.kind)),
                            static_cast<char>('0' + static_cast<int>(question.role))};
    key.append(fields, 2).append(question.link);
}

// Whether the crawl memo may serve the link to other pages: a link that is not empty, has no
// fragment and does not begin with "?" or ";" (those resolve against more of the page than its
// directory).
bool sharesAcrossPages(std::string_view link) {
    // A link with bytes above ASCII is read in its page's character set, which pages need not share.
    return !link.empty() && link.front() != '?' && link.front() != ';' &&
           link.find('#') == std::string_view::npos && std::none_of(link.begin(), link.end(), [](char c) {
               return static_cast<unsigned char>(c) >= 0x80;
           });
}

// The crawl memo's key of a link: the key of the page's site (crawl/links/link_site.h), read
// again when the page is not the one it was read from, then the question's. Null when the site
// has no key: the link's outcome is then the page's alone.
const std::string* crossPageKey(const LinkQuestion& question, const LinkPage& page,
                                const LinkContext& links) {
    if (!links.crawlMemo || !sharesAcrossPages(question.link)) return nullptr;
    LinkScratch& scratch = page.scratch;
    const SiteInputs inputs = SiteInputs::of(page, links);
    if (!scratch.site.readFrom(inputs)) scratch.site = LinkSite(inputs);
    if (scratch.site.key().empty()) return nullptr;
    scratch.crawlKey.assign(scratch.site.key());
    appendQuestionKey(scratch.crawlKey, question);
    return &scratch.crawlKey;
}

// A scheme of letters, digits, "+", "-" and "." after a letter, then "://": the whole address.
bool startsWithSchemeAndAuthority(std::string_view link) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (link.empty() || !letter(link.front())) return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':') return link.substr(i + 1, 2) == "//" && link.size() > i + 3 && link[i + 3] != '/';
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// Whether the link's form alone shows that it resolves against the page's directory and nothing
// more of its address: a relative path ("x.htm", "../x.htm", "sub/"), a path from the root
// ("/x.htm") or a whole address ("http://h/x"). Blanks, controls and backslashes, which
// resolution treats apart, and every other form ("//h/x", ":", "http:x") are left to the probes.
bool resolvesByFormAlone(std::string_view link) {
    for (const char c : link)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
    if (link.front() == '/') return link.size() == 1 || link[1] != '/';
    const std::size_t end = findAnyOf(link, ":/?");
    if (end == std::string_view::npos || link[end] != ':') return true;
    return startsWithSchemeAndAuthority(link);
}

// Whether the link resolves to one address from every page of the site's directory, as most
// links do; some forms ("//", ":", ":?x") resolve against the page's whole address. The plain
// forms are told by their form; for the others two pages that differ in their names alone (one
// with an extension, one without) must give the same result, which goes into
// scratch.sharedResolution (probed is then set: the page's own resolution must match it).
bool resolvesByDirectoryAlone(std::string_view link, LinkScratch& scratch, bool& probed) {
    probed = false;
    if (resolvesByFormAlone(link)) return true;
    probed = true;
    const std::string_view directory = scratch.site.resolutionDirectory();
    std::string& probe = scratch.probe;
    probe.assign(directory);
    probe += "a.htm";
    resolveUrl(link, probe, scratch.sharedResolution);
    probe.assign(directory);
    probe += 'b';
    resolveUrl(link, probe, scratch.probeResolution);
    return scratch.sharedResolution == scratch.probeResolution;
}

// A remembered outcome, used again for a link of the page fetched. A record whose first queuing
// failed is queued now, as a fresh look-up would.
const PageLinkMemo::Entry& remembered(const PageLinkMemo::Entry& entry, LinkContext& links,
                                      const CrawlItem& fetched, bool guessed) {
    if (LinkRecord* record = entry.record; record && claimForQueue(*record)) {
        record->ScriptGuess = guessed ? Guessed : NotGuessed;
        record->Scheduled = queueAddress(links, record->address(), fetched, *record, entry.binary);
    }
    return entry;
}

// A link of a tag or stylesheet makes a guessed address a real one. One the server already
// answered as missing is asked for again, so that it fails like any linked address.
void noteRealLink(const PageLinkMemo::Entry& entry, LinkContext& links, const CrawlItem& fetched) {
    LinkRecord* record = entry.record;
    if (!record || record->ScriptGuess == NotGuessed) return;
    const bool missed = record->ScriptGuess == GuessedMissing;
    record->ScriptGuess = NotGuessed;
    if (missed) record->Scheduled = queueAddress(links, record->address(), fetched, *record, entry.binary);
}

PageLinkMemo::Entry entryOf(const LinkOutcome& outcome) {
    return {outcome.web, outcome.resolved, outcome.record, outcome.linkText, outcome.binary};
}

}  // namespace

bool memoizable(const LinkOutcome& outcome) {
    return !outcome.unrecorded && !outcome.unsettled && !outcome.trapped;
}

LinkOutcome judgeLinkAfresh(const LinkQuestion& question, const LinkPage& page, LinkContext& links) {
    LinkOutcome outcome;
    const CrawlItem& fetched = page.fetched;
    // mailto:, javascript:, data:, ftp: ... stay as they are (http and https are judged).
    const LinkForm form = linkForm(question.link);
    if (form == LinkForm::Other) return outcome;
    outcome.web = true;
    if (form == LinkForm::Jump) {
        // A jump within the page ("#name", "#") is kept as written: from disk it reaches the place
        // in the stored page as on line. A link read back from an older copy's OLDREF is mended too.
        outcome.resolved.assign(question.link);
        return outcome;
    }
    // An empty link, which isWebLink does not count, resolves to the page itself.
    resolveLink(question.link, page.baseAddress, fetched.Address, outcome.resolved);
    // The form the address is fetched and stored in; one that cannot be read stays on the web.
    if (AddressParse parsed = parseWebAddress(outcome.resolved, page.scratch.charset); !parsed.ok)
        return outcome;
    else if (!parsed.unchanged)
        outcome.resolved.swap(parsed.address);
    if (static_cast<int>(outcome.resolved.size()) > ResolvedAddressMax)
        outcome.resolved.resize(ResolvedAddressMax);
    // A jump within the page in the absolute form an earlier version stored becomes the jump
    // again, so that an update mends the copies it made.
    if (isStoredJumpWithinPage(question.link, outcome.resolved, fetched.Address)) {
        outcome.resolved.erase(0, outcome.resolved.find('#'));
        return outcome;
    }

    // An address no request can carry (a NUL, a line break) is never fetched: a local link to it
    // would lead to a file that is never written.
    if (!safeForRequestLine(outcome.resolved)) return outcome;

    const ProjectEntry* entry = links.project ? links.project->Entries.at(fetched.EntryIndex) : nullptr;
    if (!entry || question.kind == TagLinkKind::FormAction) return outcome;  // form targets are never fetched
    tidyQuery(outcome.resolved, *entry);
    // What a browser loads to show the page is fetched with it, at the depth limit and from other
    // hosts too, when the entry says so.
    LinkScope scope;
    scope.requisite = question.role != LinkRole::Navigation && entry->NoRequisites == 0;
    scope.stylesheet = question.role == LinkRole::Stylesheet;
    const LinkDecision decision = acceptLink(outcome.resolved, *entry, scope);
    if (!decision.accept || (!page.followLinks && !scope.requisite)) return outcome;
    // A logout link would end the session the entry's login opened: it stays on the web.
    if (!entry->LoginUrl.empty() && endsLoginSession(outcome.resolved)) {
        logNote(links.log, formatText(TextLogSessionLinkSkipped, outcome.resolved.c_str()));
        return outcome;
    }
    // robots.txt refuses it (where the host's rules are known): it keeps pointing at the web.
    const RobotsVerdict verdict = links.robotsVerdict && *links.robotsVerdict
                                      ? (*links.robotsVerdict)(outcome.resolved, fetched.EntryIndex)
                                      : RobotsVerdict::Allowed;
    if (verdict == RobotsVerdict::Refused) return outcome;
    // An address already known stays what it is; a new one may be a step too far of a trap.
    if (links.traps && entry->NoTrapDetection == 0 &&
        !lookupRecord(*links.table, withoutFragment(outcome.resolved))) {
        if (!links.traps->allows(fetched.Address, outcome.resolved)) {
            outcome.trapped = true;
            return outcome;
        }
        if (seriesShape(fetched.Address) != seriesShape(outcome.resolved))
            links.traps->noteLedElsewhere(fetched.Address);
    }

    outcome.binary = isBinaryClass(decision.fileClass);
    outcome.record =
        recordFollowedLink(links, outcome.resolved, fetched, outcome.binary,
                           scope.stylesheet ? NameRole::Stylesheet : NameRole::Any, question.guessed);
    outcome.unrecorded = outcome.record == nullptr;
    // Followed on trust: should the host's rules refuse it once they are in, the page is passed again.
    if (verdict == RobotsVerdict::NotKnownYet && outcome.record) {
        outcome.unsettled = true;
        if (links.robotsUnsettled)
            links.robotsUnsettled->emplace_back(
                std::string_view(outcome.resolved).substr(0, outcome.resolved.find('#')));
    }
    if (outcome.record) {
        // Most links name the record's own address; the others are written from it.
        const LinkRecord& record = *outcome.record;
        const std::string_view resolved = outcome.resolved;
        const std::string& pageDirectory = pageDirectoryOf(page, links.project->Mode);
        if (resolved.substr(0, resolved.find('#')) == record.address())
            outcome.linkText =
                localLinkTextFrom(record.localName(), pageDirectory, resolved, links.project->Mode);
        else
            outcome.linkText = localLinkTextFrom(record.localName(), pageDirectory,
                                                 storedTarget(record, resolved), links.project->Mode);
    }
    return outcome;
}

namespace {

const PageLinkMemo::Entry& judgeLinkOnce(const LinkQuestion& question, const LinkPage& page,
                                         LinkContext& links, PageLinkMemo* memo) {
    LinkScratch& scratch = page.scratch;
    PageLinkMemo* crawlMemo = links.crawlMemo;
    const std::string* sharedKey = crossPageKey(question, page, links);
    PageLinkMemo::Entry* shared = sharedKey ? crawlMemo->find(*sharedKey) : nullptr;
    if (shared) return remembered(*shared, links, page.fetched, question.guessed);
    // A link met for the first time is shared only when it resolves alike from every page of
    // the directory; the others are judged page by page.
    bool probed = false;
    if (sharedKey && !resolvesByDirectoryAlone(question.link, scratch, probed)) sharedKey = nullptr;
    if (sharedKey) {
        scratch.fresh = judgeLinkAfresh(question, page, links);
        const std::string& sharedResolution = scratch.sharedResolution;
        const bool sameAsProbes =
            !probed || scratch.fresh.resolved ==
                           std::string_view(sharedResolution)
                               .substr(0, std::min<std::size_t>(sharedResolution.size(), ResolvedAddressMax));
        // A page that resolves the link otherwise than its directory's other pages keeps it.
        if (!memoizable(scratch.fresh) || !sameAsProbes) {
            scratch.answer = entryOf(scratch.fresh);
            return scratch.answer;
        }
        if (crawlMemo->size() >= CrawlMemoMaxEntries) crawlMemo->clear();
        return crawlMemo->insert(*sharedKey, scratch.fresh);
    }
    if (memo) {
        memo->useBase(page.baseAddress);
        scratch.pageKey.clear();
        appendQuestionKey(scratch.pageKey, question);
        if (PageLinkMemo::Entry* found = memo->find(scratch.pageKey))
            return remembered(*found, links, page.fetched, question.guessed);
        scratch.fresh = judgeLinkAfresh(question, page, links);
        return memo->insert(scratch.pageKey, scratch.fresh);
    }
    scratch.fresh = judgeLinkAfresh(question, page, links);
    scratch.answer = entryOf(scratch.fresh);
    return scratch.answer;
}

}  // namespace

const PageLinkMemo::Entry& judgeLink(const LinkQuestion& question, const LinkPage& page, LinkContext& links,
                                     PageLinkMemo* memo) {
    const PageLinkMemo::Entry& entry = judgeLinkOnce(question, page, links, memo);
    if (!question.guessed) noteRealLink(entry, links, page.fetched);
    // Wherever the outcome came from (a memo too), the page links a name that may yet change.
    if (links.namesPending && entry.record && entry.record->NameAwaitsAnswer &&
        (links.namesPending->empty() || links.namesPending->back() != entry.record))
        links.namesPending->push_back(entry.record);
    return entry;
}

namespace {

constexpr std::size_t MemoFirstSlots = 64;

std::uint64_t memoHash(std::string_view key) {
    const std::uint64_t h = hashBytes(key);
    return h == 0 ? 1 : h;
}

}  // namespace

PageLinkMemo::PageLinkMemo() { reset(); }

void PageLinkMemo::reset() {
    arena_.release();
    count_ = 0;
    if (slots_.size() == MemoFirstSlots)
        std::fill(slots_.begin(), slots_.end(), Slot{});
    else
        slots_.assign(MemoFirstSlots, Slot{});
}

void PageLinkMemo::useBase(std::string_view base) {
    if (base == base_ && count_ < MaxEntries) return;
    reset();
    base_.assign(base);
}

PageLinkMemo::Entry* PageLinkMemo::find(std::string_view key) {
    const std::uint64_t h = memoHash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.hash == 0) return nullptr;
        if (slot.hash == h && slot.kept->key == key) return &slot.kept->entry;
    }
}

std::string_view PageLinkMemo::keep(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(arena_.allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

void PageLinkMemo::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0) continue;
        std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

PageLinkMemo::Entry& PageLinkMemo::insert(std::string_view key, const LinkOutcome& outcome) {
    if (Entry* present = find(key)) return *present;
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    auto* kept = static_cast<Kept*>(arena_.allocate(sizeof(Kept), alignof(Kept)));
    new (kept)
        Kept{keep(key),
             {outcome.web, keep(outcome.resolved), outcome.record, keep(outcome.linkText), outcome.binary}};
    const std::uint64_t h = memoHash(key);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = Slot{h, kept};
    ++count_;
    return kept->entry;
}

}  // namespace arv
