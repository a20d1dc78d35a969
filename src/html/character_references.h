// Character references in attribute values ("&amp;", "&#38;", "&#x26;"): a page generator writes
// a link's "&" as "&amp;", and a browser decodes it before it resolves the link, so the crawl must
// too, or it asks for another address. Only what links hold is known by name (amp, lt, gt, quot,
// apos, nbsp); numeric references are decoded to UTF-8. A name without its ";" is decoded only
// where a browser would in an attribute: not before "=" or a letter or digit ("?a=1&copy=2"
// keeps its text). Used by the link rewriting before a link is judged.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// True when the text may hold a reference (it holds "&").
[[nodiscard]] inline bool mayHoldCharacterReference(std::string_view text) {
    return text.find('&') != std::string_view::npos;
}

// The text with its references decoded, into out (replaced).
void decodeCharacterReferences(std::string_view text, std::string& out);

// The text with every "&" written "&amp;", appended to out: a link written back into an
// attribute reads as the same link.
void appendWithAmpersandsEscaped(std::string& out, std::string_view text);

}  // namespace arv
