// Whole crawls against a site served on 127.0.0.1 by the test itself, driven through the scripted
// front end.
#include "crawl/engine/crawl_run.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "net/network.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/date_stamp.h"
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
using testing::Reply;
using testing::TempDir;
using testing::writeWholeFile;

class Crawl : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        preferences.Connections = 4;
    }

    ProjectEntry& addEntry(const std::string& path, int levels = 3) {
        return appendEntry(server.url(path), levels, true);
    }

    // The site: a start page linking to two pages and an image, one of which links on.
    void smallSite() {
        server.route("/index.htm", ok("<html><head><title>Home</title></head><body>"
                                      "<a href=\"a.htm\">A</a> <a href=\"sub/b.htm\">B</a>"
                                      "<img src=\"img/logo.gif\"></body></html>"));
        server.route("/a.htm", ok("<html><body>A <a href=\"index.htm\">home</a></body></html>"));
        server.route("/sub/b.htm", ok("<html><body>B <a href=\"c.htm\">C</a></body></html>"));
        server.route("/sub/c.htm", ok("<html><body>C</body></html>"));
        server.route("/img/logo.gif", ok(Gif, "image/gif"));
    }

    // Whether a crawl's private temporary directory is still in the base directory.
    bool hasTemporaryDirectory() const {
        bool found = false;
        if (DIR* dir = opendir(base.path().c_str())) {
            while (dirent* entry = readdir(dir))
                if (std::string(entry->d_name).rfind(".arvenstow-crawl-", 0) == 0) found = true;
            closedir(dir);
        }
        return found;
    }
};

TEST_F(Crawl, StorageModesPlaceFilesAndTheIndexLinksThem) {
    struct Case {
        StorageMode mode;
        const char* page;  // where sub/b.htm lands, relative to the base
        const char* image;
    };
    const Case cases[] = {
        {StorageMode::SingleDirectory, "site/b.htm", "site/logo.gif"},
        {StorageMode::SiteDirectory, "127.0.0.1/b.htm", "127.0.0.1/logo.gif"},
        {StorageMode::SitePathDirectories, "127.0.0.1/sub/b.htm", "127.0.0.1/img/logo.gif"},
    };
    smallSite();
    addEntry("/index.htm");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        project.Mode = c.mode;
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.fetched, 5);
        EXPECT_EQ(result.processed, 5);
        EXPECT_TRUE(fileExists(base.file(c.page)));
        EXPECT_EQ(readWholeFile(base.file(c.image)), Gif);  // binaries stored as received
        std::string index = readWholeFile(base.file("site.htm"));
        EXPECT_NE(index.find("index.htm"), std::string::npos) << index;
        EXPECT_NE(index.find("Home"), std::string::npos) << index;  // description from the title
    }
}

TEST_F(Crawl, LongPathsAreStoredWhole) {
    // Well past 257 bytes below the base directory, as deep sites give in this layout.
    const std::string deep = "/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/";
    const std::string picture = deep + std::string(60, 'c') + ".gif";
    server.route("/index.htm",
                 ok("<html><img src=\"" + picture + "\"><a href=\"" + deep + "page.htm\">p</a></html>"));
    server.route(picture, ok(Gif, "image/gif"));
    server.route(deep + "page.htm", ok("<html>deep</html>"));
    addEntry("/index.htm");
    project.Mode = StorageMode::SitePathDirectories;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 3);
    std::string directory = hostDir() + deep;
    ASSERT_GT((directory + std::string(60, 'c') + ".gif").size(), 257u);
    EXPECT_EQ(readWholeFile(directory + std::string(60, 'c') + ".gif"), Gif);
    EXPECT_NE(readWholeFile(directory + "page.htm").find("deep"), std::string::npos);
}

