// Fetches over HTTP/2 against a local TLS server built on libnghttp2 (testing::H2TestServer):
// streams sharing one connection, refused and cut-off streams sent again, the fall-back to
// HTTP/1.1 after a protocol error, and the answer decisions (redirection, 304, gzip) as over
// HTTP/1.1; and the converting of requests and answers between the two forms.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/connection_pool.h"
#include "http/fetch.h"
#include "http/h2_fields.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "net/tls_context.h"
#include "testing/gzip.h"
#include "testing/h2_test_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace arv {
namespace {

using arv::testing::H2Faults;
using arv::testing::H2Reply;
using arv::testing::H2TestServer;
using arv::testing::readWholeFile;

const arv::testing::TestAuthority& authority() {
    static const arv::testing::TestAuthority made("Arvenstow H2 Test Authority");
    return made;
}

std::string pageText(int i) {
    return "<html>page " + std::to_string(i) + std::string(200 + i, 'x') + "</html>";
}

class H2FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(5000, true);
        createHostCache();
        clearLookupSlots();
        caFile = dir.file("ca.pem");
        ASSERT_TRUE(authority().writeCertificate(caFile));
        TlsSettings settings;
        settings.CaCertificateFile = caFile;
        settings.CheckCertificate = true;
        setTlsSettings(settings);
    }
    void TearDown() override {
        setNetTimeout(0, false);
        setTlsSettings(TlsSettings{});
    }

    void serveSite(H2TestServer& server, int files) {
        for (int i = 0; i < files; ++i)
            server.route("/f" + std::to_string(i),
                         H2Reply{200, {{"content-type", "text/html"}}, pageText(i)});
    }

    struct Job {
        FetchRequest Request;
        HttpFetch Fetch;
        int Result = -1;
    };

    // Fetches every address, at most `together` at once, all through the one pool.
    std::vector<std::unique_ptr<Job>> runAll(const std::vector<std::string>& addresses, int together) {
        std::vector<std::unique_ptr<Job>> jobs;
        std::size_t next = 0;
        int busy = 0;
        const auto start = [&] {
            auto job = std::make_unique<Job>();
            job->Request.Address = addresses[next];
            job->Request.WorkingAddress = addresses[next];
            job->Request.LocalFile = dir.file("out" + std::to_string(next));
            job->Request.Http11 = true;
            job->Request.Pool = &pool;
            beginFetch(job->Fetch, job->Request, nullptr);
            jobs.push_back(std::move(job));
            ++next;
            ++busy;
        };
        for (int pass = 0; pass < 100000 && (busy > 0 || next < addresses.size()); ++pass) {
            while (busy < together && next < addresses.size()) start();
            WaitSet waits;
            for (auto& job : jobs) {
                if (job->Result != -1) continue;
                const int result = stepFetch(job->Fetch);
                if (result != FetchPending) {
                    job->Result = result;
                    --busy;
                } else {
                    addFetchWaits(job->Fetch, waits);
                }
            }
            if (busy > 0) waits.wait(100);
        }
        return jobs;
    }

    std::vector<std::string> addresses(const H2TestServer& server, int files) {
        std::vector<std::string> list;
        for (int i = 0; i < files; ++i) list.push_back(server.url("/f" + std::to_string(i)));
        return list;
    }

    void expectWholeSite(const std::vector<std::unique_ptr<Job>>& jobs) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ASSERT_EQ(jobs[i]->Result, FetchDone) << i << ": " << jobs[i]->Request.Failure.Text;
            EXPECT_EQ(readWholeFile(jobs[i]->Request.LocalFile), pageText(static_cast<int>(i)));
            EXPECT_EQ(jobs[i]->Request.Failure.Reason, FailureReason::None);
        }
    }

    arv::testing::TempDir dir;
    std::string caFile;
    ConnectionPool pool;
};

TEST_F(H2FetchTest, TwoHundredFilesGoAsStreamsOfOneConnection) {
    H2TestServer server(authority().issue());
    serveSite(server, 200);
    // The first fetch opens the session; the rest share it, 50 at a time.
    auto first = runAll({server.url("/f0")}, 1);
    ASSERT_EQ(first[0]->Result, FetchDone) << first[0]->Request.Failure.Text;
    const auto jobs = runAll(addresses(server, 200), 50);
    expectWholeSite(jobs);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.h2Connections(), 1);
    EXPECT_EQ(server.http11Requests(), 0);
    EXPECT_EQ(pool.h2Streams(), 201);
}

