// Fetches over TLS against local HTTPS servers whose certificates the tests make on the spot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/connection_pool.h"
#include "http/digest_auth.h"
#include "http/fetch.h"
#include "http/request.h"
#include "http/www_authenticate.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "net/tls_context.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"
#include "testing/tunnel_proxy.h"

namespace arv {
namespace {

using arv::testing::CertificateOptions;
using arv::testing::LocalHttpServer;
using arv::testing::readWholeFile;
using arv::testing::ReceivedRequest;
using arv::testing::Reply;
using arv::testing::ServerTls;
using arv::testing::TestAuthority;
using arv::testing::TlsBehaviour;

// One authority for the whole binary: making keys is the slow part of these tests.
const TestAuthority& authority() {
    // A function-local static is built on the first call and shared by the later ones, so a run
    // that filters out the TLS tests makes no key.
    static const TestAuthority made("Arvenstow Test Authority");
    return made;
}

// The certificate is taken by value and moved in, so callers can pass a freshly issued one
// directly. The behaviour is named just by tests that want a server which misbehaves in the
// handshake.
ServerTls tlsFrom(arv::testing::TestCertificate certificate, TlsBehaviour behaviour = TlsBehaviour::Serve) {
    ServerTls tls;
    tls.Certificate = std::move(certificate);
    tls.Behaviour = behaviour;
    return tls;
}

// Holds one request and one fetch that a test may run several times in a row. The abort flag,
// time-out, host cache, lookup slots, TLS settings and handshake counts belong to the process, not
// to the fixture, so SetUp puts them in a known state and TearDown resets the ones that could
// disturb other tests in the binary.
class TlsFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
        request.LocalFile = dir.file("out");
        caFile = dir.file("ca.pem");
        // A fatal failure in SetUp keeps the test body from running. Without the authority's file
        // on disk, nearly every test here would fail for a misleading reason.
        ASSERT_TRUE(authority().writeCertificate(caFile));
        trust(caFile, true);
        // The counts run on for the whole process, and the resumption test compares them with
        // exact numbers, so they start at zero for each test.
        resetTlsHandshakeCounts();
    }
    void TearDown() override {
        setAbort(false);
        setNetTimeout(0, false);
        setTlsSettings(TlsSettings{});
        createHostCache();
    }

    // Starts from default settings and replaces the whole set, so nothing from an earlier call
    // carries over. It can be called again in the middle of a test to change the rules for later
    // connections.
    static void trust(const std::string& file, bool check) {
        TlsSettings settings;
        settings.CaCertificateFile = file;
        settings.CheckCertificate = check;
        setTlsSettings(settings);
    }

    // Drives one fetch to its end and returns the final result. Both addresses are set again
    // because a redirection leaves WorkingAddress at the last hop, and a second run must not start
    // from there.
    int run(const std::string& address) {
        request.Address = address;
        request.WorkingAddress = address;
        beginFetch(fetch, request, nullptr);
        // The bound turns a fetch that never settles into a result of -1 instead of a hung test.
        // The counter is a member so that tests can check afterwards how often the fetch was
        // stepped; it restarts at 1 with each run.
        for (steps = 1; steps < 5000; ++steps) {
            const int result = stepFetch(fetch);
            if (result != FetchPending) return result;
            // The wait set is built afresh after each step, since what the fetch waits on changes
            // as it goes from connecting to the handshake and on to reading.
            WaitSet waits;
            addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        return -1;
    }

    arv::testing::TempDir dir;
    std::string caFile;
    FetchRequest request;
    HttpFetch fetch;
    int steps = 0;
};

TEST_F(TlsFetchTest, AVerifiedSiteIsFetchedOverTls) {
    LocalHttpServer server({}, tlsFrom(authority().issue()));
    server.route("/a.htm", arv::testing::ok("<html>secure</html>"));
    EXPECT_EQ(run(server.url("/a.htm")), FetchDone) << request.Failure.Text;
    EXPECT_EQ(readWholeFile(request.LocalFile), "<html>secure</html>");
    EXPECT_TRUE(request.IsHtml);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Target, "/a.htm");
    EXPECT_EQ(log[0].header("Host"), server.hostPort());
    EXPECT_EQ(server.handshakeCount(), 1);
    // An address is never sent as a server name.
    EXPECT_TRUE(server.serverNames().empty());
    EXPECT_FALSE(fetch.Established);
}