TEST_F(Crawl, SummaryLogAndTableAfterAFirstDownload) {
    smallSite();
    server.route("/sub/c.htm", testing::status(404));
    project.ExtractEmail = 1;
    server.route("/a.htm", ok("<html><body>Write to webmaster@example.org</body></html>"));
    ProjectEntry& entry = addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Update), 1);  // no table yet: runs as a rebuild
    EXPECT_EQ(result.mode, CrawlMode::Rebuild);
    EXPECT_EQ(result.processed, 5);
    EXPECT_EQ(result.fetched, 4);
    EXPECT_EQ(result.emailsFound, 1);
    EXPECT_EQ(entry.Description, "Home");
    ASSERT_EQ(front.summaries.size(), 1u);
    EXPECT_EQ(front.summaries[0], result.summary);
    EXPECT_TRUE(front.ended);

    std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find(server.url("/sub/c.htm")), std::string::npos) << log;
    EXPECT_NE(log.find("\n\n"), std::string::npos);
    EXPECT_EQ(readWholeFile(base.file("site.txt")), "webmaster@example.org\n");
    // The failure page stands in for the missing page.
    EXPECT_NE(readWholeFile(base.file("127.0.0.1/c.htm")).find(server.url("/sub/c.htm")), std::string::npos);

    LinkTable table = savedTable();
    EXPECT_EQ(table.Records.count(), 5);
    const LinkRecord* failed = lookupRecord(table, server.url("/sub/c.htm"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Status, StatusFailed);
    // Rows are all gone at the end and were only ever changed in range.
    EXPECT_TRUE(front.rows.empty());
    EXPECT_EQ(front.badRowWrites, 0);
    EXPECT_LE(front.maxRows, 4);
    // The final counts add up.
    EXPECT_EQ(front.last.processed, 5);
    EXPECT_EQ(front.last.totalQueued, 5);
    EXPECT_FALSE(hasTemporaryDirectory());
}

TEST_F(Crawl, UpdateReusesRecentCopiesAndDaysZeroFetchesAgain) {
    smallSite();
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    server.clearLog();

    project.DaysUpdate = 7;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(pageRequests(), 0);  // every copy is recent: scanned from disk (robots.txt is asked)
    EXPECT_EQ(result.fetched, 5);  // and counted as fetched
    EXPECT_EQ(result.processed, 5);

    // Copies dated six days ago are still recent with days update 7; with 0 nothing is.
    DateStamp sixDaysAgo = localStampFromTime(std::time(nullptr) - 6 * 86400);
    ASSERT_TRUE(setFileTime(sixDaysAgo, base.file("127.0.0.1/index.htm")));
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(pageRequests(), 0);

    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(pageRequests(), 5);
    server.clearLog();

    project.DaysUpdate = 100;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);  // a rebuild ignores the age
    EXPECT_EQ(pageRequests(), 5);
}

TEST_F(Crawl, AFailedFetchKeepsTheStoredCopyOfPagesAndBinaries) {
    smallSite();
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    std::string pageBefore = readWholeFile(hostDir() + "/a.htm");
    ASSERT_FALSE(pageBefore.empty());

    server.route("/a.htm", testing::status(500));
    Reply cut = ok(std::string(5000, 'x'), "image/gif");
    cut.SendLimit = 2000;  // the body breaks off half-way
    server.route("/img/logo.gif", cut);
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.processed - result.fetched, 2);
    EXPECT_EQ(readWholeFile(hostDir() + "/a.htm"), pageBefore);
    EXPECT_EQ(readWholeFile(hostDir() + "/logo.gif"), Gif);
    std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find(server.url("/a.htm")), std::string::npos);
    EXPECT_NE(log.find(server.url("/img/logo.gif")), std::string::npos);
}

