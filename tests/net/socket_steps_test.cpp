/*
 * Drives the non-blocking connect, send, receive, header and handshake steps against loopback TCP
 * servers, local socket pairs and a scripted transport, and checks the result of a step along with
 * the state it leaves behind. A caller repeats a step while it answers StepPending, sleeping in
 * between on a WaitSet filled from the attempt or the connection. Progress lives in the caller's
 * variables (bytes sent, buffer fill, idle stamp, carry), so a repeated step goes on where the
 * last one stopped. The abort flag, the time-out and the host cache are shared by the whole
 * process, which is why the fixtures set them before and after a test.
 */
#include "net/socket_steps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/host_cache.h"
#include "net/network.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::Reply;

// Puts the process-wide network state into a known condition around a test, since a flag or
// time-out left by one test would change the results of the next.
class SocketStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        // Two seconds is far longer than loopback needs, yet it still ends a connect or transfer
        // that gets no answer.
        setNetTimeout(2000, true);
        createHostCache();
        clearLookupSlots();
    }
    void TearDown() override {
        setAbort(false);
        // The time-out goes off again because the tests here that use no fixture run their steps
        // with whatever was left set.
        setNetTimeout(0, false);
        createHostCache();
    }
};

// Steps the attempt, sleeping on what it waits on, until it is decided.
int settleConnect(ConnectAttempt& attempt) {
    // The round limit keeps an attempt that never settles from hanging the test: the StepPending
    // returned below then fails the caller's comparison.
    for (int round = 0; round < 1000; ++round) {
        const int result = stepConnect(attempt);
        if (result != StepPending) return result;
        // The set is built anew in each round, because waits are added to it and what the attempt
        // waits for can change from one step to the next.
        WaitSet waits;
        addConnectWaits(attempt, waits);
        waits.wait(50);
    }
    return StepPending;
}

TEST_F(SocketStepsTest, ConnectsToALocalServerAndReportsConnecting) {
    LocalHttpServer server;
    std::vector<ProgressKind> events;
    FetchProgress progress;
    // The callback runs inside later steps, not just in beginConnect, so progress and events have
    // to outlive the stepping.
    progress.Callback = [&](FetchProgress& p) { events.push_back(p.Kind); };
    ConnectAttempt attempt;
    beginConnect(attempt, "127.0.0.1", server.port(), &progress);
    // Even a numeric address starts in the resolving state; beginConnect itself does not get as
    // far as connecting.
    EXPECT_EQ(attempt.State, ConnectResolving);
    EXPECT_EQ(settleConnect(attempt), StepDone);
    EXPECT_GE(attempt.Socket, 0);
    // The exact list also shows that each kind is reported once, however many steps the attempt
    // took.
    EXPECT_EQ(events, (std::vector<ProgressKind>{ProgressKind::Resolving, ProgressKind::Connecting}));
    // takeSocket hands the descriptor over and leaves -1 in the attempt, so the attempt and the
    // connection never both hold it.
    std::unique_ptr<Connection> connection = makePlainConnection(takeSocket(attempt));
    EXPECT_EQ(attempt.Socket, -1);
    EXPECT_GE(connection->descriptor(), 0);
}