TEST_F(TlsFetchTest, KeptConnectionsCarryLaterRequestsWithoutANewHandshake) {
    LocalHttpServer server({}, tlsFrom(authority().issue()));
    for (const char* path : {"/a", "/b", "/c"}) {
        Reply page = arv::testing::ok(std::string("page ") + path);
        page.KeepAlive = true;
        server.route(path, page);
    }
    ConnectionPool pool;
    request.Http11 = true;
    request.Pool = &pool;
    for (const char* path : {"/a", "/b", "/c"}) {
        EXPECT_EQ(run(server.url(path)), FetchDone) << request.Failure.Text;
        EXPECT_EQ(readWholeFile(request.LocalFile), std::string("page ") + path);
    }
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.handshakeCount(), 1);
    EXPECT_EQ(pool.opened(), 1);
    EXPECT_EQ(pool.reused(), 2);
    // The default port of https is left out of Host, as 80 is for http.
    EXPECT_EQ(server.requests()[0].header("Host"), server.hostPort());
}

TEST_F(TlsFetchTest, AHostNameIsSentAsServerNameAndCheckedAgainstTheCertificate) {
    LocalHttpServer named({}, tlsFrom(authority().issue()));
    named.route("/n", arv::testing::ok("named"));
    const std::string port = std::to_string(named.port());
    EXPECT_EQ(run("https://localhost:" + port + "/n"), FetchDone) << request.Failure.Text;
    EXPECT_EQ(named.serverNames(), std::vector<std::string>{"localhost"});
    EXPECT_EQ(named.requests().at(0).header("Host"), "localhost:" + port);

    // The same server under a name its certificate does not give.
    CertificateOptions addressOnly;
    addressOnly.Names = {"IP:127.0.0.1"};
    LocalHttpServer unnamed({}, tlsFrom(authority().issue(addressOnly)));
    EXPECT_EQ(run("https://localhost:" + std::to_string(unnamed.port()) + "/n"), FetchFailed);
    EXPECT_NE(request.Failure.Text.find("hostname mismatch"), std::string::npos) << request.Failure.Text;
    EXPECT_EQ(unnamed.requestCount(), 0);
}

