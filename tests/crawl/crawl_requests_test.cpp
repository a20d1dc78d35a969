// Whole crawls against a server on 127.0.0.1 started by the test: what reaches the server, through a
// proxy and from a server that asks for credentials.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "crawl/engine/crawl_run.h"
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

class CrawlRequests : public CrawlFixture {};

// Through a proxy every request goes to the proxy with the whole address as its target, and the
// site's own host name is never looked up (it does not exist).
TEST_F(CrawlRequests, AProxyReceivesEveryRequestWithTheWholeAddress) {
    const std::string site = "http://site.arvenstow-review.invalid";
    server.route(site + "/index.htm", ok("<html><a href=\"a.htm\">a</a></html>"));
    server.route(site + "/a.htm", ok("<html>A</html>"));
    appendEntry(site + "/index.htm", 3, false);
    preferences.UseProxy = 1;
    preferences.ProxyAddress = "127.0.0.1";
    preferences.ProxyPort = static_cast<std::int16_t>(server.port());
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 2);
    EXPECT_EQ(requestsFor(site + "/index.htm"), 1);
    EXPECT_EQ(requestsFor(site + "/a.htm"), 1);
    EXPECT_TRUE(fileExists(base.file("site.arvenstow-review.invalid/a.htm")));
}
// A server that wants credentials gets the entry's pair when both are set, else the preferences'.
TEST_F(CrawlRequests, CredentialsComeFromTheEntryOnlyWhenItHasBoth) {
    struct Case {
        const char* entryUser;
        const char* entryPassword;
        const char* expected;  // Basic credentials the server accepts
    };
    const Case cases[] = {
        {"eu", "ep", "Basic ZXU6ZXA="},  // eu:ep
        {"eu", "", "Basic cHU6cHA="},    // pu:pp
        {"", "ep", "Basic cHU6cHA="},
    };
    preferences.UserName = "pu";
    preferences.Password = "pp";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entryUser) + "/" + c.entryPassword);
        std::string expected = c.expected;
        server.setHandler([expected](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.header("Authorization") == expected) return ok("<html>in</html>");
            Reply refuse = testing::status(401);
            refuse.Headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
            return refuse;
        });
        project.Entries.clear();
        ProjectEntry& entry = appendEntry(server.url("/index.htm"), 3, false);
        entry.UserName = c.entryUser;
        entry.Password = c.entryPassword;
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.fetched, 1);
        EXPECT_EQ(readWholeFile(hostDir() + "/index.htm"), "<html>in</html>");
    }
}
}  // namespace
}  // namespace arv
