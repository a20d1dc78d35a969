// Addresses a page's scripts name: the string literals of script text (inline scripts, fetched
// .js files), the literal a handler or a javascript: link navigates to (location.href=,
// location=, location.assign(, location.replace(, window.open(), the cautious rule that says
// which strings are addresses at all, and the lazy-loading attributes that hold an image's
// address until a script moves it (data-src and its kin). One forward pass over the bytes with a
// few bytes of look-back: no regular expressions, nothing that backtracks.
// Not here: resolving, judging or rewriting the addresses (crawl/links). Called by the link
// rewriting, the page pass and the script pass.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace arv {

// A string longer than this is no address.
inline constexpr std::size_t ScriptAddressMax = 1023;

// A string literal of script text: where its characters begin (after the quote) and how many.
struct ScriptString {
    std::size_t offset = 0;
    std::size_t length = 0;
    char quote = '"';
    bool escaped = false;  // it holds a backslash: its text is not what the script sees
    // A "+" (or "+=") joins it to something else: a piece of a text built at run time.
    bool joined = false;
};

// The next string literal of script text at or after position, which moves past it: '...',
// "..." and `...` (a template that holds "${" is passed over whole, its pieces are built at run
// time). Comments and regular expression literals are skipped, so the quotes in them start
// nothing. False at the end of the text; a string the text ends inside is no string.
[[nodiscard]] bool nextScriptString(std::string_view script, std::size_t& position, ScriptString& found);

// The cautious rule for a string found in a script: true for an absolute http or https address,
// a scheme-relative "//host/..." one, or a relative path whose file name ends in an extension of
// a known page or file kind (html, png, js, json, pdf, css ...) and that holds nothing an
// address is never written with (blanks, quotes, "<", ">", "{", "}", "*", "\", "|", "^", "`", a
// "%" that starts no escape, a scheme before the path). MIME types, selectors, words, format
// strings and paths without an extension are not taken.
[[nodiscard]] bool looksLikeScriptAddress(std::string_view text);

// The next literal at or after position that code navigates to: the string right after
// "location.href =", "location =" (not "==") , "location.assign(", "location.replace(" or
// "window.open(" (blanks allowed between). position moves past it. found's offset is into code.
[[nodiscard]] bool nextNavigationLiteral(std::string_view code, std::size_t& position, ScriptString& found);

// The attributes that hold an address a lazy loader moves into src (or srcset, or a background)
// once the element is seen: DATA-SRC, DATA-SRCSET, DATA-ORIGINAL, DATA-LAZY-SRC, DATA-BG, on any
// tag.
[[nodiscard]] std::span<const std::string_view> lazyLinkAttributes();
// Whether an attribute's value is a list of srcset candidates (SRCSET, DATA-SRCSET).
[[nodiscard]] bool isSrcsetAttribute(std::string_view name);

// The cheap test on a whole tag text (without "<" and ">") before its attributes are read: true
// when an attribute name after a blank begins with "data-" or with "on" and a letter (an inline
// handler), in any letter case. Most tags of a page have neither.
[[nodiscard]] bool mayHoldScriptedLink(std::string_view tagText);
// Whether an attribute name is an inline handler (ONCLICK, onMouseOver ...).
[[nodiscard]] bool isHandlerAttribute(std::string_view name);

// The scripts rustdoc's own script loads by a name it builds: data-root-path, the name,
// data-resource-suffix and ".js" (rustdoc before its data-search-js attributes). Read off a
// DIV or META whose id or name is rustdoc-vars.
[[nodiscard]] std::span<const std::string_view> rustdocBuiltScripts();
// The attributes of rustdoc-vars that name its search index, search and settings scripts
// (DATA-SEARCH-INDEX-JS, DATA-SEARCH-JS, DATA-SETTINGS-JS): a bare file name there lies in
// data-static-root-path (else data-root-path), a path is the page's own.
[[nodiscard]] std::span<const std::string_view> rustdocScriptAttributes();

// Whether a link is a javascript: link; its code then follows the colon.
[[nodiscard]] bool isJavascriptLink(std::string_view link, std::string_view& code);

}  // namespace arv
