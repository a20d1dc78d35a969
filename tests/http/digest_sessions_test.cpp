// The Digest nonces kept between fetches, against a Digest server on 127.0.0.1 that checks every
// answer (the response hash, a nonce count that only grows) and counts the 401s it sends: one
// challenge for a whole run of pages, and a stale nonce renewed with one more.
#include "http/digest_sessions.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/fetch.h"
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

const std::string Realm = "members";
const std::string User = "alice";
const std::string Password = "wonder land";

// A server that wants Digest MD5 with qop=auth for every page and checks each answer.
class DigestServer {
public:
    explicit DigestServer(LocalHttpServer& server) {
        server.setHandler(
            [this](const ReceivedRequest& request) -> std::optional<Reply> { return answer(request); });
    }
    // Every nonce given so far runs out: an answer on one is challenged with stale=true.
    void retireNonces() {
        std::lock_guard<std::mutex> hold(lock_);
        valid_.clear();
    }
    int challenges() const {
        std::lock_guard<std::mutex> hold(lock_);
        return challenges_;
    }
    int refused() const {
        std::lock_guard<std::mutex> hold(lock_);
        return refused_;
    }
    std::vector<std::string> counts() const {  // "nonce/nc" of each accepted answer, in order
        std::lock_guard<std::mutex> hold(lock_);
        return accepted_;
    }

private:
    std::optional<Reply> answer(const ReceivedRequest& request) {
        std::lock_guard<std::mutex> hold(lock_);
        const std::optional<std::string> field = request.header("Authorization");
        std::vector<AuthChallenge> read;
        if (field) parseChallenges(*field, read);
        if (read.empty() || read.front().Scheme != "digest") return challenge(false);
        const AuthChallenge& a = read.front();
        const std::string nonce = a.param("nonce").value_or("");
        const std::string nc = a.param("nc").value_or("");
        const std::string ha1 = digestHex(false, User + ":" + Realm + ":" + Password);
        const std::string ha2 = digestHex(false, "GET:" + a.param("uri").value_or(""));
        const std::string expected = digestHex(
            false, ha1 + ":" + nonce + ":" + nc + ":" + a.param("cnonce").value_or("") + ":auth:" + ha2);
        if (a.param("response") != expected || a.param("username") != User) {
            ++refused_;
            return challenge(false);
        }
        if (valid_.count(nonce) == 0) return challenge(true);
        const unsigned long count = std::stoul(nc, nullptr, 16);
        if (count <= lastCount_[nonce]) {  // a count sent again is a replay
            ++refused_;
            return challenge(false);
        }
        lastCount_[nonce] = count;
        accepted_.push_back(nonce + "/" + nc);
        return arv::testing::ok("<html><body>page</body></html>");
    }

    // Each challenge brings a nonce of its own.
    Reply challenge(bool stale) {
        ++challenges_;
        const std::string nonce = "nonce-" + std::to_string(++generation_);
        valid_.insert(nonce);
        Reply reply = arv::testing::status(401);
        reply.Headers.emplace_back("WWW-Authenticate", "Digest realm=\"" + Realm + "\", nonce=\"" + nonce +
                                                           "\", qop=\"auth\"" +
                                                           (stale ? ", stale=true" : ""));
        return reply;
    }

    mutable std::mutex lock_;
    std::set<std::string> valid_;
    int generation_ = 0;
    int challenges_ = 0;
    int refused_ = 0;
    std::map<std::string, unsigned long> lastCount_;
    std::vector<std::string> accepted_;
};

class DigestSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
    }
    void TearDown() override {
        setNetTimeout(0, false);
        createHostCache();
    }

    // One fetch of path with its own request, as the crawl makes one for each address.
    int fetchPage(const std::string& path, DigestSessions* kept, const std::string& password = Password) {
        FetchRequest request;
        request.LocalFile = dir.file("out");
        request.Http11 = true;
        request.UserName = User;
        request.Password = password;
        request.DigestSpaces = kept;
        request.Address = request.WorkingAddress = server.url(path);
        HttpFetch fetch;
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
};

TEST_F(DigestSessionsTest, FivePagesCostOneChallengeAndAStaleNonceOneMore) {
    struct Case {
        const char* what;
        bool keep;
        int challenges;  // for the five pages
    };
    for (const Case& c : {Case{"each fetch on its own", false, 5}, Case{"the nonce kept", true, 1}}) {
        SCOPED_TRACE(c.what);
        DigestServer digest(server);
        DigestSessions kept;
        for (int page = 1; page <= 5; ++page)
            ASSERT_EQ(fetchPage("/p" + std::to_string(page) + ".htm", c.keep ? &kept : nullptr), FetchDone)
                << page;
        EXPECT_EQ(digest.challenges(), c.challenges);
        EXPECT_EQ(digest.refused(), 0);
        if (!c.keep) continue;
        // One nonce, its count going on from page to page.
        EXPECT_EQ(digest.counts(),
                  (std::vector<std::string>{"nonce-1/00000001", "nonce-1/00000002", "nonce-1/00000003",
                                            "nonce-1/00000004", "nonce-1/00000005"}));
        // The server's nonce runs out: one stale=true challenge, then the new nonce from 1 on.
        digest.retireNonces();
        for (int page = 6; page <= 8; ++page)
            ASSERT_EQ(fetchPage("/p" + std::to_string(page) + ".htm", &kept), FetchDone) << page;
        EXPECT_EQ(digest.challenges(), 2);
        EXPECT_EQ(digest.refused(), 0);
        const std::vector<std::string> counts = digest.counts();
        ASSERT_EQ(counts.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(counts.begin() + 5, counts.end()),
                  (std::vector<std::string>{"nonce-2/00000001", "nonce-2/00000002", "nonce-2/00000003"}));
    }
}

// A wrong password is refused as before (challenge, answer, 401), and its answer is not kept for
// the next fetch, which starts with a challenge again.
TEST_F(DigestSessionsTest, RefusedCredentialsAreNotKept) {
    DigestServer digest(server);
    DigestSessions kept;
    EXPECT_EQ(fetchPage("/a.htm", &kept, "wrong"), FetchFailed);
    EXPECT_EQ(digest.challenges(), 2);
    EXPECT_FALSE(kept.startFor(server.url("/b.htm"), User));
    EXPECT_EQ(fetchPage("/b.htm", &kept), FetchDone);
    EXPECT_EQ(digest.challenges(), 3);
    // Kept per origin and user: another user, or another port, starts afresh.
    EXPECT_TRUE(kept.startFor(server.url("/c.htm"), User));
    EXPECT_FALSE(kept.startFor(server.url("/c.htm"), "bob"));
    EXPECT_FALSE(kept.startFor("http://127.0.0.1:1/c.htm", User));
}

}  // namespace
}  // namespace arv
