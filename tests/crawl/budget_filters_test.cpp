// The pure parts of the budgets and filters: the regular expressions of an entry, the media type
// patterns and the size limit of an answer, and the shapes trap detection reads of an address.
#include <gtest/gtest.h>

#include "crawl/links/link_acceptance.h"
#include "crawl/links/regex_filter.h"
#include "crawl/links/trap_watch.h"
#include "crawl/passes/answer_filter.h"

namespace arv {
namespace {

TEST(RegexFilter, APatternRe2CannotReadIsNamedWithItsReason) {
    EXPECT_EQ(regexProblem(".*\\.pdf"), "");
    EXPECT_EQ(regexProblem("(a|b)+c{2,5}"), "");
    for (const char* bad : {"(unclosed", "[z-a]", "a**", "x{2,1}", "(?<name"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(regexProblem(bad), "");
        // Never matches, whatever the address.
        EXPECT_FALSE(matchesAnyRegex("(unclosed", {bad}));
    }
}

TEST(RegexFilter, ThePatternsMatchTheWholeAddress) {
    struct Case {
        const char* address;
        std::vector<std::string> include;
        std::vector<std::string> exclude;
        bool accepted;
    };
    const Case cases[] = {
        {"http://a.example/docs/x.htm", {}, {}, true},
        {"http://a.example/docs/x.htm", {"http://a\\.example/docs/.*"}, {}, true},
        {"http://a.example/blog/x.htm", {"http://a\\.example/docs/.*"}, {}, false},
        // Whole: a part of the address is no match.
        {"http://a.example/docs/x.htm", {"docs"}, {}, false},
        {"http://a.example/docs/x.htm", {"nothing", ".*docs.*"}, {}, true},
        {"http://a.example/big.zip", {}, {".*\\.(zip|iso)"}, false},
        {"http://a.example/big.zip?x=1", {}, {".*\\.(zip|iso)"}, true},
        // An exclude outweighs an include.
        {"http://a.example/docs/big.zip", {".*docs.*"}, {".*\\.zip"}, false},
        // A pattern RE2 cannot read refuses nothing and accepts nothing.
        {"http://a.example/", {}, {"("}, true},
        {"http://a.example/", {"("}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(regexFiltersAccept(c.address, c.include, c.exclude), c.accepted);
    }
}

// In the entry's filters the expressions narrow what the other rules let through, and the
// fragment is not part of the address they see.
TEST(RegexFilter, AcceptLinkAppliesThemAfterTheOtherRules) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    entry.IncludeOther = 1;
    entry.ExcludeRegex = {".*/private/.*"};
    EXPECT_TRUE(acceptLink("http://a.example/public/p.htm", entry).accept);
    EXPECT_FALSE(acceptLink("http://a.example/private/p.htm", entry).accept);
    entry.ExcludeRegex.clear();
    entry.IncludeRegex = {"http://a\\.example/keep/[^/]*"};
    EXPECT_TRUE(acceptLink("http://a.example/keep/p.htm#part", entry).accept);
    EXPECT_FALSE(acceptLink("http://a.example/keep/sub/p.htm", entry).accept);
    // An include expression does not let an external link through.
    entry.IncludeRegex = {".*"};
    EXPECT_FALSE(acceptLink("http://b.example/p.htm", entry).accept);
}

TEST(AnswerFilter, MediaTypePatterns) {
    struct Case {
        const char* pattern;
        const char* contentType;
        bool matches;
    };
    const Case cases[] = {
        {"text/html", "text/html", true},   {"text/html", "Text/HTML; charset=utf-8", true},
        {"text/html", "text/htmlx", false}, {"image/*", "image/png", true},
        {"image/*", "IMAGE/gif", true},     {"image/*", "image/", false},
        {"image/*", "imagex/png", false},   {"image/*", "text/html", false},
        {"*/*", "application/pdf", true},   {"*", "application/pdf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.contentType);
        EXPECT_EQ(mediaTypeMatches(c.pattern, mediaTypeOfField(c.contentType)), c.matches);
    }
}

TEST(AnswerFilter, TypesAndSizeDecideWhetherABodyIsKept) {
    ProjectEntry entry;
    EXPECT_EQ(judgeAnswer(entry, "video/mp4", 1 << 30, 1 << 30), AnswerVerdict::Keep);
    entry.RejectTypes = {"video/*"};
    EXPECT_EQ(judgeAnswer(entry, "video/mp4", -1, 0), AnswerVerdict::TypeRefused);
    entry.AcceptTypes = {"text/html", "image/*"};
    entry.RejectTypes = {"image/svg+xml"};
    EXPECT_EQ(judgeAnswer(entry, "text/html; charset=utf-8", -1, 0), AnswerVerdict::Keep);
    EXPECT_EQ(judgeAnswer(entry, "image/png", -1, 0), AnswerVerdict::Keep);
    EXPECT_EQ(judgeAnswer(entry, "image/svg+xml", -1, 0), AnswerVerdict::TypeRefused);
    EXPECT_EQ(judgeAnswer(entry, "application/pdf", -1, 0), AnswerVerdict::TypeRefused);
    // Without a type nothing says what it is: kept.
    EXPECT_EQ(judgeAnswer(entry, "", -1, 0), AnswerVerdict::Keep);

    entry.MaxFileSize = 1000;
    EXPECT_EQ(judgeAnswer(entry, "text/html", 1000, 0), AnswerVerdict::Keep);
    EXPECT_EQ(judgeAnswer(entry, "text/html", 1001, 0), AnswerVerdict::TooLarge);
    // Without a Content-Length, as it comes.
    EXPECT_EQ(judgeAnswer(entry, "text/html", -1, 1000), AnswerVerdict::Keep);
    EXPECT_EQ(judgeAnswer(entry, "text/html", -1, 1001), AnswerVerdict::TooLarge);
}

TEST(TrapWatch, SegmentRepeatsAndSeriesShapes) {
    struct Case {
        const char* address;
        int repeats;
    };
    const Case cases[] = {
        {"http://a.example", 0},
        {"http://a.example/", 0},
        {"http://a.example/a/b/c/", 1},
        {"http://a.example/a/b/a/b/", 2},
        {"http://a.example/x/a/b/a/b/a/b/y.htm", 3},
        {"http://a.example/a/a/a/a/", 4},
        {"http://a.example/a//a/", 2},
        // The query is no part of the path.
        {"http://a.example/p?x=/a/a/a/a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(segmentRepeats(c.address), c.repeats);
    }
    EXPECT_EQ(seriesShape("http://a.example/cal/2024/05/?d=17#top"), "http://a.example/cal/#/#/?d=#");
    EXPECT_EQ(seriesShape("http://a.example/a.htm"), "http://a.example/a.htm");
}

// A series reached page by page stops at its limit, once logged; a page of it that led somewhere
// else starts the count afresh; an address of another shape is never part of it.
TEST(TrapWatch, ASeriesStopsAtItsLimitUnlessItLeadsElsewhere) {
    TrapWatch watch(5, 3);
    auto month = [](int n) { return "http://a.example/cal?m=" + std::to_string(n); };
    int followed = 0;
    for (int n = 1; n < 20 && watch.allows(month(n), month(n + 1)); ++n) ++followed;
    EXPECT_EQ(followed, 4);  // months 2 to 5: five pages with the first
    EXPECT_EQ(watch.seriesStopped(), 1);
    EXPECT_FALSE(watch.allows(month(5), month(6)));  // asked again, from another of its links
    EXPECT_EQ(watch.seriesStopped(), 1);             // one notice per series
    EXPECT_TRUE(watch.allows(month(5), "http://a.example/other.htm"));

    TrapWatch leading(5, 3);
    auto page = [](int n) { return "http://a.example/list?page=" + std::to_string(n); };
    for (int n = 1; n < 20; ++n) {
        leading.noteLedElsewhere(page(n));
        EXPECT_TRUE(leading.allows(page(n), page(n + 1))) << n;
    }

    // A date in the path counts like a number in the query.
    TrapWatch dates(3, 3);
    EXPECT_TRUE(dates.allows("http://a.example/2024/05/", "http://a.example/2024/06/"));
    EXPECT_TRUE(dates.allows("http://a.example/2024/06/", "http://a.example/2024/07/"));
    EXPECT_FALSE(dates.allows("http://a.example/2024/07/", "http://a.example/2024/08/"));

    TrapWatch paths(5, 3);
    EXPECT_TRUE(paths.allows("http://a.example/r/a/b/a/b/", "http://a.example/r/a/b/a/b/a/b/"));
    EXPECT_FALSE(paths.allows("http://a.example/r/a/b/a/b/a/b/", "http://a.example/r/a/b/a/b/a/b/a/b/"));
    EXPECT_EQ(paths.seriesStopped(), 1);
}

// Places stay right while the watch's table grows many times over: a long series stops exactly
// at its limit, a page reached again by a shorter way keeps the smaller place, and the series of
// many other pages counted meanwhile do not disturb it.
TEST(TrapWatch, PlacesSurviveTheTableGrowing) {
    TrapWatch watch(3000, 3);
    auto page = [](int n) { return "http://a.example/n/" + std::to_string(n) + ".htm"; };
    auto other = [](int n) { return "http://b.example/p?i=" + std::to_string(n); };
    int followed = 0;
    for (int n = 1; n < 4000 && watch.allows(page(n), page(n + 1)); ++n) {
        ++followed;
        EXPECT_TRUE(watch.allows(other(n), other(n + 100000))) << n;
    }
    EXPECT_EQ(followed, 2999);
    EXPECT_EQ(watch.seriesStopped(), 1);
    // Page 2 stands second; from it, page 2500 is third, and its next page fourth.
    EXPECT_TRUE(watch.allows(page(2), page(2500)));
    EXPECT_TRUE(watch.allows(page(2500), page(2501)));
    EXPECT_TRUE(watch.allows(page(2501), page(3000)));
    EXPECT_TRUE(watch.allows(page(3000), page(3001)));
}

}  // namespace
}  // namespace arv
