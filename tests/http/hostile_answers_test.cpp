// The hostile answers: one local server that misbehaves in each way a table names, and a fetch over
// HTTP/1.1 with a pool of kept connections that must refuse the answer (the earlier copy on disk
// untouched, the connection closed, a reason in words) or take it, and then read the next answer as
// its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/connection_pool.h"
#include "http/fetch.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::readWholeFile;
using arv::testing::Reply;

const std::string EarlierCopy = "the earlier copy";

Reply raw(std::string bytes, bool keepAlive = true) {
    Reply reply;
    reply.Raw = std::move(bytes);
    reply.KeepAlive = keepAlive;
    return reply;
}

Reply kept(std::string body) {
    Reply reply = arv::testing::ok(std::move(body));
    reply.KeepAlive = true;
    return reply;
}

class HostileAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(3000, true);
        createHostCache();
        clearLookupSlots();
    }
    void TearDown() override {
        setAbort(false);
        setNetTimeout(0, false);
        createHostCache();
    }

    // Begins a fetch of path into a file that holds the earlier copy.
    void begin(const std::string& path) {
        request = FetchRequest{};
        request.Address = server.url(path);
        request.WorkingAddress = request.Address;
        request.LocalFile = dir.file("out");
        arv::testing::writeWholeFile(request.LocalFile, EarlierCopy);
        request.Http11 = true;
        request.Pool = &pool;
        beginFetch(fetch, request, nullptr);
    }
    int finish() {
        for (int steps = 1; steps < 20000; ++steps) {
            const int result = stepFetch(fetch);
            if (result != FetchPending) return result;
            WaitSet waits;
            addFetchWaits(fetch, waits);
            waits.wait(100);
        }
        return -1;
    }
    int run(const std::string& path) {
        begin(path);
        return finish();
    }
    std::string stored() const { return readWholeFile(request.LocalFile); }

    arv::testing::TempDir dir;
    LocalHttpServer server;
    ConnectionPool pool;
    FetchRequest request;
    HttpFetch fetch;
};

