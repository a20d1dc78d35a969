#include "crawl/polite/robots_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

struct Case {
    const char* path;
    bool allowed;
};

// Adds the path to the failure text, since the reported line is the same for every case of a
// table.
void expectCases(const RobotsRules& rules, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(robotsAllows(rules, c.path), c.allowed) << c.path;
}

TEST(RobotsRules, LongestMatchWinsAndAllowWinsATie) {
    RobotsRules rules = parseRobotsText(
        "User-agent: *\n"
        "Disallow: /private\n"
        "Allow: /private/open\n"
        "Disallow: /*.pdf$\n"
        "Disallow: /tmp/*/cache\n"
        "Allow: /same\n"
        "Disallow: /same\n"
        "Disallow:\n",
        "Arvenstow");
    expectCases(rules, {
                           {"/", true},
                           {"/private", false},
                           {"/private/x.htm", false},
                           {"/private/open/x.htm", true},
                           {"/doc.pdf", false},
                           {"/doc.pdf?x=1", true},  // '$' anchors at the very end, query included
                           {"/tmp/a/b/cache/x", false},
                           {"/tmp/cache", true},
                           {"/same/x", true},
                           {"/robots.txt", true},
                           {"", true},
                       });
}

TEST(RobotsRules, TheGroupOfOurTokenReplacesTheStarGroupAndRepeatedGroupsMerge) {
    const char* text =
        "User-agent: *\nDisallow: /\n\n"
        "User-agent: other-bot\nUser-agent: ARVENSTOW/2.0\nDisallow: /a\nCrawl-delay: 2.5\n\n"
        "User-agent: arvenstow\nDisallow: /b\n";
    // The token is matched without regard to case or a version such as "/2.0". The rules /a and /b
    // come from two separate groups, and "/c" is allowed because the star group's "Disallow: /" no
    // longer counts once a named group fits.
    RobotsRules ours = parseRobotsText(text, "Arvenstow");
    expectCases(ours, {{"/", true}, {"/a", false}, {"/b/c", false}, {"/c", true}});
    // The file gives seconds, the field holds milliseconds: 2.5 becomes 2500. The value survives
    // the merge with the later group, which has no delay.
    EXPECT_EQ(ours.CrawlDelayMs, 2500);

    RobotsRules someoneElse = parseRobotsText(text, "Reader");
    // Without a group of its own a token gets the star group. Even "Disallow: /" leaves
    // /robots.txt itself allowed.
    expectCases(someoneElse, {{"/", false}, {"/c", false}, {"/robots.txt", true}});
    EXPECT_FALSE(someoneElse.CrawlDelayMs.has_value());

    // With neither an own group nor a star group there are no rules, and everything is allowed.
    RobotsRules otherAgentsOnly = parseRobotsText("User-agent: other\nDisallow: /\n", "Arvenstow");
    expectCases(otherAgentsOnly, {{"/", true}, {"/x", true}});
}

TEST(RobotsRules, LineEndsCommentsAndDamagedInputs) {
    // CR only, no newline at the end, comments, unknown records, blanks, a byte-order mark.
    expectCases(
        parseRobotsText("\xEF\xBB\xBFUser-agent: * # all\rDisallow: /x # no\rSitemap: /s.xml\rDisallow: /y",
                        "Arvenstow"),
        {{"/x", false}, {"/y", false}, {"/z", true}});
    // Rules before any user-agent line and lines without a colon belong to no one.
    expectCases(parseRobotsText("Disallow: /\ngarbage line\nUser-agent: *\nAllow: /\n", "Arvenstow"),
                {{"/a", true}});
    // Binary bytes and NULs do not stop the reading of later lines.
    std::string binary("\x00\xff\xfe\nUser-agent: *\nDisallow: /bin\n", 33);
    // The text starts with a NUL, so its length is passed explicitly: 4 + 14 + 15 = 33 bytes.
    // Built from the pointer alone, the string would be empty.
    expectCases(parseRobotsText(binary, "Arvenstow"), {{"/bin/x", false}, {"/x", true}});
    // A malformed crawl delay is ignored.
    EXPECT_FALSE(parseRobotsText("User-agent: *\nCrawl-delay: soon\n", "Arvenstow").CrawlDelayMs.has_value());
}

