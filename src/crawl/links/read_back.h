// Every trace a stored copy keeps of the links it had before they were rewritten, written and
// read back here, so that a stored page or sheet scanned again (an update reusing its copy)
// yields the links as they were found and gets no second trace:
//  - a tag's rewritten link, and a BASE's web address: the attribute OLDREF="link as found";
//  - an extra link attribute (SRCSET, POSTER): OLD<ATTRIBUTE> holding its value as found;
//  - a refresh: the META tag's OLDREF attribute, as for any tag (its CONTENT value then holds
//    only the delay and the URL a browser follows); copies stored by earlier versions hold
//    "; OLDREF=link" inside the CONTENT value instead, after its URL, which is still read;
//  - a stylesheet link (a stored sheet, a <style> block, a style attribute): the comment
//    "/*OLDREF:link*/" right after it.
// Copies stored on users' disks hold these forms: every one of them is still read back. When a trace is
// written is the link rewriting's decision (crawl/links/link_rewriting.h, css_rewriting.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html/tag_scanner.h"

namespace arv {

// The attribute that keeps a tag's link as found.
inline constexpr std::string_view OldRefAttribute = "OLDREF";
// The comment that keeps a stylesheet link as found, without its closing "*/".
inline constexpr std::string_view CssOldRefOpener = "/*OLDREF:";

// The tag's OLDREF value, if it has one.
[[nodiscard]] inline std::optional<std::string_view> readTagOldRef(const TokenizedText& tokens) {
    return findAttributeValue(tokens, OldRefAttribute);
}
// Appends OLDREF="link" to the tag that out holds from tagStart on (single quotes when link holds
// a double quote and no single one, so that it reads back whole). In a tag closed by its own "/"
// (after a blank or a quote: <img src="a.gif"/>) it goes before the blanks and the "/", which
// stays last.
void appendTagOldRef(std::string& out, std::size_t tagStart, std::string_view link);
// An older copy's tag that closed itself got its OLDREF after the "/" (<img src="a.gif"/
// OLDREF="x">), which a browser reads as a tag left open: the "/" goes last again.
void mendSelfClosingOldRef(std::string& out, std::size_t tagStart);

// The value as found of an extra link attribute (SRCSET: the tag's OLDSRCSET), if kept.
[[nodiscard]] std::optional<std::string_view> readOldAttribute(const TokenizedText& tokens,
                                                               std::string_view attribute);
// Appends OLD<attribute>="asFound" to the whole tag text in tag, placed as appendTagOldRef
// places OLDREF; only when the tag stays within capacity - 2 bytes. False when it did not fit.
bool appendOldAttribute(std::string& tag, std::string_view attribute, std::string_view asFound, int capacity);

// The OLDREF an earlier version kept inside a refresh's CONTENT value, if it has one.
[[nodiscard]] inline std::optional<std::string_view> readRefreshOldRef(std::string_view contentValue) {
    return findAttributeValue(contentValue, OldRefAttribute);
}
// The refresh's link as found: the META tag's OLDREF, else one inside its CONTENT value.
[[nodiscard]] inline std::optional<std::string_view> readMetaRefreshOldRef(const TokenizedText& tokens,
                                                                           std::string_view contentValue) {
    if (auto old = readTagOldRef(tokens)) return old;
    return readRefreshOldRef(contentValue);
}
// The CONTENT value a stored refresh gets: the delay as found ("0" when it has none a browser
// reads), "; url=" and the address, cut at ContentValueCapacity. A browser reads nothing else in
// it, so nothing else goes in.
[[nodiscard]] std::string storedRefreshContent(std::string_view contentValue, std::string_view address);
// Appends OLDREF="link" to the whole tag text in tag, as appendTagOldRef does, only when the tag
// stays within capacity - 2 bytes. False when it did not fit (or link is empty).
bool appendTagOldRefWithin(std::string& tag, std::string_view link, int capacity);

// When comment (a whole "/*...*/", as the stylesheet scanner reports the one right after a link)
// is an OLDREF comment: its link, escapes decoded, into link, and true. False, link untouched,
// for any other comment.
[[nodiscard]] bool readCssOldRef(std::string_view comment, std::string& link);
// Appends the comment that keeps link as found: "/*OLDREF:" link "*/", with "\", "*", quotes
// and angle brackets written as hex escapes, so that neither the comment nor a sheet inside a
// page is ended by it and it reads back whole.
void appendCssOldRef(std::string& out, std::string_view link);

}  // namespace arv
