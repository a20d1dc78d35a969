// Whole crawls against local servers for the polite crawl: robots.txt (its answers, its bad forms,
// the per-entry switch, the product token), the robots meta tag, "come back later" answers, the
// per-host limit and the round-robin over hosts, and the User-Agent.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "crawl/polite/politeness.h"
#include "crawl/polite/robots_fetch.h"
#include "crawl_fixture.h"
#include "http/request.h"
#include "support/paths.h"
#include "testing/gzip.h"
#include "testing/local_http_server.h"

namespace arv::testing {
namespace {

class PoliteCrawl : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        setRobotsRetryDelay(1);  // a host asked again for its robots.txt is asked at once
    }
    void TearDown() override {
        setRobotsRetryDelay(0);
        CrawlFixture::TearDown();
    }

    // A start page linking to /a.htm, /private/b.htm and /c.htm.
    void threePages() {
        server.route("/index.htm", ok("<html><body><a href=\"a.htm\">A</a> <a href=\"private/b.htm\">B</a> "
                                      "<a href=\"c.htm\">C</a></body></html>"));
        for (const char* page : {"/a.htm", "/private/b.htm", "/c.htm"})
            server.route(page, ok(std::string("<html><body>") + page + "</body></html>"));
    }
    ProjectEntry& addEntry(const std::string& path) { return appendEntry(server.url(path), 3, true); }
    bool stored(const std::string& page) const { return fileExists(hostDir() + page); }
    std::string log() const { return readWholeFile(base.file("site.log")); }
};

Reply robotsFile(std::string body) { return ok(std::move(body), "text/plain"); }

// About 1 MB of gzip that expands to 1 GB: one member of 1 MiB of blank lines, a thousand times.
std::string gzipBomb() {
    const std::string member = arv::testing::gzipped(std::string(1u << 20, '\n'));
    std::string out;
    for (int i = 0; i < 1024; ++i) out += member;
    return out;
}

TEST_F(PoliteCrawl, RobotsTxtAnswersAndItsBadForms) {
    struct Case {
        const char* name;
        Reply robots;
        bool privateStored;  // /private/b.htm
        bool othersStored;   // /a.htm and /c.htm
    };
    const std::string huge =
        "User-agent: *\nAllow: /\n" + std::string(600 * 1024, '#') + "\nDisallow: /a.htm\n";
    const std::vector<Case> cases = {
        {"disallowed directory", robotsFile("User-agent: *\nDisallow: /private/\n"), false, true},
        {"no file (404)", testing::status(404), true, true},
        {"forbidden (403) means no rules", testing::status(403), true, true},
        {"rules for other agents only", robotsFile("User-agent: OtherBot\nDisallow: /\n"), true, true},
        {"our own group",
         robotsFile("User-agent: arvenstow\nDisallow: /private\n\nUser-agent: *\nDisallow: /\n"), false,
         true},
        {"CR line ends, no last line end", robotsFile("User-agent: *\rDisallow: /private/"), false, true},
        {"binary bytes", robotsFile(std::string("\x00\xff\x01User-agent\x00*\n\xfe", 16)), true, true},
        {"past 500 KiB nothing counts", robotsFile(huge), true, true},
        {"wildcard and end anchor", robotsFile("User-agent: *\nDisallow: /*b.htm$\n"), false, true},
    };
    threePages();
    addEntry("/index.htm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/robots.txt", c.robots);
        removeFile(hostDir() + "/b.htm");
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(requestsFor("/robots.txt"), 1);
        EXPECT_EQ(server.requests()[0].Target, "/robots.txt");  // before anything else there
        EXPECT_EQ(stored("/b.htm"), c.privateStored);
        EXPECT_EQ(stored("/a.htm"), c.othersStored);
        EXPECT_EQ(stored("/c.htm"), c.othersStored);
        EXPECT_EQ(requestsFor("/private/b.htm"), c.privateStored ? 1 : 0);
        const std::string index = readWholeFile(hostDir() + "/index.htm");
        if (!c.privateStored) {
            // The refused link keeps pointing at the web, and the log and summary say why.
            EXPECT_NE(index.find(server.url("/private/b.htm")), std::string::npos) << index;
            EXPECT_NE(log().find("Refused by robots.txt: " + server.url("/private/b.htm")),
                      std::string::npos);
            EXPECT_EQ(result.robotsRefused, 1);
            EXPECT_NE(result.summary.find("1 address was refused by robots.txt"), std::string::npos)
                << result.summary;
        } else {
            EXPECT_EQ(result.robotsRefused, 0);
            EXPECT_EQ(log().find("Refused by robots.txt"), std::string::npos);
        }
    }
}