// Small bodies are scanned from memory, large ones from the temporary file: both end the same.
TEST_F(Crawl, LargeAndSmallPagesAreScannedAlike) {
    const std::string filler(400 * 1024, 'f');  // past what a slot keeps in memory
    server.route("/index.htm", ok("<html><a href=\"big.htm\">big</a> <a href=\"small.htm\">s</a></html>"));
    server.route("/big.htm", ok("<html><p>" + filler + "</p><a href=\"from-big.htm\">on</a></html>"));
    server.route("/small.htm", ok("<html><a href=\"from-small.htm\">on</a></html>"));
    server.route("/from-big.htm", ok("<html>1</html>"));
    server.route("/from-small.htm", ok("<html>2</html>"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 5);
    for (const char* page : {"/big.htm", "/small.htm"}) {
        const std::string stored = readWholeFile(hostDir() + page);
        SCOPED_TRACE(page);
        EXPECT_NE(stored.find("OLDREF="), std::string::npos) << "the link was not rewritten";
    }
    EXPECT_GT(readWholeFile(hostDir() + "/big.htm").size(), filler.size());
    EXPECT_EQ(readWholeFile(hostDir() + "/from-big.htm"), "<html>1</html>");
    EXPECT_EQ(readWholeFile(hostDir() + "/from-small.htm"), "<html>2</html>");
    EXPECT_FALSE(hasTemporaryDirectory());
}

// A body received whole but not put in place was not stored: it counts and logs as a failure.
TEST_F(Crawl, ABinaryThatCannotBeStoredIsAFailure) {
    smallSite();
    addEntry("/index.htm");
    // A directory where the image would go.
    ASSERT_EQ(createDirectories(hostDir() + "/logo.gif/in-the-way"), 0);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.processed - result.fetched, 1);
    const LinkTable table = savedTable();
    const LinkRecord* image = lookupRecord(table, server.url("/img/logo.gif"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Status, StatusFailed);
    EXPECT_NE(readWholeFile(base.file("site.log")).find(server.url("/img/logo.gif")), std::string::npos);
    EXPECT_EQ(readWholeFile(hostDir() + "/a.htm").empty(), false);
}

// Stored files are written off the crawl's loop; one that cannot be written fails its own address
// with the system's reason, whether a page or an image, and the rest of the crawl goes on. The
// links to it point at the web once the crawl ends.
TEST_F(Crawl, APageOrImageThatCannotBeWrittenFailsWithItsReasonAndTheCrawlGoesOn) {
    smallSite();
    addEntry("/index.htm");
    ASSERT_EQ(createDirectories(hostDir() + "/a.htm/in-the-way"), 0);
    ASSERT_EQ(createDirectories(hostDir() + "/logo.gif/in-the-way"), 0);
    FakeFrontEnd fe;
    ASSERT_EQ(crawl(CrawlMode::Rebuild, &fe), 1);
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_EQ(result.processed, 5);
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(result.failed, 2);
    ASSERT_EQ(fe.failures.size(), 2u);
    for (const auto& failure : fe.failures) EXPECT_EQ(failure.second, std::strerror(EISDIR)) << failure.first;
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find(server.url("/a.htm")), std::string::npos) << log;
    EXPECT_NE(log.find(server.url("/img/logo.gif")), std::string::npos) << log;
    const LinkTable table = savedTable();
    for (const char* path : {"/a.htm", "/img/logo.gif"}) {
        const LinkRecord* record = lookupRecord(table, server.url(path));
        ASSERT_NE(record, nullptr) << path;
        EXPECT_EQ(record->Status, StatusFailed) << path;
    }
    for (const char* path : {"/index.htm", "/sub/b.htm", "/sub/c.htm"}) {
        const LinkRecord* record = lookupRecord(table, server.url(path));
        ASSERT_NE(record, nullptr) << path;
        EXPECT_EQ(record->Status, StatusFetched) << path;
    }
    EXPECT_EQ(readWholeFile(hostDir() + "/c.htm"), "<html><body>C</body></html>");
    const std::string index = readWholeFile(hostDir() + "/index.htm");
    EXPECT_NE(index.find(server.url("/a.htm")), std::string::npos) << index;
    EXPECT_NE(index.find("\"b.htm\""), std::string::npos) << index;
    EXPECT_FALSE(hasTemporaryDirectory());
}

TEST_F(Crawl, CancelInFlightDrainsKeepsEveryCopyAndAsksNothing) {
    smallSite();
    addEntry("/index.htm");
    project.RemoveUnused = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    std::string stored = readWholeFile(hostDir() + "/b.htm");

    server.route("/sub/b.htm", testing::stall());
    project.DaysUpdate = 0;
    onPump = [this](CrawlControl& control, FakeFrontEnd&) {
        if (requestsFor("/sub/b.htm") > 0 && !control.cancelled()) control.cancel();
    };
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_TRUE(result.aborted);
    EXPECT_TRUE(front.questions.empty());
    EXPECT_EQ(readWholeFile(hostDir() + "/b.htm"), stored);
    EXPECT_EQ(front.summaries.size(), 1u);
    EXPECT_TRUE(fileExists(base.file("site.htm")));
    LinkTable table = savedTable();  // saved: something was processed
    EXPECT_EQ(table.Records.count(), 5);
    EXPECT_FALSE(hasTemporaryDirectory());
    setAbort(false);
}

