#include "crawl/link_rewriting.h"

#include <cstring>
#include <memory>
#include <optional>

#include "crawl/link_acceptance.h"
#include "crawl/local_naming.h"
#include "crawl/storage_layout.h"
#include "html/tag_link_table.h"
#include "html/tag_scanner.h"
#include "project/project.h"
#include "support/strings.h"
#include "url/resolve.h"
#include "url/url_parts.h"

namespace arv {

namespace {

constexpr std::string_view OldRefName = "OLDREF";
// A resolved address is cut here, like every composed address.
constexpr int ResolvedAddressMax = ComposedUrlMax;

// The address with its fragment (from the first "#") removed: what is queued and fetched.
std::string_view withoutFragment(std::string_view address) { return address.substr(0, address.find('#')); }

// Queues the address for its record, one level below the page; false when it could not be queued.
bool queueAddress(LinkContext& links, std::string_view address, const CrawlItem& page, LinkRecord& record,
                  bool binary) {
    CrawlItem next;
    next.Address.assign(withoutFragment(address));
    next.Level = static_cast<std::uint8_t>(page.Level + 1);
    next.LocalName = record.LocalName;
    next.Binary = binary ? 1 : 0;
    next.EntryIndex = page.EntryIndex;
    return links.queue->push(std::move(next), record) == 1;
}

// The followed link's record and local name: found (queued again once per crawl) or added and
// queued. Null when the address cannot be recorded (the table is at the crawl's address limit);
// the link then stays on the web, so no stored page points at a file that will never be fetched.
LinkRecord* recordFollowedLink(LinkContext& links, std::string_view resolved, const CrawlItem& page,
                               bool binary) {
    LinkTable& table = *links.table;
    if (LinkRecord* record = lookupRecord(table, resolved)) {
        if (!record->Scheduled) {
            record->Scheduled = true;
            if (!queueAddress(links, resolved, page, *record, binary)) record->Scheduled = false;
        }
        return record;
    }
    if (table.Records.count() >= links.maxAddresses) {
        if (links.droppedLinks) ++*links.droppedLinks;
        return nullptr;
    }
    std::string localName = localNameFor(resolved, table);
    LinkRecord* record = addRecord(table, resolved, localName);
    if (!record) {
        if (links.droppedLinks) ++*links.droppedLinks;
        return nullptr;
    }
    if (!queueAddress(links, resolved, page, *record, binary)) record->Scheduled = false;
    return record;
}

// The added attribute keeps the link as it was found. A link that holds a double quote (it came
// from a single-quoted value) is kept in single quotes, so that reading it back gives it whole.
void appendOldRef(std::string& out, std::string_view link) {
    const char quote =
        link.find('"') != std::string_view::npos && link.find('\'') == std::string_view::npos ? '\'' : '"';
    out += " OLDREF=";
    out += quote;
    out += link;
    out += quote;
}

// The form a jump within the page ("#top") is stored in: an address with a network location
// and a fragment that names the page itself. A relative link to the page's own file with a
// fragment ("p.htm#top") is an ordinary link and goes to the local copy.
bool isStoredJumpWithinPage(UrlPartMask mask, std::string_view resolved, std::string_view pageAddress) {
    if ((mask & UrlPartFragment) == 0 || (mask & UrlPartNetloc) == 0) return false;
    return sameAddressKey(normaliseAddress(resolved), normaliseAddress(pageAddress));
}

}  // namespace

std::string rewriteRefresh(int capacity, std::string_view tagText, std::string_view contentValue,
                           std::string_view newAddress, std::string_view oldLink) {
    // Inside the CONTENT value the URL keeps the form it had: a quote added here could be the
    // one that ends the CONTENT value itself.
    std::string value =
        replaceAttribute(contentValue, "URL", newAddress, ContentValueCapacity, ValueQuotes::AsFound);
    if (!oldLink.empty() && !value.empty()) {
        if (value.back() != ';') appendWhole(value, ";", ContentValueCapacity);
        // The old link goes in only after its name, so a cut never leaves a bare OLDREF=.
        if (appendWhole(value, " OLDREF=", ContentValueCapacity) &&
            !appendWhole(value, oldLink, ContentValueCapacity))
            value.resize(value.size() - 8);
    }
    return replaceAttribute(tagText, "CONTENT", value, capacity);
}

namespace {

// Resolution, the rules, the record and the local link text of one link as found.
LinkOutcome judgeLink(std::string_view link, TagLinkKind kind, const CrawlItem& item,
                      const CrawlItem& pageContext, std::string_view baseAddress, LinkContext& links,
                      bool followLinks) {
    LinkOutcome outcome;
    UrlPartViews parts;
    const UrlPartMask mask = splitUrlViews(link, parts);
    // mailto:, javascript:, ftp: ... stay as they are.
    if (!parts.scheme.empty() && !equalNoCase(parts.scheme, "http") && !equalNoCase(parts.scheme, "https"))
        return outcome;
    outcome.web = true;
    resolveLink(link, baseAddress, item.Address, outcome.resolved);
    if (static_cast<int>(outcome.resolved.size()) > ResolvedAddressMax)
        outcome.resolved.resize(ResolvedAddressMax);

    // A jump within the page is never fetched; it is made absolute like a refused link. Read
    // back from a stored page, that absolute form must still count as a jump within the page,
    // or a second pass would follow it and rewrite the tag.
    bool follow = mask != UrlPartFragment && !isStoredJumpWithinPage(mask, outcome.resolved, item.Address);
    LinkDecision decision;
    if (follow) {
        const ProjectEntry* entry = links.project ? links.project->Entries.at(item.EntryIndex) : nullptr;
        if (entry) {
            decision = acceptLink(outcome.resolved, *entry);
            follow = decision.accept;
        } else {
            follow = false;
        }
    }
    if (!followLinks) follow = false;
    if (kind == TagLinkKind::FormAction) follow = false;  // form targets are never fetched
    if (!follow) return outcome;

    outcome.binary = isBinaryClass(decision.fileClass);
    outcome.record = recordFollowedLink(links, outcome.resolved, item, outcome.binary);
    outcome.unrecorded = outcome.record == nullptr;
    if (outcome.record)
        outcome.linkText = localLinkText(outcome.record->LocalName, pageContext.Address, outcome.resolved,
                                         links.project->Mode);
    return outcome;
}

// The most entries a crawl's memo keeps before it starts afresh.
constexpr std::size_t CrawlMemoMaxEntries = 16384;

// The directory the links of a page without BASE resolve against, when that is all they depend
// on: the page address up to the last "/" of its path. Empty for an address with parameters, a
// query, a fragment, escapes, backslashes, dot segments or no path, which the page memo alone
// serves.
std::string_view resolutionDirectory(std::string_view address) {
    if (address.find_first_of(";?#%\\") != std::string_view::npos) return {};
    if (address.find("/.") != std::string_view::npos) return {};
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos || address.find('/', scheme + 3) == std::string_view::npos)
        return {};
    return address.substr(0, address.rfind('/') + 1);
}

// The crawl memo's key of a link: everything its outcome depends on besides the link itself.
// judgeLink reads the page only through the address links resolve against (its directory for
// a link that is not empty, has no fragment and does not begin with "?" or ";"), the directory
// the page is stored in (the link texts are relative to it), the entry with the host it may
// have been redirected to, and whether the page's links are followed at all. Null when the
// link or the page is not of that form.
const std::string* crossPageKey(TagLinkKind kind, std::string_view link, const CrawlItem& item,
                                const CrawlItem& pageContext, std::string_view baseAddress,
                                const LinkContext& links, bool followLinks) {
    if (!links.crawlMemo || !links.project || !baseAddress.empty()) return nullptr;
    if (link.empty() || link.front() == '?' || link.front() == ';' ||
        link.find('#') != std::string_view::npos)
        return nullptr;
    const std::string_view directory = resolutionDirectory(item.Address);
    if (directory.empty()) return nullptr;
    const ProjectEntry* entry = links.project->Entries.at(item.EntryIndex);
    if (!entry) return nullptr;
    static thread_local std::string key;
    key.assign(directory);
    key += '\n';
    key += storedPageDirectory(pageContext.Address, links.project->Mode);
    key += '\n';
    key += std::to_string(item.EntryIndex);
    key += '\n';
    key += entry->EffectiveHost;
    key += '\n';
    key += followLinks ? 'F' : 'N';
    key += kind == TagLinkKind::FormAction ? 'F' : 'L';
    key += link;
    return &key;
}

// Whether the link resolves to one address from every page of the page's directory, as most
// links do; some forms ("//", ":", ":?x") resolve against the page's whole address. Two pages
// that differ in their names alone (one with an extension, one without) must give the same
// result; that result goes into resolved.
bool resolvesByDirectoryAlone(std::string_view link, std::string_view pageAddress, std::string& resolved) {
    thread_local std::string probe;
    thread_local std::string other;
    const std::string_view directory = resolutionDirectory(pageAddress);
    probe.assign(directory);
    probe += "a.htm";
    resolveUrl(link, probe, resolved);
    probe.assign(directory);
    probe += 'b';
    resolveUrl(link, probe, other);
    return resolved == other;
}

// A remembered outcome, used again for a link of item. A record whose first queuing failed is
// queued now, as a fresh look-up would.
const PageLinkMemo::Entry* remembered(const PageLinkMemo::Entry& entry, LinkContext& links,
                                      const CrawlItem& item) {
    if (LinkRecord* record = entry.record; record && !record->Scheduled)
        record->Scheduled = queueAddress(links, entry.resolved, item, *record, entry.binary);
    return &entry;
}

// The memo key of a link: a form action and a link of the same text are judged apart.
std::string& linkKey(TagLinkKind kind, std::string_view link) {
    static thread_local std::string key;
    key.assign(1, kind == TagLinkKind::FormAction ? 'F' : 'L');
    key += link;
    return key;
}

// A BASE tag with an HREF. Left as it was, it would make a browser resolve every local link
// that follows it against the web address. So its HREF names the stored page itself (relative
// links then resolve from the page's own directory) and the web address is kept in OLDREF; read
// back from a stored page, the OLDREF is the base again. False when the tag is no such BASE.
bool rewriteBase(const TokenizedText& tokens, const CrawlItem& pageContext, std::string& out,
                 std::string& baseAddress, const LinkContext& links) {
    if (!links.project || !findAttributeValue(tokens, "HREF")) return false;
    const std::optional<std::string_view> old = findAttributeValue(tokens, OldRefName);
    if (old) {
        baseAddress.clear();
        copyMax(baseAddress, *old, MaxBaseAddress);
    }
    if (baseAddress.empty()) return false;
    const std::string_view self = withoutFragment(pageContext.Address);
    appendReplacedAttribute(out, tokens, "HREF",
                            localLinkText(pageContext.LocalName, self, self, links.project->Mode),
                            TagTextCapacity);
    if (!old) appendOldRef(out, baseAddress);
    return true;
}

}  // namespace

