// The fetch's answers to authentication challenges against real servers on 127.0.0.1: Digest
// (its fields, nonce counts, a stale nonce), the choice among offered schemes, a proxy's 407 and
// the entry's own header lines, each checked in the request bytes the servers received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/digest_auth.h"
#include "http/fetch.h"
#include "http/request.h"
#include "http/www_authenticate.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::ReceivedRequest;
using arv::testing::Reply;

// The caller picks the field, so one helper serves both a site's 401 with WWW-Authenticate and a
// proxy's 407 with Proxy-Authenticate.
Reply challenge(int status, std::string field, std::string value) {
    Reply reply = arv::testing::status(status);
    reply.Headers.emplace_back(std::move(field), std::move(value));
    return reply;
}

// The parameters of a Digest Authorization value (it has a challenge's syntax).
AuthChallenge digestFields(const std::optional<std::string>& value) {
    // A missing or unreadable header gives an empty AuthChallenge instead of reading front() of an
    // empty vector, so the caller's field checks fail with a message and the test does not crash.
    std::vector<AuthChallenge> read;
    if (value) parseChallenges(*value, read);
    return read.empty() ? AuthChallenge{} : read.front();
}

// Whether a Digest answer is right for the password, recomputed from the fields sent.
bool digestAnswerHolds(const AuthChallenge& fields, const std::string& password, bool sha256,
                       const std::string& method = "GET") {
    // The user, realm, nonce, nc and cnonce come from the answer itself, while the password comes
    // from the test. A match therefore shows that the hash fits the fields sent, not that those
    // fields are the right ones; the tests check them separately. An absent field counts as empty.
    const std::string ha1 = digestHex(sha256, fields.param("username").value_or("") + ":" +
                                                  fields.param("realm").value_or("") + ":" + password);
    const std::string ha2 = digestHex(sha256, method + ":" + fields.param("uri").value_or(""));
    const std::string expected = digestHex(sha256, ha1 + ":" + fields.param("nonce").value_or("") + ":" +
                                                       fields.param("nc").value_or("") + ":" +
                                                       fields.param("cnonce").value_or("") + ":auth:" + ha2);
    // param gives an optional, so an answer without a response field compares unequal and yields
    // false.
    return fields.param("response") == expected;
}

// The request and the fetch are members, so what a test sets on the request, such as credentials
// or proxy settings, stays in force for its later runs until changed.
class FetchAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
        request.LocalFile = dir.file("out");
    }
    void TearDown() override {
        setNetTimeout(0, false);
        createHostCache();
    }

    int run(const std::string& address) {
        // Both addresses are set on every run, because a redirection changes WorkingAddress and a
        // second run would otherwise not start from the given address.
        request.Address = address;
        request.WorkingAddress = address;
        beginFetch(fetch, request, nullptr);
        // The step limit turns a fetch that never ends into a -1, which fails the caller's
        // comparison instead of hanging the test. Between steps the loop waits on what the fetch
        // itself asks for, at most 100 at a time.
        for (int steps = 1; steps < 5000; ++steps) {
            const int result = stepFetch(fetch);
            if (result != FetchPending) return result;
            WaitSet waits;
            addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        return -1;
    }

    // Answers the requests in order with answers, 500 after them.
    void script(std::vector<Reply> answers) {
        // Clearing the log first makes requests() and requestCount() cover this script alone,
        // which matters where a test runs several scripts.
        server.clearLog();
        // The position lives inside the handler, so a new script starts at its first answer. A
        // request too many gets the 500 and shows up as a wrong result or a wrong count.
        server.setHandler([answers = std::move(answers),
                           next = std::size_t{0}](const ReceivedRequest&) mutable -> std::optional<Reply> {
            return next < answers.size() ? answers[next++] : arv::testing::status(500);
        });
    }

    arv::testing::TempDir dir;
    LocalHttpServer server;
    FetchRequest request;
    HttpFetch fetch;
};

