// Whole crawls cancelled part way, against a site served on 127.0.0.1 by the test: what a cancel in
// the middle of a page's scan leaves behind, and what becomes of the addresses in flight.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "net/network.h"
#include "support/paths.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::FakeFrontEnd;
using testing::ok;
using testing::readWholeFile;

class CrawlCancel : public CrawlFixture {};

// Cancels the crawl at the first look at the user interface after a body of bodySize bytes is
// complete in the crawl's temporary directory, which is the page pass's first one.
class CancelDuringScan : public FakeFrontEnd {
public:
    CancelDuringScan(std::string baseDirectory, std::size_t bodySize)
        : base_(std::move(baseDirectory)), bodySize_(bodySize) {}
    void pump(CrawlControl& control, CrawlWait& wait) override {
        if (!control.cancelled() && wait.descriptors.empty() && bodyComplete()) control.cancel();
        FakeFrontEnd::pump(control, wait);
    }

private:
    bool bodyComplete() const {
        bool found = false;
        DIR* dir = opendir(base_.c_str());
        if (!dir) return false;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(".arvenstow-crawl-", 0) != 0) continue;
            const std::string inner = base_ + "/" + name;
            if (DIR* temp = opendir(inner.c_str())) {
                while (dirent* file = readdir(temp)) {
                    struct stat st {};
                    const std::string path = inner + "/" + file->d_name;
                    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                        static_cast<std::size_t>(st.st_size) == bodySize_)
                        found = true;
                }
                closedir(temp);
            }
        }
        closedir(dir);
        return found;
    }

    std::string base_;
    std::size_t bodySize_;
};

std::string bigPage() {
    std::string page = "<html><head><title>Big</title></head><body>\n";
    while (page.size() < 3 * 1024 * 1024) page += "<p>Some text of a long page, line after line.</p>\n";
    return page + "</body></html>\n";
}

// A cancel in the middle of a page's scan stores no new page. Without an earlier copy the address
// failed: no title taken, and the index page's link reaches a failure page, not a missing file.
// With one, the earlier copy and its title stand.
TEST_F(CrawlCancel, ACancelDuringAPageScanStoresNothingAndTakesNoTitle) {
    const std::string big = bigPage();
    server.route("/big.htm", ok(big));
    ProjectEntry& entry = appendEntry(server.url("/big.htm"), 1, true);
    const std::string stored = hostDir() + "/big.htm";

    CancelDuringScan cancelling(base.path(), big.size());
    ASSERT_EQ(crawl(CrawlMode::Rebuild, &cancelling), 1);
    setAbort(false);
    ASSERT_TRUE(result.aborted);
    EXPECT_EQ(result.fetched, 0);
    EXPECT_EQ(entry.Description, "");
    LinkTable table = savedTable();
    const LinkRecord* record = lookupRecord(table, server.url("/big.htm"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Status, StatusFailed);
    EXPECT_EQ(record->title(), "");
    const std::string index = readWholeFile(base.file("site.htm"));
    ASSERT_NE(index.find("href=\"127.0.0.1/big.htm\""), std::string::npos) << index;
    ASSERT_TRUE(fileExists(stored));
    EXPECT_EQ(readWholeFile(stored).find("Some text"), std::string::npos);  // a failure page
    EXPECT_NE(readWholeFile(base.file("site.log")).find(server.url("/big.htm")), std::string::npos);

    // A complete crawl of a small version, then a cancelled update of the big one.
    const std::string small = "<html><title>Small</title>small</html>";
    server.route("/big.htm", ok(small));
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    ASSERT_EQ(readWholeFile(stored), small);
    ASSERT_EQ(entry.Description, "Small");
    server.route("/big.htm", ok(big));
    project.DaysUpdate = 0;
    CancelDuringScan again(base.path(), big.size());
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update, &again), 1);
    setAbort(false);
    ASSERT_TRUE(result.aborted);
    EXPECT_EQ(pageRequests(), 1);
    EXPECT_EQ(readWholeFile(stored), small);
    table = savedTable();
    record = lookupRecord(table, server.url("/big.htm"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->title(), "Small");
    EXPECT_EQ(entry.Description, "Small");
}
// A cancel fails the addresses in flight: each gets its log line and is fetched again by the
// next update whatever its age.
TEST_F(CrawlCancel, AddressesCancelledInFlightAreLoggedAndFetchedNextTime) {
    server.route("/index.htm", ok("<html><a href=\"slow.htm\">s</a></html>"));
    server.route("/slow.htm", ok("<html>slow</html>"));
    appendEntry(server.url("/index.htm"), 3, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);

    server.route("/slow.htm", testing::stall());
    project.DaysUpdate = 0;
    front = FakeFrontEnd{};
    front.onPump = [this](CrawlControl& control, FakeFrontEnd&) {
        if (requestsFor("/slow.htm") > 1 && !control.cancelled()) control.cancel();
    };
    result = CrawlResult{};
    ASSERT_EQ(runCrawl(project, preferences, projectFile, CrawlMode::Update, front, &result), 1);
    setAbort(false);
    ASSERT_TRUE(result.aborted);
    EXPECT_NE(readWholeFile(base.file("site.log")).find(server.url("/slow.htm")), std::string::npos);
    EXPECT_EQ(readWholeFile(hostDir() + "/slow.htm"), "<html>slow</html>");  // the copy stays

    server.route("/slow.htm", ok("<html>again</html>"));
    project.DaysUpdate = 100;  // recent, but it failed last time
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 0);
    EXPECT_EQ(requestsFor("/slow.htm"), 1);
    EXPECT_EQ(readWholeFile(hostDir() + "/slow.htm"), "<html>again</html>");
}

// A rebuild cancelled before it reached every address knows only part of the site: the table of
// the earlier crawl stays as it was, not one of only the records the rebuild reached.
TEST_F(CrawlCancel, ACancelledRebuildKeepsTheEarlierTable) {
    server.route("/index.htm", ok("<html><a href=\"slow.htm\">s</a><a href=\"x.htm\">x</a></html>"));
    server.route("/slow.htm", ok("<html>slow</html>"));
    server.route("/x.htm", ok("<html><a href=\"deep.htm\">d</a></html>"));
    server.route("/deep.htm", ok("<html>deep</html>"));
    appendEntry(server.url("/index.htm"), 5, false);
    preferences.Connections = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_NE(lookupRecord(savedTable(), server.url("/deep.htm")), nullptr);
    const std::string before = readWholeFile(base.file("site.b3"));

    server.route("/slow.htm", testing::stall());
    front = FakeFrontEnd{};
    front.onPump = [this](CrawlControl& control, FakeFrontEnd&) {
        if (requestsFor("/slow.htm") > 1 && !control.cancelled()) control.cancel();
    };
    result = CrawlResult{};
    ASSERT_EQ(runCrawl(project, preferences, projectFile, CrawlMode::Rebuild, front, &result), 1);
    setAbort(false);
    ASSERT_TRUE(result.aborted);
    EXPECT_GE(result.processed, 1);
    EXPECT_EQ(readWholeFile(base.file("site.b3")), before);
    EXPECT_NE(lookupRecord(savedTable(), server.url("/deep.htm")), nullptr);
}
}  // namespace
}  // namespace arv
