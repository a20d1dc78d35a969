// Whole crawls that did not end, against a site served on 127.0.0.1 by the test: a cancelled crawl
// keeps its journal, and the next one goes on from it without asking for what was stored; a crawl
// that ended leaves none, and the next is the update it always was.
#include <gtest/gtest.h>

#include <string>

#include "crawl/store/crawl_journal.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;

class CrawlResume : public CrawlFixture {
protected:
    static constexpr int Pages = 40;

    void SetUp() override {
        CrawlFixture::SetUp();
        project.DaysUpdate = 0;  // an update asks about every stored copy
        preferences.Connections = 2;
        std::string links;
        for (int i = 0; i < Pages; ++i) {
            const std::string name = "p" + std::to_string(i) + ".htm";
            links += "<a href=\"" + name + "\">" + name + "</a>";
            testing::Reply page = ok("<html><body><a href=\"/\">home</a></body></html>");
            page.DelayMs = 10;
            server.route("/" + name, page);
        }
        server.route("/", ok("<html><body>" + links + "</body></html>"));
        appendEntry(server.url("/"), 2, true);
    }
    std::string journal() const { return journalPathFor(base.file("site.b3")); }
    // Pages the saved table knows as stored (a cancelled fetch leaves a failure page in its place).
    int storedPages() const {
        int n = 0;
        const LinkTable table = savedTable();
        for (int i = 0; i < Pages; ++i) {
            const LinkRecord* record = lookupRecord(table, server.url("/p" + std::to_string(i) + ".htm"));
            n += record && record->Status == StatusFetched ? 1 : 0;
        }
        return n;
    }
};

TEST_F(CrawlResume, ACancelledCrawlGoesOnFromItsJournal) {
    onPump = [this](CrawlControl& control, testing::FakeFrontEnd&) {
        if (!control.cancelled() && pageRequests() >= Pages / 2) control.cancel();
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_TRUE(result.aborted);
    const int before = storedPages();
    ASSERT_GT(before, 5);
    ASSERT_LT(before, Pages);
    EXPECT_TRUE(testing::fileExists(journal()));

    // Going on (even when asked to rebuild): no stored page is asked for again, every other is.
    onPump = nullptr;
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(result.mode, CrawlMode::Update);
    EXPECT_EQ(pageRequests(), Pages - before) << "of " << before << " stored";
    EXPECT_EQ(requestsFor("/"), 0);
    EXPECT_EQ(storedPages(), Pages);
    EXPECT_FALSE(testing::fileExists(journal()));
    const LinkTable table = savedTable();
    EXPECT_EQ(table.Records.count(), Pages + 1);
    for (const LinkRecord& record : table.Records)
        EXPECT_EQ(record.Status, StatusFetched) << record.address();

    // After a crawl that ended, an update asks about every page again.
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(pageRequests(), Pages + 1);
    EXPECT_FALSE(testing::fileExists(journal()));
}

// A second stop while the crawl stops ends it at once: the stored pages are not passed again
// (their links to pages never fetched stay as the first pass wrote them), yet the table and the
// journal are written, and the next run goes on to a whole copy with every link local.
TEST_F(CrawlResume, ASecondStopEndsTheStopAtOnceAndTheStateStaysWhole) {
    int stops = 0;
    onPump = [this, &stops](CrawlControl& control, testing::FakeFrontEnd&) {
        if (stops == 0 && pageRequests() >= Pages / 2) {
            control.interrupt();
            stops = 1;
        } else if (stops == 1) {
            control.stopAtOnce();
            stops = 2;
        }
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.stop, CrawlStop::Interrupted);
    EXPECT_NE(result.summary.find("interrupted"), std::string::npos) << result.summary;
    EXPECT_TRUE(testing::fileExists(journal()));
    const int before = storedPages();
    ASSERT_LT(before, Pages);
    // The start page was not passed again: it still links every page locally, fetched or not.
    const LinkTable table = savedTable();
    const LinkRecord* home = lookupRecord(table, server.url("/"));
    ASSERT_NE(home, nullptr);
    const std::string start = testing::readWholeFile(hostDir() + "/" + std::string(home->localName()));
    ASSERT_NE(start.find("p0.htm"), std::string::npos) << home->localName();
    EXPECT_EQ(start.find("href=\"http://"), std::string::npos) << start.substr(0, 300);

    onPump = nullptr;
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(pageRequests(), Pages - before);
    EXPECT_EQ(storedPages(), Pages);
    EXPECT_FALSE(testing::fileExists(journal()));
}

// A journal with its signature and nothing after it (killed before the first batch) and no saved
// table: the crawl runs as asked.
TEST_F(CrawlResume, AnEmptyJournalWithoutATableIsARebuild) {
    testing::writeWholeFile(journal(), std::string(JournalSignature));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.mode, CrawlMode::Rebuild);
    EXPECT_EQ(storedPages(), Pages);
    EXPECT_FALSE(testing::fileExists(journal()));
}

}  // namespace
}  // namespace arv
