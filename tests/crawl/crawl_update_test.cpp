// Whole crawls that update an earlier copy, against a site served on 127.0.0.1 by the test: what an
// update keeps when a fetch fails, what it stores when the server changes its mind about a file, and
// how a reused copy keeps its date and ages into a fetch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "support/date_stamp.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::Gif;
using testing::ok;
using testing::readWholeFile;

class CrawlUpdate : public CrawlFixture {};

// A page and an image that fail once keep their earlier copies, which are still linked: the
// removal pass, answered Yes, must not take them.
TEST_F(CrawlUpdate, AFailureThatKeptTheEarlierCopyIsNotOfferedForRemoval) {
    server.route("/index.htm", ok("<html><a href=\"a.htm\">a</a><img src=\"p.gif\"></html>"));
    server.route("/a.htm", ok("<html>A, first</html>"));
    server.route("/p.gif", ok(Gif, "image/gif"));
    appendEntry(server.url("/index.htm"), 3, true);
    project.RemoveUnused = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_EQ(result.fetched, 3);

    server.route("/a.htm", testing::status(500));
    server.route("/p.gif", testing::status(404));
    project.DaysUpdate = 0;
    answer = true;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.processed - result.fetched, 2);
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(readWholeFile(hostDir() + "/a.htm"), "<html>A, first</html>");
    EXPECT_EQ(readWholeFile(hostDir() + "/p.gif"), Gif);
    LinkTable table = savedTable();
    for (const char* path : {"/a.htm", "/p.gif"}) {
        const LinkRecord* record = lookupRecord(table, server.url(path));
        ASSERT_NE(record, nullptr) << path;
        EXPECT_EQ(record->Status, StatusFailed) << path;  // fetched again by the next update
    }
}
// An address that answered HTML once and a real image later is stored byte for byte as the
// image: what the server says now decides, not what the stored copy was.
TEST_F(CrawlUpdate, AnImageThatOnceServedHtmlIsStoredAsReceived) {
    // Bytes that would draw a rewrite if they went through the page pass.
    const std::string gif = Gif + "<img src=\"x.gif\"><a href=\"y.htm\">y</a>";
    server.route("/index.htm", ok("<html><img src=\"z.gif\"></html>"));
    server.route("/z.gif", ok("<html><a href=\"w.htm\">w</a></html>"));
    server.route("/w.htm", ok("<html>w</html>"));
    appendEntry(server.url("/index.htm"), 3, true);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_EQ(result.fetched, 3);  // the ".gif" was a page, and its link was followed

    server.route("/z.gif", ok(gif, "image/gif"));
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(readWholeFile(hostDir() + "/z.gif"), gif);
    LinkTable table = savedTable();
    const LinkRecord* record = lookupRecord(table, server.url("/z.gif"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Binary, 1);
    EXPECT_EQ(lookupRecord(table, server.url("/y.htm")), nullptr);
}
// A reused copy keeps its date, so it ages and is fetched again once it is older than days
// update; an address without its scheme gets one, and its start page's title then names it.
TEST_F(CrawlUpdate, AReusedCopyKeepsItsDateAndAgesIntoAFetch) {
    server.route("/index.htm", ok("<html><title>Start</title><a href=\"a.htm\">a</a></html>"));
    server.route("/a.htm", ok("<html>A</html>"));
    ProjectEntry& entry = appendEntry(server.url("/index.htm").substr(7), 3, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(entry.Url, server.url("/index.htm"));
    EXPECT_EQ(entry.Description, "Start");

    const std::string page = hostDir() + "/index.htm";
    const std::time_t sixDaysAgo = std::time(nullptr) - 6 * 86400;
    ASSERT_TRUE(setFileTime(localStampFromTime(sixDaysAgo), page));
    server.clearLog();
    project.DaysUpdate = 7;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 0);
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_LT(std::llabs(static_cast<long long>(st.st_mtime - sixDaysAgo)), 2);

    // One day later by the copy's date it is seven days old: fetched again.
    ASSERT_TRUE(setFileTime(localStampFromTime(sixDaysAgo - 86400), page));
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 1);
}
}  // namespace
}  // namespace arv