// A delay past any sensible one is still a delay: kept long enough for the scheduler to cut it to
// its cap (and say so), never dropped as if the file had asked for none.
TEST(RobotsRules, AnEnormousCrawlDelayIsKeptAsAVeryLongOne) {
    for (const char* delay : {"86401", "100000", "99999999999999999999999", "1000000.5"}) {
        const RobotsRules rules =
            parseRobotsText(std::string("User-agent: *\nCrawl-delay: ") + delay + "\n", "Arvenstow");
        ASSERT_TRUE(rules.CrawlDelayMs.has_value()) << delay;
        EXPECT_GT(*rules.CrawlDelayMs, 86'400'000) << delay;
        EXPECT_LE(*rules.CrawlDelayMs, 1'000'000'000'000) << delay;
    }
    EXPECT_EQ(parseRobotsText("User-agent: *\nCrawl-delay: 86400\n", "Arvenstow").CrawlDelayMs, 86'400'000);
}

TEST(RobotsRules, OnlyTheFirst500KiBAreRead) {
    std::string text = "User-agent: *\nDisallow: /early\n";
    // The first two lines take 31 bytes, so the cut falls inside this long comment and "Disallow:
    // /late" lies wholly behind it.
    text += std::string(RobotsTextMax, '#');
    text += "\nDisallow: /late\n";
    RobotsRules rules = parseRobotsText(text, "Arvenstow");
    expectCases(rules, {{"/early", false}, {"/late", true}});
}

TEST(RobotsRules, PercentEncodingIsComparedInOneForm) {
    RobotsRules rules = parseRobotsText(
        "User-agent: *\nDisallow: /%7ejoe\nDisallow: /caf\xc3\xa9\nDisallow: /a%2fb\n", "Arvenstow");
    // Rule and path are brought to the same form: "%7e" equals "~", and the raw bytes C3 A9 equal
    // "%C3%A9" in either hex case. "%2F" stays apart from "/", or the rule for "/a%2fb" would also
    // refuse "/a/b".
    expectCases(rules, {
                           {"/~joe/x", false},
                           {"/%7Ejoe", false},
                           {"/caf%C3%A9", false},
                           {"/caf%c3%a9/menu", false},
                           {"/a%2Fb", false},
                           {"/a/b", true},  // an escaped slash is not a path separator
                       });
}

TEST(RobotsRules, ServerStatesAndTheProductToken) {
    expectCases(RobotsRules::allowEverything(), {{"/x", true}});
    expectCases(RobotsRules::refuseEverything(), {{"/x", false}, {"/robots.txt", true}});
    // The token ends at the first character that cannot belong to it, here the slash. A text that
    // starts with the slash has an empty token.
    EXPECT_EQ(robotsProductToken("Arvenstow/2.1 (+https://example.invalid)"), "Arvenstow");
    EXPECT_EQ(robotsProductToken("Mozilla/4.0 (compatible)"), "Mozilla");
    EXPECT_EQ(robotsProductToken("/1.0"), "");
}

// A matcher that tried every split of the path between 200 stars would never finish; this one takes
// at most two steps per byte of pattern and path, counted, not timed.
TEST(RobotsRules, ManyStarsStayCheap) {
    std::string pattern = "/";
    for (int i = 0; i < 200; ++i) pattern += "*a";
    pattern += "$";
    RobotsRules rules = parseRobotsText("User-agent: *\nDisallow: " + pattern + "\n", "Arvenstow");
    std::string path = "/" + std::string(5000, 'a') + "b";
    EXPECT_TRUE(robotsAllows(rules, path));
    EXPECT_FALSE(robotsAllows(rules, "/" + std::string(300, 'a')));

    ASSERT_EQ(rules.Rules.size(), 1u);
    ASSERT_EQ(rules.Rules[0].Pattern, pattern);
    struct Probe {
        std::string path;
        bool matches;
    };
    const Probe probes[] = {
        {path, false},
        {"/" + std::string(300, 'a'), true},
        {"/" + std::string(5000, 'a'), true},
        {"/" + std::string(199, 'a'), false},
    };
    for (const Probe& c : probes) {
        std::size_t rounds = 0;
        EXPECT_EQ(robotsPatternMatches(pattern, c.path, &rounds), c.matches) << c.path.size();
        EXPECT_LE(rounds, 2 * (pattern.size() + c.path.size())) << c.path.size();
    }
}

}  // namespace
}  // namespace arv
