// The connect step's other paths: an address of either family, and the CONNECT tunnel through a
// proxy, each against a listener the test holds itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/host_cache.h"
#include "net/net_address.h"
#include "net/network.h"
#include "net/socket_steps.h"

namespace arv {
namespace {

// A listening socket on a loopback address of either family; port 0 when it could not be made.
struct Listener {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. Each early
    // return leaves port at 0, the value the tests check, and a descriptor opened by then stays in
    // fd for the destructor to close.
    explicit Listener(const NetAddress& address) {
        sockaddr_storage where{};
        const socklen_t length = address.socketAddress(0, where);
        fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 || ::listen(fd, 4) != 0) return;
        socklen_t size = sizeof where;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) != 0) return;
        port = ntohs(address.family() == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    int port = 0;
};

class ConnectPathsTest : public ::testing::Test {
protected:
    // The abort flag, timeout, host cache and lookup slots outlive a single test, so each test
    // starts by resetting them.
    void SetUp() override {
        setAbort(false);
        setNetTimeout(2000, true);
        createHostCache();
        clearLookupSlots();
    }
    void TearDown() override {
        setNetTimeout(0, false);
        createHostCache();
    }
};

// Drives the attempt to its end on the test's own thread: step, collect what the attempt waits on,
// sleep on that, step again. The limit of 1000 rounds turns a stuck attempt into a StepPending
// result that the caller's check reports, rather than a hang.
int settle(ConnectAttempt& attempt) {
    for (int round = 0; round < 1000; ++round) {
        const int result = stepConnect(attempt);
        if (result != StepPending) return result;
        WaitSet waits;
        addConnectWaits(attempt, waits);
        waits.wait(50);
    }
    return StepPending;
}

TEST(NetAddressTest, NumericAddressesOfBothFamilies) {
    struct Case {
        const char* text;
        int family;  // AF_UNSPEC: not an address
    };
    const Case cases[] = {{"127.0.0.1", AF_INET},   {"::1", AF_INET6},        {"2001:db8::8", AF_INET6},
                          {"localhost", AF_UNSPEC}, {"1.2.3.4.5", AF_UNSPEC}, {"", AF_UNSPEC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<NetAddress> address = NetAddress::fromNumeric(c.text);
        EXPECT_EQ(address.has_value(), c.family != AF_UNSPEC);
        if (!address) continue;
        EXPECT_EQ(address->family(), c.family);
        EXPECT_EQ(address->ipv4().has_value(), c.family == AF_INET);
        sockaddr_storage out{};
        // The return value is the size of the structure that was filled in, which is what bind and
        // connect need as their length.
        EXPECT_EQ(address->socketAddress(80, out),
                  c.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        // The way back gets the size of the whole storage, not of the filled part, and must still
        // give an equal address. Port 80 went into the structure but plays no part in the
        // comparison.
        EXPECT_EQ(NetAddress::fromSocketAddress(reinterpret_cast<sockaddr*>(&out), sizeof out), *address);
    }
    // The integer constructor takes the address in network byte order, hence the htonl.
    EXPECT_EQ(NetAddress::fromNumeric("127.0.0.1"), NetAddress(htonl(INADDR_LOOPBACK)));
    EXPECT_FALSE(NetAddress::fromNumeric("::1") == NetAddress::fromNumeric("::2"));
    EXPECT_TRUE(AddressNone.isNone());
    sockaddr_storage out{};
    // With no address there is nothing to fill in, and a length of 0 says so.
    EXPECT_EQ(AddressNone.socketAddress(80, out), 0u);
}

TEST_F(ConnectPathsTest, ConnectsToAnIpv6Server) {
    const NetAddress loopback6 = *NetAddress::fromNumeric("::1");
    Listener server(loopback6);
    if (server.port == 0) GTEST_SKIP() << "this machine has no ::1";
    // Seeding the cache lets the invented name resolve without a resolver.
    cacheAdd("six.test", loopback6);
    ConnectAttempt attempt;
    beginConnect(attempt, "six.test", server.port, nullptr);
    ASSERT_EQ(settle(attempt), StepDone);
    EXPECT_EQ(attempt.SocketAddress.ss_family, AF_INET6);
    // The kernel completes the handshake from the listen queue, so the attempt could finish before
    // this accept, and one thread can play both sides.
    const int accepted = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    std::unique_ptr<Connection> connection = makePlainConnection(takeSocket(attempt));
    ASSERT_EQ(connection->send("six", 3), 3);
    // The buffer is zeroed and larger than the message, so the three received bytes end in a NUL
    // for the string comparison.
    char buffer[8] = {};
    EXPECT_EQ(::recv(accepted, buffer, sizeof buffer, 0), 3);
    EXPECT_STREQ(buffer, "six");
    ::close(accepted);
}

// Gives the offset just past the blank line that ends a header, or 0 while that line has not
// arrived. In the granted reply below the blank line's sequence is found at 35, so the result is
// 39 and the origin's bytes start there.
int headerEnd(const char* text, int length) {
    const std::string_view seen(text, static_cast<std::size_t>(length));
    const std::size_t end = seen.find("\r\n\r\n");
    return end == std::string_view::npos ? 0 : static_cast<int>(end + 4);
}

// Reads the three characters after the first blank: in "HTTP/1.0 403 Forbidden" the blank is at 8,
// so characters 9 to 11 give 403. A line without a blank, or without digits there, gives 0.
int statusOf(std::string_view header) {
    const std::size_t blank = header.find(' ');
    return blank == std::string_view::npos ? 0 : std::atoi(std::string(header.substr(blank + 1, 3)).c_str());
}

// The proxy takes the CONNECT request and answers with reply (nothing: it closes).
struct TunnelCase {
    const char* name;
    std::string reply;
    int result;
    std::string failureText;
};

TEST_F(ConnectPathsTest, ATunnelIsEstablishedOnlyByA2xxAndLeavesTheOriginsBytes) {
    const TunnelCase cases[] = {
        {"granted", "HTTP/1.0 200 Connection established\r\n\r\norigin bytes", StepDone, ""},
        {"refused", "HTTP/1.0 403 Forbidden\r\n\r\n", StepFailed,
         "the proxy refused the tunnel (status 403)"},
        {"closed", "", StepFailed, "the proxy gave no tunnel"},
    };
    for (const TunnelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Listener proxy(NetAddress(htonl(INADDR_LOOPBACK)));
        ASSERT_GT(proxy.port, 0);
        ConnectAttempt attempt;
        beginConnect(attempt, "127.0.0.1", proxy.port, nullptr);
        const std::string request = "CONNECT origin.test:443 HTTP/1.0\r\n\r\n";
        // The tunnel is requested after beginConnect and before the first step. The two functions
        // passed along tell the attempt where the proxy's answer ends and which status it carries.
        askForTunnel(attempt, request, headerEnd, statusOf);
        // Connected to the proxy, the request goes out in the same step; the attempt then waits.
        int result = StepPending;
        // This loop stops as soon as the request is out, instead of using settle, because the
        // proxy's side is played further down on the same thread and no answer can come before
        // that.
        for (int round = 0; round < 100 && attempt.State != ConnectTunnelHeader; ++round)
            result = stepConnect(attempt);
        ASSERT_EQ(result, StepPending);
        ASSERT_EQ(attempt.State, ConnectTunnelHeader);
        EXPECT_TRUE(attempt.Connected);

        const int accepted = ::accept(proxy.fd, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        std::string received(request.size(), '\0');
        // MSG_WAITALL holds the call until the full request is in, so a request that arrives in
        // pieces still compares as one.
        ASSERT_EQ(::recv(accepted, received.data(), received.size(), MSG_WAITALL),
                  static_cast<ssize_t>(request.size()));
        EXPECT_EQ(received, request);
        // In the "closed" case nothing is sent, and the shutdown that follows gives the attempt an
        // end of stream in place of an answer. In the "granted" case header and origin bytes leave
        // in a single send, so the attempt has to stop reading exactly at the header's end.
        if (!c.reply.empty()) {
            ASSERT_EQ(::send(accepted, c.reply.data(), c.reply.size(), 0),
                      static_cast<ssize_t>(c.reply.size()));
        }
        ::shutdown(accepted, SHUT_WR);

        EXPECT_EQ(settle(attempt), c.result);
        EXPECT_EQ(attempt.FailureText, c.failureText);
        if (c.result == StepDone) {
            // The socket now carries what came after the proxy's answer, untouched.
            std::unique_ptr<Connection> origin = makePlainConnection(takeSocket(attempt));
            char buffer[32] = {};
            // "origin bytes" is 12 characters long; a smaller count would mean that the tunnel
            // step had consumed part of them.
            EXPECT_EQ(origin->receive(buffer, sizeof buffer), 12);
            EXPECT_STREQ(buffer, "origin bytes");
        } else {
            // A refusal and a silent close share this reason, and the failure text tells them
            // apart. Either way the attempt has given up its socket and its tunnel request.
            EXPECT_EQ(attempt.Failure, FailureReason::ConnectionLost);
            EXPECT_EQ(attempt.Socket, -1);
            EXPECT_FALSE(attempt.Tunnel.Proxy);
        }
        ::close(accepted);
    }
}

}  // namespace
}  // namespace arv
