// The budgets and filters in whole crawls against sites on 127.0.0.1: the crawl's byte and time
// budgets stop it as a signal does, the bandwidth cap holds its average, an answer too large or
// of a refused type is skipped and leaves nothing under its name, the regular expressions keep
// addresses from being asked for, and endless series (a calendar, a repeating path) stop after
// their limit while the crawl goes on elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "crawl/links/trap_watch.h"
#include "crawl_fixture.h"
#include "project/preferences.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

class CrawlBudgets : public CrawlFixture {
protected:
    // A root page linking count pages of size bytes each (numbered from 0).
    void siteOfPages(int count, std::size_t size, int delayMs = 0) {
        std::string links;
        for (int i = 0; i < count; ++i) {
            const std::string name = "p" + std::to_string(i) + ".htm";
            links += "<a href=\"" + name + "\">" + name + "</a>\n";
            Reply page = ok("<html><body>" + std::string(size, 'x') + "</body></html>");
            page.DelayMs = delayMs;
            server.route("/" + name, page);
        }
        server.route("/", ok("<html><body>" + links + "</body></html>"));
    }
    std::string log() const { return readWholeFile(base.file("site.log")); }
    std::string stored(const std::string& name) const { return readWholeFile(hostDir() + "/" + name); }
};

// The byte budget stops the crawl with its reason, the root page's links to what was never
// fetched point at the web, and what was fetched stays local.
TEST_F(CrawlBudgets, TheByteBudgetStopsTheCrawlLikeASignal) {
    siteOfPages(20, 20000);
    appendEntry(server.url("/"), 2, false);
    preferences.Connections = 1;
    preferences.Extra.MaxBytes = 50000;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::ByteLimit);
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.summary.find("The copy is incomplete: the byte limit of 48.8 KB was reached."),
              std::string::npos)
        << result.summary;
    EXPECT_NE(log().find("the byte limit of 48.8 KB was reached"), std::string::npos);
    EXPECT_LT(pageRequests(), 10);
    const std::string root = stored("127_0_0_1.htm");
    EXPECT_NE(root.find("href=\"p0.htm\""), std::string::npos);
    EXPECT_NE(root.find("href=\"" + server.url("/p19.htm") + "\""), std::string::npos);
}

TEST_F(CrawlBudgets, TheTimeBudgetStopsTheCrawlLikeASignal) {
    siteOfPages(40, 100, 200);
    appendEntry(server.url("/"), 2, false);
    preferences.Connections = 1;
    preferences.Extra.MaxDuration = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::DurationLimit);
    EXPECT_NE(result.summary.find("The copy is incomplete: the time limit of 1 seconds was reached."),
              std::string::npos)
        << result.summary;
    EXPECT_LT(pageRequests(), 40);
    EXPECT_NE(stored("127_0_0_1.htm").find(server.url("/p39.htm")), std::string::npos);
}

// The cap holds the crawl's average over all its connections: never a timing assertion that a
// slow machine could fail, only the bound a fast one must not beat (bytes over the measured
// time, with the burst and one overdraft allowed for).
TEST_F(CrawlBudgets, TheBandwidthCapHoldsTheAverageAcrossConnections) {
    constexpr std::int64_t Rate = 400 * 1024;
    siteOfPages(6, 200 * 1024);
    appendEntry(server.url("/"), 2, false);
    preferences.Connections = 3;
    preferences.Extra.LimitRate = Rate;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_EQ(result.stored, 7);
    const double bytes = 6 * 200 * 1024;
    // 1.2 MB at 400 KB/s: about 3 s; uncapped on 127.0.0.1 it takes milliseconds.
    EXPECT_GT(seconds, (bytes - Rate) / Rate * 0.8) << bytes / seconds << " bytes a second";
}