// Each broken server gives a failed fetch with its reason, never a crash, never a request sent in
// the clear, and no local file.
TEST_F(TlsFetchTest, EveryBrokenHandshakeFailsWithItsReason) {
    TestAuthority stranger("Stranger Authority");
    CertificateOptions expired;
    expired.ValidFromDays = -30;
    expired.ValidToDays = -1;
    CertificateOptions otherName;
    otherName.Names = {"DNS:other.example"};
    otherName.CommonName = "other.example";
    ServerTls tlsTen = tlsFrom(authority().issue());
    tlsTen.OnlyTls10 = true;
    struct Case {
        const char* name;
        ServerTls tls;
        const char* reason;  // a part of the logged reason
    };
    const Case cases[] = {
        {"untrusted authority", tlsFrom(stranger.issue()), "unable to get local issuer certificate"},
        {"expired", tlsFrom(authority().issue(expired)), "certificate has expired"},
        {"wrong host", tlsFrom(authority().issue(otherName)), "IP address mismatch"},
        {"self-signed", tlsFrom(arv::testing::selfSignedCertificate()), "self-signed certificate"},
        {"TLS 1.0 only", tlsTen, "older than TLS 1.2"},
        {"closed in the handshake", tlsFrom(authority().issue(), TlsBehaviour::CloseInHandshake),
         "closed the connection during the TLS handshake"},
        {"plain HTTP on the TLS port", tlsFrom(authority().issue(), TlsBehaviour::AnswerPlain),
         "does not speak TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server({}, c.tls);
        server.route("/a", arv::testing::ok("never"));
        EXPECT_EQ(run(server.url("/a")), FetchFailed);
        EXPECT_NE(request.Failure.Text.find(c.reason), std::string::npos) << request.Failure.Text;
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_FALSE(arv::testing::fileExists(request.LocalFile));
        EXPECT_FALSE(fetch.Established);
    }
}

TEST_F(TlsFetchTest, WithoutTheAuthorityTheSystemStoreRefusesTheTestCertificate) {
    LocalHttpServer server({}, tlsFrom(authority().issue()));
    server.route("/a", arv::testing::ok("never"));
    trust("", true);
    EXPECT_EQ(run(server.url("/a")), FetchFailed);
    EXPECT_NE(request.Failure.Text.find("certificate not accepted"), std::string::npos)
        << request.Failure.Text;
    trust(dir.file("missing.pem"), true);
    EXPECT_EQ(run(server.url("/a")), FetchFailed);
    EXPECT_NE(request.Failure.Text.find("cannot read the CA certificate file"), std::string::npos)
        << request.Failure.Text;
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TlsFetchTest, WithoutCheckingAnyCertificateIsAcceptedAndStillEncrypted) {
    LocalHttpServer server({}, tlsFrom(arv::testing::selfSignedCertificate()));
    server.route("/a", arv::testing::ok("taken"));
    trust("", false);
    EXPECT_EQ(run(server.url("/a")), FetchDone) << request.Failure.Text;
    EXPECT_EQ(readWholeFile(request.LocalFile), "taken");
    EXPECT_EQ(server.handshakeCount(), 1);
}

TEST_F(TlsFetchTest, AStalledHandshakeEndsAtTheTimeOut) {
    setNetTimeout(150, true);
    LocalHttpServer server({}, tlsFrom(authority().issue(), TlsBehaviour::StallHandshake));
    EXPECT_EQ(run(server.url("/a")), FetchFailed);
    EXPECT_EQ(request.Failure.Text, "the TLS handshake timed out");
    // A connection that could not be set up, so the crawl's log gives these words, not "time-out".
    EXPECT_EQ(request.Failure.Reason, FailureReason::ConnectionFailed);
    // It slept on the socket: a handful of steps, not a spin.
    EXPECT_LT(steps, 40);
}

TEST_F(TlsFetchTest, BodiesOverTlsArriveWholeOrFailWhenCutShort) {
    LocalHttpServer server({}, tlsFrom(authority().issue()));
    std::string big(300 * 1024 + 17, 'x');
    for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('a' + (i / 1000) % 26);
    server.route("/big.bin", arv::testing::ok(big, "application/octet-stream"));
    Reply cut = arv::testing::ok(std::string(20000, 'c'));
    cut.SendLimit = 9000;
    server.route("/cut.htm", cut);
    Reply open = arv::testing::ok("to the close");
    open.AddContentLength = false;
    server.route("/open.htm", open);

    EXPECT_EQ(run(server.url("/big.bin")), FetchDone) << request.Failure.Text;
    EXPECT_TRUE(readWholeFile(request.LocalFile) == big);
    EXPECT_EQ(run(server.url("/open.htm")), FetchDone) << request.Failure.Text;
    EXPECT_EQ(readWholeFile(request.LocalFile), "to the close");
    EXPECT_EQ(run(server.url("/cut.htm")), FetchFailed);
    EXPECT_EQ(request.Failure.Text, "the body ended before its declared length");
}

// A server gone right after the handshake makes the next writes fail with EPIPE. The process
// must live on (nothing here ignores SIGPIPE) and the fetch fail with a reason, for one large body
// and for many requests on a kept connection alike.
TEST_F(TlsFetchTest, APeerThatClosedAfterTheHandshakeFailsTheFetchWithoutASignal) {
    LocalHttpServer server({}, tlsFrom(authority().issue(), TlsBehaviour::CloseAfterHandshake));
    request.Body = std::string(8 * 1024 * 1024, 'b');
    request.BodyType = "application/octet-stream";
    for (const bool http11 : {false, true}) {
        SCOPED_TRACE(http11 ? "HTTP/1.1" : "HTTP/1.0");
        request.Http11 = http11;
        request.Failure = FetchFailure{};
        EXPECT_EQ(run(server.url("/upload")), FetchFailed);
        EXPECT_FALSE(request.Failure.Text.empty());
    }
    request.Body.clear();
    request.BodyType.clear();
    request.Http11 = true;
    ConnectionPool pool;
    request.Pool = &pool;
    for (int i = 0; i < 20; ++i) {
        request.Failure = FetchFailure{};
        EXPECT_EQ(run(server.url("/p" + std::to_string(i) + ".htm")), FetchFailed);
        EXPECT_FALSE(request.Failure.Text.empty());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TlsFetchTest, RedirectionsCrossBetweenPlainAndSecure) {
    LocalHttpServer secure({}, tlsFrom(authority().issue()));
    LocalHttpServer plain;
    plain.route("/start", arv::testing::redirect(301, secure.url("/middle")));
    secure.route("/middle", arv::testing::redirect(302, plain.url("/end")));
    plain.route("/end", arv::testing::ok("back in the clear"));
    EXPECT_EQ(run(plain.url("/start")), FetchDone) << request.Failure.Text;
    EXPECT_EQ(readWholeFile(request.LocalFile), "back in the clear");
    EXPECT_EQ(request.WorkingAddress, plain.url("/end"));
    EXPECT_EQ(secure.requestCount(), 1);
}

TEST_F(TlsFetchTest, LaterConnectionsToAHostResumeItsSession) {
    LocalHttpServer server({}, tlsFrom(authority().issue()));
    for (int i = 0; i < 4; ++i) server.route("/p" + std::to_string(i), arv::testing::ok("page"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run(server.url("/p" + std::to_string(i))), FetchDone) << i;
    EXPECT_EQ(server.handshakeCount(), 4);
    EXPECT_EQ(server.resumedCount(), 3);
    const TlsHandshakeCounts counts = tlsHandshakeCounts();
    EXPECT_EQ(counts.Full, 1);
    EXPECT_EQ(counts.Resumed, 3);

    // Connections opened side by side each resume too, also once more of them are open than
    // sessions are kept.
    std::vector<FetchRequest> requests(8);
    std::vector<HttpFetch> fetches(8);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].Address = requests[i].WorkingAddress = server.url("/p" + std::to_string(i % 4));
        requests[i].LocalFile = dir.file("side" + std::to_string(i));
        beginFetch(fetches[i], requests[i], nullptr);
    }
    for (int round = 0, busy = 1; busy && round < 5000; ++round) {
        WaitSet waits;
        busy = 0;
        for (HttpFetch& side : fetches) {
            if (side.State == FetchState::Idle) continue;
            if (stepFetch(side) == FetchPending) {
                ++busy;
                addFetchWaits(side, waits);
            }
        }
        if (busy) waits.wait(100);
    }
    EXPECT_EQ(server.handshakeCount(), 12);
    EXPECT_EQ(server.resumedCount(), 11);

    // A connection opened after another one resumed, but before that one has read its new
    // sessions, resumes as well: a session offered once is not offered again as it was.
    FetchRequest firstRequest;
    firstRequest.Address = firstRequest.WorkingAddress = server.url("/p1");
    firstRequest.LocalFile = dir.file("first");
    HttpFetch first;
    beginFetch(first, firstRequest, nullptr);
    for (int round = 0; round < 1000 && first.Exchange != ExchangeState::ReceivingHeader; ++round) {
        ASSERT_EQ(stepFetch(first), FetchPending);
        WaitSet waits;
        addFetchWaits(first, waits);
        waits.wait(100);
    }
    EXPECT_EQ(run(server.url("/p2")), FetchDone);
    for (int round = 0; round < 1000 && first.State != FetchState::Idle; ++round) {
        if (stepFetch(first) != FetchPending) break;
        WaitSet waits;
        addFetchWaits(first, waits);
        waits.wait(100);
    }
    EXPECT_EQ(server.handshakeCount(), 14);
    EXPECT_EQ(server.resumedCount(), 13);

    // Other settings drop every kept session: a session verified under other rules is not reused.
    trust(caFile, false);
    EXPECT_EQ(run(server.url("/p0")), FetchDone);
    EXPECT_EQ(tlsHandshakeCounts().Full, 2);
}

TEST_F(TlsFetchTest, ManySecureFetchesSideBySideInOneThread) {
    LocalHttpServer server({}, tlsFrom(authority().issue()));
    constexpr int Count = 16;
    for (int i = 0; i < Count; ++i)
        server.route("/p" + std::to_string(i), arv::testing::ok(std::string(20000 + i, 'a' + i % 26)));
    std::vector<FetchRequest> requests(Count);
    std::vector<HttpFetch> fetches(Count);
    for (int i = 0; i < Count; ++i) {
        requests[i].Address = server.url("/p" + std::to_string(i));
        requests[i].WorkingAddress = requests[i].Address;
        requests[i].LocalFile = dir.file("f" + std::to_string(i));
        beginFetch(fetches[i], requests[i], nullptr);
    }
    std::vector<int> results(Count, FetchPending);
    for (int round = 0; round < 5000; ++round) {
        WaitSet waits;
        bool busy = false;
        for (int i = 0; i < Count; ++i) {
            if (results[i] != FetchPending) continue;
            results[i] = stepFetch(fetches[i]);
            if (results[i] == FetchPending) {
                busy = true;
                addFetchWaits(fetches[i], waits);
            }
        }
        if (!busy) break;
        waits.wait(100);
    }
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(results[i], FetchDone) << i << " " << requests[i].Failure.Text;
        EXPECT_EQ(readWholeFile(requests[i].LocalFile), std::string(20000 + i, 'a' + i % 26));
    }
}