TEST_F(Crawl, AServerThatNeverAnswersFailsAtTheTimeOutWhileTheRestGoesOn) {
    smallSite();
    server.route("/a.htm", testing::stall());
    addEntry("/index.htm");
    preferences.TimeOutSeconds = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(result.processed, 5);
    EXPECT_EQ(result.fetched, 4);
    EXPECT_GE(result.elapsedMs, 1000u);
    EXPECT_NE(readWholeFile(base.file("site.log")).find(server.url("/a.htm") + " (time-out)"),
              std::string::npos);
    EXPECT_EQ(result.failed, 1);
    // The second it waited was slept through a few milliseconds at a time, never spun.
    EXPECT_LT(front.pumps, 1000);
}

TEST_F(Crawl, TooLittleDiskSpaceStopsLikeACancel) {
    smallSite();
    addEntry("/index.htm");
    preferences.MinDiskSpaceMB = 10;
    static int checks = 0;
    checks = 0;
    // Room for the start page only: the disk "fills" once it is stored.
    setFreeSpaceProbe([](const std::string&) -> std::int64_t { return checks++ == 0 ? 100 : 9; });
    project.RemoveUnused = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    setFreeSpaceProbe(nullptr);
    EXPECT_TRUE(result.aborted);
    // Said in the result, the summary and the log, not only by the missing pages.
    EXPECT_EQ(result.stop, CrawlStop::MinimumFreeSpace);
    EXPECT_NE(result.summary.find("incomplete: the free disk space fell below the minimum"),
              std::string::npos)
        << result.summary;
    EXPECT_NE(readWholeFile(base.file("site.log")).find("Stopped: the free disk space"), std::string::npos);
    EXPECT_EQ(result.processed, 1);
    EXPECT_EQ(pageRequests(), 1);
    EXPECT_TRUE(front.questions.empty());  // no removal offered after a stop
    EXPECT_TRUE(fileExists(base.file("site.b3")));
    EXPECT_TRUE(fileExists(base.file("site.htm")));
    EXPECT_EQ(front.summaries.size(), 1u);
    setAbort(false);
}

TEST_F(Crawl, RedirectsAndPagesFiledAsImagesFollowWhatTheServerSays) {
    server.route("/old.htm", testing::redirect(301, server.url("/new/index.htm")));
    server.route("/new/index.htm",
                 ok("<html><title>New</title><a href=\"page.htm\">p</a><img src=\"pic.gif\"></html>"));
    // Links back to the final address: found through the alias, not fetched again.
    server.route("/new/page.htm", ok("<html><a href=\"index.htm\">back</a></html>"));
    server.route("/new/pic.gif", ok("<html><a href=\"inside.htm\">in</a></html>"));  // a page after all
    server.route("/new/inside.htm", ok("<html>inside</html>"));
    ProjectEntry& entry = addEntry("/old.htm", 5);
    project.Mode = StorageMode::SingleDirectory;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 4);
    EXPECT_EQ(requestsFor("/new/index.htm"), 1);
    EXPECT_EQ(requestsFor("/new/page.htm"), 1);  // resolved against the final address
    EXPECT_EQ(requestsFor("/new/inside.htm"), 1);
    EXPECT_TRUE(fileExists(base.file("site/old.htm")));  // stored under the requested name
    EXPECT_FALSE(fileExists(base.file("site/index.htm")));
    EXPECT_EQ(entry.Description, "New");
    LinkTable table = savedTable();
    const LinkRecord* start = lookupRecord(table, server.url("/new/index.htm"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->localName(), "old.htm");
    EXPECT_EQ(start->redirectedTo(), server.url("/new/index.htm"));
    const LinkRecord* picture = lookupRecord(table, server.url("/new/pic.gif"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Binary, 0);
}

// The clock jumps 20 days ahead at the first pump, before any fetch starts: from then on queued
// addresses times elapsed milliseconds no longer fit 32 bits.
std::uint32_t jumpedTicks = 0;
std::uint32_t tickWithJump() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms) + jumpedTicks;
}

TEST_F(Crawl, APageThatStoppedRedirectingResolvesItsLinksAgainstItself) {
    server.route("/old.htm", testing::redirect(302, server.url("/new/index.htm")));
    server.route("/new/index.htm", ok("<html>new</html>"));
    addEntry("/old.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    server.route("/old.htm", ok("<html><a href=\"x.htm\">x</a></html>"));
    server.route("/x.htm", ok("<html>x</html>"));
    server.clearLog();
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/x.htm"), 1);
    EXPECT_EQ(requestsFor("/new/x.htm"), 0);
    LinkTable table = savedTable();
    const LinkRecord* record = lookupRecord(table, server.url("/old.htm"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->redirectedTo(), "");
}

