/*
 * Checks the split of an address into six parts and the way back. splitUrl fills the parts and
 * returns a mask of those that are not empty; composeUrl joins such parts again with their
 * separators. Both have length limits, but they differ: the split cuts a part that is too long,
 * while composing leaves a piece out whole. The last tests cover helpers that bring different
 * spellings of an address to one key, and a direct look at the fragment that must agree with the
 * full split.
 */
#include "url/url_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

// The mask has one bit for each part, in the order of the fields below: 0x01 scheme, 0x02 netloc,
// 0x04 path, 0x08 params, 0x10 query, 0x20 fragment. "a/b.htm?x=1" has a path and a query, so 0x04
// + 0x10 = 0x14.
struct SplitCase {
    const char* address;
    UrlPartMask mask;
    const char* scheme;
    const char* netloc;
    const char* path;
    const char* params;
    const char* query;
    const char* fragment;
};

class SplitUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrlTest, GivesPartsAndMask) {
    const SplitCase& c = GetParam();
    UrlParts parts;
    parts.path = "stale";  // every part is rewritten
    EXPECT_EQ(splitUrl(c.address, parts), c.mask);
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.netloc, c.netloc);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.params, c.params);
    EXPECT_EQ(parts.query, c.query);
    EXPECT_EQ(parts.fragment, c.fragment);
}

// The fragment is cut off first, which is why the colon in "x.htm#a:b" is no scheme. The network
// location comes next after the scheme and runs up to the next "/"; only what follows it is
// searched for "?" and ";".
INSTANTIATE_TEST_SUITE_P(
    Forms, SplitUrlTest,
    ::testing::Values(SplitCase{"", 0x00, "", "", "", "", "", ""},
                      SplitCase{"#top", 0x20, "", "", "", "", "", "top"},
                      SplitCase{"mailto:someone", 0x05, "mailto", "", "someone", "", "", ""},
                      SplitCase{"//host", 0x02, "", "host", "", "", "", ""},
                      SplitCase{"http://host/p;x?q#f", 0x3F, "http", "host", "/p", "x", "q", "f"},
                      SplitCase{"a/b.htm?x=1", 0x14, "", "", "a/b.htm", "", "x=1", ""},
                      // The first colon before the fragment ends the scheme, wherever it stands.
                      SplitCase{"page?time=12:30", 0x05, "page?time=12", "", "30", "", "", ""},
                      SplitCase{"x.htm#a:b", 0x24, "", "", "x.htm", "", "", "a:b"},
                      // Without a "/" after the host, "?" and ";" stay inside the network location.
                      SplitCase{"//host?x=1", 0x02, "", "host?x=1", "", "", "", ""},
                      SplitCase{"http://host;p", 0x03, "http", "host;p", "", "", "", ""},
                      // Empty parts leave their bit clear.
                      SplitCase{"http://host/?#", 0x07, "http", "host", "/", "", "", ""},
                      SplitCase{":x", 0x04, "", "", "x", "", "", ""},
                      SplitCase{"file:///etc/x", 0x05, "file", "", "/etc/x", "", "", ""},
                      SplitCase{"//#x", 0x20, "", "", "", "", "", "x"}));

TEST(SplitUrlTest, CutsEachPartAtItsMaximum) {
    // Every part is made longer than its maximum. What is too much is lost and does not spill into
    // the next part: 600 "n"s give 499, and the path still starts at its own "/".
    std::string address = "s" + std::string(30, 'c') + "://" + std::string(600, 'n') + "/" +
                          std::string(1200, 'p') + ";" + std::string(600, 'a') + "?" +
                          std::string(1600, 'q') + "#" + std::string(150, 'f');
    UrlParts parts;
    EXPECT_EQ(splitUrl(address, parts), 0x3Fu);
    EXPECT_EQ(parts.scheme.size(), 19u);
    EXPECT_EQ(parts.netloc.size(), 499u);
    EXPECT_EQ(parts.path.size(), 999u);
    EXPECT_EQ(parts.params.size(), 499u);
    EXPECT_EQ(parts.query.size(), 1499u);
    EXPECT_EQ(parts.fragment.size(), 99u);
    // The leading "/" counts towards the 999, so 998 of the "p"s are kept.
    EXPECT_EQ(parts.path.front(), '/');
}