PageLinkMemo::PageLinkMemo() { reset(); }

void PageLinkMemo::reset() {
    entries_.reset();
    arena_.release();
    entries_.emplace(&arena_);
}

void PageLinkMemo::useBase(std::string_view base) {
    if (base == base_ && entries_->size() < MaxEntries) return;
    reset();
    base_.assign(base);
}

PageLinkMemo::Entry* PageLinkMemo::find(std::string_view key) {
    auto found = entries_->find(key);
    return found == entries_->end() ? nullptr : &found->second;
}

std::string_view PageLinkMemo::keep(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(arena_.allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

PageLinkMemo::Entry& PageLinkMemo::insert(std::string_view key, const LinkOutcome& outcome) {
    Entry entry{outcome.web, keep(outcome.resolved), outcome.record, keep(outcome.linkText), outcome.binary};
    return entries_->emplace(keep(key), entry).first->second;
}

void processTag(std::string_view tagText, const CrawlItem& item, const CrawlItem& pageContext,
                std::string& out, std::string& baseAddress, LinkContext& links, bool followLinks,
                PageLinkMemo* memo) {
    if (!tagMayCarryLink(tagText)) {
        out += tagText;
        return;
    }
    const TagName name = readTagName(tagText);
    if (!mayCarryLink(name.name)) {
        out += tagText;
        return;
    }
    // The tag is read into tokens once, for every look-up and the replacement.
    thread_local TokenizedText tokens;
    tokenizeAttributes(tagText, tokens);
    TagLink tag = findTagLink(name.name, tokens, baseAddress);
    if (equalLettersNoCase(name.name, "BASE") && rewriteBase(tokens, pageContext, out, baseAddress, links))
        return;

    MetaRefresh refresh;
    const bool isRefresh = tag.kind == TagLinkKind::None && findMetaRefresh(name.name, tokens, refresh);
    bool hadOldRef = false;
    if (isRefresh) {
        tag.kind = TagLinkKind::Link;
        tag.link = refresh.url;
        tag.attribute = "CONTENT";
        if (auto old = findAttributeValue(refresh.content, OldRefName)) {
            tag.link = *old;
            hadOldRef = true;
        }
    }

    if (tag.kind == TagLinkKind::None || tag.link.empty()) {
        out += tagText;
        return;
    }
    if (!isRefresh) {
        if (auto old = findAttributeValue(tokens, OldRefName)) {
            tag.link = *old;
            hadOldRef = true;
        }
    }

    LinkOutcome fresh;
    PageLinkMemo::Entry judged;
    const PageLinkMemo::Entry* outcome = &judged;
    PageLinkMemo* crawlMemo = links.crawlMemo;
    const std::string* sharedKey =
        crossPageKey(tag.kind, tag.link, item, pageContext, baseAddress, links, followLinks);
    PageLinkMemo::Entry* shared = sharedKey ? crawlMemo->find(*sharedKey) : nullptr;
    // A link met for the first time is shared only when it resolves alike from every page of
    // the directory; the others are judged page by page.
    thread_local std::string sharedResolution;
    if (sharedKey && !shared && !resolvesByDirectoryAlone(tag.link, item.Address, sharedResolution))
        sharedKey = nullptr;
    if (shared) {
        outcome = remembered(*shared, links, item);
    } else if (sharedKey) {
        fresh = judgeLink(tag.link, tag.kind, item, pageContext, baseAddress, links, followLinks);
        const bool sameAsProbes =
            fresh.resolved ==
            std::string_view(sharedResolution)
                .substr(0, std::min<std::size_t>(sharedResolution.size(), ResolvedAddressMax));
        if (fresh.unrecorded || !sameAsProbes) {
            // A full table or queue may have room for it later: judged again next time. (And a
            // page that resolves the link otherwise than its directory's other pages keeps it.)
            judged = {fresh.web, fresh.resolved, fresh.record, fresh.linkText, fresh.binary};
        } else {
            if (crawlMemo->size() >= CrawlMemoMaxEntries) crawlMemo->clear();
            outcome = &crawlMemo->insert(*sharedKey, fresh);
        }
    } else if (memo) {
        memo->useBase(baseAddress);
        std::string& key = linkKey(tag.kind, tag.link);
        if (PageLinkMemo::Entry* found = memo->find(key)) {
            outcome = remembered(*found, links, item);
        } else {
            fresh = judgeLink(tag.link, tag.kind, item, pageContext, baseAddress, links, followLinks);
            outcome = &memo->insert(key, fresh);
        }
    } else {
        fresh = judgeLink(tag.link, tag.kind, item, pageContext, baseAddress, links, followLinks);
        judged = {fresh.web, fresh.resolved, fresh.record, fresh.linkText, fresh.binary};
    }

    if (!outcome->web) {
        out += tagText;
        return;
    }
    const std::string_view oldLink = hadOldRef ? std::string_view{} : tag.link;
    const std::string_view target = outcome->record ? outcome->linkText : outcome->resolved;
    if (isRefresh) {
        out += rewriteRefresh(TagTextCapacity, tagText, refresh.content, target, oldLink);
        return;
    }
    appendReplacedAttribute(out, tokens, tag.attribute, target, TagTextCapacity);
    // Only a followed link keeps what it was; one pointed at the web is read back as it stands.
    if (outcome->record && !hadOldRef) appendOldRef(out, tag.link);
}

}  // namespace arv
