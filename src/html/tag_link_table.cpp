/*
 * Finds the link of a tag by matching its name against a fixed table and looking up the attributes
 * of the matching row. Cheap tests on the first letter and the length come first; the row then
 * says which attribute wins and what kind and role the result gets. META has no row: its address
 * sits inside the CONTENT value, so a separate look-up recognises it. Raw attribute text and
 * tokens read beforehand run through the same templates, where the argument's type selects the
 * findAttributeValue overload. Nothing is kept between calls; a BASE address goes into the
 * caller's string.
 */
#include "html/tag_link_table.h"

#include <array>
#include <optional>

#include "html/tag_scanner.h"
#include "support/strings.h"

namespace arv {

namespace {

using Names = std::string_view;

constexpr char foldUpperInline(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr Names BaseTags[] = {"BASE"};
constexpr Names FormTags[] = {"FORM"};
constexpr Names IsIndexTags[] = {"ISINDEX"};
constexpr Names ATags[] = {"A"};
constexpr Names FrameTags[] = {"FRAME"};
constexpr Names IFrameTags[] = {"IFRAME"};
constexpr Names AreaTags[] = {"AREA"};
constexpr Names BodyTags[] = {"BODY"};
constexpr Names ImgTags[] = {"IMG"};
constexpr Names CellTags[] = {"TD", "TH", "TR"};
constexpr Names TableTags[] = {"TABLE"};
constexpr Names InputTags[] = {"INPUT"};
constexpr Names AppletTags[] = {"APPLET"};
constexpr Names ScriptTags[] = {"SCRIPT"};
constexpr Names EmbedTags[] = {"EMBED"};
constexpr Names BgSoundTags[] = {"BGSOUND"};
constexpr Names ObjectTags[] = {"OBJECT"};
// findTagLinkIn knows the LINK row by the address of this array, so a row built on another array
// holding "LINK" would not have its REL read.
constexpr Names LinkTags[] = {"LINK"};
constexpr Names MediaTags[] = {"VIDEO", "AUDIO", "SOURCE", "TRACK"};
constexpr Names SvgTags[] = {"IMAGE", "USE"};

constexpr Names Href[] = {"HREF"};
constexpr Names Action[] = {"ACTION"};
constexpr Names Src[] = {"SRC"};
constexpr Names Background[] = {"BACKGROUND"};
// Order matters here: DYNSRC is taken when SRC is absent, but an empty SRC ends the search before
// it.
constexpr Names ImgAttributes[] = {"SRC", "DYNSRC", "LOWSRC", "USEMAP"};
// Looked up with Last: with both CODE="a.class" and CODEBASE="/x/" present, the link is "/x/".
constexpr Names AppletAttributes[] = {"ARCHIVE", "CODE", "CODEBASE"};
constexpr Names EmbedAttributes[] = {"SRC", "PLUGINSPAGE"};
constexpr Names ObjectAttributes[] = {"CODEBASE", "DATA", "USEMAP"};
constexpr Names SvgAttributes[] = {"HREF", "XLINK:HREF"};
constexpr Names Srcset[] = {"SRCSET"};
constexpr Names Poster[] = {"POSTER"};

constexpr TagLinkPick First = TagLinkPick::First;
constexpr TagLinkKind Link = TagLinkKind::Link;
constexpr LinkRole Needed = LinkRole::Requisite;
constexpr LinkRole Followed = LinkRole::Navigation;

// The spans point at the static arrays above, so rows stay valid for the whole run. No tag stands
// in two rows, so the order does not change the outcome. A new tag must also pass
// beginsLikeATableTag (first letter and length), or its row is not reached.
const std::array<TagLinkRow, 20> Table = {{
    {BaseTags, Href, First, TagLinkKind::None, true, Followed},
    {FormTags, Action, First, TagLinkKind::FormAction, false, Followed},
    {IsIndexTags, Action, First, TagLinkKind::FormAction, false, Followed},
    {ATags, Href, First, Link, false, Followed},
    {FrameTags, Src, First, Link, false, Needed},
    {IFrameTags, Src, First, Link, false, Needed},
    {AreaTags, Href, First, Link, false, Followed},
    {BodyTags, Background, First, Link, false, Needed},
    {ImgTags, ImgAttributes, First, Link, false, Needed},
    {CellTags, Background, First, Link, false, Needed},
    {TableTags, Background, First, Link, false, Needed},
    {InputTags, Src, First, Link, false, Needed},
    {AppletTags, AppletAttributes, TagLinkPick::Last, Link, false, Needed},
    {ScriptTags, Src, First, Link, false, Needed},
    {EmbedTags, EmbedAttributes, First, Link, false, Needed},
    {BgSoundTags, Src, First, Link, false, Needed},
    {ObjectTags, ObjectAttributes, First, Link, false, Needed},
    {LinkTags, Href, First, Link, false, Followed},
    {MediaTags, Src, First, Link, false, Needed},
    {SvgTags, SvgAttributes, First, Link, false, Needed},
}};

// The REL words of a LINK that make its target part of the page.
constexpr Names RequisiteRels[] = {"icon",      "apple-touch-icon", "apple-touch-icon-precomposed",
                                   "mask-icon", "preload",          "modulepreload",
                                   "manifest"};

// What a LINK's REL value ("stylesheet", "alternate stylesheet", "shortcut icon") makes of it.
template <class Attributes>
LinkRole linkRelRole(const Attributes& attributes) {
    const std::optional<std::string_view> rel = findAttributeValue(attributes, "REL");
    if (!rel) return LinkRole::Navigation;
    LinkRole role = LinkRole::Navigation;
    std::string_view rest = *rel;
    while (!rest.empty()) {
        // Each turn consumes at least one byte, blank or not, so the loop ends. Trailing blanks
        // give an empty word, which equals no REL word.
        std::size_t start = 0;
        while (start < rest.size() && TagNameBlanks.contains(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !TagNameBlanks.contains(rest[end])) ++end;
        const std::string_view word = rest.substr(start, end - start);
        // A stylesheet wins over the other words wherever it stands, so it returns at once, while
        // a requisite word is just remembered: "icon stylesheet" gives Stylesheet, "shortcut icon"
        // gives Requisite.
        if (equalLettersNoCase(word, "stylesheet")) return LinkRole::Stylesheet;
        for (std::string_view needed : RequisiteRels)
            if (equalLettersNoCase(word, needed)) role = LinkRole::Requisite;
        rest.remove_prefix(end);
    }
    return role;
}

// tagName is not empty. The table's names are upper case, so the first letter and the length
// rule out most rows before the letters are compared.
bool rowMatches(const TagLinkRow& row, std::string_view tagName) {
    const char first = foldUpperInline(tagName[0]);
    for (std::string_view tag : row.tags)
        if (tag.size() == tagName.size() && tag[0] == first && equalLettersNoCase(tag, tagName)) return true;
    return false;
}

// No tag of the table is longer than seven letters, and only these letters begin one: closing
// tags, declarations and most other tags fall out here.
bool beginsLikeATableTag(std::string_view tagName) {
    if (tagName.empty() || tagName.size() > 7) return false;
    // A filter, not a decision: SPAN passes on its S and is refused later by rowMatches. The
    // letters must cover the first letter of each tag in the table.
    switch (foldUpperInline(tagName[0])) {
        case 'A':
        case 'B':
        case 'E':
        case 'F':
        case 'I':
        case 'L':
        case 'O':
        case 'S':
        case 'T':
        case 'U':
        case 'V':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool mayCarryLink(std::string_view tagName) {
    // Tested before the letter filter, which has no M and would refuse META.
    if (equalLettersNoCase(tagName, "META")) return true;
    if (!beginsLikeATableTag(tagName)) return false;
    for (const TagLinkRow& row : Table)
        if (rowMatches(row, tagName)) return true;
    return false;
}

bool tagMayCarryLink(std::string_view tagText) {
    std::size_t i = 0;
    while (i < tagText.size() && TagNameBlanks.contains(tagText[i])) ++i;
    if (i == tagText.size()) return false;
    const char first = tagText[i];
    // A quoted name is read without its quote: only its reading can tell.
    if (first == '"' || first == '\'') return true;
    // One letter is passed, so the length limit cannot refuse it. M stands for META here; other
    // names in M pass too and are left to mayCarryLink.
    return foldUpperInline(first) == 'M' || beginsLikeATableTag(tagText.substr(i, 1));
}

std::span<const TagLinkRow> tagLinkTable() { return Table; }

std::span<const std::string_view> extraLinkAttributes(std::string_view tagName) {
    // These come on top of the table's row: the SRC of an IMG is found by findTagLink, its SRCSET
    // through this list.
    if (equalLettersNoCase(tagName, "IMG") || equalLettersNoCase(tagName, "SOURCE")) return Srcset;
    if (equalLettersNoCase(tagName, "VIDEO")) return Poster;
    return {};
}

namespace {

// findTagLink over any form of the attributes that answers look-ups.
template <class Attributes>
TagLink findTagLinkIn(std::string_view tagName, const Attributes& attributes, std::string& baseAddress) {
    TagLink result;
    // Also keeps an empty name away from rowMatches, which reads the first byte unchecked.
    if (!beginsLikeATableTag(tagName)) return result;
    for (const TagLinkRow& row : Table) {
        if (!rowMatches(row, tagName)) continue;
        if (row.isBase) {
            if (std::optional<std::string_view> value = findAttributeValue(attributes, row.attributes[0])) {
                // The old address is dropped, so of several BASE tags given the same string the
                // last one with an HREF counts.
                baseAddress.clear();
                copyMax(baseAddress, *value, MaxBaseAddress);
                return result;  // kind None: the BASE tag itself is no link
            }
            // A BASE without HREF is reported as a link with empty text and attribute, and
            // baseAddress keeps what it held.
            result.kind = TagLinkKind::Link;
            return result;
        }
        bool present = false;
        for (std::string_view attribute : row.attributes) {
            std::optional<std::string_view> value = findAttributeValue(attributes, attribute);
            if (!value) continue;
            present = true;
            result.link = *value;
            result.attribute = attribute;
            // The REL is read again for a LINK because its role depends on the tag, not on the
            // row.
            result.role = row.tags.data() == LinkTags ? linkRelRole(attributes) : row.role;
            // An empty value stops the search, whichever attribute the row prefers.
            if (row.pick == TagLinkPick::First || result.link.empty()) break;
        }
        // A FORM without ACTION gives None, whereas an A without HREF still gives Link, with an
        // empty attribute name to tell the two cases of "missing" and "empty" apart.
        if (row.kind == TagLinkKind::FormAction) {
            result.kind = present ? TagLinkKind::FormAction : TagLinkKind::None;
        } else {
            result.kind = row.kind;
        }
        return result;
    }
    return result;
}

template <class Attributes>
bool findMetaRefreshIn(std::string_view tagName, const Attributes& attributes, MetaRefresh& refresh) {
    if (!equalLettersNoCase(tagName, "META")) return false;
    if (!findAttributeValue(attributes, "HTTP-EQUIV")) return false;
    std::optional<std::string_view> content = findAttributeValue(attributes, "CONTENT");
    if (!content) return false;
    // The CONTENT value is itself read as attribute text: "5;URL=x" splits into the word 5, a
    // blank run, URL, "=" and x, so the result is x. This look-up scans text even when the tag
    // came as tokens.
    std::optional<std::string_view> url = findAttributeValue(*content, "URL");
    if (!url) return false;
    // Set after all tests have passed, so a false return leaves refresh as it was.
    refresh.content = *content;
    refresh.url = *url;
    return true;
}

}  // namespace

// Each look-up scans the text from its start again, so a row with several attributes may read it
// several times.
TagLink findTagLink(std::string_view tagName, std::string_view attributeText, std::string& baseAddress) {
    return findTagLinkIn(tagName, attributeText, baseAddress);
}

// Here the look-ups walk the stored tokens instead, which pays when one tag is asked for several
// attributes.
TagLink findTagLink(std::string_view tagName, const TokenizedText& attributes, std::string& baseAddress) {
    return findTagLinkIn(tagName, attributes, baseAddress);
}

bool findMetaRefresh(std::string_view tagName, std::string_view attributeText, MetaRefresh& refresh) {
    return findMetaRefreshIn(tagName, attributeText, refresh);
}

bool findMetaRefresh(std::string_view tagName, const TokenizedText& attributes, MetaRefresh& refresh) {
    return findMetaRefreshIn(tagName, attributes, refresh);
}

}  // namespace arv
