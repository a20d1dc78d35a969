// Whole crawls over kept connections: how many connections a crawl opens, the old one-connection
// requests behind the preference, servers that close mid-crawl, and updates that ask only for
// what changed (If-Modified-Since, If-None-Match, 304).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "crawl/store/entity_tags.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "http/request.h"
#include "net/wait_set.h"
#include "support/date_stamp.h"
#include "support/paths.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::readWholeFile;
using testing::ReceivedRequest;
using testing::Reply;

constexpr int Pages = 40;

Reply kept(std::string body, std::string type = "text/html") {
    Reply reply = testing::ok(std::move(body), std::move(type));
    reply.KeepAlive = true;
    return reply;
}

class KeepAliveCrawl : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        preferences.Connections = 3;
    }

    // A start page linking to Pages pages, each tagged and served over kept connections.
    void fanSite() {
        std::string index = "<html><body>";
        for (int i = 0; i < Pages; ++i) {
            const std::string name = "p" + std::to_string(i) + ".htm";
            index += "<a href=\"" + name + "\">" + name + "</a>\n";
            Reply page = kept("<html><body>page " + std::to_string(i) + "</body></html>");
            page.Headers.emplace_back("ETag", "\"tag-" + std::to_string(i) + "\"");
            server.route("/" + name, page);
        }
        Reply start = kept(index + "</body></html>");
        start.Headers.emplace_back("ETag", "\"tag-index\"");
        server.route("/index.htm", start);
        server.route("/robots.txt", kept("User-agent: *\nAllow: /\n"));
        // The counts are of robots.txt, the start page and its pages: no sitemap is asked for.
        appendEntry(server.url("/index.htm"), 2, false).NoSitemaps = 1;
    }
};

TEST_F(KeepAliveCrawl, OpensAboutAsManyConnectionsAsItRunsSideBySide) {
    fanSite();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, Pages + 1);
    EXPECT_EQ(server.requestCount(), Pages + 2);  // robots.txt first, on a connection kept too
    EXPECT_LE(server.connectionCount(), preferences.Connections);
    EXPECT_EQ(result.connectionsOpened, server.connectionCount());
    EXPECT_EQ(result.connectionsReused, Pages + 2 - server.connectionCount());
    EXPECT_EQ(server.requests()[0].Version, "HTTP/1.1");
    // Nothing is left open when the crawl is over.
    for (int i = 0; i < 200 && server.openConnectionCount() > 0; ++i) {
        WaitSet idle;
        idle.wait(5);
    }
    EXPECT_EQ(server.openConnectionCount(), 0);
}

TEST_F(KeepAliveCrawl, TheOldRequestsStayByteForByteBehindThePreference) {
    fanSite();
    preferences.Extra.Http10 = 1;
    preferences.Extra.UserAgent = std::string(UserAgent);  // the browser-like text, named
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, Pages + 1);
    // One connection per file (robots.txt first), and the request as it always was.
    EXPECT_EQ(server.connectionCount(), Pages + 2);
    EXPECT_EQ(server.requests()[0].Target, "/robots.txt");
    EXPECT_EQ(server.requests()[1].Raw,
              "GET /index.htm HTTP/1.0\r\nConnection: Keep-Alive\r\n"
              "User-Agent: Mozilla/3.0b4Gold (WinNT; I)\r\nHost: " +
                  server.hostPort() + "\r\nAccept: */*\r\n\r\n");
}

TEST_F(KeepAliveCrawl, ServersThatCloseMidCrawlCostOnlyNewConnections) {
    fanSite();
    // Every fifth answer says Connection: close, and every seventh request on a connection is met
    // with a close and no answer at all (an idle time-out striking as the request arrives).
    int answered = 0;
    server.setHandler([&answered](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.OnConnection == 7) {
            Reply gone;
            gone.SendLimit = 0;
            return gone;
        }
        if (++answered % 5 != 0 || request.Target == "/index.htm") return std::nullopt;
        std::string body = "<html><body>closing " + request.Target + "</body></html>";
        Reply closing = kept(body);
        closing.KeepAlive = false;
        closing.Version = "HTTP/1.1";
        closing.Headers.emplace_back("Connection", "close");
        return closing;
    });
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, Pages + 1);
    EXPECT_GT(server.connectionCount(), preferences.Connections);
    EXPECT_LT(server.connectionCount(), Pages);
    EXPECT_TRUE(readWholeFile(hostDir() + "/p5.htm").find("page 5") != std::string::npos ||
                readWholeFile(hostDir() + "/p5.htm").find("closing") != std::string::npos);
}

