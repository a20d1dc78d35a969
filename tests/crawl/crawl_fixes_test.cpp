// Whole crawls against a site served on 127.0.0.1 by the test: what an update keeps of earlier
// copies when a fetch fails or the server changes its mind about a file, how an entry's scheme is
// written, and what a cancel in the middle of a page's scan leaves behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "net/network.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::FakeFrontEnd;
using testing::Gif;
using testing::LocalHttpServer;
using testing::ok;
using testing::readWholeFile;
using testing::TempDir;

class CrawlFix : public CrawlFixture {
protected:
    ProjectEntry& addEntry(const std::string& url, int levels = 3) { return appendEntry(url, levels, true); }
};

// A page and an image that fail once keep their earlier copies, which are still linked: the
// removal pass, answered Yes, must not take them.
TEST_F(CrawlFix, AFailureThatKeptTheEarlierCopyIsNotOfferedForRemoval) {
    server.route("/index.htm", ok("<html><a href=\"a.htm\">a</a><img src=\"p.gif\"></html>"));
    server.route("/a.htm", ok("<html>A, first</html>"));
    server.route("/p.gif", ok(Gif, "image/gif"));
    addEntry(server.url("/index.htm"));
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
TEST_F(CrawlFix, AnImageThatOnceServedHtmlIsStoredAsReceived) {
    // Bytes that would draw a rewrite if they went through the page pass.
    const std::string gif = Gif + "<img src=\"x.gif\"><a href=\"y.htm\">y</a>";
    server.route("/index.htm", ok("<html><img src=\"z.gif\"></html>"));
    server.route("/z.gif", ok("<html><a href=\"w.htm\">w</a></html>"));
    server.route("/w.htm", ok("<html>w</html>"));
    addEntry(server.url("/index.htm"));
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

// An entry whose scheme is written in capitals is the same web address: its scheme is written in
// lower case, not prefixed a second time.
TEST_F(CrawlFix, AnEntrySchemeInAnyLetterCaseIsTakenAsTheScheme) {
    server.route("/index.html", ok("<html><title>Start</title>start</html>"));
    for (const char* scheme : {"HTTP://", "Http://", "http://"}) {
        SCOPED_TRACE(scheme);
        project.Entries.clear();
        ProjectEntry& entry = addEntry(scheme + server.url("/index.html").substr(7));
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(entry.Url, server.url("/index.html"));
        EXPECT_EQ(result.fetched, 1);
        EXPECT_EQ(pageRequests(), 1);
        EXPECT_EQ(readWholeFile(hostDir() + "/index.html"), "<html><title>Start</title>start</html>");
        EXPECT_EQ(entry.Description, "Start");
    }
}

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
TEST_F(CrawlFix, ACancelDuringAPageScanStoresNothingAndTakesNoTitle) {
    const std::string big = bigPage();
    server.route("/big.htm", ok(big));
    ProjectEntry& entry = addEntry(server.url("/big.htm"), 1);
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
    EXPECT_EQ(record->Title, "");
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
    EXPECT_EQ(record->Title, "Small");
    EXPECT_EQ(entry.Description, "Small");
}

}  // namespace
}  // namespace arv
