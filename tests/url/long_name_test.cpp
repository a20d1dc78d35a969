#include "url/long_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace arv {
namespace {

bool isHashSuffix(std::string_view text) {
    if (text.size() != 9 || text[0] != '-') return false;
    for (const char c : text.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
            return false;
    return true;
}

TEST(ShortenLongName, ANameThatFitsIsKept) {
    EXPECT_EQ(shortenLongName("page", ".htm"), "page.htm");
    EXPECT_EQ(shortenLongName(std::string(251, 'a'), ".htm"), std::string(251, 'a') + ".htm");
    EXPECT_EQ(shortenLongName(std::string(255, 'd')), std::string(255, 'd'));
    EXPECT_EQ(shortenLongName(""), "");
}

TEST(ShortenLongName, ALongNameKeepsItsStartAHashAndItsExtension) {
    struct Case {
        std::string stem;
        std::string extension;
        std::string kept;  // what the short name starts with before the hash
    };
    const std::string e = "\xc3\xa9";         // two bytes
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const Case cases[] = {
        {std::string(300, 'D'), "", std::string(200, 'D')},
        {std::string(256, 'D'), "", std::string(200, 'D')},
        {std::string(252, 'n'), ".htm", std::string(200, 'n')},
        {std::string(400, 'a'), ".jpeg", std::string(200, 'a')},
        // Never cut inside a character.
        {std::string(199, 'a') + e + std::string(100, 'a'), ".gif", std::string(199, 'a')},
        {std::string(198, 'a') + euro + std::string(100, 'a'), "", std::string(198, 'a')},
        // An "extension" with no room left is cut with the rest.
        {"x", "." + std::string(300, 'e'), "x." + std::string(198, 'e')},
    };
    for (const Case& c : cases) {
        const std::string name = shortenLongName(c.stem, c.extension);
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), LocalNameMax);
        ASSERT_EQ(name.substr(0, c.kept.size()), c.kept);
        const bool keepsExtension = c.extension.size() < 40;
        const std::string rest = name.substr(c.kept.size());
        EXPECT_TRUE(isHashSuffix(rest.substr(0, 9))) << rest;
        EXPECT_EQ(rest.substr(9), keepsExtension ? c.extension : "");
    }
}

TEST(ShortenLongName, TheSameLongNameGivesTheSameShortNameAndOthersDiffer) {
    const std::string a = std::string(250, 'D') + "a";
    const std::string b = std::string(250, 'D') + "b";
    EXPECT_EQ(shortenLongName(a), shortenLongName(std::string(a)));
    EXPECT_NE(shortenLongName(a), shortenLongName(b));
    EXPECT_NE(shortenLongName(a, ".htm"), shortenLongName(b, ".htm"));
    // The hash (FNV-1a, 32 bits) is of the whole name: a stored folder keeps its name from one run,
    // one machine and one version to the next.
    EXPECT_EQ(shortenLongName(std::string(300, 'D')), std::string(200, 'D') + "-" + "a4b30565");
}

}  // namespace
}  // namespace arv
