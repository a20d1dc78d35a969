#include "crawl/links/link_rewriting.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "crawl/links/css_rewriting.h"
#include "crawl/links/link_scratch.h"
#include "crawl/links/read_back.h"
#include "crawl/links/script_links.h"
#include "crawl/store/storage_layout.h"
#include "html/character_references.h"
#include "html/css_scanner.h"
#include "html/script_addresses.h"
#include "html/srcset.h"
#include "html/tag_link_table.h"
#include "html/tag_scanner.h"
#include "project/project.h"
#include "support/strings.h"
#include "url/resolve.h"
#include "url/url_parts.h"

namespace arv {

// The link an attribute value holds: its character references decoded, as a browser reads it
// ("list.php?a=1&amp;b=2" asks for "list.php?a=1&b=2"). A view of value or of decoded.
std::string_view decodedLink(std::string_view value, std::string& decoded) {
    if (!mayHoldCharacterReference(value)) return value;
    decodeCharacterReferences(value, decoded);
    return decoded;
}

// Where a judged link points, written for an attribute value: the local link text, or the web
// address with its "&" as "&amp;" so that it reads back as the same address.
void appendTarget(std::string& out, const PageLinkMemo::Entry& outcome) {
    if (outcome.record)
        out.append(outcome.linkText);
    else
        appendWithAmpersandsEscaped(out, outcome.resolved);
}

std::string rewriteRefresh(int capacity, std::string_view tagText, std::string_view contentValue,
                           std::string_view newAddress, std::string_view oldLink) {
    // The URL goes in bare: a quote added here could be the one that ends the CONTENT value
    // itself. Anything after it (an earlier version's "; OLDREF=") a browser would take as part
    // of the address.
    std::string tag =
        replaceAttribute(tagText, "CONTENT", storedRefreshContent(contentValue, newAddress), capacity);
    appendTagOldRefWithin(tag, oldLink, capacity);
    return tag;
}

namespace {

// A BASE tag with an HREF. Left as it was, it would make a browser resolve every local link
// that follows it against the web address. So its HREF names the stored page itself (relative
// links then resolve from the page's own directory) and the web address is kept in OLDREF; read
// back from a stored page, the OLDREF is the base again. False when the tag is no such BASE.
bool rewriteBase(const TokenizedText& tokens, const LinkPage& page, std::string& out,
                 const LinkContext& links) {
    if (!links.project || !findAttributeValue(tokens, "HREF")) return false;
    std::string& baseAddress = page.baseAddress;
    const CrawlItem& stored = page.stored;
    const std::optional<std::string_view> old = readTagOldRef(tokens);
    if (old) {
        baseAddress.clear();
        copyMax(baseAddress, *old, MaxBaseAddress);
    }
    if (baseAddress.empty()) return false;
    // A relative base ("/dir/", "../") is relative to the page's own address, as a browser reads
    // it; resolved once here, every link of the page then resolves against an absolute base.
    resolveUrl(std::string(baseAddress), page.fetched.Address, page.scratch.decoded);
    baseAddress.clear();
    copyMax(baseAddress, page.scratch.decoded, MaxBaseAddress);
    const std::string_view self = withoutFragment(stored.Address);
    const std::size_t tagStart = out.size();
    appendReplacedAttribute(out, tokens, "HREF",
                            localLinkText(stored.LocalName, self, self, links.project->Mode),
                            TagTextCapacity);
    if (!old) appendTagOldRef(out, tagStart, baseAddress);
    return true;
}

// A style value quoting with entities (url(&quot;x&quot;)) is left as it is: read without
// them its links would be wrong, and written back with quotes it could end the attribute.
bool holdsQuoteEntity(std::string_view value) {
    return value.find("&quot;") != std::string_view::npos || value.find("&#") != std::string_view::npos ||
           value.find("&apos;") != std::string_view::npos;
}

// The value of an extra link attribute (a srcset, a poster) with its links judged and
// rewritten; false when nothing in it changes. followed tells whether any link went to a local
// copy, so the value as found must be kept.
bool rewriteExtraValue(std::string_view attribute, std::string_view value, const LinkPage& page,
                       LinkContext& links, PageLinkMemo* memo, std::string& rewritten, bool& followed) {
    rewritten.clear();
    followed = false;
    bool changed = false;
    const auto judgeOne = [&](std::string_view link) {
        const PageLinkMemo::Entry& outcome = judgeLink(
            LinkQuestion{decodedLink(link, page.scratch.decoded), TagLinkKind::Link, LinkRole::Requisite},
            page, links, memo);
        if (!outcome.web) {
            rewritten.append(link);
            return;
        }
        changed = true;
        if (outcome.record) followed = true;
        appendTarget(rewritten, outcome);
    };
    if (!isSrcsetAttribute(attribute)) {
        judgeOne(value);
        return changed;
    }
    std::size_t position = 0;
    std::size_t copied = 0;
    SrcsetCandidate candidate;
    while (nextSrcsetCandidate(value, position, candidate)) {
        rewritten.append(value.substr(copied, candidate.offset - copied));
        judgeOne(value.substr(candidate.offset, candidate.length));
        copied = candidate.offset + candidate.length;
    }
    rewritten.append(value.substr(copied));
    return changed;
}

// The tag with the links of its style attribute and of its extra link attributes rewritten, in
// rewritten; false when nothing of it changes. Each extra attribute keeps its value as found in
// "OLD" and its name (read back from there by a second pass); a style attribute keeps its
// links' originals in comments of its own.
bool rewriteExtraAttributes(std::string_view tagText, std::string_view tagName, bool styled, bool scripted,
                            const LinkPage& page, LinkContext& links, PageLinkMemo* memo,
                            std::string& rewritten) {
    TokenizedText& tokens = page.scratch.extraTokens;
    std::string& value = page.scratch.extraValue;
    std::string& next = page.scratch.extraTag;
    bool changed = false;
    std::string_view text = tagText;
    if (styled) {
        tokenizeAttributes(text, tokens);
        if (const std::optional<std::string_view> style = findAttributeValue(tokens, "STYLE");
            style && mayHoldStyleLink(*style) && !holdsQuoteEntity(*style)) {
            value.clear();
            rewriteStylesheetText(*style, page, links, memo, value);
            if (value != *style) {
                rewritten = replaceAttribute(text, "STYLE", value, TagTextCapacity);
                text = rewritten;
                changed = true;
            }
        }
    }
    // handler: the attribute holds code, whose navigation literals are its links.
    const auto rewriteOne = [&](std::string_view attribute, bool handler) {
        tokenizeAttributes(text, tokens);
        const std::optional<std::string_view> current = findAttributeValue(tokens, attribute);
        if (!current || current->empty()) return;
        const std::optional<std::string_view> old = readOldAttribute(tokens, attribute);
        bool followed = false;
        const std::string_view source = old ? *old : *current;
        if (handler ? !rewriteNavigationLiterals(source, page, links, memo, value, followed)
                    : !rewriteExtraValue(attribute, source, page, links, memo, value, followed))
            return;
        const std::string asFound(source);
        next = replaceAttribute(text, attribute, value, TagTextCapacity);
        if (followed && !old) appendOldAttribute(next, attribute, asFound, TagTextCapacity);
        rewritten = next;
        text = rewritten;
        changed = true;
    };
    for (std::string_view attribute : extraLinkAttributes(tagName)) rewriteOne(attribute, false);
    if (scripted) {
        for (std::string_view attribute : lazyLinkAttributes()) rewriteOne(attribute, false);
        tokenizeAttributes(text, tokens);
        followRustdocScripts(tagName, tokens, page, links, memo);
        std::vector<std::string> handlers;
        for (const TokenizedText::Token& token : tokens.tokens)
            if (token.token.kind == AttributeTokenKind::Word && isHandlerAttribute(token.token.text))
                // Named upper case like the table's attributes, so that its trace reads OLDONCLICK.
                handlers.emplace_back(token.token.text);
        for (std::string& handler : handlers)
            for (char& c : handler) c = foldUpper(c);
        for (const std::string& handler : handlers) rewriteOne(handler, true);
    }
    return changed;
}

// A javascript: link whose code navigates to literal addresses: those are judged and the link
// written with their targets, the link as found kept in OLDREF when one went to a local copy.
void rewriteJavascriptLink(const TagLink& tag, std::string_view code, bool hadOldRef,
                           const TokenizedText& tokens, std::string_view tagText, const LinkPage& page,
                           std::string& out, LinkContext& links, PageLinkMemo* memo) {
    std::string& value = page.scratch.extraValue;
    bool followed = false;
    if (!rewriteNavigationLiterals(code, page, links, memo, value, followed)) {
        out += tagText;
        return;
    }
    std::string link(tag.link.substr(0, tag.link.size() - code.size()));
    link += value;
    const std::size_t tagStart = out.size();
    appendReplacedAttribute(out, tokens, tag.attribute, link, TagTextCapacity);
    if (followed && !hadOldRef) appendTagOldRef(out, tagStart, tag.link);
    if (hadOldRef) mendSelfClosingOldRef(out, tagStart);
}

// The cheap test before an extra attribute is looked for: the tag text holds "srcset" or
// "poster" in some letter case (most images have neither).
bool mayNameAnExtraAttribute(std::string_view tagText) {
    for (std::size_t i = findAnyOf(tagText, "sSpP"); i != std::string_view::npos;
         i = findAnyOf(tagText, "sSpP", i + 1)) {
        const std::string_view rest = tagText.substr(i, 6);
        if (rest.size() == 6 && (equalLettersNoCase(rest, "SRCSET") || equalLettersNoCase(rest, "POSTER")))
            return true;
    }
    return false;
}

}  // namespace

void processTag(std::string_view tagText, const LinkPage& page, std::string& out, LinkContext& links,
                PageLinkMemo* memo) {
    // Any tag may carry links in a style attribute; only the table's tags in their attributes.
    const bool styled = mayHoldStyleLink(tagText);
    // Lazy images, handlers and rustdoc's names may sit on any tag.
    const bool scripted = mayHoldScriptedLink(tagText);
    if (!styled && !scripted && !tagMayCarryLink(tagText)) {
        out += tagText;
        return;
    }
    const TagName name = readTagName(tagText);
    const bool tableTag = mayCarryLink(name.name);
    const bool hasExtras = !extraLinkAttributes(name.name).empty();
    if (!tableTag && !styled && !scripted) {
        out += tagText;
        return;
    }
    TagName current = name;
    LinkScratch& scratch = page.scratch;
    if (styled || scripted || (hasExtras && mayNameAnExtraAttribute(tagText))) {
        std::string& rewritten = scratch.rewrittenTag;
        if (rewriteExtraAttributes(tagText, name.name, styled, scripted, page, links, memo, rewritten)) {
            // The tag from here on is the rewritten one; its name is read from it again.
            std::string& held = scratch.heldTag;
            held.swap(rewritten);
            tagText = held;
            current = readTagName(tagText);
        }
        if (!tableTag) {
            out += tagText;
            return;
        }
    }
    // The tag is read into tokens once, for every look-up and the replacement.
    TokenizedText& tokens = scratch.tagTokens;
    tokenizeAttributes(tagText, tokens);
    TagLink tag = findTagLink(current.name, tokens, page.baseAddress);
    if (equalLettersNoCase(current.name, "BASE") && rewriteBase(tokens, page, out, links)) return;

    MetaRefresh refresh;
    const bool isRefresh = tag.kind == TagLinkKind::None && findMetaRefresh(current.name, tokens, refresh);
    bool hadOldRef = false;
    if (isRefresh) {
        tag.kind = TagLinkKind::Link;
        tag.role = LinkRole::Navigation;
        tag.link = refresh.url;
        tag.attribute = "CONTENT";
        if (auto old = readMetaRefreshOldRef(tokens, refresh.content)) {
            tag.link = *old;
            // A copy of an earlier version kept it inside CONTENT, which is written afresh: it
            // moves to the tag. One on the tag stays there.
            hadOldRef = readTagOldRef(tokens).has_value();
        }
    }

    if (tag.kind == TagLinkKind::None || tag.link.empty()) {
        out += tagText;
        return;
    }
    if (!isRefresh) {
        if (auto old = readTagOldRef(tokens)) {
            tag.link = *old;
            hadOldRef = true;
        }
        if (std::string_view code; isJavascriptLink(tag.link, code)) {
            rewriteJavascriptLink(tag, code, hadOldRef, tokens, tagText, page, out, links, memo);
            return;
        }
    }

    const PageLinkMemo::Entry& outcome = judgeLink(
        LinkQuestion{decodedLink(tag.link, scratch.decoded), tag.kind, tag.role}, page, links, memo);

    if (!outcome.web) {
        out += tagText;
        return;
    }
    const std::string_view oldLink = hadOldRef ? std::string_view{} : tag.link;
    std::string& targetText = scratch.target;
    targetText.clear();
    appendTarget(targetText, outcome);
    const std::string_view target = targetText;
    if (isRefresh) {
        // The trace is on the tag now, kept as for any tag: only for a followed link. A link from
        // an earlier version's CONTENT that is now pointed at the web reads back as it stands.
        out += rewriteRefresh(TagTextCapacity, tagText, refresh.content, target,
                              outcome.record ? oldLink : std::string_view{});
        return;
    }
    const std::size_t tagStart = out.size();
    appendReplacedAttribute(out, tokens, tag.attribute, target, TagTextCapacity);
    // Only a followed link keeps what it was; one pointed at the web is read back as it stands.
    if (outcome.record && !hadOldRef) appendTagOldRef(out, tagStart, tag.link);
    if (hadOldRef) mendSelfClosingOldRef(out, tagStart);
}

}  // namespace arv