TEST_F(PoliteCrawl, RobotsTxtRedirectionsAreFollowedUpToFive) {
    threePages();
    addEntry("/index.htm");
    server.route("/rules.txt", robotsFile("User-agent: *\nDisallow: /private/\n"));
    for (int hops : {1, 5, 6}) {
        SCOPED_TRACE(hops);
        // /robots.txt -> /r1 -> ... -> /r<hops-1> -> /rules.txt
        for (int i = 0; i < hops; ++i) {
            const std::string from = i == 0 ? "/robots.txt" : "/r" + std::to_string(i);
            const std::string to = i == hops - 1 ? "/rules.txt" : "/r" + std::to_string(i + 1);
            server.route(from, redirect(302, server.url(to)));
        }
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        // Beyond five hops the file counts as not there: no rules.
        EXPECT_EQ(stored("/b.htm"), hops > RobotsRedirectMax) << log();
        EXPECT_TRUE(stored("/a.htm"));
    }
}

TEST_F(PoliteCrawl, ARobotsTxtThatCannotAnswerHoldsTheHostAndIsAskedAgain) {
    threePages();
    addEntry("/index.htm");
    // 500 twice, then the rules: the host waits, nothing is fetched before the rules are known.
    std::atomic<int> asked{0};
    server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/robots.txt") return std::nullopt;
        if (++asked <= 2) return testing::status(500);
        return robotsFile("User-agent: *\nDisallow: /private/\n");
    });
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(asked.load(), 3);
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].Target, "/robots.txt");
    EXPECT_TRUE(stored("/a.htm"));
    EXPECT_FALSE(stored("/b.htm"));

    // Never anything but 500: after RobotsAttemptsMax tries nothing there is fetched, the start
    // address included, and the summary counts it.
    asked = -100;
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/robots.txt"), RobotsAttemptsMax);
    EXPECT_EQ(pageRequests(), 0);
    EXPECT_EQ(result.robotsRefused, 1);
    EXPECT_NE(log().find("Refused by robots.txt: " + server.url("/index.htm")), std::string::npos);
}

TEST_F(PoliteCrawl, ARobotsTxtThatNeverAnswersLetsTheAddressesFailOnTheirOwn) {
    server.route("/robots.txt", stall());
    server.route("/index.htm", ok("<html><body>start</body></html>"));
    preferences.TimeOutSeconds = 1;
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_TRUE(stored("/index.htm"));
    EXPECT_EQ(result.robotsRefused, 0);
}

TEST_F(PoliteCrawl, TheEntrySwitchTurnsRobotsOffAndTheMetaTagIsHonoured) {
    threePages();
    server.route("/robots.txt", robotsFile("User-agent: *\nDisallow: /\n"));
    ProjectEntry& entry = addEntry("/index.htm");
    entry.IgnoreRobots = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/robots.txt"), 0);  // not even asked for
    EXPECT_TRUE(stored("/b.htm"));
    EXPECT_EQ(result.robotsRefused, 0);

    // With robots honoured, disallowing everything refuses the entry's own start address.
    entry.IgnoreRobots = 0;
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(pageRequests(), 0);
    EXPECT_EQ(result.robotsRefused, 1);

    // <meta name="robots" content="nofollow">: the page is stored, its links are not followed.
    server.route("/robots.txt", testing::status(404));
    server.route("/index.htm", ok("<html><head><META name=\"Robots\" content=\"noarchive, NOFOLLOW\"></head>"
                                  "<body><a href=\"a.htm\">A</a></body></html>"));
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 1);
    EXPECT_EQ(requestsFor("/a.htm"), 0);
    EXPECT_NE(readWholeFile(hostDir() + "/index.htm").find(server.url("/a.htm")), std::string::npos);
    // ... unless the entry ignores robots.
    entry.IgnoreRobots = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/a.htm"), 1);
}

