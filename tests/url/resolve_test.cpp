/*
 * Checks how a reference and a base address become one address, and the path passes that this
 * rests on. The parameterized cases feed resolveUrl relative, absolute and dotted references;
 * single tests add shared input and output strings, length limits and a guarantee about dot
 * segments in the result. The later tests take the steps apart: the choice between a page's base
 * and its own address, the merging of two paths, and three passes that treat dots differently, by
 * segment, by pair and as plain text.
 */
#include "url/resolve.h"

#include <gtest/gtest.h>

#include <string>

#include "url/url_parts.h"

namespace arv {
namespace {

struct ResolveCase {
    const char* reference;
    const char* base;
    const char* expected;
};

class ResolveUrlTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveUrlTest, Resolves) {
    const ResolveCase& c = GetParam();
    std::string out = "stale";
    resolveUrl(c.reference, c.base, out);
    EXPECT_EQ(out, c.expected) << "reference " << c.reference << " base " << c.base;
}

// The base has a single directory, "/d/", so one ".." already reaches the root and a second one
// has nothing left to pair with.
constexpr const char* Page = "http://h/d/p.htm";

// A reference without a path takes the base's path, and what it takes besides depends on its first
// own part: ";p" replaces the parameters and drops the old query, "?n" keeps the parameters, "#f"
// keeps both. A ".." left over at the root is dropped: "/d/../../x.htm" becomes "/../x.htm" and
// then "/x.htm".
INSTANTIATE_TEST_SUITE_P(
    RelativeForms, ResolveUrlTest,
    ::testing::Values(
        ResolveCase{"x.htm", Page, "http://h/d/x.htm"}, ResolveCase{"/x.htm", Page, "http://h/x.htm"},
        ResolveCase{"//other/x.htm", Page, "http://other/x.htm"},
        ResolveCase{"?q=1", Page, "http://h/d/p.htm?q=1"}, ResolveCase{"#top", Page, "http://h/d/p.htm#top"},
        ResolveCase{"", Page, Page}, ResolveCase{"../x.htm", Page, "http://h/x.htm"},
        ResolveCase{"../../x.htm", Page, "http://h/x.htm"}, ResolveCase{"./x.htm", Page, "http://h/d/x.htm"},
        ResolveCase{"x/./y/../z.htm", Page, "http://h/d/x/z.htm"},
        ResolveCase{"x.htm", "http://h", "http://h/x.htm"}, ResolveCase{"x.htm?", Page, "http://h/d/x.htm"},
        ResolveCase{";p", "http://h/d/p.htm;old?q", "http://h/d/p.htm;p"},
        ResolveCase{"?n", "http://h/d/p.htm;old?q", "http://h/d/p.htm;old?n"},
        ResolveCase{"#f", "http://h/d/p.htm;old?q#g", "http://h/d/p.htm;old?q#f"},
        // The base's fragment is never taken over.
        ResolveCase{"x.htm", "http://h/d/p.htm#g", "http://h/d/x.htm"}, ResolveCase{"..", Page, "http://h/"},
        ResolveCase{"a/..", Page, "http://h/d/"}, ResolveCase{".", Page, "http://h/d/"}));

// A reference with a scheme is not merged with the base, and the scheme keeps its spelling. In the
// last case the split takes "page?time=12" as the scheme and "30" as the path, so the text comes
// back as it was.
INSTANTIATE_TEST_SUITE_P(Unchanged, ResolveUrlTest,
                         ::testing::Values(ResolveCase{"mailto:someone", Page, "mailto:someone"},
                                           ResolveCase{"HTTP://Other/A.htm", Page, "HTTP://Other/A.htm"},
                                           ResolveCase{"javascript:void(0)", Page, "javascript:void(0)"},
                                           ResolveCase{"ftp://f/x", Page, "ftp://f/x"},
                                           // A ":" in a relative reference makes it look like a scheme.
                                           ResolveCase{"page?time=12:30", Page, "page?time=12:30"}));

// Stripping works on the text and not on segments: in "/a..//b" the "../" is taken out and "/a"
// and "/b" close up to "/a/b". An empty reference gets the same treatment for the base it takes
// over, so "/x/../y" gives "/x/y" and not "/y".
INSTANTIATE_TEST_SUITE_P(Cleanup, ResolveUrlTest,
                         ::testing::Values(
                             // An absolute address keeps its directories: ".." is stripped, not paired.
                             ResolveCase{"http://h/a/../b.htm", Page, "http://h/a/b.htm"},
                             ResolveCase{"http://h/a/./b.htm", Page, "http://h/a/b.htm"},
                             ResolveCase{"http://h/../../etc/x", Page, "http://h/etc/x"},
                             ResolveCase{"http://h/a..//b", Page, "http://h/a/b"},
                             ResolveCase{"", "http://h/x/../y", "http://h/x/y"},
                             // Parameters and query are left as written.
                             ResolveCase{"x;../p?../q", Page, "http://h/d/x;../p?../q"},
                             ResolveCase{"http://h/", Page, "http://h/"}));

// Either input may be the very string that receives the result, so resolveUrl must be done reading
// both before it overwrites the output.
TEST(ResolveUrlTest, OutputMayBeTheBaseText) {
    std::string address = "http://h/d/p.htm";
    resolveUrl("../x.htm", address, address);
    EXPECT_EQ(address, "http://h/x.htm");
    std::string reference = "q.htm";
    resolveUrl(reference, "http://h/", reference);
    EXPECT_EQ(reference, "http://h/q.htm");
}

TEST(ResolveUrlTest, ResultKeepsThePartMaxima) {
    std::string out;
    resolveUrl("x.htm#" + std::string(200, 'f'), Page, out);
    EXPECT_EQ(out, "http://h/d/x.htm#" + std::string(99, 'f'));

    // A reference path that would pass the merged-path maximum is left out of the merge.
    resolveUrl(std::string(996, 'r'), Page, out);
    // The base gives "/d/", 3 characters, and 3 + 996 = 999 is one too many. The reference is
    // dropped whole, not cut, which leaves the directory alone.
    EXPECT_EQ(out, "http://h/d/");
    // One character fewer makes 3 + 995 = 998, which fits.
    resolveUrl(std::string(995, 'r'), Page, out);
    EXPECT_EQ(out, "http://h/d/" + std::string(995, 'r'));
}

TEST(ResolveUrlTest, NoDirectorySegmentIsADotSegmentAfterResolution) {
    // Several of these form a new dot segment when one is removed: taking "../" out of "....//x"
    // leaves "../x". A single removal is therefore not enough to meet the checks below.
    const char* references[] = {"../../../../etc/passwd", "a/../../../b", "./.././../x/",
                                "http://h/../a/./../b/",  "....//x",      ".../x",
                                "//h/a/.../../b",         "x/..../y",     "/./../.././x"};
    for (const char* reference : references) {
        std::string out;
        resolveUrl(reference, Page, out);
        UrlParts parts;
        splitUrl(out, parts);
        // Only the path is searched, since parameters and query may rightly hold "../".
        EXPECT_EQ(parts.path.find("../"), std::string::npos) << reference << " -> " << out;
        EXPECT_EQ(parts.path.find("./"), std::string::npos) << reference << " -> " << out;
    }
}

// A base other than http or https is ignored and the page's own address is used. The whole scheme
// must match, ignoring case, so "httpx" falls back although it begins with "http", and a relative
// base such as "/dir/" is not resolved against the page first.
TEST(ResolveLinkTest, ChoosesTheBaseHrefOnlyWithTheHttpScheme) {
    struct Case {
        const char* pageBase;
        const char* expected;
    };
    const Case cases[] = {
        {"http://b/dir/", "http://b/dir/x.htm"},
        {"HTTP://b/dir/", "HTTP://b/dir/x.htm"},
        {"https://b/dir/", "https://b/dir/x.htm"},
        {"httpx://b/dir/", "http://h/d/x.htm"},
        {"/dir/", "http://h/d/x.htm"},
        {"ftp://b/dir/", "http://h/d/x.htm"},
        {"", "http://h/d/x.htm"},
    };
    for (const Case& c : cases) {
        std::string out;
        resolveLink("x.htm", c.pageBase, Page, out);
        EXPECT_EQ(out, c.expected) << c.pageBase;
    }
}

TEST(MergePathsTest, MergesAndCleans) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    // The base counts up to its last "/", the reference is appended, and the dots are removed
    // afterwards. "/a/b/c" with "../../../x" gives "/a/b/../../../x", then "/a/../../x", "/../x"
    // and finally "/x".
    const Case cases[] = {
        {"/d/p.htm", "x.htm", "/d/x.htm"},
        {"p.htm", "x.htm", "x.htm"},  // a base path without "/" contributes nothing
        {"", "x.htm", "x.htm"},
        {"/a/b/c", "../../x", "/x"},
        {"/a/b/c", "../../../x", "/x"},
        {"/a/", "./b/./c/.", "/a/b/c/"},
        {"/a/b/", "..", "/a/"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        mergePaths(c.base, c.reference, out);
        EXPECT_EQ(out, c.expected) << c.base << " + " << c.reference;
    }
}

TEST(DotSegmentPassesTest, RemoveDotSegmentsJudgesEachDotByItsInputNeighbours) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // A dot goes, with the "/" after it, when it stands alone between the start or a "/" and the
    // end or a "/". The neighbours are those of the text before any removal: in "./." the second
    // dot still counts as following a "/", so both go.
    const Case cases[] = {
        {"./a", "a"}, {"/a/./b", "/a/b"}, {"/a/.", "/a/"}, {"../a", "../a"}, {"a./b", "a./b"},   {".a", ".a"},
        {"./.", ""},  {"././x", "x"},     {"/./.", "/"},   {".", ""},        {"a/.b/", "a/.b/"}, {"", ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        removeDotSegments(path);
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

// Each call takes out at most one directory together with its "..", and the result tells whether
// it did, so the pass has to be repeated until it returns false. "/a/b/../../c" needs two calls:
// "/a/../c", then "/c".
TEST(DotSegmentPassesTest, RemoveParentSegmentsPairsOnePerScan) {
    struct Case {
        const char* path;
        bool removed;
        const char* expected;
    };
    // A ".." does not pair with another "..", so "../../x" stays as it is instead of losing both.
    const Case cases[] = {
        {"/a/b/../../c", true, "/a/../c"},
        {"/a/../c", true, "/c"},
        {"a/../b", true, "b"},
        {"/a/..", true, "/"},
        {"/../x", false, "/../x"},
        {"../../x", false, "../../x"},
        {"/a//../b", true, "/a/b"},  // an empty segment pairs too
        {"/a/..b", false, "/a/..b"},
        {"/a/b", false, "/a/b"},
        {"a/..", true, ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(removeParentSegments(path), c.removed) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(DotSegmentPassesTest, StripDotPrefixesIgnoresSegmentBoundaries) {
    struct Case {
        const char* path;
        bool removed;
        const char* expected;
    };
    // "../" and "./" are taken out wherever they occur, even behind a letter: "/a../b" becomes
    // "/ab". The "/" is part of what is searched for, so the closing ".." of "/a/.." stays.
    const Case cases[] = {
        {"/../x", true, "/x"},   {"/a../b", true, "/ab"}, {"./a/./b", true, "a/b"},
        {"/a/b", false, "/a/b"}, {".../x", true, ".x"},   {"/a/..", false, "/a/.."},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(stripDotPrefixes(path), c.removed) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

}  // namespace
}  // namespace arv