// The server said the ".gif" is a page: an update that reuses its copy scans it again, so the
// page only it links is neither lost from the crawl nor offered for removal.
TEST_F(Crawl, AReusedCopyOfAPageFiledAsAnImageIsScannedAgain) {
    server.route("/index.htm", ok("<html><a href=\"pic.gif\">p</a></html>"));
    server.route("/pic.gif", ok("<html><a href=\"deep.htm\">d</a></html>"));
    server.route("/deep.htm", ok("<html>deep</html>"));
    addEntry("/index.htm");
    project.RemoveUnused = 1;
    answer = true;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_TRUE(fileExists(hostDir() + "/deep.htm"));
    ASSERT_EQ(crawl(CrawlMode::Update), 1);  // every copy is recent: nothing is fetched again
    EXPECT_EQ(result.processed, 3);
    EXPECT_TRUE(front.questions.empty());
    EXPECT_TRUE(fileExists(hostDir() + "/deep.htm"));
}

TEST_F(Crawl, RemainingTimeAfterDaysOfCrawlingIsExact) {
    smallSite();
    addEntry("/index.htm");
    preferences.Connections = 1;
    jumpedTicks = 0;
    setTickSource(tickWithJump);
    onPump = [](CrawlControl&, FakeFrontEnd& fe) {
        if (fe.pumps == 1) jumpedTicks = 20u * 86400u * 1000u;
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    setTickSource(nullptr);
    int checked = 0;
    for (const CrawlDisplay& d : front.history) {
        if (d.processed == 0) {
            EXPECT_EQ(d.remainingMs, -1);
            continue;
        }
        std::int64_t elapsed = d.elapsedMs;
        ASSERT_GT(elapsed * d.totalQueued, std::int64_t{UINT32_MAX});
        EXPECT_EQ(d.remainingMs, elapsed * d.totalQueued / d.processed - elapsed);
        EXPECT_NE(d.times.find("99:99:99"), std::string::npos) << d.times;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(Crawl, OneConnectionFetchesInQueueOrder) {
    smallSite();
    ProjectEntry& entry = addEntry("/index.htm");
    entry.Url.erase(0, 7);  // without its scheme: the crawl puts it back, in the entry itself
    preferences.Connections = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(entry.Url, server.url("/index.htm"));
    std::vector<std::string> order;
    for (const auto& request : server.requests()) order.push_back(request.Target);
    // robots.txt before anything else at the host.
    EXPECT_EQ(order, (std::vector<std::string>{"/robots.txt", "/index.htm", "/a.htm", "/sub/b.htm",
                                               "/img/logo.gif", "/sub/c.htm"}));
    EXPECT_EQ(front.maxRows, 1);
}

// With one connection every body passes through the same temporary file: a long page, then a
// short page, an image and a shorter page must each be stored as their own bytes alone.
TEST_F(Crawl, OneSlotStoresEachBodyWholeAfterALongerOne) {
    const std::string filler(20000, 'f');
    server.route("/index.htm", ok("<html><body><a href=\"a.htm\">A</a><img src=\"logo.gif\">"
                                  "<a href=\"b.htm\">B</a>" +
                                  filler + "</body></html>"));
    server.route("/a.htm", ok("<html><body>A " + std::string(3000, 'a') + "</body></html>"));
    server.route("/logo.gif", ok(Gif, "image/gif"));
    server.route("/b.htm", ok("<html>B</html>"));
    addEntry("/index.htm");
    preferences.Connections = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 4);
    EXPECT_EQ(readWholeFile(hostDir() + "/a.htm"),
              "<html><body>A " + std::string(3000, 'a') + "</body></html>");
    EXPECT_EQ(readWholeFile(hostDir() + "/logo.gif"), Gif);
    EXPECT_EQ(readWholeFile(hostDir() + "/b.htm"), "<html>B</html>");
    EXPECT_FALSE(hasTemporaryDirectory());
}

// A body arriving in pieces shows its growing byte count in its row.
TEST_F(Crawl, ARowShowsTheBytesReceivedSoFar) {
    Reply slow = ok("<html>" + std::string(20000, 's') + "</html>");
    slow.PieceBytes = 2000;
    slow.PieceDelayMs = 5;
    server.route("/index.htm", slow);
    addEntry("/index.htm");
    preferences.Connections = 1;
    std::vector<std::string> shown;
    onPump = [&shown](CrawlControl&, FakeFrontEnd& fe) {
        if (!fe.rows.empty() && (shown.empty() || shown.back() != fe.rows[0].second))
            shown.push_back(fe.rows[0].second);
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    std::vector<long> counts;
    for (const std::string& status : shown) {
        long bytes = 0;
        char unit[8] = {};
        if (std::sscanf(status.c_str(), "%ld bytes, %*d%7s", &bytes, unit) == 2) counts.push_back(bytes);
    }
    ASSERT_GE(counts.size(), 2u) << "no growing receiving text among " << shown.size() << " row texts";
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_LT(counts.front(), counts.back());
    EXPECT_LE(counts.back(), 20013);
}

TEST_F(Crawl, LoweredConnectionCountLeavesHigherSlotsIdle) {
    std::string links;
    for (int i = 0; i < 12; ++i) {
        std::string path = "/p" + std::to_string(i) + ".htm";
        links += "<a href=\"" + path.substr(1) + "\">x</a>";
        Reply slow = ok("<html>page</html>");
        slow.DelayMs = 30;
        server.route(path, slow);
    }
    server.route("/index.htm", ok("<html>" + links + "</html>"));
    addEntry("/index.htm");
    preferences.Connections = 5;
    preferences.Extra.PerHostConnections = 5;  // one host: its own limit would cap the rows at 4
    bool lowered = false;
    onPump = [&](CrawlControl& control, FakeFrontEnd& fe) {
        if (!lowered && fe.rows.size() == 5) {
            control.setConnections(control.connections() - 3);
            lowered = true;
        }
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_TRUE(lowered);
    EXPECT_EQ(result.fetched, 13);
    bool sawLowered = false;
    for (const auto& event : front.events) {
        if (event.connections == 2) sawLowered = true;
        // Once lowered, a row is only ever added below the new count.
        if (sawLowered && event.kind == 'a') {
            EXPECT_LT(event.row, 2);
        }
    }
    EXPECT_TRUE(sawLowered);
    EXPECT_EQ(front.badRowWrites, 0);
}

TEST_F(Crawl, RemovalOfPagesTheSiteNoLongerReaches) {
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        smallSite();
        project.Entries.clear();
        addEntry("/index.htm");
        project.RemoveUnused = 1;
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_TRUE(front.questions.empty());  // every address reached: no candidates
        ASSERT_TRUE(fileExists(hostDir() + "/c.htm"));

        server.route("/sub/b.htm", ok("<html><body>B, no more links</body></html>"));
        project.DaysUpdate = 0;
        answer = yes;
        ASSERT_EQ(crawl(CrawlMode::Update), 1);
        ASSERT_EQ(front.questions.size(), 1u);
        EXPECT_NE(front.questions[0].find('1'), std::string::npos);
        EXPECT_EQ(fileExists(hostDir() + "/c.htm"), !yes);
        EXPECT_EQ(result.removed, yes ? 1 : 0);
        LinkTable table = savedTable();
        EXPECT_EQ(table.Records.count(), yes ? 4 : 5);
    }
}

TEST_F(Crawl, ADisabledEntryKeepsOnlyItsStartFileAndAFailureIsOfferedForRemoval) {
    smallSite();
    server.route("/other/start.htm", ok("<html><a href=\"more.htm\">more</a></html>"));
    server.route("/other/more.htm", ok("<html>more</html>"));
    project.Mode = StorageMode::SitePathDirectories;
    project.RemoveUnused = 1;
    addEntry("/index.htm");
    ProjectEntry& other = addEntry("/other/start.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_TRUE(front.questions.empty());
    ASSERT_TRUE(fileExists(hostDir() + "/other/more.htm"));

    other.Enabled = 0;
    answer = true;
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    ASSERT_EQ(front.questions.size(), 1u);
    EXPECT_TRUE(fileExists(hostDir() + "/other/start.htm"));  // the start address is protected
    EXPECT_FALSE(fileExists(hostDir() + "/other/more.htm"));
    EXPECT_EQ(result.removed, 1);

    // A rebuild with one failed address that has no stored copy asks about its failure page.
    server.route("/a.htm", testing::status(404));
    ASSERT_TRUE(removeFile(hostDir() + "/a.htm"));
    answer = false;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_EQ(front.questions.size(), 1u);
    EXPECT_NE(front.questions[0].find('1'), std::string::npos) << front.questions[0];
}

TEST_F(Crawl, AnEmailListIsOnlyReplacedByOneWithAddresses) {
    smallSite();
    addEntry("/index.htm");
    project.ExtractEmail = 1;
    writeWholeFile(base.file("site.txt"), "older@example.org\n");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.emailsFound, 0);
    EXPECT_EQ(readWholeFile(base.file("site.txt")), "older@example.org\n");
    // The log of a crawl without failures: an empty line and the summary.
    std::string log = readWholeFile(base.file("site.log"));
    EXPECT_EQ(log.substr(0, 1), "\n");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST_F(Crawl, OnlyDisabledEntriesQueueNothingAndSaveNoTable) {
    smallSite();
    addEntry("/index.htm").Enabled = 0;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.processed, 0);
    EXPECT_EQ(result.fetched, 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(fileExists(base.file("site.b3")));
    std::string index = readWholeFile(base.file("site.htm"));
    EXPECT_FALSE(index.empty());
    EXPECT_EQ(index.find("index.htm"), std::string::npos);
}

TEST_F(Crawl, RefusalsShowTheirReasonAndChangeNothing) {
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);  // no entries: silent
    EXPECT_TRUE(front.messages.empty());
    addEntry("/index.htm");
    projectFile.clear();
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
    EXPECT_EQ(front.messages.size(), 1u);
    projectFile = base.file("site.krv");
    writeWholeFile(base.file("file"), "x");
    project.BaseDirectory = base.file("file/below");
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_NE(front.messages[0].find(base.file("file/below")), std::string::npos);
    // The system's reason, and where to change the setting.
    EXPECT_NE(front.messages[0].find("Not a directory"), std::string::npos) << front.messages[0];
    EXPECT_NE(front.messages[0].find("project options"), std::string::npos) << front.messages[0];
    // A base directory where the crawl cannot make its temporary files.
    std::string locked = base.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    project.BaseDirectory = locked;
    if (geteuid() != 0) {
        EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
        EXPECT_EQ(front.messages.size(), 1u);
    }
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Crawl, TheAddressLimitLeavesLaterLinksOnTheWebAndSaysSo) {
    // The start page links 100 pages; the crawl may know 50 addresses.
    std::string links;
    for (int i = 0; i < 100; ++i) links += "<a href=\"p" + std::to_string(i) + ".htm\">x</a>\n";
    server.route("/index.htm", ok("<html>" + links + "</html>"));
    const std::string leaf = "<html><a href=\"deeper.htm\">deeper</a></html>";
    server.setFallback(ok(leaf));
    addEntry("/index.htm", 5);
    project.Mode = StorageMode::SingleDirectory;
    preferences.Extra.MaxAddresses = 50;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::LimitReached);
    EXPECT_FALSE(result.aborted);  // a limit stops following links, not the crawl
    EXPECT_EQ(result.fetched, 50);
    EXPECT_EQ(front.last.totalQueued, 50);
    // Past the limit every queued page is stored as received, and its links are not followed.
    for (const char* name : {"p0.htm", "p48.htm"})
        EXPECT_EQ(readWholeFile(base.file(std::string("site/") + name)), leaf) << name;
    EXPECT_EQ(requestsFor("/deeper.htm"), 0);
    EXPECT_EQ(requestsFor("/p49.htm"), 0);
    // The start page points at the 49 recorded pages and leaves the rest on the web.
    const std::string start = readWholeFile(base.file("site/index.htm"));
    EXPECT_NE(start.find("href=\"p48.htm\""), std::string::npos);
    EXPECT_NE(start.find("href=\"" + server.url("/p49.htm") + "\""), std::string::npos);
    const std::string said = formatText(TextLimitAddresses, 50);
    EXPECT_NE(result.summary.find("incomplete: a limit was reached (" + said + ")"), std::string::npos)
        << result.summary;
    EXPECT_NE(readWholeFile(base.file("site.log")).find("Stopped: a limit was reached (" + said),
              std::string::npos);
}

// Every failure says why: in its row, in the log line, to the front end and in the summary's
// counts; a page a cancel caught under way is not a failure.
TEST_F(Crawl, EachFailureCarriesItsReasonToTheRowTheLogAndTheSummary) {
    smallSite();
    server.route("/sub/c.htm", testing::status(404));
    addEntry("/index.htm");
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/x.htm";
    appendEntry(refused, 1, false);
    FakeFrontEnd fe;
    ASSERT_EQ(crawl(CrawlMode::Rebuild, &fe), 1);
    EXPECT_EQ(result.processed, 6);
    EXPECT_EQ(result.stored, 4);
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(result.cancelled, 0);
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find("Failed: " + server.url("/sub/c.htm") + " (HTTP 404)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed: " + refused + " (connection refused)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n\nFinished in "), std::string::npos) << log;
    EXPECT_NE(result.summary.find("6 addresses: 4 stored, 2 failed."), std::string::npos) << result.summary;
    ASSERT_EQ(fe.failures.size(), 2u);
    std::vector<std::string> reasons = {fe.failures[0].second, fe.failures[1].second};
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"HTTP 404", "connection refused"}));
    EXPECT_EQ(fe.last.failed, 2);
    EXPECT_EQ(fe.last.waiting, 0);
}