// Adds nothing to the fixture; it gives the proxy tests a suite name of their own.
class TlsProxyTest : public TlsFetchTest {};

TEST_F(TlsProxyTest, AnHttpsAddressGoesThroughATunnelAndIsVerifiedAsTheOrigin) {
    CertificateOptions origin;
    origin.Names = {"DNS:secure.example"};
    origin.CommonName = "secure.example";
    LocalHttpServer server({}, tlsFrom(authority().issue(origin)));
    server.route("/t.htm", arv::testing::ok("tunnelled"));
    arv::testing::TunnelProxy proxy;
    proxy.tunnel("secure.example:443", server.port());
    request.UseProxy = true;
    request.ProxyHost = "127.0.0.1";
    request.ProxyPort = proxy.port();
    EXPECT_EQ(run("https://secure.example/t.htm"), FetchDone) << request.Failure.Text;
    EXPECT_EQ(readWholeFile(request.LocalFile), "tunnelled");
    const auto connects = proxy.connectRequests();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].substr(0, connects[0].find("\r\n")), "CONNECT secure.example:443 HTTP/1.0");
    // Inside the tunnel the origin is asked as without a proxy.
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Target, "/t.htm");
    EXPECT_EQ(log[0].header("Host"), "secure.example:443");
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{"secure.example"});

    // Records cut anywhere on the way: the fetch waits for the rest on the socket, never spinning
    // on the part it already holds.
    std::string body(20000, 'r');
    server.route("/slow.bin", arv::testing::ok(body, "application/octet-stream"));
    proxy.slowRelay(700, 3);
    EXPECT_EQ(run("https://secure.example/slow.bin"), FetchDone) << request.Failure.Text;
    EXPECT_TRUE(readWholeFile(request.LocalFile) == body);
    EXPECT_LT(steps, 300);
    proxy.slowRelay(0, 0);

    proxy.refuseWith(403);
    EXPECT_EQ(run("https://secure.example/t.htm"), FetchFailed);
    EXPECT_EQ(request.Failure.Text, "the proxy refused the tunnel (status 403)");
}