// A clock that moves on at every look, so that no two steps share a millisecond.
std::uint32_t steppingClock() {
    static std::uint32_t now = 1000;
    return ++now;
}

// The answer of the one open stream waits unread on the socket as the next fetch begins: the
// session it is taken from ends that stream on the way, and is still the one used.
TEST_F(H2FetchTest, AStreamEndingAsTheNextFetchBeginsLeavesTheSessionInUse) {
    H2TestServer server(authority().issue());
    serveSite(server, 2);
    auto first = runAll({server.url("/f0")}, 1);
    ASSERT_EQ(first[0]->Result, FetchDone) << first[0]->Request.Failure.Text;
    Job a;
    a.Request.Address = a.Request.WorkingAddress = server.url("/f0");
    a.Request.LocalFile = dir.file("a");
    a.Request.Http11 = true;
    a.Request.Pool = &pool;
    beginFetch(a.Fetch, a.Request, nullptr);
    ASSERT_EQ(stepFetch(a.Fetch), FetchPending);  // the request goes out
    while (server.h2Requests() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and its answer arrives, unread
    setTickSource(steppingClock);
    const auto later = runAll({server.url("/f1")}, 1);
    setTickSource(nullptr);
    ASSERT_EQ(later[0]->Result, FetchDone) << later[0]->Request.Failure.Text;
    int result = FetchPending;
    for (int i = 0; i < 1000 && result == FetchPending; ++i) result = stepFetch(a.Fetch);
    EXPECT_EQ(result, FetchDone) << a.Request.Failure.Text;
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(H2FetchTest, StreamsNeverExceedTheServersLimit) {
    H2Faults faults;
    faults.MaxStreams = 5;
    H2TestServer server(authority().issue(), faults);
    serveSite(server, 60);
    auto first = runAll({server.url("/f0")}, 1);
    ASSERT_EQ(first[0]->Result, FetchDone) << first[0]->Request.Failure.Text;
    expectWholeSite(runAll(addresses(server, 60), 30));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_LE(server.mostConcurrentStreams(), 5);
}

TEST_F(H2FetchTest, StreamsCutOffByGoawayOrRefusedAreSentAgainWithoutFailing) {
    struct Case {
        const char* Name;
        H2Faults Faults;
    };
    H2Faults goaway;
    goaway.GoawayAfter = 10;
    H2Faults refused;
    refused.RefuseRequest = 3;
    for (const Case& c : {Case{"goaway", goaway}, Case{"refused", refused}}) {
        SCOPED_TRACE(c.Name);
        pool.closeAll();
        H2TestServer server(authority().issue(), c.Faults);
        serveSite(server, 100);
        auto first = runAll({server.url("/f0")}, 1);
        ASSERT_EQ(first[0]->Result, FetchDone) << first[0]->Request.Failure.Text;
        expectWholeSite(runAll(addresses(server, 100), 20));
        EXPECT_EQ(server.http11Requests(), 0);
        // 101 requests at 10 a connection, 11 connections at best: the fetches cut off wait for
        // one new connection, and once a GOAWAY told the count no more go out on a connection
        // than it takes (a connection each would make it several times as many).
        if (c.Faults.GoawayAfter > 0) {
            EXPECT_GE(server.h2Connections(), 11);
            EXPECT_LE(server.h2Connections(), 15);
        } else {
            // A refused stream leaves its connection fit for the others and for itself again.
            EXPECT_EQ(server.h2Connections(), 1);
        }
    }
}

TEST_F(H2FetchTest, AProtocolErrorMakesTheHostFallBackToHttp11) {
    H2Faults faults;
    faults.BreakProtocol = true;
    H2TestServer server(authority().issue(), faults);
    serveSite(server, 20);
    expectWholeSite(runAll(addresses(server, 20), 1));
    EXPECT_EQ(server.h2Connections(), 1);
    EXPECT_EQ(server.http11Requests(), 20);
}

TEST_F(H2FetchTest, RedirectionsConditionsAndCodingsBehaveAsOverHttp11) {
    H2TestServer server(authority().issue());
    const std::string page = "<html>" + std::string(3000, 'z') + "</html>";
    server.route("/old", H2Reply{301, {{"location", "/new"}}, "moved"});
    server.route("/new", H2Reply{200, {{"content-type", "text/html"}}, "<html>new</html>"});
    server.route("/tagged", H2Reply{200, {{"etag", "\"v1\""}}, "tagged body"});
    server.route("/packed", H2Reply{200,
                                    {{"content-type", "text/html"}, {"content-encoding", "gzip"}},
                                    arv::testing::gzipped(page)});
    {
        auto jobs = runAll({server.url("/old")}, 1);
        ASSERT_EQ(jobs[0]->Result, FetchDone) << jobs[0]->Request.Failure.Text;
        EXPECT_EQ(readWholeFile(jobs[0]->Request.LocalFile), "<html>new</html>");
        EXPECT_EQ(jobs[0]->Request.WorkingAddress, server.url("/new"));
        EXPECT_TRUE(jobs[0]->Request.IsHtml);
    }
    {
        FetchRequest request;
        HttpFetch fetch;
        request.Address = request.WorkingAddress = server.url("/tagged");
        request.LocalFile = dir.file("tagged");
        request.Http11 = true;
        request.Pool = &pool;
        request.IfNoneMatch = "\"v1\"";
        beginFetch(fetch, request, nullptr);
        int result = FetchPending;
        for (int i = 0; i < 5000 && result == FetchPending; ++i) {
            result = stepFetch(fetch);
            WaitSet waits;
            if (result == FetchPending) addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        EXPECT_EQ(result, FetchNotModified) << request.Failure.Text;
        bool conditioned = false;
        for (const auto& [name, value] : server.lastFields("/tagged"))
            conditioned = conditioned || (name == "if-none-match" && value == "\"v1\"");
        EXPECT_TRUE(conditioned);
    }
    {
        auto jobs = runAll({server.url("/packed")}, 1);
        ASSERT_EQ(jobs[0]->Result, FetchDone) << jobs[0]->Request.Failure.Text;
        EXPECT_EQ(readWholeFile(jobs[0]->Request.LocalFile), page);
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.http11Requests(), 0);
}

TEST_F(H2FetchTest, TheSameSiteArrivesAlikeOverBothVersions) {
    H2Faults only11;
    only11.Http11Only = true;
    H2TestServer h2(authority().issue());
    H2TestServer h1(authority().issue(), only11);
    serveSite(h2, 30);
    serveSite(h1, 30);
    const auto over2 = runAll(addresses(h2, 30), 8);
    const auto over1 = runAll(addresses(h1, 30), 8);
    expectWholeSite(over2);
    expectWholeSite(over1);
    for (std::size_t i = 0; i < over2.size(); ++i) {
        EXPECT_EQ(over2[i]->Request.ContentType, over1[i]->Request.ContentType);
        EXPECT_EQ(over2[i]->Request.IsHtml, over1[i]->Request.IsHtml);
    }
    EXPECT_EQ(h1.h2Requests(), 0);
    EXPECT_EQ(h2.http11Requests(), 0);
}

TEST(H2FieldsTest, ARequestTextBecomesPseudoFieldsAndLowerCaseFields) {
    const std::string text =
        "GET /a/b?q=1 HTTP/1.1\r\nHost: example.org:8443\r\nUser-Agent: Test\r\nConnection: keep-alive\r\n"
        "Keep-Alive: 5\r\nTE: gzip\r\nAccept-Encoding: gzip, br\r\nCookie: a=1\r\nCookie: b=2\r\n\r\n";
    const std::vector<H2Field> expected = {
        {":method", "GET"},    {":scheme", "https"},   {":authority", "example.org:8443"},
        {":path", "/a/b?q=1"}, {"user-agent", "Test"}, {"accept-encoding", "gzip, br"},
        {"cookie", "a=1"},     {"cookie", "b=2"},
    };
    EXPECT_EQ(h2RequestFields(text, "https"), expected);
    EXPECT_TRUE(h2RequestFields("no request line", "https").empty());
}

TEST(H2FieldsTest, AnAnswerBecomesAnHttp11Head) {
    EXPECT_EQ(http11AnswerHead(200, {{"content-type", "text/html"}, {"content-length", "5"}}),
              "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length: 5\r\n\r\n");
    EXPECT_EQ(http11AnswerHead(304, {}), "HTTP/1.1 304 Not Modified\r\n\r\n");
    EXPECT_EQ(http11AnswerHead(599, {}), "HTTP/1.1 599 \r\n\r\n");
}

}  // namespace
}  // namespace arv