TEST_F(Crawl, ACancelLeavesPagesUnderWayNotFetchedRatherThanFailed) {
    smallSite();
    addEntry("/index.htm");
    server.route("/sub/b.htm", testing::stall());
    onPump = [this](CrawlControl& control, FakeFrontEnd&) {
        if (requestsFor("/sub/b.htm") > 0 && !control.cancelled()) control.cancel();
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_TRUE(result.aborted);
    EXPECT_GE(result.cancelled, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(front.failures.empty());
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find("Not fetched (cancelled): " + server.url("/sub/b.htm")), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed: "), std::string::npos) << log;
    EXPECT_EQ(result.summary.rfind("Stopped after ", 0), 0u) << result.summary;
    EXPECT_NE(result.summary.find("not fetched (cancelled)"), std::string::npos) << result.summary;
    setAbort(false);
}

TEST_F(Crawl, AnUpdateCountsKeptCopiesAsCurrentAndTheWaitingAddresses) {
    smallSite();
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stored, 5);
    bool sawWaiting = false;
    for (const CrawlDisplay& d : front.history) sawWaiting = sawWaiting || d.waiting > 0;
    EXPECT_TRUE(sawWaiting);
    for (const CrawlDisplay& d : front.history) {
        EXPECT_EQ(d.counts.find("queued"), std::string::npos) << d.counts;
        EXPECT_LE(d.waiting + d.processed, d.totalQueued);
    }
    ASSERT_EQ(crawl(CrawlMode::Update), 1);  // every copy is recent
    EXPECT_EQ(result.stored, 0);
    EXPECT_EQ(result.current, 5);
    EXPECT_EQ(result.fetched, 5);
    // Nothing was stored anew: only the counts above zero are named.
    EXPECT_NE(result.summary.find("5 addresses: 5 found current."), std::string::npos) << result.summary;
}

// The removal question names the kinds of files and lists them; the time it waits for its answer
// is not crawl time.
TEST_F(Crawl, TheRemovalQuestionListsItsFilesAndItsWaitIsNotCrawlTime) {
    smallSite();
    server.route("/a.htm", testing::status(404));
    addEntry("/index.htm");
    project.RemoveUnused = 1;
    jumpedTicks = 0;
    setTickSource(tickWithJump);
    FakeFrontEnd fe;
    fe.onQuestion = [] { jumpedTicks += 3'600'000; };  // an hour before the user answers
    ASSERT_EQ(crawl(CrawlMode::Rebuild, &fe), 1);
    setTickSource(nullptr);
    ASSERT_EQ(fe.questions.size(), 1u);
    EXPECT_EQ(
        fe.questions[0].find("1 stored file is the failure page of an address that could not be fetched."),
        0u)
        << fe.questions[0];
    EXPECT_EQ(fe.removalFiles, (std::vector<std::string>{"127.0.0.1/a.htm"}));
    EXPECT_LT(result.elapsedMs, 3'600'000u);
    EXPECT_EQ(result.summary.find("01:00:"), std::string::npos) << result.summary;
}

}  // namespace
}  // namespace arv
