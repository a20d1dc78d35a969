// A request with a body against a real server on 127.0.0.1: the exact POST bytes, the method and
// body each redirection keeps or drops, and the cookies the answers set on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/cookie_jar.h"
#include "http/fetch.h"
#include "http/request.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::Reply;

// The fixture keeps one request, jar and fetch for a whole test, so a test that runs several
// fetches carries their state along, such as the cookies already in the jar.
class FetchPostTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
        request.LocalFile = dir.file("out");
        request.Cookies = &jar;
        // These are 21 bytes: 10 for the first pair, one for the separator and 10 for the second.
        // The escape %26 has to reach the server as these three characters, neither decoded nor
        // escaped again.
        request.Body = "user=alice&pass=x%26y";
        request.BodyType = "application/x-www-form-urlencoded";
    }
    void TearDown() override {
        setNetTimeout(0, false);
        createHostCache();
    }

    // Steps the fetch to its result, sleeping on its waits while it is pending. A fetch still
    // pending after 4999 steps gives -1, so a hang shows up as a failed assertion.
    int run(const std::string& address) {
        request.Address = address;
        request.WorkingAddress = address;
        beginFetch(fetch, request, nullptr);
        for (int steps = 1; steps < 5000; ++steps) {
            const int result = stepFetch(fetch);
            if (result != FetchPending) return result;
            WaitSet waits;
            addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        return -1;
    }

    arv::testing::TempDir dir;
    LocalHttpServer server;
    CookieJar jar;
    FetchRequest request;
    HttpFetch fetch;
};

TEST_F(FetchPostTest, SendsTheBodyWithItsTypeAndLength) {
    server.route("/login", arv::testing::ok("welcome"));
    for (const bool http11 : {false, true}) {
        server.clearLog();
        request.Http11 = http11;
        ASSERT_EQ(run(server.url("/login")), FetchDone);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Method, "POST");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(requests[0].header("Content-Length"), "21");
        EXPECT_EQ(requests[0].Body, "user=alice&pass=x%26y");
        // Raw ends at the blank line after the header, since the body is kept apart in Body. The
        // check therefore also fixes Content-Length as the last header line.
        EXPECT_TRUE(requests[0].Raw.ends_with("Content-Length: 21\r\n\r\n"));
    }
}

// 303 (and 302, 301) ask for the target with GET and no body; 307 and 308 send the POST again.
TEST_F(FetchPostTest, RedirectionsDecideTheNextMethod) {
    struct Case {
        int status;
        const char* method;
        const char* body;
    };
    for (const Case c :
         {Case{303, "GET", ""}, Case{302, "GET", ""}, Case{307, "POST", "user=alice&pass=x%26y"},
          Case{308, "POST", "user=alice&pass=x%26y"}}) {
        SCOPED_TRACE(c.status);
        server.clearLog();
        Reply moved = arv::testing::redirect(c.status, "/home");
        moved.Headers.emplace_back("Set-Cookie", "sid=abc; Path=/; HttpOnly");
        server.route("/login", moved);
        server.route("/home", arv::testing::ok("home"));
        ASSERT_EQ(run(server.url("/login")), FetchDone);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].Method, c.method);
        EXPECT_EQ(requests[1].Body, c.body);
        // A GET made from a POST must drop the length along with the body, so the header has to be
        // absent, not merely 0.
        EXPECT_EQ(requests[1].header("Content-Length").has_value(), std::string(c.method) == "POST");
        // The session set on the way goes with the next request.
        EXPECT_EQ(requests[1].header("Cookie"), "sid=abc");
    }
}

TEST_F(FetchPostTest, ReportsTheCookiesAnAnswerCleared) {
    // Both cookies are stored beforehand so that the answer has something to act on: it expires
    // sid and gives theme a new value. Only the expired one may be reported as cleared.
    ASSERT_TRUE(jar.setCookie("sid=abc; Path=/", server.url("/"), std::time(nullptr)));
    ASSERT_TRUE(jar.setCookie("theme=dark; Path=/", server.url("/"), std::time(nullptr)));
    Reply bye = arv::testing::ok("bye");
    bye.Headers.emplace_back("Set-Cookie", "sid=; Max-Age=0; Path=/");
    bye.Headers.emplace_back("Set-Cookie", "theme=light; Path=/");
    server.route("/logout", bye);
    // Without a body type the request goes out as GET although Body still holds the form, so it is
    // the type that selects POST.
    request.BodyType.clear();
    ASSERT_EQ(run(server.url("/logout")), FetchDone);
    EXPECT_EQ(request.CookiesCleared, std::vector<std::string>{"sid"});
    EXPECT_EQ(server.requests()[0].Method, "GET");
}

}  // namespace
}  // namespace arv
