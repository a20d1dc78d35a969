// HTTP/1.1 fetches against the local server: requests, framing, decoding, kept connections and
// the bad answers a kept connection must survive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "http/connection_pool.h"
#include "http/fetch.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "testing/gzip.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::readWholeFile;
using arv::testing::ReceivedRequest;
using arv::testing::Reply;

// About 1 MB of gzip that expands to 1 GB of zeros: one member of 1 MiB of zeros (about 1 KB)
// a thousand times over, as a gzip body may hold one member after another.
std::string gzipBomb() {
    const std::string member = arv::testing::gzipped(std::string(1u << 20, '\0'));
    std::string out;
    out.reserve(member.size() * 1024);
    for (int i = 0; i < 1024; ++i) out += member;
    return out;
}

Reply kept(std::string body, std::string type = "text/html") {
    Reply reply = arv::testing::ok(std::move(body), std::move(type));
    reply.KeepAlive = true;
    return reply;
}

// The bytes hold the status line, headers and body as they go out, so a test can write framing of
// its own, broken or unusual. With keepAlive false the server closes after them.
Reply raw11(std::string bytes, bool keepAlive = true) {
    Reply reply;
    reply.Raw = std::move(bytes);
    reply.KeepAlive = keepAlive;
    return reply;
}

// Runs fetches one after another against a local server through one pool, so a later run shows in
// which state an earlier one left its connection. GoogleTest builds a new fixture for each test,
// so the pool and the server start fresh.
class KeepAliveTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
    }
    // These settings live outside the fixture and would otherwise carry over into later tests of
    // the process.
    void TearDown() override {
        setAbort(false);
        setNetTimeout(0, false);
        createHostCache();
    }

    // One fetch of path to its result through the pool.
    int run(const std::string& path, FetchRequest* own = nullptr) {
        // Without own, the fixture's request is used. stored reads that one, so it does not fit a
        // run made with a request of the caller's.
        FetchRequest& asked = own ? *own : request;
        asked.Address = server.url(path);
        asked.WorkingAddress = asked.Address;
        asked.LocalFile = dir.file("out");
        asked.Http11 = true;
        asked.Pool = &pool;
        // The string is handed over by pointer and reused, so it is emptied first to keep one
        // run's bytes out of the next.
        body.clear();
        asked.MemoryBody = &body;
        asked.MemoryBodyLimit = 64 * 1024;
        beginFetch(fetch, asked, nullptr);
        // The step count bounds a fetch that never ends, which then gives -1 instead of hanging
        // the test.
        for (int steps = 1; steps < 20000; ++steps) {
            const int result = stepFetch(fetch);
            if (result != FetchPending) return result;
            WaitSet waits;
            addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        return -1;
    }
    // The body however it was stored.
    std::string stored() const { return request.BodyInMemory ? body : readWholeFile(request.LocalFile); }

    // Members are destroyed in reverse order, so the fetch goes before the body, request and pool
    // it works with, and the pool goes before the server.
    arv::testing::TempDir dir;
    LocalHttpServer server;
    ConnectionPool pool;
    FetchRequest request;
    std::string body;
    HttpFetch fetch;
};

TEST_F(KeepAliveTest, SendsTheHttp11RequestAndReusesTheConnection) {
    server.route("/a", kept("first"));
    server.route("/b", kept("second"));
    EXPECT_EQ(run("/a"), FetchDone);
    EXPECT_EQ(stored(), "first");
    EXPECT_EQ(pool.idleCount(), 1);
    EXPECT_EQ(run("/b"), FetchDone);
    EXPECT_EQ(stored(), "second");
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Raw, "GET /a HTTP/1.1\r\nHost: " + server.hostPort() +
                              "\r\nUser-Agent: Mozilla/3.0b4Gold (WinNT; I)\r\nAccept: */*\r\n"
                              "Accept-Encoding: gzip, deflate, br, zstd\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(log[1].Connection, log[0].Connection);
    EXPECT_EQ(log[1].OnConnection, 2);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(pool.opened(), 1);
    EXPECT_EQ(pool.reused(), 1);
}

