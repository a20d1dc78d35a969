#include "url/text_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

TEST(TextAddressTest, ExtractAddressStopsAndDropsTrailingPunctuation) {
    struct Case {
        // A std::string with an explicit length lets a case hold a zero byte inside the text,
        // where a plain C string would end.
        std::string text;
        std::string address;
    };
    const Case cases[] = {
        {"http://h/a.htm, or", "http://h/a.htm"},
        {"http://h/b.htm.", "http://h/b.htm"},
        {"http://h/dir/)", "http://h/dir/"},
        {"http://h/a?x=1&y=2", "http://h/a?x=1&y=2"},
        {"http://h/~user/", "http://h/~user/"},
        {"http://h/x~", "http://h/x"},
        {"http://h/a b.htm", "http://h/a"},
        {"http://h/a\"b", "http://h/a"},
        {"http://h/a<b>", "http://h/a"},
        {"http://h/\xC3\xA9t\xC3\xA9", "http://h/"},
        {"http://h/a%20b", "http://h/a%20b"},
        {std::string("http://h/a\0b", 12), "http://h/a"},
        {"(),.~", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string target = "stale";
        // The returned length is that of the trimmed address, and 0 when nothing remains, as for
        // "(),.~".
        EXPECT_EQ(extractAddress(target, 500, c.text), static_cast<int>(c.address.size())) << c.text;
        EXPECT_EQ(target, c.address);
    }
}

TEST(TextAddressTest, CapacityCutsBeforeTrailingCharactersAreDropped) {
    std::string text = "http://h/" + std::string(489, 'a') + ".." + "bbbb";
    std::string target;
    // The capacity of 500 covers 9 + 489 characters and the two dots but none of the "b"s. The
    // dots are then at the end and go, leaving 498.
    EXPECT_EQ(extractAddress(target, 500, text), 498);
    EXPECT_EQ(target, "http://h/" + std::string(489, 'a'));
    EXPECT_EQ(extractAddress(target, 0, text), 0);
}

// The characters that may end an address are fewer than those that may stand inside it. "#" is in
// neither set, so an address in text stops before its fragment.
TEST(TextAddressTest, CharacterSets) {
    for (unsigned char c : std::string("azAZ09;/?:@=&$-_.+!*'(),%~")) EXPECT_TRUE(isAddressChar(c)) << c;
    for (unsigned char c : std::string(" \"<>{}|\\^`[]#\t")) EXPECT_FALSE(isAddressChar(c)) << c;
    EXPECT_FALSE(isAddressChar(0));
    EXPECT_FALSE(isAddressChar(200));
    for (unsigned char c : std::string("azAZ09;/?:@=&%")) EXPECT_TRUE(isAddressEnd(c)) << c;
    for (unsigned char c : std::string("$-_.+!*'(),~")) EXPECT_FALSE(isAddressEnd(c)) << c;
}

TEST(TextAddressTest, ClipboardScanFindsLowerCaseHttpAddressesOnly) {
    using List = std::vector<std::string>;
    EXPECT_EQ(webAddressesInText("See http://h/a.htm, or http://h/b.htm."),
              (List{"http://h/a.htm", "http://h/b.htm"}));
    EXPECT_EQ(webAddressesInText("(http://h/dir/)"), List{"http://h/dir/"});
    EXPECT_EQ(webAddressesInText("HTTP://H/A.HTM and www.h/a.htm"), List{});
    // "http://" alone is no web address; the scan goes on after it.
    EXPECT_EQ(webAddressesInText("http:// http://x"), List{"http://x"});
    EXPECT_EQ(webAddressesInText("xhttp://h/ahttp://g/"), List{"http://h/ahttp://g/"});
    // Secure addresses too, in text order among the plain ones; the upper-case form stays out.
    EXPECT_EQ(webAddressesInText("https://s/a http://p/b HTTPS://S/C https://"),
              (List{"https://s/a", "http://p/b"}));
    // A mark found ahead and then passed inside an address is searched for again after it.
    EXPECT_EQ(webAddressesInText("http://h/https://x https://s/http://y http://p"),
              (List{"http://h/https://x", "https://s/http://y", "http://p"}));
    std::string longOne = "http://h/" + std::string(600, 'a');
    List found = webAddressesInText(longOne);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size(), 500u);
}

}  // namespace
}  // namespace arv