// Each hostile answer to /bad on a new connection, then /next, which must be read as its own answer.
TEST_F(HostileAnswersTest, EachHostileAnswerIsRefusedOrTakenAndTheNextAnswerStandsAlone) {
    struct Case {
        const char* name;
        Reply reply;
        std::string failure;      // the words of a refusal; empty: the answer is taken
        std::string body;         // what is stored when taken
        bool atTheHeader = true;  // refused before the body began: the file is not touched
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    const std::string eighty(80, 'e');
    const std::string unreadable = "the answer's Content-Length cannot be read";
    const std::string conflicting = "the answer declares two different lengths";
    std::string trailers;  // more than the trailer's cap, and never the empty line that would end it
    while (trailers.size() <= 100 * 1024) trailers += "X-Trailer: " + std::string(50, 't') + "\r\n";
    const std::vector<Case> cases = {
        {"a length past 64 bits, then a close",
         raw(head + "Content-Length: 99999999999999999999999\r\n\r\n" + eighty, false), unreadable, ""},
        {"a negative length", raw(head + "Content-Length: -5\r\n\r\n" + eighty, false), unreadable, ""},
        {"digits then letters", raw(head + "Content-Length: 12abc\r\n\r\n" + eighty, false), unreadable, ""},
        {"two lengths in one field, the connection left open",
         raw(head + "Content-Length: 80, 5\r\n\r\n" + eighty), conflicting, ""},
        {"a plus sign, the connection left open", raw(head + "Content-Length: +80\r\n\r\n" + eighty),
         unreadable, ""},
        {"two fields that differ", raw(head + "Content-Length: 80\r\nContent-Length: 5\r\n\r\n" + eighty),
         conflicting, ""},
        {"the same length twice", raw(head + "Content-Length: 80, 80\r\n\r\n" + eighty), "", eighty},
        {"two equal fields", raw(head + "Content-Length: 80\r\nContent-Length: 80\r\n\r\n" + eighty), "",
         eighty},
        {"endless chunked trailers",
         raw(head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + trailers),
         "the chunked body's trailer is longer than 64 KiB", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/bad", c.reply);
        server.route("/next", kept("next page"));
        pool.closeAll();
        server.clearLog();
        const int result = run("/bad");
        if (c.failure.empty()) {
            EXPECT_EQ(result, FetchDone) << request.Failure.Text;
            EXPECT_EQ(stored(), c.body);
        } else {
            EXPECT_EQ(result, FetchFailed);
            EXPECT_EQ(request.Failure.Text, c.failure);
            if (c.atTheHeader) {
                EXPECT_EQ(request.Failure.Reason, FailureReason::NoAnswer);
                EXPECT_EQ(stored(), EarlierCopy);
            }
            EXPECT_EQ(pool.idleCount(), 0);
        }
        EXPECT_EQ(run("/next"), FetchDone) << request.Failure.Text;
        EXPECT_EQ(stored(), "next page");
    }
}

// Bytes that come on a kept connection after its answer ended answer nothing: they are never
// stored or read as the next request's answer; the next request goes out once more on a new
// connection. The stray bytes come 50 ms after the first answer: while the connection waits in the
// pool, after the next fetch took it but before its request went out, or after the request went out.
TEST_F(HostileAnswersTest, StrayBytesOnAKeptConnectionAreNeverTheNextAnswer) {
    enum class Next { Later, TakenThenLater, AtOnce };
    struct Case {
        const char* name;
        std::string stray;
        bool closes;  // the server closes after the stray bytes
        Next next;
    };
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::string early = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake";
    const std::vector<Case> cases = {
        {"an early answer while the connection waits in the pool", early, false, Next::Later},
        {"an early answer before the request went out", early, false, Next::TakenThenLater},
        {"bytes after the body, then a close, after the request went out", "garbage after the body\r\n", true,
         Next::AtOnce},
        {"bytes after the body, the connection left open", "garbage after the body", false, Next::AtOnce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.stray.size(), first.size());
        Reply reply = raw(first + c.stray, !c.closes);
        reply.PieceBytes = static_cast<int>(first.size());
        reply.PieceDelayMs = 50;
        server.route("/a", reply);
        server.route("/next", kept("next page"));
        pool.closeAll();
        server.clearLog();
        ASSERT_EQ(run("/a"), FetchDone) << request.Failure.Text;
        ASSERT_EQ(stored(), "hello");
        ASSERT_EQ(pool.idleCount(), 1);
        const auto pause = [] {
            WaitSet waits;
            waits.wait(150);
        };
        if (c.next == Next::Later) pause();
        begin("/next");
        if (c.next == Next::TakenThenLater) pause();
        EXPECT_EQ(finish(), FetchDone) << request.Failure.Text;
        EXPECT_EQ(stored(), "next page");
        EXPECT_EQ(server.connectionCount(), 2);
    }
}

// A body that trickles (the header at once, then a byte every 60 ms) below a floor of 100 B/s for
// 1 s is given up with the floor in words; a quick body, and the trickle with the floor off, are
// taken.
TEST_F(HostileAnswersTest, ABodyBelowTheTransferFloorIsGivenUp) {
    struct Case {
        const char* name;
        TransferFloor floor;
        bool trickles;
        bool slow;
    };
    const std::string body(20, 't');
    const std::vector<Case> cases = {
        {"a trickle", TransferFloor{100, 1}, true, true},
        {"a quick body", TransferFloor{100, 1}, false, false},
        {"a trickle with the floor off", TransferFloor{0, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTransferFloor(c.floor);
        Reply reply = kept(body);
        if (c.trickles) {
            reply.FirstPieceBytes = static_cast<int>(reply.wire().size() - body.size() + 1);
            reply.PieceBytes = 1;
            reply.PieceDelayMs = 60;
        }
        server.route("/slow", reply);
        const int result = run("/slow");
        if (c.slow) {
            EXPECT_EQ(result, FetchFailed);
            EXPECT_EQ(request.Failure.Reason, FailureReason::TooSlow);
            EXPECT_EQ(request.Failure.Text, "too slow: under 100 B/s for 1 s");
            EXPECT_EQ(pool.idleCount(), 0);
        } else {
            EXPECT_EQ(result, FetchDone) << request.Failure.Text;
            EXPECT_EQ(stored(), body);
        }
    }
    setTransferFloor(TransferFloor{});
}

}  // namespace
}  // namespace arv