TEST_F(KeepAliveTest, AnswersThatMustNotKeepTheirConnection) {
    struct Case {
        const char* name;
        Reply reply;
    };
    Reply http10 = kept("old");
    http10.Version = "HTTP/1.0";
    Reply close = kept("bye");
    close.Headers.emplace_back("Connection", "close");
    // Without a length or chunks only the close can end this body, so there is no connection left
    // to keep.
    Reply toClose = kept("no length");
    toClose.AddContentLength = false;
    toClose.KeepAlive = false;
    toClose.Version = "HTTP/1.1";
    const std::vector<Case> cases = {
        {"an HTTP/1.0 answer", http10},
        {"Connection: close", close},
        {"a body read to the close", toClose},
    };
    for (const Case& c : cases) {
        server.route("/x", c.reply);
        server.clearLog();
        // Each case starts with no pooled connection and a cleared log, so two connections for two
        // runs mean that the first left none for the second.
        pool.closeAll();
        EXPECT_EQ(run("/x"), FetchDone) << c.name;
        EXPECT_EQ(pool.idleCount(), 0) << c.name;
        EXPECT_EQ(run("/x"), FetchDone) << c.name;
        EXPECT_EQ(server.connectionCount(), 2) << c.name;
    }
}

// The bad-input table: each answer on a kept connection, then a plain one that must still be
// read as its own answer.
TEST_F(KeepAliveTest, BadAnswersOnAKeptConnection) {
    struct Case {
        const char* name;
        Reply reply;
        int result;
        std::string body;  // when done
        bool keeps;        // the connection went back to the pool
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    const std::string chunkedHead = head + "Transfer-Encoding: chunked\r\n\r\n";
    Reply chunked = kept(std::string(10000, 'c'));
    chunked.ChunkSize = 999;
    Reply gzip = kept(arv::testing::gzipped("<html>" + std::string(5000, 'z') + "</html>"));
    gzip.Headers.emplace_back("Content-Encoding", "gzip");
    const std::string shortGzip = arv::testing::gzipped(std::string(5000, 'q'));
    Reply cutGzip = kept(shortGzip.substr(0, shortGzip.size() / 2));
    cutGzip.Headers.emplace_back("Content-Encoding", "gzip");
    Reply longer =
        raw11(head + "Content-Length: 5\r\n\r\nhelloHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake");
    const std::vector<Case> cases = {
        {"chunked in many chunks", chunked, FetchDone, std::string(10000, 'c'), true},
        {"chunk extensions and trailers",
         raw11(chunkedHead + "5;a=b\r\nhello\r\n1;x\r\n!\r\n0\r\nX-Trailer: y\r\n\r\n"), FetchDone, "hello!",
         true},
        {"upper case chunk sizes", raw11(chunkedHead + "A\r\n0123456789\r\nB\r\n0123456789A\r\n0\r\n\r\n"),
         FetchDone, "01234567890123456789A", true},
        {"chunk size beyond 64 bits", raw11(chunkedHead + "100000000000000000\r\nx\r\n0\r\n\r\n"),
         FetchFailed, "", false},
        {"missing final chunk", raw11(chunkedHead + "5\r\nhello\r\n", false), FetchFailed, "", false},
        {"body longer than its length", longer, FetchDone, "hello", false},
        {"gzip", gzip, FetchDone, "<html>" + std::string(5000, 'z') + "</html>", true},
        {"gzip that ends early", cutGzip, FetchFailed, "", false},
    };
    for (const Case& c : cases) {
        server.route("/bad", c.reply);
        server.route("/next", kept("next page"));
        pool.closeAll();
        server.clearLog();
        EXPECT_EQ(run("/bad"), c.result) << c.name;
        if (c.result == FetchDone) {
            EXPECT_EQ(stored(), c.body) << c.name;
        }
        EXPECT_EQ(pool.idleCount(), c.keeps ? 1 : 0) << c.name;
        EXPECT_EQ(run("/next"), FetchDone) << c.name;
        EXPECT_EQ(stored(), "next page") << c.name;
        EXPECT_EQ(server.connectionCount(), c.keeps ? 1 : 2) << c.name;
    }
}

// An error answer whose body is read whole leaves its connection to the next request (the
// robots.txt 404 most sites give); one whose body is too long to read off, or that says close,
// does not.
TEST_F(KeepAliveTest, ErrorAnswersReadWholeKeepTheConnection) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool close;  // Connection: close
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"a 404 with a page", 404, "<html>not here</html>", false, true},
        {"a 404 without a body", 404, "", false, true},
        {"a 503", 503, "busy", false, true},
        {"a 410 saying close", 410, "gone", true, false},
        {"a 404 with a body too long to read off", 404, std::string(1 << 20, 'x'), false, false},
    };
    for (const Case& c : cases) {
        Reply error = kept(c.body);
        error.Status = c.status;
        if (c.close) error.Headers.emplace_back("Connection", "close");
        server.route("/error", error);
        server.route("/next", kept("next page"));
        pool.closeAll();
        server.clearLog();
        EXPECT_EQ(run("/error"), FetchFailed) << c.name;
        EXPECT_EQ(request.Status, c.status) << c.name;
        EXPECT_EQ(pool.idleCount(), c.keeps ? 1 : 0) << c.name;
        EXPECT_EQ(run("/next"), FetchDone) << c.name;
        EXPECT_EQ(stored(), "next page") << c.name;
        EXPECT_EQ(server.connectionCount(), c.keeps ? 1 : 2) << c.name;
    }
}

