// Finding the links of a stylesheet: every url(...) (quoted, unquoted, with escapes), every
// @import "x" and every string in an image-set(...). Not a CSS parser: comments and strings are passed over
// so that nothing inside them is taken for a link, and each link found is reported with where it lies in the
// text and its value with the escapes decoded, and with the comment that follows it right after, if any
// (what that comment means is the caller's: the crawl keeps a rewritten link's original there,
// crawl/links/read_back.h). Whether and where a link points is decided by the crawl
// (crawl/links/css_rewriting.h). Used for stored stylesheets, <style> blocks and style attributes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arv {

struct StylesheetLink {
    std::size_t offset = 0;  // the text a rewrite replaces: "url(...)" whole, or the import's string
    std::size_t length = 0;
    std::string link;     // the value, escapes decoded, blanks around an unquoted one trimmed
    bool import = false;  // the string of an @import: written back as a string
    bool string = false;  // a string (an @import's, or one in image-set()), not a url()
    // The comment right after the link ("/*" where the link ends, closed by "*/"), a view into
    // the sheet; empty when none follows.
    std::string_view comment;
};

// The next link of the sheet at or after position; false when there is none. position moves past
// what was found (the comment right after it included), so calling again goes on from there.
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
// The text with its escapes decoded (a backslash and a hex code of up to six digits, with one
// blank after it, or a backslash and any other byte), appended to out; a backslash that ends the
// text stays.
void appendCssUnescaped(std::string& out, std::string_view text);

}  // namespace arv