// A proxy that wants its credentials before it opens a tunnel: its 407 is answered like a plain
// request's, with Basic or Digest for the CONNECT, and nothing of the proxy's goes inside.
TEST_F(TlsProxyTest, AProxysChallengeToTheTunnelIsAnsweredWithItsCredentials) {
    CertificateOptions origin;
    origin.Names = {"DNS:secure.example"};
    LocalHttpServer server({}, tlsFrom(authority().issue(origin)));
    server.route("/t.htm", arv::testing::ok("tunnelled"));
    arv::testing::TunnelProxy proxy;
    proxy.tunnel("secure.example:443", server.port());
    struct Case {
        const char* name;
        std::string offered;
        bool digest;
    };
    const Case cases[] = {
        {"Basic", R"(Basic realm="p")", false},
        {"Digest", R"(Digest realm="p", nonce="tn", qop="auth", algorithm=SHA-256, Basic realm="p")", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.setGate([&c](const std::string& header) -> std::optional<std::string> {
            const ReceivedRequest received = arv::testing::parseRequest(header);
            const std::optional<std::string> given = received.header("Proxy-Authorization");
            bool good = false;
            if (given && c.digest) {
                std::vector<AuthChallenge> fields;
                parseChallenges(*given, fields);
                const AuthChallenge& f = fields.at(0);
                const std::string ha1 = digestHex(true, "pu:p:pp");
                const std::string ha2 = digestHex(true, "CONNECT:secure.example:443");
                good = f.param("uri") == "secure.example:443" &&
                       f.param("response") ==
                           digestHex(true, ha1 + ":tn:" + f.param("nc").value_or("") + ":" +
                                               f.param("cnonce").value_or("") + ":auth:" + ha2);
            } else if (given) {
                good = *given == "Basic " + encodeBase64("pu:pp", 5);
            }
            if (good) return std::nullopt;
            return "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: " + c.offered +
                   "\r\n\r\n";
        });
        request.UseProxy = true;
        request.ProxyHost = "127.0.0.1";
        request.ProxyPort = proxy.port();
        request.ProxyUserName = "pu";
        request.ProxyPassword = "pp";
        server.clearLog();
        const std::size_t before = proxy.connectRequests().size();
        EXPECT_EQ(run("https://secure.example/t.htm"), FetchDone) << request.Failure.Text;
        EXPECT_EQ(readWholeFile(request.LocalFile), "tunnelled");
        const auto connects = proxy.connectRequests();
        ASSERT_EQ(connects.size(), before + 2);
        EXPECT_EQ(connects[before].find("Proxy-Authorization"), std::string::npos);
        EXPECT_NE(connects[before + 1].find("Proxy-Authorization: "), std::string::npos);
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].header("Proxy-Authorization"));
    }
    // Wrong credentials: the second 407 ends the fetch with the proxy's refusal.
    request.ProxyPassword = "wrong";
    EXPECT_EQ(run("https://secure.example/t.htm"), FetchFailed);
    EXPECT_EQ(request.Failure.Text, "the proxy refused the tunnel (status 407)");
}

