// The connection pool through its public face, over real TCP connections to a listener on
// 127.0.0.1: which fetches share a key, which kept connections are handed out again (quiet ones,
// idle for no longer than the idle time, the newest first) and which are closed on the way (closed
// by the server, holding stray bytes, expired, or pushed out of a full pool).
#include "http/connection_pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "net/network.h"

namespace arv {
namespace {

TEST(ConnectionKey, OneKeyPerTransportHostPortAndTlsOrigin) {
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    };
    const std::string plain = connectionKey(TransportKind::Plain, "h.example", 80, "");
    const std::string tls = connectionKey(TransportKind::Tls, "h.example", 443, "h.example");
    const Case cases[] = {
        {"host names without case", plain, connectionKey(TransportKind::Plain, "H.Example", 80, ""), true},
        {"a plain connection has no origin", plain, connectionKey(TransportKind::Plain, "h.example", 80, "o"),
         true},
        {"another port", plain, connectionKey(TransportKind::Plain, "h.example", 8080, ""), false},
        {"another host", plain, connectionKey(TransportKind::Plain, "g.example", 80, ""), false},
        {"another transport", connectionKey(TransportKind::Plain, "h.example", 443, "h.example"), tls, false},
        {"the origin of a tunnel", connectionKey(TransportKind::Tls, "proxy", 3128, "a.example"),
         connectionKey(TransportKind::Tls, "proxy", 3128, "b.example"), false},
        {"origins without case", tls, connectionKey(TransportKind::Tls, "h.example", 443, "H.EXAMPLE"), true},
        {"the port is not part of the host", connectionKey(TransportKind::Plain, "h", 11, ""),
         connectionKey(TransportKind::Plain, "h1", 1, ""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.same) << c.what << ": " << c.a << " / " << c.b;
}

// A listening socket on 127.0.0.1 and the connections made to it: the client end wrapped as the
// fetch wraps it, the server end kept here so the test can speak, close, or see a close.
class ConnectionPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        ASSERT_EQ(::listen(listener_, 16), 0);
        address_ = address;
    }
    void TearDown() override {
        setTickSource(nullptr);
        for (int fd : servers_) ::close(fd);
        ::close(listener_);
    }

    // A connected client; servers_.back() is its server end.
    std::unique_ptr<Connection> connect() {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address_), sizeof address_), 0);
        const int server = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        EXPECT_GE(server, 0);
        servers_.push_back(server);
        ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
        return makePlainConnection(client);
    }
    // Whether the client of server end i has been closed (the server end reads the end or a reset).
    bool clientClosed(std::size_t i) const {
        char byte;
        const long n = ::read(servers_[i], &byte, 1);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    int listener_ = -1;
    sockaddr_in address_{};
    std::vector<int> servers_;
};

TEST_F(ConnectionPoolTest, AQuietConnectionIsHandedOutAgainForItsKeyOnly) {
    ConnectionPool pool;
    std::unique_ptr<Connection> link = connect();
    const int descriptor = link->descriptor();
    pool.giveBack("a", std::move(link));
    EXPECT_EQ(pool.take("b"), nullptr);
    EXPECT_EQ(pool.idleCount(), 1);
    std::unique_ptr<Connection> again = pool.take("a");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->descriptor(), descriptor);
    EXPECT_EQ(pool.reused(), 1);
    EXPECT_EQ(pool.idleCount(), 0);
    EXPECT_EQ(pool.take("a"), nullptr);
    EXPECT_FALSE(clientClosed(0));
}

// Readable means the server closed the connection or sent what nobody asked for: such a connection
// is closed, and the next one kept for the key is tried, newest first.
TEST_F(ConnectionPoolTest, AConnectionTheServerClosedOrSpokeOnIsClosedOnTheWay) {
    struct Case {
        const char* what;
        bool serverCloses;
    };
    for (const Case c : {Case{"closed by the server", true}, Case{"stray bytes", false}}) {
        SCOPED_TRACE(c.what);
        ConnectionPool pool;
        std::unique_ptr<Connection> older = connect();
        const int olderDescriptor = older->descriptor();
        pool.giveBack("k", std::move(older));
        std::unique_ptr<Connection> newer = connect();
        pollfd arrival{newer->descriptor(), POLLIN, 0};
        pool.giveBack("k", std::move(newer));
        if (c.serverCloses) {
            ::close(servers_[1]);
            servers_[1] = -1;
        } else {
            ASSERT_EQ(::write(servers_[1], "H", 1), 1);
        }
        ASSERT_EQ(::poll(&arrival, 1, 5000), 1);  // the close or the byte has arrived
        std::unique_ptr<Connection> taken = pool.take("k");
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->descriptor(), olderDescriptor);
        EXPECT_EQ(pool.reused(), 1);
        EXPECT_EQ(pool.idleCount(), 0);
        if (!c.serverCloses) {
            EXPECT_TRUE(clientClosed(1));
        }
        EXPECT_FALSE(clientClosed(0));
        for (int fd : servers_)
            if (fd >= 0) ::close(fd);
        servers_.clear();
    }
}

std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() { return fakeNow; }

// Kept exactly the idle time it is still handed out; one tick longer and it is closed, whether the
// next call takes or gives back.
TEST_F(ConnectionPoolTest, AConnectionIdleForLongerThanTheIdleTimeIsClosed) {
    setTickSource(fakeClock);
    fakeNow = 0xfffff000u;  // the idle time runs across the counter's wrap
    ConnectionPool pool(4000, 8);
    pool.giveBack("k", connect());
    fakeNow += 4000;
    std::unique_ptr<Connection> kept = pool.take("k");
    ASSERT_NE(kept, nullptr);

    pool.giveBack("k", std::move(kept));
    fakeNow += 4001;
    EXPECT_EQ(pool.take("k"), nullptr);
    EXPECT_TRUE(clientClosed(0));

    pool.giveBack("k", connect());
    fakeNow += 4001;
    pool.giveBack("other", connect());
    EXPECT_EQ(pool.idleCount(), 1);
    EXPECT_TRUE(clientClosed(1));
    EXPECT_EQ(pool.reused(), 1);
}

TEST_F(ConnectionPoolTest, AFullPoolClosesItsOldestAndAPoolOfNoneKeepsNothing) {
    {
        ConnectionPool pool(PoolIdleMs, 2);
        for (const char* key : {"a", "b", "c"}) pool.giveBack(key, connect());
        EXPECT_EQ(pool.idleCount(), 2);
        EXPECT_TRUE(clientClosed(0));
        EXPECT_EQ(pool.take("a"), nullptr);
        EXPECT_NE(pool.take("c"), nullptr);
        EXPECT_FALSE(clientClosed(1));
        pool.closeAll();
        EXPECT_EQ(pool.idleCount(), 0);
        EXPECT_TRUE(clientClosed(1));
    }
    ConnectionPool none(PoolIdleMs, 0);
    none.giveBack("a", connect());
    EXPECT_EQ(none.idleCount(), 0);
    EXPECT_TRUE(clientClosed(3));
    {
        ConnectionPool pool;
        pool.giveBack("a", connect());
    }
    EXPECT_TRUE(clientClosed(4));  // the pool's end closes what it kept
}

}  // namespace
}  // namespace arv