TEST_F(PoliteCrawl, TheUserAgentNamesTheProgramAndPicksTheRobotsGroup) {
    threePages();
    server.route("/robots.txt", robotsFile("User-agent: Arvenstow\nDisallow: /private/\n\n"
                                           "User-agent: OtherBot\nDisallow: /a.htm\n"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    for (const ReceivedRequest& request : server.requests()) {
        const auto agent = request.header("User-Agent");
        ASSERT_TRUE(agent.has_value());
        EXPECT_EQ(agent->rfind("Arvenstow/", 0), 0u) << *agent;
    }
    EXPECT_FALSE(stored("/b.htm"));
    EXPECT_TRUE(stored("/a.htm"));

    // Another User-Agent is sent everywhere and its own token picks its group.
    preferences.Extra.UserAgent = "OtherBot/2.0 (tests)";
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    for (const ReceivedRequest& request : server.requests())
        EXPECT_EQ(request.header("User-Agent").value_or(""), "OtherBot/2.0 (tests)");
    EXPECT_TRUE(stored("/b.htm"));
    EXPECT_EQ(requestsFor("/a.htm"), 0);

    // The browser-like text of old is one preference away; a line break cannot add a field.
    preferences.Extra.UserAgent = std::string(UserAgent) + "\r\nX-Injected: 1";
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    for (const ReceivedRequest& request : server.requests()) {
        EXPECT_FALSE(request.header("X-Injected").has_value());
        EXPECT_EQ(request.header("User-Agent").value_or("").rfind(std::string(UserAgent), 0), 0u);
    }
}

TEST_F(PoliteCrawl, ComeBackLaterAnswersAreAskedAgain) {
    struct Case {
        const char* name;
        int status;
        std::string retryAfter;  // empty: none sent
    };
    const std::vector<Case> cases = {
        {"503 with seconds", 503, "0"},
        {"429 with a date gone by", 429, "Sun, 06 Nov 1994 08:49:37 GMT"},
    };
    server.route("/robots.txt", testing::status(404));
    server.route("/index.htm", ok("<html><body><a href=\"a.htm\">A</a></body></html>"));
    server.route("/a.htm", ok("<html><body>a</body></html>"));
    addEntry("/index.htm");
    preferences.MaxRetries = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> asked{0};
        server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target != "/a.htm" || ++asked > 1) return std::nullopt;
            Reply busy = testing::status(c.status);
            if (!c.retryAfter.empty()) busy.Headers.emplace_back("Retry-After", c.retryAfter);
            return busy;
        });
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(requestsFor("/a.htm"), 2);
        EXPECT_TRUE(stored("/a.htm"));
        EXPECT_EQ(result.failed, 0) << log();
        EXPECT_EQ(result.stop, CrawlStop::None);
    }
}

TEST_F(PoliteCrawl, AHostThatAnswers429ToEverythingEndsTheCrawl) {
    Reply busy = testing::status(429);
    busy.Headers.emplace_back("Retry-After", "0");
    server.setFallback(busy);
    addEntry("/index.htm");
    preferences.MaxRetries = 2;
    // robots.txt too: asked as often as a host that cannot answer is, then the crawl ends.
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/robots.txt"), RobotsAttemptsMax);
    EXPECT_EQ(pageRequests(), 0);
    EXPECT_EQ(result.stop, CrawlStop::TooManyRequests) << log();
    EXPECT_NE(result.summary.find("answered every request with 429"), std::string::npos) << result.summary;

    // Without robots.txt in the way the pages meet the 429s themselves.
    server.route("/robots.txt", testing::status(404));
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 3);  // asked, then asked again twice
    EXPECT_EQ(result.stop, CrawlStop::TooManyRequests);
    EXPECT_NE(result.summary.find("answered every request with 429"), std::string::npos) << result.summary;
    EXPECT_EQ(result.failed, 1);
}

// The same rule for a host that answers every page with 503 and a time to come back: asked again
// as often as allowed, then the crawl ends and says which host would not serve it.
TEST_F(PoliteCrawl, AHostThatAnswers503WithRetryAfterToEverythingEndsTheCrawl) {
    Reply busy = testing::status(503);
    busy.Headers.emplace_back("Retry-After", "0");
    server.setFallback(busy);
    server.route("/robots.txt", testing::status(404));
    addEntry("/index.htm");
    preferences.MaxRetries = 2;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 3);  // asked, then asked again twice
    EXPECT_EQ(result.stop, CrawlStop::ServiceUnavailable) << log();
    EXPECT_NE(result.summary.find("incomplete: " + server.url("") + " answered every request with 503"),
              std::string::npos)
        << result.summary;
    EXPECT_EQ(result.failed, 1);
}