TEST_F(SocketStepsTest, AConnectionSocketCarriesTheFullOptionSet) {
    LocalHttpServer server;
    ConnectAttempt attempt;
    beginConnect(attempt, "127.0.0.1", server.port(), nullptr);
    ASSERT_EQ(settleConnect(attempt), StepDone);
    const int fd = attempt.Socket;
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    linger drop{};
    socklen_t size = sizeof drop;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_LINGER, &drop, &size), 0);
    // Linger switched on with zero seconds makes close drop unsent data and reset a TCP connection
    // instead of finishing it in the background.
    EXPECT_EQ(drop.l_onoff, 1);
    EXPECT_EQ(drop.l_linger, 0);
    auto option = [fd](int level, int name) {
        // Starting at -1 keeps a failed getsockopt from passing for an option that is off; the
        // expectation inside the lambda reports the failure itself.
        int value = -1;
        socklen_t length = sizeof value;
        EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
        return value;
    };
    // Linux reports twice the size asked for (its bookkeeping share).
    EXPECT_EQ(option(SOL_SOCKET, SO_RCVBUF), 2 * SocketBufferSize);
    EXPECT_EQ(option(SOL_SOCKET, SO_SNDBUF), 2 * SocketBufferSize);
    // These options have to read back as off; the trace gives the option's number, as the loop
    // would otherwise not tell which one failed.
    for (int name : {SO_DEBUG, SO_DONTROUTE, SO_REUSEADDR, SO_KEEPALIVE, SO_OOBINLINE}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(option(SOL_SOCKET, name), 0);
    }
    // A request goes out at once, not held back for the acknowledgement of the one before.
    EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
}

// A refusal is reported by the peer's side at once, while a silent port gives no answer and fails
// by time-out alone. The same attempt object serves both, so beginConnect must be able to start
// over after a failure.
TEST_F(SocketStepsTest, RefusedAndSilentPortsFail) {
    ConnectAttempt attempt;
    beginConnect(attempt, "127.0.0.1", arv::testing::unusedPort(), nullptr);
    EXPECT_EQ(settleConnect(attempt), StepFailed);
    EXPECT_EQ(attempt.Socket, -1);

    arv::testing::SilentPort silent;
    setNetTimeout(150, true);
    beginConnect(attempt, "127.0.0.1", silent.port(), nullptr);
    // One step gets through the lookup of a numeric address and starts the connect, which leaves
    // the attempt waiting for the socket.
    EXPECT_EQ(stepConnect(attempt), StepPending);
    EXPECT_EQ(attempt.State, ConnectWaiting);
    WaitSet waits;
    addConnectWaits(attempt, waits);
    EXPECT_GT(waits.TimeoutMs, 0);  // sleeps until the time-out instead of spinning
    // The bound is the time-out plus one because expiry comes strictly after it: with 150 set and
    // no time gone, the first expired tick is 151 away.
    EXPECT_LE(waits.TimeoutMs, 151);
    EXPECT_EQ(settleConnect(attempt), StepFailed);
}

TEST_F(SocketStepsTest, WithoutTimeoutASilentPortStaysPending) {
    arv::testing::SilentPort silent;
    setNetTimeout(0, false);
    ConnectAttempt attempt;
    beginConnect(attempt, "127.0.0.1", silent.port(), nullptr);
    // Several rounds with real waits between them show that time passing does not settle the
    // attempt while the time-out is disabled.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stepConnect(attempt), StepPending);
        WaitSet waits;
        addConnectWaits(attempt, waits);
        waits.wait(20);
    }
    // No step has settled the attempt, so the test has to give it up itself.
    closeAttempt(attempt);
}

TEST_F(SocketStepsTest, AbortAfterAResolvedLookupMakesTheSocketThenFailsBeforeConnecting) {
    LocalHttpServer server;
    std::vector<ProgressKind> events;
    FetchProgress progress;
    progress.Callback = [&](FetchProgress& p) { events.push_back(p.Kind); };
    ConnectAttempt attempt;
    beginConnect(attempt, "127.0.0.1", server.port(), &progress);
    // The flag is set after beginConnect and before the first step, so that single step meets a
    // lookup it can finish and an abort.
    setAbort(true);
    EXPECT_EQ(stepConnect(attempt), StepFailed);
    EXPECT_EQ(events.back(), ProgressKind::Connecting);
    EXPECT_EQ(attempt.Socket, -1);
    // The Connecting report came before the abort took effect, yet no connection reached the
    // server.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(SocketStepsTest, ACachedAddressThatRefusesIsDropped) {
    // "moved.example" is cached at an address where nothing listens any more.
    cacheAdd("moved.example", htonl(INADDR_LOOPBACK));
    // Both names share one address, so this entry shows that the drop goes by name: the failure of
    // moved.example must not take kept.example with it.
    cacheAdd("kept.example", htonl(INADDR_LOOPBACK));
    ConnectAttempt attempt;
    beginConnect(attempt, "moved.example", arv::testing::unusedPort(), nullptr);
    EXPECT_EQ(settleConnect(attempt), StepFailed);
    EXPECT_EQ(cacheFind("moved.example"), std::nullopt);
    EXPECT_TRUE(cacheFind("kept.example").has_value());
}