TEST_F(KeepAliveTest, ARedirectionAndAnInterimAnswerGoOnOnTheSameConnection) {
    Reply moved = arv::testing::redirect(301, "/there");
    moved.KeepAlive = true;
    // The redirection's body has to be read off the connection first, or its bytes would stand
    // where the next status line is expected.
    moved.Body = "<html>moved</html>";
    server.route("/here", moved);
    // The 103 is an interim answer to the same request; its empty line ends only that head, and
    // the fetch must read on to the 200.
    server.route("/there", raw11("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
                                 "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthere"));
    EXPECT_EQ(run("/here"), FetchDone);
    EXPECT_EQ(stored(), "there");
    EXPECT_EQ(request.WorkingAddress, server.url("/there"));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(pool.idleCount(), 1);
}

// A compressed file labelled gzip is stored with the bytes as sent; a page labelled gzip is decoded.
TEST_F(KeepAliveTest, ACompressedFileLabelledGzipIsStoredAsSent) {
    struct Case {
        const char* path;
        const char* type;
        bool decoded;
    };
    const Case cases[] = {
        {"/dist/tool-1.2.tar.gz", "application/octet-stream", false},
        {"/dist/tool.tgz", "", false},
        {"/get?id=3", "application/gzip", false},
        {"/page.htm", "text/html", true},
    };
    const std::string text = "<html>" + std::string(3000, 'a') + "</html>";
    const std::string packed = arv::testing::gzipped(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reply reply = kept(packed, c.type);
        reply.Headers.emplace_back("Content-Encoding", "gzip");
        server.route(c.path, reply);
        EXPECT_EQ(run(c.path), FetchDone) << request.Failure.Text;
        EXPECT_EQ(stored(), c.decoded ? text : packed);
    }
}

TEST_F(KeepAliveTest, RefusesAGzipBomb) {
    Reply bomb = kept(gzipBomb(), "application/octet-stream");
    ASSERT_LT(bomb.Body.size(), 2u << 20);
    bomb.Headers.emplace_back("Content-Encoding", "gzip");
    server.route("/bomb", bomb);
    EXPECT_EQ(run("/bomb"), FetchFailed);
    EXPECT_EQ(request.Failure.Text, "decoded body beyond the expansion ceiling");
    // Refused long before a gigabyte was written.
    EXPECT_LT(arv::testing::readWholeFile(request.LocalFile).size(), 64u << 20);
}

