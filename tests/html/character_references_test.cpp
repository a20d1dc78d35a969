/*
 * Checks that character references in attribute text decode as a browser reads them, and that
 * ampersands are escaped again when an address is appended to output.
 */
#include "html/character_references.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

TEST(CharacterReferences, DecodedAsABrowserReadsAnAttribute) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    // Zero, the surrogate D800 and 99999999, which is above the last code point 10FFFF, each
    // become U+FFFD, written as the bytes EF BF BD.
    const Case cases[] = {
        {"page.php?id=3&amp;view=full", "page.php?id=3&view=full"},
        {"a?x=1&#38;y=2&#x26;z=3&#X26;w", "a?x=1&y=2&z=3&w"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"a&nbsp;b",
         "a\xC2\xA0"
         "b"},
        {"&#233;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
        {"&#0;&#xD800;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Without ";": a legacy name only where a browser decodes it, never before "=" or a letter.
        {"a?x=1&amp y", "a?x=1& y"},
        {"a?x=1&ampy=2", "a?x=1&ampy=2"},
        {"a?x=1&amp=2", "a?x=1&amp=2"},
        {"a?x=1&apos", "a?x=1&apos"},
        {"a?x=1&#38y", "a?x=1&y"},
        // Not references.
        {"a?x=1&y=2", "a?x=1&y=2"},
        {"a?x=1&copy=2", "a?x=1&copy=2"},
        {"&#;&#x;&", "&#;&#x;&"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Beginning with old content shows that decoding replaces the string instead of adding to
        // it, even for the empty text.
        std::string out = "stale";
        decodeCharacterReferences(c.text, out);
        EXPECT_EQ(out, c.decoded) << c.text;
    }
    std::string escaped;
    appendWithAmpersandsEscaped(escaped, "http://h/a?x=1&y=2");
    EXPECT_EQ(escaped, "http://h/a?x=1&amp;y=2");
}

}  // namespace
}  // namespace arv
