#include "url/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

struct WebCase {
    const char* address;
    bool isWeb;
    const char* host;
    const char* path;
    const char* query;
};

class SplitWebAddressTest : public ::testing::TestWithParam<WebCase> {};

TEST_P(SplitWebAddressTest, GivesHostPathAndQuery) {
    const WebCase& c = GetParam();
    // The outputs start out filled, so the cases that are no web address also prove that all three
    // are emptied.
    WebAddressParts parts{"stale", "stale", "stale"};
    EXPECT_EQ(splitWebAddress(c.address, parts), c.isWeb);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.query, c.query);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SplitWebAddressTest,
    ::testing::Values(
        // A fragment is not separated: it stays in the query (or the path).
        WebCase{"HTTP://Example/Dir/Page.htm?x=1#a", true, "Example", "/Dir/Page.htm", "x=1#a"},
        WebCase{"http://h/p#f", true, "h", "/p#f", ""},
        WebCase{"www.example/a", true, "www.example", "/a", ""},
        WebCase{"WWW.example/a", true, "WWW.example", "/a", ""}, WebCase{"http://x", true, "x", "", ""},
        WebCase{"http://example:8080/", true, "example:8080", "/", ""},
        WebCase{"http://h?q", true, "h?q", "", ""}, WebCase{"http://h/a?b?c", true, "h", "/a", "b?c"},
        WebCase{"http://", false, "", "", ""}, WebCase{"www.", false, "", "", ""},
        WebCase{"https://h/", true, "h", "/", ""}, WebCase{"HTTPS://h:8443/a?q", true, "h:8443", "/a", "q"},
        WebCase{"https://", false, "", "", ""}, WebCase{"ftp://h/", false, "", "", ""},
        WebCase{"mailto:a@h", false, "", "", ""}, WebCase{"", false, "", "", ""}));

TEST(SplitWebAddressTest, AbsentOutputsAreNotWritten) {
    std::string host;
    // A null pointer marks an output the caller does not want, and the result is still true.
    EXPECT_TRUE(splitWebAddress("http://h/p?q", &host, nullptr, nullptr));
    EXPECT_EQ(host, "h");
}

TEST(SplitWebAddressTest, CutsAtTheFieldMaxima) {
    // A host longer than 99 characters is cut and its address yields no path.
    std::string longHost = "http://" + std::string(120, 'h') + "/p";
    WebAddressParts parts;
    EXPECT_TRUE(splitWebAddress(longHost, parts));
    EXPECT_EQ(parts.host, std::string(99, 'h'));
    // The "/" lies beyond the 99 characters allowed for the host, so no path is found, although
    // the address still counts as a web address.
    EXPECT_EQ(parts.path, "");

    // Exactly 99 characters is the longest host that still gets its path.
    std::string fullHost = "http://" + std::string(99, 'h') + "/p";
    EXPECT_TRUE(splitWebAddress(fullHost, parts));
    EXPECT_EQ(parts.path, "/p");

    std::string longPath = "http://h/" + std::string(1100, 'p') + "?q";
    EXPECT_TRUE(splitWebAddress(longPath, parts));
    EXPECT_EQ(parts.path.size(), 999u);
    // The path was cut before the "?" was reached, so the query is empty rather than wrong.
    EXPECT_EQ(parts.query, "");

    std::string longQuery = "http://h/?" + std::string(1100, 'q');
    EXPECT_TRUE(splitWebAddress(longQuery, parts));
    EXPECT_EQ(parts.query.size(), 999u);

    std::string host, target;
    std::string longTarget = "http://h/" + std::string(2100, 't');
    EXPECT_TRUE(splitRequestTarget(longTarget, &host, &target));
    // Path and query travel as one piece here, and its limit of 1999 is larger than the 999 of
    // either field above.
    EXPECT_EQ(target.size(), 1999u);
}

TEST(WebAddressTest, IsWebAddressNeedsAHost) {
    EXPECT_TRUE(isWebAddress("http://x"));
    EXPECT_TRUE(isWebAddress("www.x"));
    // The third "/" ends the host before it has begun, and an empty host is no web address.
    EXPECT_FALSE(isWebAddress("http:///path"));
    EXPECT_FALSE(isWebAddress("http://"));
    EXPECT_TRUE(isWebAddress("https://x"));
    EXPECT_FALSE(isWebAddress("https://"));
    EXPECT_FALSE(isWebAddress("https:///a"));
}