// A connection over one end of a socket pair that counts its calls.
class CountingConnection final : public Connection {
public:
    // refuseAfter is the number of sends let through before the rest would block: 0 refuses from
    // the start, 1 lets one pass, and a negative value refuses none.
    explicit CountingConnection(int fd, long refuseAfter = -1)
        : inner_(makePlainConnection(fd)), refuseAfter_(refuseAfter) {}
    // Holds the result of each send that reached the inner connection; refused calls leave no
    // entry.
    std::vector<long> sends;
    int receives = 0;
    long send(const void* bytes, std::size_t n) override {
        // A refusal adds nothing to the list, so once the limit is reached the size stays there
        // and sends keep being refused until allowAll.
        if (refuseAfter_ >= 0 && static_cast<long>(sends.size()) >= refuseAfter_) return IoWouldBlock;
        const long result = inner_->send(bytes, n);
        sends.push_back(result);
        return result;
    }
    long receive(void* buffer, std::size_t n) override {
        // Counted before the call, so receives that find nothing count too; peeks do not.
        ++receives;
        return inner_->receive(buffer, n);
    }
    long peek(void* buffer, std::size_t n) override { return inner_->peek(buffer, n); }
    int readable() override { return inner_->readable(); }
    int writable() override { return inner_->writable(); }
    void close() override { inner_->close(); }
    int descriptor() const override { return inner_->descriptor(); }
    void allowAll() { refuseAfter_ = -1; }

private:
    std::unique_ptr<Connection> inner_;
    long refuseAfter_;
};