// http -> https -> http on one site with credentials: they go up to TLS, never back down.
TEST_F(TlsProxyTest, CredentialsNeverGoBackToPlainHttpAfterTls) {
    CertificateOptions origin;
    origin.Names = {"DNS:site.example"};
    LocalHttpServer secure({}, tlsFrom(authority().issue(origin)));
    LocalHttpServer plainProxy;
    arv::testing::TunnelProxy proxy(plainProxy.port());
    proxy.tunnel("site.example:443", secure.port());
    int privateHits = 0;
    // The first request for the private page gets 401, which makes the client repeat it with
    // credentials; the repeat is sent on to TLS. The last page answers 401 again, to tempt the
    // client into sending them in the clear.
    plainProxy.setHandler([&](const ReceivedRequest& r) -> std::optional<Reply> {
        if (r.Target == "http://site.example/private")
            return ++privateHits == 1 ? arv::testing::status(401)
                                      : arv::testing::redirect(302, "https://site.example/middle");
        if (r.Target == "http://site.example/end") return arv::testing::status(401);
        return std::nullopt;
    });
    secure.route("/middle", arv::testing::redirect(302, "http://site.example/end"));
    request.UseProxy = true;
    request.ProxyHost = "127.0.0.1";
    request.ProxyPort = proxy.port();
    request.UserName = "user";
    request.Password = "pw";
    // The fetch fails because the final 401 is left unanswered. The three plain requests are the
    // private page twice and the end page once; a fourth would mean that the client had tried
    // again with credentials.
    EXPECT_EQ(run("http://site.example/private"), FetchFailed);

    const auto plainLog = plainProxy.requests();
    ASSERT_EQ(plainLog.size(), 3u);
    EXPECT_FALSE(plainLog[0].header("Authorization").has_value());
    EXPECT_TRUE(plainLog[1].header("Authorization").has_value());  // asked for, on the same site
    EXPECT_EQ(plainLog[2].Target, "http://site.example/end");
    EXPECT_FALSE(plainLog[2].header("Authorization").has_value());  // after TLS: never in the clear
    const auto secureLog = secure.requests();
    ASSERT_EQ(secureLog.size(), 1u);
    EXPECT_TRUE(secureLog[0].header("Authorization").has_value());  // up to TLS they may go
}

}  // namespace
}  // namespace arv
