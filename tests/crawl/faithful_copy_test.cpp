// Whole crawls of a small modern site served on 127.0.0.1: stylesheets that import others and
// use fonts and images, versioned addresses, query pages, srcset and media, a page at the depth
// limit and requisites on another host. The test states what lies on disk and what the stored
// files point at.
#include <gtest/gtest.h>

#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "support/paths.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::Gif;
using testing::LocalHttpServer;
using testing::ok;
using testing::readWholeFile;

class FaithfulCopy : public CrawlFixture {
protected:
    // The site's start page links two pages; the second is at the depth limit of two levels.
    void modernSite() {
        server.route("/index.htm",
                     ok("<html><head><link rel=stylesheet href=\"css/theme.css?v=3\">"
                        "<style>h1{background:url('img/h.gif')}</style></head><body>"
                        "<a href=\"#intro\">intro</a> <a href=\"list.php?page=2\">list</a>"
                        "<img src=\"img/a.gif\" srcset=\"img/a.gif 1x, img/a2.gif 2x\">"
                        "<video poster=\"img/p.gif\" src=\"v/clip.mp4\"></video>"
                        "<img src=\"" +
                        cdn.url("/logo.gif") +
                        "\">"
                        "<div style=\"background:url(img/d.gif)\" id=intro>x</div></body></html>"));
        server.route("/css/theme.css?v=3", ok("@import \"base.css\";\nbody{background:url(../img/bg.gif)}\n"
                                              "i{background:url(data:image/gif;base64,R0lGODlh)}",
                                              "text/css; charset=utf-8"));
        server.route(
            "/css/base.css",
            ok("@font-face{font-family:f;src:url(\"fonts/f.woff2\") format(\"woff2\")}", "text/css"));
        server.route("/css/fonts/f.woff2", ok("wOF2", "font/woff2"));
        server.route("/list.php?page=2",
                     ok("<html><body><img src=\"img/l.gif\"><a href=\"deep.htm\">d</a></body></html>"));
        server.route("/deep.htm", ok("<html><body>deep</body></html>"));
        for (const char* image : {"/img/h.gif", "/img/a.gif", "/img/a2.gif", "/img/p.gif", "/img/d.gif",
                                  "/img/bg.gif", "/img/l.gif"})
            server.route(image, ok(Gif, "image/gif"));
        server.route("/v/clip.mp4", ok("mp4", "video/mp4"));
        cdn.route("/logo.gif", ok(Gif, "image/gif"));
    }

    std::string stored(const std::string& name) const { return readWholeFile(hostDir() + "/" + name); }

    LocalHttpServer cdn;
};

TEST_F(FaithfulCopy, StylesheetsQueriesMediaAndRequisitesAreStoredAndLinkedLocally) {
    modernSite();
    appendEntry(server.url("/index.htm"), 2, true);
    ASSERT_EQ(crawl(CrawlMode::Update), 1);

    const std::string index = stored("index.htm");
    EXPECT_NE(index.find("<a href=\"#intro\">"), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"theme.css\""), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"list-1a636e.htm\""), std::string::npos) << index;
    EXPECT_NE(index.find("srcset=\"a.gif 1x, a2.gif 2x\""), std::string::npos) << index;
    EXPECT_NE(index.find("poster=\"p.gif\""), std::string::npos) << index;
    EXPECT_NE(index.find("<style>h1{background:url(h.gif)/*OLDREF:img/h.gif*/}</style>"), std::string::npos)
        << index;
    EXPECT_NE(index.find("url(d.gif)/*OLDREF:img/d.gif*/"), std::string::npos) << index;
    // The other server's image (both hosts are 127.0.0.1: one folder).
    EXPECT_NE(index.find("<img src=\"logo.gif\" OLDREF=\"" + cdn.url("/logo.gif") + "\">"), std::string::npos)
        << index;
    // Video is off: the clip stays on the web.
    EXPECT_NE(index.find("src=\"" + server.url("/v/clip.mp4") + "\""), std::string::npos) << index;

    const std::string theme = stored("theme.css");
    EXPECT_EQ(
        theme,
        "@import \"base.css\"/*OLDREF:base.css*/;\nbody{background:url(bg.gif)/*OLDREF:../img/bg.gif*/}\n"
        "i{background:url(data:image/gif;base64,R0lGODlh)}");
    EXPECT_EQ(stored("base.css"),
              "@font-face{font-family:f;src:url(f.woff2)/*OLDREF:fonts/f.woff2*/ format(\"woff2\")}");
    EXPECT_EQ(stored("f.woff2"), "wOF2");
    for (const char* image : {"h.gif", "a.gif", "a2.gif", "p.gif", "d.gif", "bg.gif", "l.gif"})
        EXPECT_EQ(stored(image), Gif) << image;
    // The query page is stored as a page, with its image though it is at the depth limit; the
    // page it links is not.
    const std::string list = stored("list-1a636e.htm");
    EXPECT_NE(list.find("<img src=\"l.gif\""), std::string::npos) << list;
    EXPECT_NE(list.find("href=\"" + server.url("/deep.htm") + "\""), std::string::npos) << list;
    EXPECT_EQ(requestsFor("/deep.htm"), 0);
    EXPECT_EQ(requestsFor("/v/clip.mp4"), 0);

    // An update scans the stored sheets and pages again: the same files, the same bytes.
    const LinkTable first = savedTable();
    project.DaysUpdate = 10;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(stored("theme.css"), theme);
    EXPECT_EQ(stored("index.htm"), index);
    EXPECT_EQ(savedTable().Records.count(), first.Records.count());
    // And a rebuild fetches everything again into the same names.
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(stored("theme.css"), theme);
    EXPECT_EQ(stored("index.htm"), index);
    EXPECT_EQ(savedTable().Records.count(), first.Records.count());
}

TEST_F(FaithfulCopy, WithoutRequisitesNothingPastTheDepthLimitOrOnAnotherHostIsFetched) {
    modernSite();
    ProjectEntry& entry = appendEntry(server.url("/index.htm"), 2, true);
    entry.NoRequisites = 1;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/img/l.gif"), 0);
    EXPECT_TRUE(cdn.requests().empty());
    // A sheet is part of the page whatever the class boxes say; its own links keep the level rule.
    EXPECT_NE(stored("theme.css").find("@import \"http://"), std::string::npos);
}

}  // namespace
}  // namespace arv
