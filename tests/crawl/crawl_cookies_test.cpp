// Whole crawls against a site that keeps a session in a cookie: the crawl sends back what the
// server set (on a redirection too), exactly as the Cookie field, keeps the jar beside the project
// readable by its owner alone, and an update goes on with the session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/cookie_file.h"
#include "crawl_fixture.h"
#include "support/paths.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::readWholeFile;
using testing::ReceivedRequest;
using testing::Reply;

class CrawlCookies : public CrawlFixture {};

// The start page redirects through /login, which sets the session; every page after it wants both
// cookies, the older first (both have the path "/").
TEST_F(CrawlCookies, TheSessionASiteSetsIsSentBackAndKeptForTheUpdate) {
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/robots.txt") return testing::status(404);
        if (request.Target == "/") {
            Reply go = testing::redirect(302, "/login");
            go.Headers.emplace_back("Set-Cookie", "visit=1; Path=/");
            return go;
        }
        if (request.Target == "/login") {
            Reply in = testing::redirect(302, "/index.htm");
            in.Headers.emplace_back("Set-Cookie", "session=abc; Path=/; HttpOnly");
            return in;
        }
        if (request.header("Cookie") != std::optional<std::string>("visit=1; session=abc"))
            return testing::status(403);
        if (request.Target == "/index.htm") return ok("<html><a href=\"a.htm\">a</a></html>");
        if (request.Target == "/a.htm") return ok("<html>A</html>");
        return testing::status(404);
    });
    appendEntry(server.url("/"), 3, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(requestsFor("/a.htm"), 1);
    EXPECT_NE(readWholeFile(hostDir() + "/a.htm").find("A"), std::string::npos);

    const std::string jar = cookieJarPath(projectFile, project.BaseDirectory);
    struct stat info {};
    ASSERT_EQ(::stat(jar.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readWholeFile(jar).find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc"),
              std::string::npos);

    // The update asks for a.htm with the session it kept, without going through /login again.
    server.clearLog();
    project.DaysUpdate = 0;
    appendEntry(server.url("/a.htm"), 1, false);
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.failed, 0);
    bool sawSession = false;
    for (const ReceivedRequest& request : server.requests())
        if (request.Target == "/a.htm") sawSession = request.header("Cookie").has_value();
    EXPECT_TRUE(sawSession);
}

// A Secure cookie set over https never goes to the plain site, even on the same host and port.
TEST_F(CrawlCookies, ACookieThePageDidNotEarnIsNotSent) {
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/robots.txt") return testing::status(404);
        Reply page = ok("<html><a href=\"b.htm\">b</a></html>");
        page.Headers.emplace_back("Set-Cookie", "secret=1; Secure");
        page.Headers.emplace_back("Set-Cookie", "other=1; Domain=example.org");
        return page;
    });
    appendEntry(server.url("/index.htm"), 2, false);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    for (const ReceivedRequest& request : server.requests())
        EXPECT_FALSE(request.header("Cookie").has_value()) << request.Target;
}

}  // namespace
}  // namespace arv
