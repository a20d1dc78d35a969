// Which attribute of which tag holds a link: the fixed TagLinkTable, findTagLink that applies it
// to one tag (and records a BASE HREF as the page's base address), and the recognition of a
// META refresh, whose link sits inside its CONTENT value. Only the finding is here; whether a
// link is followed and what it is rewritten to is decided by the link rewriting of the crawl.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "html/tag_scanner.h"

namespace arv {

// The longest base address kept from a BASE HREF.
inline constexpr int MaxBaseAddress = 1023;

enum class TagLinkKind {
    None = 0,        // no link tag, or a BASE with an HREF
    Link = 1,        // a tag that carries a link (the link may be missing or empty)
    FormAction = 2,  // FORM or ISINDEX with an ACTION: never fetched
};

// What a link is to the page it is found on.
enum class LinkRole : unsigned char {
    Navigation = 0,  // a link a reader follows (A, AREA, a form, a LINK to another document)
    Requisite = 1,   // what a browser loads to show the page: images, scripts, frames, media
    Stylesheet = 2,  // a LINK to a stylesheet, or an import: a requisite that must be named .css
};

// How a row picks among its attributes.
enum class TagLinkPick {
    First,  // the first one present
    Last,   // the last one present
};

struct TagLinkRow {
    std::span<const std::string_view> tags;        // the names this row matches
    std::span<const std::string_view> attributes;  // looked up in this order
    TagLinkPick pick = TagLinkPick::First;
    TagLinkKind kind = TagLinkKind::Link;  // the kind when the row's attribute is present
    bool isBase = false;                   // BASE: the value becomes the page's base address
    LinkRole role = LinkRole::Navigation;  // LINK: decided by its REL
};

// The rows in the order they are tried.
[[nodiscard]] std::span<const TagLinkRow> tagLinkTable();

struct TagLink {
    TagLinkKind kind = TagLinkKind::None;
    std::string_view link;       // the value taken (at most 1023 bytes), a view into the tag
    std::string_view attribute;  // its name as the table spells it (at most 11 bytes), or empty
    LinkRole role = LinkRole::Navigation;
};

// The attributes besides the row's own that hold links of the tag, each judged and rewritten
// apart: SRCSET of IMG and SOURCE (a list of candidates), POSTER of VIDEO. Empty for other tags.
[[nodiscard]] std::span<const std::string_view> extraLinkAttributes(std::string_view tagName);

// True when the tag is one of the table or META, the only tags that may carry a link: the cheap
// test that lets every other tag pass unread.
[[nodiscard]] bool mayCarryLink(std::string_view tagName);
// The same test a step earlier, on the whole tag text before its name is read: false when the
// name's first byte already rules it out (most tags of a page: P, DIV, closing tags, ...).
[[nodiscard]] bool tagMayCarryLink(std::string_view tagText);

// The row whose tag equals tagName (ASCII letter case ignored) decides; "present" means
// getAttribute found the attribute, even with an empty value, and an empty value ends the
// search of the row. A BASE HREF value is written into baseAddress (cut at MaxBaseAddress)
// instead of the link.
[[nodiscard]] TagLink findTagLink(std::string_view tagName, std::string_view attributeText,
                                  std::string& baseAddress);
// The same over tokens read once (those of the whole tag may be given: no table tag is named
// like one of its attributes).
[[nodiscard]] TagLink findTagLink(std::string_view tagName, const TokenizedText& attributes,
                                  std::string& baseAddress);

// Views into the tag text.
struct MetaRefresh {
    std::string_view content;  // the CONTENT value
    std::string_view url;      // the URL value inside it
};

// True for a META tag with an HTTP-EQUIV attribute (any value) and a CONTENT attribute whose
// value holds a URL attribute; refresh then holds both values.
[[nodiscard]] bool findMetaRefresh(std::string_view tagName, std::string_view attributeText,
                                   MetaRefresh& refresh);
[[nodiscard]] bool findMetaRefresh(std::string_view tagName, const TokenizedText& attributes,
                                   MetaRefresh& refresh);

}  // namespace arv