// Adds a connected pair of non-blocking stream sockets to the base fixture. The test wraps near in
// a connection and plays the peer through far.
class PairTest : public SocketStepsTest {
protected:
    void SetUp() override {
        // The base set-up has to be called by hand, as this override replaces it; without it the
        // abort flag and time-out would be whatever the last test left.
        SocketStepsTest::SetUp();
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        near = ends[0];
        far = ends[1];
    }
    void TearDown() override {
        // Just far is closed here, and not if closeFar already did it; near is left to the
        // connection the test built over it.
        if (far >= 0) ::close(far);
        SocketStepsTest::TearDown();
    }
    void closeFar() {
        ::close(far);
        // Marks the end as closed, so TearDown does not close the same number again, which by then
        // could belong to another descriptor.
        far = -1;
    }
    void writeFar(const std::string& bytes) {
        ASSERT_EQ(::write(far, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Drains what has arrived. The end is non-blocking, so read returns -1 once it is empty and
    // the loop stops without near having to close.
    std::string readFar() {
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(far, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
    int near = -1;
    int far = -1;
};

TEST_F(PairTest, SendGoesOutInPiecesOf512) {
    CountingConnection connection(near);
    const std::string request(2000, 'r');
    int sent = 0;
    std::uint32_t idle = tickCount();
    EXPECT_EQ(sendStep(connection, request.data(), 2000, sent, idle), StepDone);
    // One step keeps sending until the request is out: 2000 bytes are three pieces of 512 and a
    // last one of 464.
    EXPECT_EQ(connection.sends, (std::vector<long>{512, 512, 512, 464}));
    EXPECT_EQ(readFar(), request);
    // sent already stands at 2000, so the step is done without another call to the connection.
    EXPECT_EQ(sendStep(connection, request.data(), 2000, sent, idle), StepDone);
    EXPECT_EQ(connection.sends.size(), 4u);  // nothing left to send
}

TEST_F(PairTest, ASendThatWouldBlockKeepsTheCount) {
    // One send passes and the next would block, which stops the step after the first 512 of 612
    // bytes.
    CountingConnection connection(near, 1);
    const std::string request = std::string(512, 'a') + std::string(100, 'b');
    int sent = 0;
    std::uint32_t idle = tickCount();
    EXPECT_EQ(sendStep(connection, request.data(), 612, sent, idle), StepPending);
    EXPECT_EQ(sent, 512);
    connection.allowAll();
    // The length passed is still the whole 612; sent tells the step to resume at byte 512. The
    // change from 'a' to 'b' at that point would show a piece repeated or skipped.
    EXPECT_EQ(sendStep(connection, request.data(), 612, sent, idle), StepDone);
    EXPECT_EQ(readFar(), request);
}

TEST_F(PairTest, TransferStepsFailOnAbortAndIdleTimeout) {
    CountingConnection connection(near);
    char buffer[64];
    int fill = 0;
    std::uint32_t idle = tickCount();
    // The idle stamp is fresh here, so these failures can come from the abort flag and not from
    // the time-out.
    setAbort(true);
    EXPECT_EQ(receiveStep(connection, buffer, 64, fill, idle), StepFailed);
    EXPECT_EQ(sendStep(connection, "x", 1, fill, idle), StepFailed);
    setAbort(false);
    setNetTimeout(10, true);
    // The last activity is put 50 ms back against a time-out of 10. The unsigned subtraction may
    // wrap, which tick differences allow for.
    idle = tickCount() - 50;
    EXPECT_EQ(receiveStep(connection, buffer, 64, fill, idle), StepFailed);
    // Neither the aborted nor the expired receive step got as far as reading from the connection.
    EXPECT_EQ(connection.receives, 0);
}

TEST_F(PairTest, ReceiveFillsTheBufferAndSeesTheClose) {
    CountingConnection connection(near);
    char buffer[10];
    int fill = 0;
    std::uint32_t idle = tickCount();
    EXPECT_EQ(receiveStep(connection, buffer, 10, fill, idle), StepPending);  // nothing yet
    writeFar("123456");
    EXPECT_EQ(receiveStep(connection, buffer, 10, fill, idle), StepPending);
    EXPECT_EQ(fill, 6);
    // Six bytes are in and four fit, so the step takes "7890" and leaves "abc" on the socket.
    writeFar("7890abc");
    EXPECT_EQ(receiveStep(connection, buffer, 10, fill, idle), StepDone);
    EXPECT_EQ(std::string(buffer, 10), "1234567890");
    const int receivesBefore = connection.receives;
    EXPECT_EQ(receiveStep(connection, buffer, 10, fill, idle), StepDone);  // full: socket untouched
    EXPECT_EQ(connection.receives, receivesBefore);
    fill = 0;
    closeFar();
    // Bytes sent before the close are still delivered: this step takes three, and the next one
    // finds the end. Here StepClosed comes even with bytes in the buffer, whereas a header cut
    // short is StepFailed.
    EXPECT_EQ(receiveStep(connection, buffer, 10, fill, idle), StepPending);  // "abc"
    EXPECT_EQ(receiveStep(connection, buffer, 10, fill, idle), StepClosed);
}

// Gives the length of the header including its blank line, or 0 while that has not arrived. For
// "A\r\n\r\nB" the match is at 1 and the result 5; a found end is at least 4, so 0 is unambiguous.
int crlfEnd(const char* text, int length) {
    const std::string_view view(text, static_cast<std::size_t>(length));
    const std::size_t at = view.find("\r\n\r\n");
    return at == std::string_view::npos ? 0 : static_cast<int>(at + 4);
}

// Only bytes that moved count as activity: steps that find nothing to do leave the idle stamp,
// so a silent peer still ends at the time-out.
TEST_F(PairTest, StepsThatMoveNothingKeepTheIdleStamp) {
    // Long enough that a stamp 1000 ticks old has not expired, so the steps below really run.
    setNetTimeout(60000, true);
    CountingConnection connection(near, 0);  // refuses every send
    char buffer[64];
    int fill = 0;
    int sent = 0;
    // Set back by a second so that a step wrongly writing the current tick would be noticed; a
    // stamp taken just now could equal it.
    const std::uint32_t stamp = tickCount() - 1000;
    std::uint32_t idle = stamp;
    EXPECT_EQ(receiveStep(connection, buffer, 64, fill, idle), StepPending);
    EXPECT_EQ(idle, stamp);
    EXPECT_EQ(receiveHeaderStep(connection, buffer, 64, fill, crlfEnd, idle), StepPending);
    EXPECT_EQ(idle, stamp);
    EXPECT_EQ(sendStep(connection, "GET", 3, sent, idle), StepPending);
    EXPECT_EQ(idle, stamp);
    writeFar("x");
    EXPECT_EQ(receiveStep(connection, buffer, 64, fill, idle), StepPending);
    EXPECT_EQ(fill, 1);
    EXPECT_NE(idle, stamp);
}

TEST_F(PairTest, AHeaderInPiecesIsTakenWithoutItsBody) {
    CountingConnection connection(near);
    char header[4096];
    int fill = 0;
    std::uint32_t idle = tickCount();
    // The blank line is split over three writes, so its end can be found only by searching the
    // bytes already taken together with the new ones.
    writeFar("HTTP/1.0 200 OK\r\nA: b\r");
    EXPECT_EQ(receiveHeaderStep(connection, header, 4096, fill, crlfEnd, idle), StepPending);
    // The bytes seen are taken: a socket with nothing new does not poll readable again.
    EXPECT_EQ(connection.readable(), 0);
    writeFar("\n\r");
    EXPECT_EQ(receiveHeaderStep(connection, header, 4096, fill, crlfEnd, idle), StepPending);
    writeFar("\nBODY");
    EXPECT_EQ(receiveHeaderStep(connection, header, 4096, fill, crlfEnd, idle), StepDone);
    // The comparison needs a terminating zero, which the step puts after the header: 22, 2 and 1
    // bytes make 25, and the zero follows.
    EXPECT_STREQ(header, "HTTP/1.0 200 OK\r\nA: b\r\n\r\n");
    EXPECT_EQ(fill, 25);
    char body[16];
    // The body came in the same write as the header's last byte, and the step must leave it on the
    // socket for whoever reads next.
    EXPECT_EQ(connection.receive(body, sizeof body), 4);
    EXPECT_EQ(std::string(body, 4), "BODY");
}

TEST_F(PairTest, HeaderStepEndsAtOnceOnCloseAndOnOverflow) {
    struct Case {
        const char* name;
        std::string bytes;
        bool close;
        int expected;
    };
    // The buffer of 4096 keeps one byte for the terminating zero, so 4095 is the longest header.
    // The status line with its line end is 17 bytes: 17 + 4078 fills the space with no end found,
    // while 17 + 4074 + 4 just fits.
    const Case cases[] = {
        {"closed before anything", "", true, StepClosed},
        {"closed inside the header", "HTTP/1.0 200 OK\r\nPartial", true, StepFailed},
        {"4095 bytes without blank line", "HTTP/1.0 200 OK\r\n" + std::string(4078, 'x'), false, StepFailed},
        {"exactly 4095 bytes with blank line", "HTTP/1.0 200 OK\r\n" + std::string(4074, 'x') + "\r\n\r\n",
         false, StepDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        std::unique_ptr<Connection> connection = makePlainConnection(ends[0]);
        // Written before the close, so the step meets the bytes first and the end after them. For
        // the empty case the write of nothing returns 0, which matches the size.
        ASSERT_EQ(::write(ends[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        if (c.close) ::close(ends[1]);
        char header[4096];
        int fill = 0;
        std::uint32_t idle = tickCount();
        int result = StepPending;
        // A few steps are allowed because the bytes and the close may be seen in separate ones;
        // the limit stops a step that would stay pending.
        for (int i = 0; i < 10 && result == StepPending; ++i)
            result = receiveHeaderStep(*connection, header, 4096, fill, crlfEnd, idle);
        EXPECT_EQ(result, c.expected);
        if (!c.close) ::close(ends[1]);
    }
}

// The answer's header in as few receives as the bytes allow: what came after the blank line
// (the body's start, or the real answer after an interim one) goes to the carry, and a carry
// left from before is read first, without a receive.
TEST(SocketStepsReceive, AnAnswerTakesOneReceiveAndCarriesWhatFollowsTheHeader) {
    struct Case {
        const char* name;
        std::string carried;  // in the carry before the first step
        std::string sent;     // on the socket
        std::string header;   // taken as the header
        std::string carry;    // left in the carry after it
        int steps;            // steps to StepDone
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string interim = "HTTP/1.1 103 Early Hints\r\n\r\n";
    // In the last case the first step takes the 10 carried bytes, finds no header end and stays
    // pending; the second receives the rest, which makes two steps. In the others the header is
    // complete after one read, from the carry or from the socket.
    const std::vector<Case> cases = {
        {"header and body in one piece", "", head + "hello", head, "hello", 1},
        {"a header alone", "", head, head, "", 1},
        {"an interim answer before the real one", "", interim + head + "hello", interim, head + "hello", 1},
        {"the real answer from the carry", head + "hello", "", head, "hello", 1},
        {"a header begun in the carry", head.substr(0, 10), head.substr(10) + "hi", head, "hi", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        std::unique_ptr<Connection> connection = makePlainConnection(ends[0]);
        if (!c.sent.empty()) {
            ASSERT_EQ(::write(ends[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        }
        char header[4096];
        int fill = 0;
        std::uint32_t idle = tickCount();
        // A copy, because the step both consumes the carry and refills it with what follows the
        // header.
        std::string carry = c.carried;
        int result = StepPending;
        int steps = 0;
        while (result == StepPending && steps < 10) {
            result = receiveAnswerStep(*connection, header, 4096, fill, crlfEnd, idle, carry);
            ++steps;
        }
        EXPECT_EQ(result, StepDone);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(std::string(header, static_cast<std::size_t>(fill)), c.header);
        EXPECT_EQ(carry, c.carry);
        // Nothing was left on the socket for a second receive.
        char more;
        // The far end is still open here, so an empty socket answers IoWouldBlock; closing it
        // first would make the result an end of stream instead.
        EXPECT_EQ(connection->receive(&more, 1), IoWouldBlock);
        ::close(ends[1]);
    }
}

TEST(SocketOptionsTest, AllOptionsAreAcceptedOnATcpSocket) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Both values of the flag are tried on one socket, so setting the options a second time has to
    // work as well.
    EXPECT_TRUE(setSocketOptions(fd, false));
    EXPECT_TRUE(setSocketOptions(fd, true));
    linger value{};
    socklen_t size = sizeof value;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_LINGER, &value, &size), 0);
    EXPECT_EQ(value.l_onoff, 1);
    EXPECT_EQ(value.l_linger, 0);
    ::close(fd);
    // With no valid descriptor the option calls fail, and that has to come back as false.
    EXPECT_FALSE(setSocketOptions(-1, true));
}

}  // namespace
}  // namespace arv

namespace arv {
namespace {

// A transport whose handshake and readiness are scripted: it stands for one that settles itself
// over several rounds and keeps received bytes inside.
class ScriptedConnection final : public Connection {
public:
    std::vector<int> handshakes;  // answered in order, the last one repeated
    short events = POLLIN;
    bool pending = false;
    int handshakeCalls = 0;
    long send(const void*, std::size_t n) override { return static_cast<long>(n); }
    long receive(void*, std::size_t) override { return IoWouldBlock; }
    long peek(void*, std::size_t) override { return IoWouldBlock; }
    int readable() override { return 0; }
    int writable() override { return 1; }
    void close() override {}
    // A made-up number with no socket behind it: the tests compare it in the wait set but never
    // sleep on it.
    int descriptor() const override { return 7; }
    int handshake() override {
        // The call number is capped at the last entry, so a script of three answers 0, 1, 2 and
        // then 2 again. The script must not be empty, as size() - 1 would wrap and the index run
        // past the end.
        const std::size_t at = std::min<std::size_t>(handshakeCalls++, handshakes.size() - 1);
        return handshakes[at];
    }
    // The direction is ignored, so a test can have a receive wait for writing.
    short waitEvents(bool) const override { return events; }
    bool hasPending() const override { return pending; }
};

TEST_F(SocketStepsTest, HandshakeStepFollowsTheTransportAndStopsOnAbortAndTimeOut) {
    ScriptedConnection connection;
    connection.handshakes = {HandshakePending, HandshakePending, HandshakeDone};
    const std::uint32_t stamp = tickCount();
    // Each step asks the transport once, so the three scripted answers show up as three results in
    // order.
    EXPECT_EQ(handshakeStep(connection, stamp), StepPending);
    EXPECT_EQ(handshakeStep(connection, stamp), StepPending);
    EXPECT_EQ(handshakeStep(connection, stamp), StepDone);

    connection.handshakes = {HandshakeFailed};
    connection.handshakeCalls = 0;
    EXPECT_EQ(handshakeStep(connection, stamp), StepFailed);

    connection.handshakes = {HandshakePending};
    // The script still says pending, so the failure below comes from the flag.
    setAbort(true);
    EXPECT_EQ(handshakeStep(connection, stamp), StepFailed);
    setAbort(false);
    // A handshake that never settles runs out of time from when it began.
    setNetTimeout(1, true);
    // The stamp marks when the handshake began and is not moved by the steps, unlike the idle
    // stamp of a transfer. Five ticks back is already past a time-out of 1.
    EXPECT_EQ(handshakeStep(connection, stamp - 5), StepFailed);
}

TEST_F(SocketStepsTest, TransferWaitsAskTheTransportWhatToWaitFor) {
    ScriptedConnection connection;
    // A receive that must first write (an encrypted transport answering its peer) waits to write.
    connection.events = POLLOUT;
    WaitSet waits;
    // The false asks for the receiving direction, which on a plain connection means POLLIN; the
    // POLLOUT expected below can come only from the transport.
    addTransferWaits(connection, false, tickCount(), waits);
    ASSERT_EQ(waits.Descriptors.size(), 1u);
    EXPECT_EQ(waits.Descriptors[0].fd, 7);
    EXPECT_EQ(waits.Descriptors[0].events, POLLOUT);
    EXPECT_NE(waits.TimeoutMs, 0);

    // Bytes already inside the transport: no socket to wait on, the next pass goes on at once.
    connection.pending = true;
    WaitSet ready;
    addTransferWaits(connection, false, tickCount(), ready);
    EXPECT_TRUE(ready.Descriptors.empty());
    // A zero time-out makes the wait return at once. Sleeping on the socket could last until the
    // time-out, since the bytes have already left it.
    EXPECT_EQ(ready.TimeoutMs, 0);
}

TEST_F(SocketStepsTest, APlainConnectionHasNothingToSettleAndWaitsTheDirectionAsked) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    std::unique_ptr<Connection> connection = makePlainConnection(ends[0]);
    // A plain connection is done on the first call, so a caller can run the handshake step on any
    // transport without asking which kind it has.
    EXPECT_EQ(connection->handshake(), HandshakeDone);
    EXPECT_EQ(connection->waitEvents(true), POLLOUT);
    EXPECT_EQ(connection->waitEvents(false), POLLIN);
    EXPECT_FALSE(connection->hasPending());
    EXPECT_TRUE(connection->failureReason().empty());
    ::close(ends[1]);
}

}  // namespace
}  // namespace arv