// Everything from the first "/" is kept in one piece, the fragment included. An address without a
// path gives an empty target and not "/", and one that is no web address empties both outputs.
TEST(WebAddressTest, RequestTargetKeepsPathQueryAndFragment) {
    std::string host = "stale", target = "stale";
    EXPECT_TRUE(splitRequestTarget("http://h:81/a/b?x=1#f", &host, &target));
    EXPECT_EQ(host, "h:81");
    EXPECT_EQ(target, "/a/b?x=1#f");
    EXPECT_TRUE(splitRequestTarget("http://h", &host, &target));
    EXPECT_EQ(target, "");
    EXPECT_FALSE(splitRequestTarget("ftp://h/x", &host, &target));
    EXPECT_EQ(host, "");
    EXPECT_EQ(target, "");
}

TEST(WebAddressTest, SplitHostPortReadsPortLikeAtoi) {
    struct Case {
        const char* field;
        const char* host;
        int port;
    };
    // The port is -1 when nothing follows the host, but 0 when something follows that is no
    // number. Leading spaces and trailing letters are passed over, as in " 81x". Only nine
    // characters are read, so "1234567890" gives 123456789 and no long row of digits can overflow
    // an int.
    const Case cases[] = {
        {"example:8080", "example", 8080},
        {"example:", "example", -1},
        {"example:abc", "example", 0},
        {"example", "example", -1},
        {"h: 81x", "h", 81},
        {"h:1234567890", "h", 123456789},
        {":80", "", 80},
    };
    for (const Case& c : cases) {
        std::string host;
        // No case expects 7, so a port that was not written would show.
        int port = 7;
        EXPECT_TRUE(splitHostPort(c.field, &host, &port));
        EXPECT_EQ(host, c.host) << c.field;
        EXPECT_EQ(port, c.port) << c.field;
    }
    std::string host;
    int port = 7;
    splitHostPort(std::string(100, 'h') + ":80", &host, &port);
    // The host name has a maximum of its own, 94, smaller than the 99 that a host field with its
    // port may have.
    EXPECT_EQ(host.size(), 94u);
    EXPECT_EQ(port, -1);  // the colon lies beyond the host name's maximum
}

TEST(WebAddressTest, SameHostComparesHostAndPortIgnoringCase) {
    EXPECT_TRUE(sameHost("http://Example/a", "http://example/b"));
    EXPECT_TRUE(sameHost("http://example", "HTTP://EXAMPLE/"));
    // The port is compared as written, with no default filled in, so ":80" makes a difference even
    // for http.
    EXPECT_FALSE(sameHost("http://example/", "http://example:80/"));
    EXPECT_TRUE(sameHost("http://www.example/", "www.example/"));  // both hosts are "www.example"
    // Two empty hosts are equal, so true does not mean that either one is a web address.
    EXPECT_TRUE(sameHost("mailto:a", "ftp://b"));                  // neither has a host
}

