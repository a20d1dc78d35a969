// Finding the links of a stylesheet: every url(...) (quoted, unquoted, with escapes), every
// @import "x" and every string in an image-set(...). Not a CSS parser: comments and strings are passed over
// so that nothing inside them is taken for a link, and each link found is reported with where it lies in the
// text and its value with the escapes decoded. A link that an earlier pass rewrote carries its original in a
// comment right after it, "/*OLDREF:original*/" (appendCssOldRef); that comment is reported with it. Whether
// and where a link points is decided by the crawl (crawl/passes/stylesheet_pass.h). Used for stored
// stylesheets, <style> blocks and style attributes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arv {

// The comment that keeps a rewritten link's original, without its closing "*/".
inline constexpr std::string_view CssOldRefOpener = "/*OLDREF:";

struct StylesheetLink {
    std::size_t offset = 0;  // the text a rewrite replaces: "url(...)" whole, or the import's string
    std::size_t length = 0;
    std::string link;           // the value, escapes decoded, blanks around an unquoted one trimmed
    bool import = false;        // the string of an @import: written back as a string
    bool string = false;        // a string (an @import's, or one in image-set()), not a url()
    std::size_t oldRefEnd = 0;  // after the OLDREF comment that follows, or 0 when none does
    std::string oldRef;         // that comment's link, its escapes decoded
};

// The next link of the sheet at or after position; false when there is none. position moves past
// what was found (its OLDREF comment included), so calling again goes on from there.
[[nodiscard]] bool nextStylesheetLink(std::string_view sheet, std::size_t& position, StylesheetLink& found);

// The cheap test for a tag's text: true when it may hold a url( (any letter case), which only
// a style attribute can make a link of.
[[nodiscard]] bool mayHoldStyleLink(std::string_view text);

// The text of a url(...) pointing at link: bare when nothing in link needs quoting, else in
// double quotes with '"', '\' and line ends escaped. quoteWith: the quote to use when one is
// needed ('"' or '\'').
void appendCssUrl(std::string& out, std::string_view link, char quoteWith = '"');
// A CSS string holding link, in the given quote.
void appendCssString(std::string& out, std::string_view link, char quote = '"');
// The comment that keeps link as found: "/*OLDREF:" link "*/", with "\\", "*", quotes and angle
// brackets written as escapes, so that neither the comment nor a sheet inside a page is ended
// by it and nextStylesheetLink reads it back whole.
void appendCssOldRef(std::string& out, std::string_view link);

}  // namespace arv