TEST_F(FetchAuthTest, DigestAnswersTheStrongestChallengeWithTheRightFields) {
    struct Case {
        const char* name;
        std::string offered;
        bool sha256;
        std::string algorithm;  // as sent back
    };
    // The first offer puts the strongest challenge last and lists auth-int before auth, so taking
    // the first item of either list would fail. The second names no algorithm and leaves qop
    // unquoted; the answer must then hash with MD5 and send no algorithm back.
    const Case cases[] = {
        {"SHA-256 over MD5 and Basic",
         R"(Basic realm="site", Digest realm="site", nonce="n-md5", qop="auth", algorithm=MD5, )"
         R"(Digest realm="site", nonce="n-sha", qop="auth-int, auth", algorithm=SHA-256, opaque="op")",
         true, "SHA-256"},
        {"MD5 over Basic", R"(Basic realm="site", Digest realm="site", nonce="n-md5", qop=auth)", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({challenge(401, "WWW-Authenticate", c.offered), arv::testing::ok("secret")});
        request.Http11 = true;
        request.UserName = "alice";
        request.Password = "wonder land";
        ASSERT_EQ(run(server.url("/private?x=1")), FetchDone) << request.Failure.Text;
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[0].header("Authorization"));
        const AuthChallenge fields = digestFields(log[1].header("Authorization"));
        EXPECT_EQ(fields.Scheme, "digest");
        EXPECT_EQ(fields.param("username"), "alice");
        EXPECT_EQ(fields.param("realm"), "site");
        EXPECT_EQ(fields.param("nonce"), c.sha256 ? "n-sha" : "n-md5");
        // The uri field carries the query too, since the hash covers the target as requested.
        EXPECT_EQ(fields.param("uri"), "/private?x=1");
        EXPECT_EQ(fields.param("qop"), "auth");
        EXPECT_EQ(fields.param("nc"), "00000001");
        EXPECT_EQ(fields.param("algorithm").value_or(""), c.algorithm);
        EXPECT_EQ(fields.param("opaque").value_or(""), c.sha256 ? "op" : "");
        EXPECT_TRUE(digestAnswerHolds(fields, "wonder land", c.sha256));
        // Only the credentials' field is new: the rest of the request is as the first one.
        std::string second = log[1].Raw;
        const std::size_t at = second.find("Authorization: ");
        ASSERT_NE(at, std::string::npos);
        // The erased length runs from the field's name through its line end: the distance to the
        // next CRLF plus 2 for the CRLF itself.
        second.erase(at, second.find("\r\n", at) + 2 - at);
        EXPECT_EQ(second, log[0].Raw);
    }
}

TEST_F(FetchAuthTest, TheNonceCountGrowsForEachRequestWithTheSameNonce) {
    const std::string offered = R"(Digest realm="r", nonce="one", qop="auth")";
    // Three requests are expected: one without credentials, one answering the challenge, and one
    // for the redirection's target, which reuses the nonce without being challenged again.
    script({challenge(401, "WWW-Authenticate", offered), arv::testing::redirect(302, "/moved"),
            arv::testing::ok("moved")});
    request.UserName = "u";
    request.Password = "p";
    ASSERT_EQ(run(server.url("/private")), FetchDone) << request.Failure.Text;
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    const AuthChallenge first = digestFields(log[1].header("Authorization"));
    const AuthChallenge second = digestFields(log[2].header("Authorization"));
    EXPECT_EQ(first.param("nc"), "00000001");
    EXPECT_EQ(second.param("nc"), "00000002");
    EXPECT_EQ(second.param("nonce"), "one");
    // The second answer must be hashed anew for /moved; repeating the first one would carry the
    // wrong uri, count and cnonce.
    EXPECT_EQ(second.param("uri"), "/moved");
    EXPECT_NE(first.param("cnonce"), second.param("cnonce"));
    EXPECT_TRUE(digestAnswerHolds(second, "p", false));
}

TEST_F(FetchAuthTest, AStaleNonceIsAnsweredAgainWithoutCountingAsAFailedTry) {
    const std::string first = R"(Digest realm="r", nonce="old", qop="auth")";
    const std::string stale = R"(Digest realm="r", nonce="new", qop="auth", stale=true)";
    request.UserName = "u";
    request.Password = "p";
    script({challenge(401, "WWW-Authenticate", first), challenge(401, "WWW-Authenticate", stale),
            arv::testing::ok("in")});
    ASSERT_EQ(run(server.url("/private")), FetchDone) << request.Failure.Text;
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    const AuthChallenge again = digestFields(log[2].header("Authorization"));
    EXPECT_EQ(again.param("nonce"), "new");
    // The count belongs to the nonce, so it starts at 1 again with the new one.
    EXPECT_EQ(again.param("nc"), "00000001");
    EXPECT_TRUE(digestAnswerHolds(again, "p", false));

    // A 401 without stale after the credentials went is their refusal: no further try.
    script({challenge(401, "WWW-Authenticate", first), challenge(401, "WWW-Authenticate", first)});
    // The credentials are still set from above, yet this run starts with a plain request, so the
    // two requests are that one and the refused answer.
    EXPECT_EQ(run(server.url("/private")), FetchFailed);
    EXPECT_EQ(request.Failure.Status, 401);
    EXPECT_EQ(server.requestCount(), 2);

    // A server that answers stale for ever is given up on after a few.
    script(std::vector<Reply>(10, challenge(401, "WWW-Authenticate", stale)));
    EXPECT_EQ(run(server.url("/private")), FetchFailed);
    // The 2 are the plain request and the first answer; each renewed answer after them uses up one
    // of MaxStaleAnswers. The ten scripted challenges must outnumber this total, or the 500 would
    // end the fetch instead of the limit.
    EXPECT_EQ(server.requestCount(), 2 + MaxStaleAnswers);
}

