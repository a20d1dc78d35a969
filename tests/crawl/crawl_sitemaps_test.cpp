// Sitemaps in whole crawls: the files robots.txt names (an index leading to a gzip urlset), or
// /sitemap.xml when it names none, feed the crawl addresses that no page links, within the
// entry's rules and depth; an entry that turned them off reads none.
#include <gtest/gtest.h>

#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl_fixture.h"
#include "testing/gzip.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::ReceivedRequest;
using testing::Reply;

class CrawlSitemaps : public CrawlFixture {
protected:
    std::string urlset(std::initializer_list<std::string> paths) const {
        std::string xml =
            "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        for (const std::string& path : paths) xml += "<url><loc>" + server.url(path) + "</loc></url>";
        return xml + "</urlset>";
    }
    void pages() {
        server.route("/index.html", ok("<html><body>start</body></html>"));
        server.route("/docs/only-in-sitemap.html",
                     ok("<html><body>S <a href=\"deeper.html\">d</a></body></html>"));
        server.route("/docs/deeper.html", ok("<html><body>D</body></html>"));
        server.route("/private/excluded.html", ok("<html><body>X</body></html>"));
        server.route("/docs/refused.html", ok("<html><body>R</body></html>"));
    }
};

TEST_F(CrawlSitemaps, RobotsTxtNamesAnIndexLeadingToAGzipUrlSet) {
    pages();
    server.route(
        "/robots.txt",
        ok("User-agent: *\nDisallow: /docs/refused\nSitemap: " + server.url("/maps/index.xml") + "\n",
           "text/plain"));
    server.route("/maps/index.xml", ok("<sitemapindex><sitemap><loc>" + server.url("/maps/pages.xml.gz") +
                                           "</loc></sitemap><sitemap><loc>" + server.url("/maps/index.xml") +
                                           "</loc></sitemap></sitemapindex>",
                                       "application/xml"));
    server.route("/maps/pages.xml.gz",
                 ok(arv::testing::gzipped(urlset(
                        {"/docs/only-in-sitemap.html", "/private/excluded.html", "/docs/refused.html"})),
                    "application/gzip"));
    ProjectEntry& entry = appendEntry(server.url("/index.html"), 2, true);
    entry.ExcludePatterns = "*/private/*";
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/maps/index.xml"), 1);  // an index that names itself is read once
    EXPECT_EQ(requestsFor("/maps/pages.xml.gz"), 1);
    EXPECT_EQ(requestsFor("/sitemap.xml"), 0);
    EXPECT_EQ(requestsFor("/docs/only-in-sitemap.html"), 1);
    // A sitemap address counts as linked from the start page: at depth 2, its own links stay.
    EXPECT_EQ(requestsFor("/docs/deeper.html"), 0);
    EXPECT_EQ(requestsFor("/private/excluded.html"), 0);
    EXPECT_EQ(requestsFor("/docs/refused.html"), 0);
    EXPECT_TRUE(testing::readWholeFile(hostDir() + "/only-in-sitemap.html").find("S ") != std::string::npos);
}

TEST_F(CrawlSitemaps, TheStandardSitemapServesWhenRobotsTxtNamesNoneAndAnEntryMayTurnThemOff) {
    pages();
    server.route("/sitemap.xml", ok(urlset({"/docs/only-in-sitemap.html"}), "application/xml"));
    ProjectEntry& entry = appendEntry(server.url("/index.html"), 3, true);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/sitemap.xml"), 1);
    EXPECT_EQ(requestsFor("/docs/only-in-sitemap.html"), 1);
    EXPECT_EQ(requestsFor("/docs/deeper.html"), 1);

    server.clearLog();
    entry.NoSitemaps = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/sitemap.xml"), 0);
    EXPECT_EQ(requestsFor("/docs/only-in-sitemap.html"), 0);

    // The start page alone: a sitemap gives nothing to follow.
    server.clearLog();
    entry.NoSitemaps = 0;
    entry.MaxLevel = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/docs/only-in-sitemap.html"), 0);
}

// A sitemap kept behind the site's login is asked for as the entry's pages are: with the entry's
// credentials and header lines, and (once the site has set one) its session cookie.
TEST_F(CrawlSitemaps, SitemapRequestsCarryTheEntrysCredentialsHeadersAndSession) {
    pages();
    Reply start = ok("<html><body>start</body></html>");
    start.Headers.push_back({"Set-Cookie", "session=s1; Path=/; Max-Age=3600"});
    server.route("/index.html", start);
    server.route("/robots.txt",
                 ok("User-agent: *\nSitemap: " + server.url("/maps/pages.xml") + "\n", "text/plain"));
    const std::string map = urlset({"/docs/only-in-sitemap.html"});
    server.setHandler([map](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/maps/pages.xml") return std::nullopt;
        if (request.header("Authorization") != "Basic dXNlcjpwYXNz" || request.header("X-Team") != "docs") {
            Reply refuse = testing::status(401);
            refuse.Headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
            return refuse;
        }
        return ok(map, "application/xml");
    });
    ProjectEntry& entry = appendEntry(server.url("/index.html"), 2, true);
    entry.UserName = "user";
    entry.Password = "pass";
    entry.Headers = {"X-Team: docs"};
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/docs/only-in-sitemap.html"), 1);

    // The update goes on with the session the first crawl was given.
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    int withSession = 0;
    for (const ReceivedRequest& request : server.requests())
        if (request.Target == "/maps/pages.xml" && request.header("Cookie") == "session=s1") ++withSession;
    EXPECT_GE(withSession, 1);
}

}  // namespace
}  // namespace arv