TEST_F(KeepAliveCrawl, AnUpdateAsksOnlyForWhatChangedAndKeepsWhatDidNot) {
    fanSite();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string tags = entityTagFilePath(projectFile, project.BaseDirectory);
    const std::string tagText = readWholeFile(tags);
    EXPECT_EQ(tagText.rfind(std::string(EntityTagFileHeader) + "\n", 0), 0u);
    EXPECT_NE(tagText.find("\"tag-3\" " + server.url("/p3.htm")), std::string::npos);

    // Age the stored copies so the update would fetch them again.
    const std::string p3 = hostDir() + "/p3.htm";
    const std::string storedP3 = readWholeFile(p3);
    DateStamp old = localStampFromTime(std::time(nullptr) - 30 * 86400);
    for (int i = 0; i < Pages; ++i) (void)setFileTime(old, hostDir() + "/p" + std::to_string(i) + ".htm");
    (void)setFileTime(old, hostDir() + "/index.htm");

    // The server: 304 when the tag matches, a new page for p0 (whose tag changed).
    server.clearLog();
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/p0.htm") return kept("<html><body>page 0, new</body></html>");
        const std::optional<std::string> tag = request.header("If-None-Match");
        if (!tag) return std::nullopt;
        Reply same = testing::status(304);
        same.KeepAlive = true;
        same.AddContentLength = false;
        return same;
    });
    project.DaysUpdate = 10;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.fetched, Pages + 1);
    auto log = server.requests();
    std::erase_if(log, [](const ReceivedRequest& request) { return request.Target == "/robots.txt"; });
    ASSERT_EQ(static_cast<int>(log.size()), Pages + 1);
    // A copy with a tag is asked for by its tag alone: a server that holds the date to an exact
    // match first (nginx) would otherwise never answer 304.
    for (const ReceivedRequest& request : log) {
        EXPECT_FALSE(request.header("If-Modified-Since").has_value()) << request.Target;
        EXPECT_TRUE(request.header("If-None-Match").has_value()) << request.Target;
    }
    // Kept as it was, younger now, and its links were followed again (the pages were all asked).
    EXPECT_EQ(readWholeFile(p3), storedP3);
    DateStamp now;
    ASSERT_TRUE(fileTime(p3, now));
    EXPECT_LT(daysBetween(now, nowLocal()), 1);
    EXPECT_NE(readWholeFile(hostDir() + "/p0.htm").find("page 0, new"), std::string::npos);
    // p0 answered without a tag: its tag is gone; the others keep theirs.
    const std::string after = readWholeFile(tags);
    EXPECT_EQ(after.find(server.url("/p0.htm")), std::string::npos);
    EXPECT_NE(after.find("\"tag-3\" " + server.url("/p3.htm")), std::string::npos);
    EXPECT_LE(server.connectionCount(), preferences.Connections);
    // Without a tag, a copy is asked for since its date.
    (void)setFileTime(old, hostDir() + "/p0.htm");
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    bool askedP0 = false;
    for (const ReceivedRequest& request : server.requests()) {
        if (request.Target != "/p0.htm") continue;
        askedP0 = true;
        EXPECT_TRUE(request.header("If-Modified-Since").has_value());
        EXPECT_FALSE(request.header("If-None-Match").has_value());
    }
    EXPECT_TRUE(askedP0);
}

TEST_F(KeepAliveCrawl, NotModifiedWithoutAStoredCopyFails) {
    Reply notModified = testing::status(304);
    notModified.KeepAlive = true;
    notModified.AddContentLength = false;
    server.route("/index.htm", kept("<html><body><a href=\"gone.htm\">gone</a></body></html>"));
    server.route("/gone.htm", notModified);
    appendEntry(server.url("/index.htm"), 2, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 1);
    LinkTable table = savedTable();
    const LinkRecord* gone = lookupRecord(table, server.url("/gone.htm"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->Status, StatusFailed);
}

}  // namespace
}  // namespace arv