TEST_F(FetchAuthTest, ASchemeThatCannotBeAnsweredDrawsNoCredentials) {
    // Only one answer is scripted: a second request would meet the 500 and change both the status
    // and the count.
    script({challenge(401, "WWW-Authenticate", "Negotiate, NTLM")});
    request.UserName = "u";
    request.Password = "p";
    EXPECT_EQ(run(server.url("/private")), FetchFailed);
    EXPECT_EQ(request.Failure.Status, 401);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(FetchAuthTest, AProxysChallengeIsAnsweredWithTheProxysCredentialsOnly) {
    // The local server plays the proxy, so the origin's name need not resolve; both requests
    // arrive here.
    LocalHttpServer& proxy = server;
    const std::string address = "http://origin.example/page.htm";
    struct Case {
        const char* name;
        std::string offered;
        bool digest;
    };
    const Case cases[] = {
        {"Basic", R"(Basic realm="proxy")", false},
        {"Digest", R"(Basic realm="proxy", Digest realm="proxy", nonce="pn", qop=auth, algorithm=SHA-256)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({challenge(407, "Proxy-Authenticate", c.offered), arv::testing::ok("via proxy")});
        request.UseProxy = true;
        request.ProxyHost = "127.0.0.1";
        request.ProxyPort = proxy.port();
        request.ProxyUserName = "pu";
        request.ProxyPassword = "pp";
        // Site credentials are set on purpose, so that their absence from the requests below means
        // something.
        request.UserName = "site-user";
        request.Password = "site-pass";
        ASSERT_EQ(run(address), FetchDone) << request.Failure.Text;
        const auto log = proxy.requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[0].header("Proxy-Authorization"));
        // The site's credentials are not asked for, so they do not go.
        EXPECT_FALSE(log[1].header("Authorization"));
        if (c.digest) {
            const AuthChallenge fields = digestFields(log[1].header("Proxy-Authorization"));
            EXPECT_EQ(fields.param("username"), "pu");
            // A request through a proxy names the whole address as its target, so uri is that
            // address and not just /page.htm.
            EXPECT_EQ(fields.param("uri"), address);
            EXPECT_TRUE(digestAnswerHolds(fields, "pp", true));
        } else {
            // The 5 is the length in bytes of "pu:pp".
            EXPECT_EQ(log[1].header("Proxy-Authorization"), "Basic " + encodeBase64("pu:pp", 5));
        }
    }
    // Without proxy credentials a 407 is a refusal.
    request.ProxyUserName.clear();
    script({challenge(407, "Proxy-Authenticate", R"(Basic realm="proxy")")});
    // The proxy settings, the proxy password and the site's credentials remain from the loop; the
    // empty proxy user name alone must be enough to stop an answer.
    EXPECT_EQ(run(address), FetchFailed);
    EXPECT_EQ(request.Failure.Status, 407);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(FetchAuthTest, TheEntrysHeadersGoOnEveryRequestOfTheFetch) {
    // The three answers take the fetch through a first request, a repeat after the 401 and a
    // redirected one, so the header lines are checked on each kind.
    script({arv::testing::status(401), arv::testing::redirect(302, "/next"), arv::testing::ok("done")});
    request.UserName = "u";
    request.Password = "p";
    // The second line has an extra space after the colon and one at its end; both must be gone
    // when sent, while the space inside the value stays.
    request.Headers = {"X-Token: abc", "Accept-Language:  en, fr "};
    ASSERT_EQ(run(server.url("/first")), FetchDone) << request.Failure.Text;
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& received : log) {
        const std::string& raw = received.Raw;
        // The pattern ends with the blank line, so the entry's lines must come last in the header,
        // in the order given, with any credentials before them.
        EXPECT_NE(raw.find("\r\nX-Token: abc\r\nAccept-Language: en, fr\r\n\r\n"), std::string::npos) << raw;
    }
}

}  // namespace
}  // namespace arv
