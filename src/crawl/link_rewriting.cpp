#include "crawl/link_rewriting.h"

#include <memory>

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
std::string_view withoutFragment(std::string_view address) {
    return address.substr(0, address.find('#'));
}

// Queues the address unless the queue is full; false when it could not be queued.
bool queueAddress(LinkContext& links, std::string_view address, const CrawlItem& page,
                  std::string_view localName, bool binary) {
    auto next = std::make_unique<CrawlItem>();
    next->Address.assign(withoutFragment(address));
    next->Level = static_cast<std::uint8_t>(page.Level + 1);
    next->LocalName.assign(localName);
    next->Binary = binary ? 1 : 0;
    next->EntryIndex = page.EntryIndex;
    return links.queue->push(std::move(next)) == 1;
}

// The followed link's record and local name: found (queued again once per crawl) or added and
// queued. Null when the address can be neither recorded nor queued (a full table or queue); the
// link then stays on the web, so no stored page points at a file that will never be fetched.
const LinkRecord* recordFollowedLink(LinkContext& links, std::string_view resolved,
                                     const CrawlItem& page, bool binary) {
    LinkTable& table = *links.table;
    if (LinkRecord* record = lookupRecord(table, resolved)) {
        if (!record->Scheduled && links.queue->pending() < MaxListElements) {
            record->Scheduled = true;
            if (!queueAddress(links, resolved, page, record->LocalName, binary)) record->Scheduled = false;
        }
        return record;
    }
    if (links.queue->pending() >= MaxListElements || table.Records.count() >= MaxListElements)
        return nullptr;
    std::string localName = localNameFor(resolved, table);
    LinkRecord* record = addRecord(table, resolved, localName);
    if (!record) return nullptr;
    if (!queueAddress(links, resolved, page, record->LocalName, binary)) record->Scheduled = false;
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

// An absolute link with a fragment whose address is the page's own.
bool isJumpWithinPage(std::string_view link, std::string_view resolved, std::string_view pageAddress) {
    if (link.find('#') == std::string_view::npos) return false;
    return equalNoCase(normaliseAddress(resolved), normaliseAddress(pageAddress));
}

}  // namespace

std::string rewriteRefresh(int capacity, std::string_view tagText, std::string_view contentValue,
                           std::string_view newAddress, std::string_view oldLink) {
    std::string value = replaceAttribute(contentValue, "URL", newAddress, ContentValueCapacity);
    if (!oldLink.empty() && !value.empty()) {
        if (value.back() != ';') appendWhole(value, ";", ContentValueCapacity);
        // The old link goes in only after its name, so a cut never leaves a bare OLDREF=.
        if (appendWhole(value, " OLDREF=", ContentValueCapacity) &&
            !appendWhole(value, oldLink, ContentValueCapacity))
            value.resize(value.size() - 8);
    }
    return replaceAttribute(tagText, "CONTENT", value, capacity);
}

void processTag(std::string_view tagText, const CrawlItem& item, const CrawlItem& pageContext,
                std::string& out, std::string& baseAddress, LinkContext& links, bool followLinks) {
    const TagName name = readTagName(tagText);
    const std::string_view attributes = tagText.substr(name.position);
    TagLink tag = findTagLink(name.name, attributes, baseAddress);

    MetaRefresh refresh;
    const bool isRefresh = tag.kind == TagLinkKind::None && findMetaRefresh(name.name, attributes, refresh);
    bool hadOldRef = false;
    if (isRefresh) {
        tag.kind = TagLinkKind::Link;
        tag.link = refresh.url;
        tag.attribute = "CONTENT";
        std::string old;
        if (getAttribute(refresh.content, OldRefName, old)) {
            tag.link = std::move(old);
            hadOldRef = true;
        }
    }

    if (tag.kind == TagLinkKind::None || tag.link.empty()) {
        out += tagText;
        return;
    }
    if (!isRefresh) {
        std::string old;
        if (getAttribute(attributes, OldRefName, old)) {
            tag.link = std::move(old);
            hadOldRef = true;
        }
    }

    UrlPartViews parts;
    const UrlPartMask mask = splitUrlViews(tag.link, parts);
    if (!parts.scheme.empty() && !equalNoCase(parts.scheme, "http")) {
        out += tagText;  // mailto:, javascript:, ftp: ... stay as they are
        return;
    }
    std::string resolved;
    resolveLink(tag.link, baseAddress, item.Address, resolved);
    if (static_cast<int>(resolved.size()) > ResolvedAddressMax) resolved.resize(ResolvedAddressMax);

    // A jump within the page is never fetched; it is made absolute like a refused link. Read
    // back from a stored page, that absolute form must still count as a jump within the page,
    // or a second pass would follow it and rewrite the tag.
    bool follow = mask != UrlPartFragment && !isJumpWithinPage(tag.link, resolved, item.Address);
    LinkDecision decision;
    if (follow) {
        const ProjectEntry* entry = links.project ? links.project->Entries.at(item.EntryIndex) : nullptr;
        if (entry) {
            decision = acceptLink(resolved, *entry);
            follow = decision.accept;
        } else {
            follow = false;
        }
    }
    if (!followLinks) follow = false;
    if (tag.kind == TagLinkKind::FormAction) follow = false;  // form targets are never fetched

    const LinkRecord* record = nullptr;
    if (follow) record = recordFollowedLink(links, resolved, item, isBinaryClass(decision.fileClass));

    const std::string_view oldLink = hadOldRef ? std::string_view{} : std::string_view{tag.link};
    if (!record) {
        if (isRefresh)
            out += rewriteRefresh(TagTextCapacity, tagText, refresh.content, resolved, oldLink);
        else
            out += replaceAttribute(tagText, tag.attribute, resolved, TagTextCapacity);
        return;
    }

    const std::string linkText =
        localLinkText(record->LocalName, pageContext.Address, resolved, links.project->Mode);
    if (isRefresh) {
        out += rewriteRefresh(TagTextCapacity, tagText, refresh.content, linkText, oldLink);
        return;
    }
    out += replaceAttribute(tagText, tag.attribute, linkText, TagTextCapacity);
    if (!hadOldRef) appendOldRef(out, tag.link);
}

}  // namespace arv