TEST_F(KeepAliveTest, RetriesOnceWhenAKeptConnectionClosesAsTheRequestGoesOut) {
    // The second request on any connection is met with a close and no answer, as when a server's
    // idle time-out strikes just as the request is sent.
    server.setHandler([](const ReceivedRequest& asked) -> std::optional<Reply> {
        if (asked.OnConnection < 2) return kept("page " + asked.Target);
        Reply gone;
        gone.SendLimit = 0;
        return gone;
    });
    EXPECT_EQ(run("/one"), FetchDone);
    EXPECT_EQ(run("/two"), FetchDone);
    EXPECT_EQ(stored(), "page /two");
    // /one and the dropped /two share the first connection, and the repeated /two opens the
    // second: three requests over two connections.
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(KeepAliveTest, ARetryIsSpentOnlyOnce) {
    // Every request on a fresh connection after the first is dropped unanswered too: the retry
    // finds a new connection, which answers; a connection that closes without answering a request
    // it got new fails the fetch.
    server.setHandler([](const ReceivedRequest& asked) -> std::optional<Reply> {
        if (asked.Connection == 1 && asked.OnConnection == 1) return kept("first");
        Reply gone;
        gone.SendLimit = 0;
        return gone;
    });
    EXPECT_EQ(run("/one"), FetchDone);
    EXPECT_EQ(run("/two"), FetchFailed);
    // One request for /one, one for /two on the kept connection and one retry on a new connection;
    // a second retry would make four.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(KeepAliveTest, AnIdleConnectionTheServerClosedIsNotUsed) {
    server.route("/a", kept("a"));
    Reply closing = kept("b");
    closing.KeepAlive = false;  // HTTP/1.1 answer, then the server closes while it sits in the pool
    closing.Version = "HTTP/1.1";
    server.route("/b", closing);
    EXPECT_EQ(run("/b"), FetchDone);
    // Kept: nothing in the answer said close. The server's close is seen when it is taken.
    for (int i = 0; i < 100 && server.openConnectionCount() > 0; ++i) {
        // An empty wait set has nothing to wake it, so the wait serves as a short pause. The loop
        // ends when the server has closed its side, or after 100 rounds.
        WaitSet waits;
        waits.wait(10);
    }
    EXPECT_EQ(run("/a"), FetchDone);
    // The closed connection is noticed as it is taken from the pool, so /a goes out once, on a new
    // connection.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(KeepAliveTest, ConditionalRequestsAndNotModifiedKeepTheConnection) {
    Reply tagged = kept("tagged");
    tagged.Headers.emplace_back("ETag", "\"v1\"");
    server.route("/t", tagged);
    EXPECT_EQ(run("/t"), FetchDone);
    EXPECT_EQ(request.ETag, "\"v1\"");
    Reply notModified = arv::testing::status(304);
    notModified.KeepAlive = true;
    // A 304 has no body whatever its headers say, so the missing length must not make the fetch
    // read on to the close; the connection stays usable.
    notModified.AddContentLength = false;
    server.route("/t", notModified);
    FetchRequest again;
    again.IfNoneMatch = "\"v1\"";
    again.ModifiedSince = DateStamp{2, 1, 2026, 3, 4, 5};
    EXPECT_EQ(run("/t", &again), FetchNotModified);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].header("If-None-Match"), "\"v1\"");
    EXPECT_TRUE(log[1].header("If-Modified-Since").has_value());
    EXPECT_EQ(pool.idleCount(), 1);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(KeepAliveTest, AnEntityTagThatWouldBreakTheRequestIsRefused) {
    FetchRequest bad;
    // The line break inside the tag would end the header and start another, so the fetch must fail
    // before anything is sent and the server sees no request.
    bad.IfNoneMatch = "\"x\"\r\nX-Injected: 1";
    server.route("/t", kept("t"));
    EXPECT_EQ(run("/t", &bad), FetchFailed);
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace arv
