// A whole crawl of a site behind Digest: the crawl's fetches share the nonce the first challenge
// gave, so a site of six pages costs the server one 401, not one a page.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl_fixture.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::ReceivedRequest;
using testing::Reply;

class CrawlDigest : public CrawlFixture {};

TEST_F(CrawlDigest, TheCrawlsFetchesShareOneDigestNonce) {
    std::atomic<int> challenges{0};
    server.setHandler([&challenges](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/robots.txt" || request.Target == "/sitemap.xml") return testing::status(404);
        const std::string field = request.header("Authorization").value_or("");
        if (field.starts_with("Digest ") && field.find("nonce=\"only\"") != std::string::npos) {
            if (request.Target == "/index.htm")
                return ok(
                    "<html><a href=\"1.htm\">1</a><a href=\"2.htm\">2</a><a href=\"3.htm\">3</a>"
                    "<a href=\"4.htm\">4</a><a href=\"5.htm\">5</a></html>");
            return ok("<html>page</html>");
        }
        ++challenges;
        Reply reply = testing::status(401);
        reply.Headers.push_back({"WWW-Authenticate", "Digest realm=\"r\", nonce=\"only\", qop=\"auth\""});
        return reply;
    });
    ProjectEntry& entry = appendEntry(server.url("/index.htm"), 3, false);
    entry.UserName = "alice";
    entry.Password = "secret";
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 6);
    EXPECT_EQ(challenges.load(), 1);
}

}  // namespace
}  // namespace arv