// The connections share the cap: three large files fetched at once under it finish close
// together, where a cap that let one connection take the bucket first would finish them one after
// the other. Measured on the files' own times against the crawl's, a ratio that a slow machine
// stretches alike on both sides.
TEST_F(CrawlBudgets, TheBandwidthCapIsSharedFairlyByTheConnections) {
    server.route("/",
                 ok("<html><body><img src=\"a.gif\"><img src=\"b.gif\"><img src=\"c.gif\"></body></html>"));
    for (const char* name : {"/a.gif", "/b.gif", "/c.gif"})
        server.route(name, ok(std::string(600 * 1024, 'g'), "image/gif"));
    appendEntry(server.url("/"), 2, true);
    preferences.Connections = 3;
    preferences.Extra.LimitRate = 600 * 1024;
    const auto start = std::chrono::system_clock::now();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_EQ(result.stored, 4);
    std::vector<double> done;
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
        struct stat info {};
        ASSERT_EQ(::stat((hostDir() + "/" + name).c_str(), &info), 0);
        const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                              std::chrono::nanoseconds(info.st_mtim.tv_nsec));
        done.push_back(std::chrono::duration<double>(at - start).count());
    }
    const auto [first, last] = std::minmax_element(done.begin(), done.end());
    // One after the other, the first would be done at a third of the last's time.
    EXPECT_GT(*first, *last * 0.6) << *first << " s against " << *last << " s";
}