// A robots.txt that cannot be read leaves nothing of its host fetched (RFC 9309: complete
// disallow), and the copy says it is incomplete and why; the other hosts are copied all the same.
TEST_F(PoliteCrawl, ARobotsTxtThatCannotBeReadRefusesItsHostAndTheCopySaysSo) {
    struct Case {
        const char* name;
        Reply robots;
        const char* reason;  // in the summary's "could not be read (REASON)"
    };
    Reply trickle = robotsFile("User-agent: *\nAllow: /\n");
    trickle.PieceBytes = 1;
    trickle.PieceDelayMs = 300;
    Reply bomb = ok(gzipBomb(), "text/plain");
    bomb.Headers.emplace_back("Content-Encoding", "gzip");
    const std::vector<Case> cases = {
        {"503 every time", testing::status(503), "HTTP 503"},
        {"a trickle past the time-out", trickle, "one fetch took longer than the time allowed"},
        {"a gzip bomb", bomb, ""},
    };
    LocalHttpServer other({{"/robots.txt", testing::status(404)}, {"/o.htm", ok("<html>o</html>")}});
    server.route("/index.htm", ok("<html><body>start</body></html>"));
    addEntry("/index.htm");
    appendEntry(other.url("/o.htm"), 1, true);
    preferences.TimeOutSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/robots.txt", c.robots);
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(requestsFor("/robots.txt"), RobotsAttemptsMax);
        EXPECT_EQ(pageRequests(), 0);
        EXPECT_EQ(result.robotsRefused, 1);
        EXPECT_EQ(result.stop, CrawlStop::RobotsUnreadable) << log();
        EXPECT_FALSE(result.aborted);
        EXPECT_TRUE(fileExists(base.file("127.0.0.1/o.htm")));  // the other host was copied
        const std::string expected =
            "The copy is incomplete: robots.txt of " + server.url("") + " could not be read (" + c.reason;
        EXPECT_NE(result.summary.find(expected), std::string::npos) << result.summary;
        EXPECT_NE(log().find("Stopped: robots.txt of "), std::string::npos) << log();
    }
}