TEST(WebAddressTest, SameDirectoryOrBelow) {
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    // The first address counts up to the last "/" of its path, and the second must begin with
    // that, ignoring case. "/a/b.htm" gives "/a/", which "/ab/x.htm" does not begin with; keeping
    // the "/" is what tells "docs" from "docs2". Without a path the first address covers its whole
    // host, but the order matters: "/" is not below "/a/".
    const Case cases[] = {
        {"http://h/a/b.htm", "http://H/a/c/d.htm", true},
        {"http://h/a/b.htm", "http://h/ab/x.htm", false},
        {"http://h/a/b.htm", "http://h/a/", true},
        {"http://h/a/b.htm", "http://h/", false},
        {"http://h/docs/", "http://h/docs2/x", false},
        {"http://h/DOCS/", "http://h/docs/a/x", true},
        {"http://h", "http://h/any/where/x.htm", true},
        {"http://h", "http://h", true},
        {"http://h/a/", "http://g/a/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sameDirectoryOrBelow(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(WebAddressTest, SplitUrlPathGivesDirectoryAndFileName) {
    struct Case {
        std::string path;
        std::string directory;
        std::string fileName;
    };
    // The last "/" stands at position 301, outside the 255 characters searched, so the "/" at the
    // start is taken and the name is the next 255 characters.
    const std::string deep = "/" + std::string(300, 'd') + "/f.htm";
    const std::string longName = "/" + std::string(300, 'n');
    // The search finds the "/" at position 200, and the name starts right after it. It would run
    // on into "/../../x" if it were cut by length alone, so it stops at the next "/" after 60
    // "b"s.
    const std::string climbing = "/" + std::string(199, 'a') + "/" + std::string(60, 'b') + "/../../x";
    // Parameters and query are cut off before the file name is taken, and the directory keeps its
    // closing "/".
    const Case cases[] = {
        {"/a/b/c.htm;x?y", "/a/b/", "c.htm"},
        {"c.htm", "", "c.htm"},
        {"/", "/", ""},
        {"", "", ""},
        {"/a/b/", "/a/b/", ""},
        // Only the first 255 characters are searched for the last "/" ...
        {deep, "/", std::string(255, 'd')},
        {longName, "/", std::string(255, 'n')},
        // ... but a file name never holds a "/".
        {climbing, "/" + std::string(199, 'a') + "/", std::string(60, 'b')},
    };
    for (const Case& c : cases) {
        std::string directory = "stale", fileName = "stale";
        EXPECT_TRUE(splitUrlPath(c.path, &directory, &fileName));
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(fileName, c.fileName) << c.path;
    }
}

TEST(WebAddressTest, EnsureHttpSchemeLowersThePrefixInTheSource) {
    std::string source = "HTTP://Host/x", target;
    ensureHttpScheme(source, target);
    EXPECT_EQ(target, "http://Host/x");
    // The source is changed as well, but only its scheme: "Host" keeps its capital. A source
    // without a scheme, as in the next case, stays as it was.
    EXPECT_EQ(source, "http://Host/x");

    source = "host/x";
    ensureHttpScheme(source, target);
    EXPECT_EQ(target, "http://host/x");
    EXPECT_EQ(source, "host/x");

    source = "http://";  // seven characters only: not a prefix of its own
    ensureHttpScheme(source, target);
    EXPECT_EQ(target, "http://http://");

    source = "www.h/";
    // Source and target may be the same string, which then holds the completed address.
    ensureHttpScheme(source, source);
    EXPECT_EQ(source, "http://www.h/");
}

TEST(WebAddressTest, PrefixWwwAddressKnowsOnlyTheLowerCasePrefix) {
    struct Case {
        const char* address;
        const char* after;
    };
    const Case cases[] = {
        {"www.example/a", "http://www.example/a"},
        {"WWW.example/a", "WWW.example/a"},
        {"http://www.example/", "http://www.example/"},
        {"/relative", "/relative"},
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        // The result tells whether the address was changed. Turning one side into a std::string
        // makes this compare the text and not two pointers.
        EXPECT_EQ(prefixWwwAddress(address), std::string(c.address) != c.after);
        EXPECT_EQ(address, c.after);
    }
}

}  // namespace
}  // namespace arv

namespace arv {
namespace {

// http and https addresses of one host: the scheme chooses the transport and the default port,
// never the host the crawl rules and the local folders see.
TEST(WebAddressTest, TheSecureSchemeIsAWebSchemeOfItsOwnOnTheSameHost) {
    // The scheme length includes the "://", so it is 8 or 7, and 0 when there is no scheme or an
    // unknown one such as "httpss". Whatever is not https gets the default port 80.
    struct Case {
        const char* address;
        bool secure;
        int defaultPort;
        std::size_t schemeLength;
    };
    for (const Case& c :
         {Case{"https://h/", true, 443, 8}, Case{"HTTPS://h", true, 443, 8}, Case{"http://h/", false, 80, 7},
          Case{"www.h/", false, 80, 0}, Case{"httpss://h/", false, 80, 0}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isSecureAddress(c.address), c.secure);
        EXPECT_EQ(defaultPortFor(c.address), c.defaultPort);
        EXPECT_EQ(webSchemeLength(c.address), c.schemeLength);
    }
    // Here neither scheme nor default port counts, so the http and https forms of a host are the
    // same.
    EXPECT_TRUE(sameHost("http://H/a", "https://h/b"));
    EXPECT_TRUE(sameDirectoryOrBelow("http://h/d/", "https://h/d/e/f.htm"));
    EXPECT_FALSE(sameDirectoryOrBelow("https://h/d/", "http://h/other/f.htm"));

    std::string source = "HTTPS://h/a";
    std::string target;
    ensureHttpScheme(source, target);
    EXPECT_EQ(target, "https://h/a");
    std::string bare = "h/a";
    ensureHttpScheme(bare, bare);
    // Without a scheme the address becomes plain http, never https.
    EXPECT_EQ(bare, "http://h/a");
}

}  // namespace
}  // namespace arv