// An empty part brings no separator with it. Between a network location and a path a "/" is put in
// when the path has none, so "a.htm" and "/a.htm" give the same address.
TEST(ComposeUrlTest, JoinsPartsWithTheirSeparators) {
    struct Case {
        UrlParts parts;
        const char* expected;
    };
    const Case cases[] = {
        {{"http", "host", "a.htm", "", "", ""}, "http://host/a.htm"},
        {{"http", "host", "/a.htm", "", "", ""}, "http://host/a.htm"},
        {{"http", "host", "", "", "q", ""}, "http://host?q"},
        {{"", "", "a/b.htm", "", "", ""}, "a/b.htm"},
        {{"", "", "", "", "q", ""}, "?q"},
        {{"", "", "", "", "", "top"}, "#top"},
        {{"http", "host", "/p", "x", "q", "f"}, "http://host/p;x?q#f"},
        {{"", "", "", "", "", ""}, ""},
        // A scheme without a network location keeps its own form.
        {{"mailto", "", "someone", "", "", ""}, "mailto:someone"},
        {{"javascript", "", "f()", "", "", ""}, "javascript:f()"},
        {{"file", "", "/etc/x", "", "", ""}, "file:///etc/x"},
        // A network location without a scheme stays a network location.
        {{"", "other", "/x.htm", "", "", ""}, "//other/x.htm"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        // Six empty parts also count as success, and the output is then emptied rather than left
        // at "stale".
        EXPECT_TRUE(composeUrl(c.parts, out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ComposeUrlTest, SplitThenComposeGivesTheAddressBack) {
    // None of these has a bare "?", ";" or "#". An empty part looks the same as an absent one in
    // UrlParts, so such a mark could not be brought back.
    const char* addresses[] = {"http://host/p;x?q#f",
                               "http://h",
                               "mailto:someone",
                               "//host/a",
                               "a/b.htm?x=1#y",
                               "#top",
                               "?q",
                               "../x.htm",
                               "ftp://u@h:21/f;type=i",
                               "file:///etc/x",
                               "javascript:void(0)"};
    for (const char* address : addresses) {
        UrlParts parts;
        splitUrl(address, parts);
        std::string out;
        composeUrl(parts, out);
        EXPECT_EQ(out, address);
    }
}

TEST(ComposeUrlTest, LeavesOutWholeAPieceThatWouldPassTheMaximum) {
    // "http" "://" netloc(499) "/" path(999) makes 1506 characters.
    const std::string prefix = "http://" + std::string(499, 'n') + "/" + std::string(999, 'p');
    // The path has no leading "/", so composing adds the one counted above. The query would then
    // bring the length to 1506 + 1 + 499 = 2006, too long.
    UrlParts parts{"http", std::string(499, 'n'), std::string(999, 'p'), "", std::string(499, 'q'), "f"};
    std::string out;
    composeUrl(parts, out);
    // The query does not fit and is left out whole; its "?" and the later pieces still go in.
    EXPECT_EQ(out, prefix + "?#f");

    parts.query = std::string(490, 'q');  // exactly 1997 with the "?"
    composeUrl(parts, out);
    // With 1506 + 1 + 490 = 1997 the address is full. The fragment is still set to "f", but
    // neither it nor its "#" finds room, so the expected text ends with the query.
    EXPECT_EQ(out, prefix + "?" + parts.query);
}

TEST(KeyHelpersTest, DropRootPathAndFragmentMark) {
    struct Case {
        const char* address;
        bool dropped;
        const char* after;
    };
    // The "/" goes only when it is the whole path and a network location stands before it. A query
    // does not prevent that and moves up to the host.
    const Case cases[] = {
        {"http://example/", true, "http://example"},
        {"http://example/?q", true, "http://example?q"},
        {"http://example", false, "http://example"},
        {"http://example/a", false, "http://example/a"},
        {"/", false, "/"},  // no network location
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        EXPECT_EQ(dropRootPath(address), c.dropped) << c.address;
        EXPECT_EQ(address, c.after);
    }
    // The position is that of the first "#", counted from 0; -1 means there is none.
    EXPECT_EQ(findFragmentMark("http://h/#a#b"), 9);
    EXPECT_EQ(findFragmentMark("http://h/"), -1);

    // The link table's key: cut at the fragment, then drop a root path.
    for (const char* address : {"http://example/", "http://example", "http://example/#top"}) {
        std::string key = address;
        int mark = findFragmentMark(key);
        // The -1 must be kept away from the cast, which would turn it into a huge size and make
        // resize throw.
        if (mark >= 0) key.resize(static_cast<std::size_t>(mark));
        dropRootPath(key);
        EXPECT_EQ(key, "http://example");
    }
}

// urlFragmentView must give the same text as the split in every case, including an empty fragment,
// a second "#" and one of 300 characters, where any limit of the split has to apply here too.
TEST(UrlFragmentView, IsTheFragmentOfTheSplit) {
    const std::string longFragment = "http://h/p#" + std::string(300, 'f');
    for (const std::string& address :
         std::vector<std::string>{"http://h/p.htm", "http://h/p.htm#top", "#a#b", "http://h/p?q=#x",
                                  "mailto:x#", longFragment, ""}) {
        SCOPED_TRACE(address);
        UrlPartViews parts;
        splitUrlViews(address, parts);
        EXPECT_EQ(urlFragmentView(address), parts.fragment);
    }
}

}  // namespace
}  // namespace arv
