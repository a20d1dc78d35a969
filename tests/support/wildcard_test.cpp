/*
 * Pins down how a single wildcard pattern and a blank-separated list of patterns match a URL. The
 * first test fixes the matcher's rules for "*", "?" and letter case, and the second shows that a
 * list matches as soon as one of its patterns does. Both use tables of the same row type.
 */
#include "support/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

// The list test puts a whole list of patterns into the pattern field.
struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(Wildcard, Match) {
    const MatchCase cases[] = {
        {"*/images/*", "http://h/images/x.gif", true},
        {"*/images/*", "http://h/pictures/x.gif", false},
        {"http://h/?.htm", "http://h/a.htm", true},
        {"http://h/?.htm", "http://h/ab.htm", false},
        {"http://h/?.htm", "http://h/.htm", false},
        {"*.htm", "http://h/a.htm", true},
        // The first occurrence of the run after "*" is taken and never reconsidered.
        {"*.htm", "http://h/a.htm.htm", false},
        // The run after "*" keeps its letter case; single literals do not.
        {"*.htm", "http://h/A.HTM", false},
        {"http://h/a.htm", "http://h/A.HTM", true},
        {"**.gif", "a.gif", false},
        {"**.gif", "", false},
        {"*?", "abc", false},
        {"a*", "a", true},
        {"a**", "a", true},
        {"*", "", true},
        {"*", "anything", true},
        {"", "", false},
        {"", "x", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"a*c*e", "abcde", true},
        {"a*c*e", "abcdef", false},
        {"a?c",
         "a\xe9"
         "c",
         true},
        {"\xe9", "\xc9", false},  // bytes above 127 are never folded
    };
    for (const MatchCase& c : cases) {
        // The text comes first in the call, the reverse of the field order.
        EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.matches)
            << "pattern " << c.pattern << " text " << c.text;
    }
}

// Quotes hold a pattern with a blank together, and extra blanks around patterns add none.
TEST(Wildcard, AnyPatternOfAList) {
    const MatchCase cases[] = {
        {"*.gif *.jpg", "http://h/a.jpg", true},
        {"*.gif", "http://h/a.jpg", false},
        {"  *.gif   *.jpg  ", "http://h/a.jpg", true},
        {"\"*/my dir/*\"", "http://h/my dir/x", true},
        {"", "http://h/", false},
        {"*/a/* *", "x", true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(matchesAnyPattern(c.text, c.pattern), c.matches)
            << "list " << c.pattern << " text " << c.text;
    }
    // Only the first 255 bytes of the list count.
    std::string list = std::string(254, 'x') + " *.jpg";
    // 254 bytes and the blank fill the 255, so "*.jpg" lies wholly beyond them.
    EXPECT_FALSE(matchesAnyPattern("a.jpg", list));
    // Here the list has 240 + 6 = 246 bytes, so the second pattern still counts.
    EXPECT_TRUE(matchesAnyPattern("a.jpg", std::string(240, 'x') + " *.jpg"));
}

}  // namespace
}  // namespace arv