// robots.txt is read up to 500 KiB: the fetch stops there, the rest never reaches the disk.
TEST_F(PoliteCrawl, ARobotsTxtIsReadNoFurtherThan500KiB) {
    threePages();
    addEntry("/index.htm");
    server.route("/robots.txt",
                 robotsFile("User-agent: *\nDisallow: /private/\n" + std::string(16 << 20, '#') + "\n"));
    std::int64_t largest = 0;
    onPump = [&](CrawlControl&, FakeFrontEnd&) {
        if (DIR* d = opendir(base.path().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind(".arvenstow-crawl-", 0) == 0)
                    largest = std::max(largest, fileSize(base.file(std::string(e->d_name) + "/robots0.tmp")));
            closedir(d);
        }
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_FALSE(stored("/b.htm"));
    EXPECT_TRUE(stored("/a.htm"));
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_LT(largest, 4 << 20) << "the robots.txt body was read on past its cap";
}

// A Crawl-delay beyond the cap is cut to it, and the log says so once for the host.
TEST_F(PoliteCrawl, ACrawlDelayAboveTheCapIsCutToItAndLogged) {
    server.route("/robots.txt", robotsFile("User-agent: *\nCrawl-delay: 100000\n"));
    server.route("/index.htm", ok("<html><body>start</body></html>"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_TRUE(stored("/index.htm"));
    const std::string line = "Crawl-delay of " + server.url("") + " cut from 100000 s to 30 s\n";
    const std::string text = log();
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
}

TEST_F(PoliteCrawl, PerHostLimitAndRoundRobinOverHosts) {
    // Two hosts with eight slow pages each, ten connections, at most two to one host.
    LocalHttpServer other;
    auto site = [](LocalHttpServer& s) {
        std::string links;
        for (int i = 0; i < 8; ++i) {
            const std::string page = "/p" + std::to_string(i) + ".htm";
            links += "<a href=\"" + page.substr(1) + "\">x</a>";
            Reply slow = ok("<html>page</html>");
            slow.DelayMs = 20;
            s.route(page, slow);
        }
        s.route("/index.htm", ok("<html>" + links + "</html>"));
    };
    site(server);
    site(other);
    // The order is of the pages alone: no sitemap is asked for.
    addEntry("/index.htm").NoSitemaps = 1;
    appendEntry(other.url("/index.htm"), 2, false).NoSitemaps = 1;
    preferences.Connections = 10;
    preferences.Extra.PerHostConnections = 2;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 18);
    EXPECT_LE(front.maxRows, 4);  // two hosts, two each

    // One connection: the hosts take turns.
    preferences.Connections = 1;
    preferences.Extra.PerHostConnections = 1;
    server.clearLog();
    other.clearLog();
    std::mutex mutex;
    std::vector<char> order;
    auto note = [&](char host) {
        return [&, host](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target != "/robots.txt") {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(host);
            }
            return std::nullopt;
        };
    };
    server.setHandler(note('a'));
    other.setHandler(note('b'));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_EQ(order.size(), 18u);
    // While both have work no host is served twice running, so the first sixteen alternate.
    // (The first host's start page and first link may go before the second's robots.txt is in.)
    for (std::size_t i = 3; i < 16; ++i) EXPECT_NE(order[i], order[i - 1]) << i;
}

// An address that fails before any fetch (its place is a symbolic link) gives its host's connection
// back: with one connection to the host the rest of the site is still copied.
TEST_F(PoliteCrawl, AnAddressFailedBeforeItsFetchFreesItsHostsConnection) {
    threePages();
    server.route("/robots.txt", testing::status(404));
    addEntry("/index.htm");
    preferences.Extra.PerHostConnections = 1;
    TempDir outside;
    ASSERT_EQ(createDirectories(hostDir()), 0);
    ASSERT_EQ(symlink(outside.file("a.htm").c_str(), (hostDir() + "/a.htm").c_str()), 0);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/a.htm"), 0);
    EXPECT_TRUE(stored("/b.htm"));
    EXPECT_TRUE(stored("/c.htm"));
}

// The start page and its sheet link addresses of a second host whose robots.txt is slow to come:
// they are followed on trust and written as local links; once the rules refuse some of them the
// page and the sheet are passed again, and those links point at the web, not at files never fetched.
TEST_F(PoliteCrawl, LinksFollowedBeforeTheirHostsRulesPointAtTheWebOnceTheRulesRefuseThem) {
    LocalHttpServer other;
    Reply slowRules = robotsFile("User-agent: *\nDisallow: /private/\n");
    slowRules.DelayMs = 300;
    other.route("/robots.txt", slowRules);
    for (const char* file : {"/private/x.png", "/open.png"}) other.route(file, ok("png", "image/png"));
    other.route("/private/f.woff", ok("font", "font/woff"));
    server.route("/robots.txt", testing::status(404));
    const std::string refusedImage = other.url("/private/x.png");
    const std::string refusedFont = other.url("/private/f.woff");
    server.route("/index.htm", ok("<html><head><link rel=\"stylesheet\" href=\"s.css\"></head><body>"
                                  "<img src=\"" +
                                  refusedImage + "\"><img src=\"" + other.url("/open.png") +
                                  "\"><a href=\"a.htm\">A</a></body></html>"));
    server.route("/a.htm", ok("<html><body><img src=\"" + refusedImage + "\"></body></html>"));
    server.route("/s.css", ok("@font-face { src: url(" + refusedFont + "); }", "text/css"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);

    EXPECT_EQ(other.requests().size(), 2u);  // robots.txt and the open image
    EXPECT_EQ(result.robotsRefused, 2);
    EXPECT_NE(result.summary.find("\n2 addresses were refused by robots.txt"), std::string::npos)
        << result.summary;
    const std::string index = readWholeFile(hostDir() + "/index.htm");
    EXPECT_NE(index.find("<img src=\"" + refusedImage + "\""), std::string::npos) << index;
    EXPECT_NE(index.find("<img src=\"open.png\""), std::string::npos) << index;  // allowed: stored
    EXPECT_TRUE(stored("/open.png"));
    EXPECT_NE(readWholeFile(hostDir() + "/a.htm").find("<img src=\"" + refusedImage + "\""),
              std::string::npos);
    const std::string sheet = readWholeFile(hostDir() + "/s.css");
    EXPECT_NE(sheet.find("url(" + refusedFont + ")"), std::string::npos) << sheet;
}

TEST_F(PoliteCrawl, AWaitBetweenRequestsStillEndsTheCrawl) {
    threePages();
    server.route("/robots.txt", robotsFile("User-agent: *\nCrawl-delay: 0.01\n"));
    addEntry("/index.htm");
    preferences.Extra.WaitMs = 10;
    preferences.Extra.RandomWait = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 4);
}

}  // namespace
}  // namespace arv::testing