// Larger than the entry allows: by its Content-Length before the body, or as it comes without
// one. Skipped with its size in the log, nothing under its name, the crawl's other files stored.
TEST_F(CrawlBudgets, AnAnswerLargerThanTheEntryAllowsIsSkipped) {
    server.route("/", ok("<html><body><img src=\"big.gif\"><img src=\"stream.gif\"><img src=\"small.gif\">"
                         "</body></html>"));
    server.route("/big.gif", ok(std::string(100 * 1024, 'b'), "image/gif"));
    Reply stream = ok(std::string(300 * 1024, 's'), "image/gif");
    stream.AddContentLength = false;
    server.route("/stream.gif", stream);
    server.route("/small.gif", ok(Gif, "image/gif"));
    ProjectEntry& entry = appendEntry(server.url("/"), 2, true);
    entry.MaxFileSize = 10 * 1024;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(stored("small.gif"), Gif);
    EXPECT_FALSE(fileExists(hostDir() + "/big.gif"));
    EXPECT_FALSE(fileExists(hostDir() + "/stream.gif"));
    EXPECT_NE(log().find(server.url("/big.gif") + " skipped: 100.0 KB is larger than the limit of 10.0 KB"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find(server.url("/stream.gif") + " skipped: more than "), std::string::npos);
    // The page links what was skipped on the web, and what was stored in the copy.
    const std::string root = stored("127_0_0_1.htm");
    EXPECT_NE(root.find("src=\"" + server.url("/big.gif") + "\""), std::string::npos) << root;
    EXPECT_NE(root.find("src=\"" + server.url("/stream.gif") + "\""), std::string::npos);
    EXPECT_NE(root.find("src=\"small.gif\""), std::string::npos);
    EXPECT_FALSE(result.aborted);
}

TEST_F(CrawlBudgets, AnswersOfRefusedTypesAreSkippedBeforeTheirBodyIsStored) {
    server.route("/", ok("<html><body><img src=\"a.gif\"><a href=\"doc\">doc</a><a href=\"page\">p</a>"
                         "</body></html>"));
    server.route("/a.gif", ok(Gif, "image/gif"));
    server.route("/doc", ok("%PDF-1.4", "application/pdf"));
    server.route("/page", ok("<html>page</html>", "text/html; charset=utf-8"));
    ProjectEntry& entry = appendEntry(server.url("/"), 2, true);
    entry.AcceptTypes = {"text/html", "image/*"};
    entry.RejectTypes = {"image/gif"};
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_FALSE(fileExists(hostDir() + "/a.gif"));
    EXPECT_NE(log().find(server.url("/a.gif") + " skipped: the type image/gif is not stored"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find(server.url("/doc") + " skipped: the type application/pdf is not stored"),
              std::string::npos);
    EXPECT_NE(stored("page.htm").find("page"), std::string::npos);
    const std::string root = stored("127_0_0_1.htm");
    EXPECT_NE(root.find("href=\"" + server.url("/doc") + "\""), std::string::npos) << root;
    EXPECT_NE(root.find("href=\"page.htm\""), std::string::npos);
}

TEST_F(CrawlBudgets, TheRegularExpressionsKeepAddressesFromBeingAskedFor) {
    server.route("/", ok("<html><body><a href=\"docs/a.htm\">a</a><a href=\"docs/private/b.htm\">b</a>"
                         "<a href=\"blog/c.htm\">c</a></body></html>"));
    for (const char* page : {"/docs/a.htm", "/docs/private/b.htm", "/blog/c.htm"})
        server.route(page, ok("x"));
    ProjectEntry& entry = appendEntry(server.url("/"), 3, false);
    entry.IncludeRegex = {"http://127\\.0\\.0\\.1:\\d+/docs/.*"};
    entry.ExcludeRegex = {".*/private/.*"};
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/docs/a.htm"), 1);
    EXPECT_EQ(requestsFor("/docs/private/b.htm"), 0);
    EXPECT_EQ(requestsFor("/blog/c.htm"), 0);
    EXPECT_NE(stored("127_0_0_1.htm").find(server.url("/blog/c.htm")), std::string::npos);
}

// A calendar whose every month links the next, for ever: the series stops after its limit and
// says so; the page linked after the calendar is still fetched. With trap detection off, the
// depth limit alone stops it.
class CrawlTraps : public CrawlBudgets {
protected:
    void SetUp() override {
        CrawlBudgets::SetUp();
        server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target.rfind("/cal?m=", 0) == 0) {
                const int month = std::stoi(request.Target.substr(7));
                return ok("<html><body><a href=\"cal?m=" + std::to_string(month + 1) +
                          "\">next</a></body></html>");
            }
            // Any path under /r/ answers, linking the same two segments below itself.
            if (request.Target.rfind("/r/", 0) == 0)
                return ok("<html><body><a href=\"a/b/\">on</a></body></html>");
            return std::nullopt;
        });
        server.route("/", ok("<html><body><a href=\"cal?m=1\">calendar</a><a href=\"r/\">loop</a>"
                             "<a href=\"other.htm\">other</a></body></html>"));
        server.route("/other.htm", ok("<html>other</html>"));
        server.route("/robots.txt", status(404));
    }
    int requestsStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const auto& request : server.requests()) n += request.Target.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(CrawlTraps, AnEndlessCalendarAndARepeatingPathStopAfterTheirLimits) {
    appendEntry(server.url("/"), 99, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_EQ(requestsFor("/other.htm"), 1);
    EXPECT_EQ(requestsStartingWith("/cal?m="), SeriesPageLimit);
    EXPECT_NE(log().find("looks like an endless series; stopped after " + std::to_string(SeriesPageLimit) +
                         " pages"),
              std::string::npos)
        << log();
    // /r/, /r/a/b/, /r/a/b/a/b/, /r/a/b/a/b/a/b/: three repeats at most.
    EXPECT_EQ(requestsStartingWith("/r/"), SegmentRepeatLimit + 1);
    EXPECT_NE(log().find(server.url("/r/a/b/a/b/a/b/a/b/") + " looks like an endless series; stopped after " +
                         std::to_string(SegmentRepeatLimit) + " pages"),
              std::string::npos);
}

TEST_F(CrawlTraps, AnEntryWithoutTrapDetectionFollowsTheSeriesToItsDepth) {
    ProjectEntry& entry = appendEntry(server.url("/"), 70, false);
    entry.NoTrapDetection = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsStartingWith("/cal?m="), 69);
    EXPECT_EQ(log().find("looks like an endless series"), std::string::npos);
}

}  // namespace
}  // namespace arv::testing
