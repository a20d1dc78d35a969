// The connect race over a name's addresses: the connecting order of a lookup's answer, a
// connection that comes up whichever family listens or refuses, and a black-holed first address
// that lets the other family win once the next attempt is due (on a scripted clock: what is
// asserted is which address won, not how fast).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/net_address.h"
#include "net/network.h"
#include "net/socket_steps.h"

namespace arv {
namespace {

NetAddress numeric(const char* text) { return *NetAddress::fromNumeric(text); }

const NetAddress Loop4 = NetAddress(htonl(INADDR_LOOPBACK));
const NetAddress Loop6 = numeric("::1");

TEST(ConnectingOrderTest, FamiliesTakeTurnsIpv6FirstEachInItsOwnOrder) {
    struct Case {
        const char* name;
        std::vector<const char*> given;
        int family;
        std::vector<const char*> order;
    };
    const Case cases[] = {
        {"interleaved, IPv6 first",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "2001:db8::1", "2001:db8::2"},
         AF_UNSPEC,
         {"2001:db8::1", "10.0.0.1", "2001:db8::2", "10.0.0.2", "10.0.0.3"}},
        {"one family", {"10.0.0.2", "10.0.0.1"}, AF_UNSPEC, {"10.0.0.2", "10.0.0.1"}},
        {"each address once", {"::1", "127.0.0.1", "::1", "127.0.0.1"}, AF_UNSPEC, {"::1", "127.0.0.1"}},
        {"IPv4 only", {"2001:db8::1", "10.0.0.1", "2001:db8::2"}, AF_INET, {"10.0.0.1"}},
        {"IPv6 only",
         {"10.0.0.1", "2001:db8::1", "10.0.0.2", "2001:db8::2"},
         AF_INET6,
         {"2001:db8::1", "2001:db8::2"}},
        {"nothing of the family", {"10.0.0.1"}, AF_INET6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetAddress> given;
        for (const char* text : c.given) given.push_back(numeric(text));
        std::vector<NetAddress> expected;
        for (const char* text : c.order) expected.push_back(numeric(text));
        EXPECT_EQ(connectingOrder(given, c.family), expected);
    }
}

// Answers each request at once with the addresses the test gave, and notes the family asked.
class AnsweringResolver final : public Resolver {
public:
    AnsweringResolver(std::vector<NetAddress> answer, std::vector<int>* families)
        : answer_(std::move(answer)), families_(families) {}
    bool start(std::uint64_t request, const std::string&, int family) override {
        families_->push_back(family);
        finishLookup(request, answer_);
        return true;
    }
    void pump() override {}
    void addWaits(WaitSet&) const override {}

private:
    std::vector<NetAddress> answer_;
    std::vector<int>* families_;
};

class FamilyLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        createHostCache();
        clearLookupSlots();
        setResolver(std::make_unique<AnsweringResolver>(
            std::vector<NetAddress>{numeric("10.0.0.1"), numeric("10.0.0.2"), numeric("2001:db8::1")},
            &families));
    }
    void TearDown() override {
        setLookupFamily(AF_UNSPEC);
        stopResolver();
        setResolver(nullptr);
        createHostCache();
    }
    std::vector<int> families;
};

TEST_F(FamilyLookupTest, AnAnswerCarriesEveryAddressAndTheCacheOneOfEachFamily) {
    HostLookup lookup;
    beginLookup(lookup, "dual.example", nullptr);
    ASSERT_EQ(stepLookup(lookup), 1);
    EXPECT_EQ(families, std::vector<int>{AF_UNSPEC});
    EXPECT_EQ(lookup.Addresses,
              (std::vector<NetAddress>{numeric("2001:db8::1"), numeric("10.0.0.1"), numeric("10.0.0.2")}));
    EXPECT_EQ(lookup.Address, numeric("2001:db8::1"));
    // The first of each family is what the cache keeps (its file writes the IPv4 one).
    EXPECT_EQ(cacheFindAll("dual.example"),
              (std::vector<NetAddress>{numeric("2001:db8::1"), numeric("10.0.0.1")}));
    // A cached name answers both families again, in connecting order.
    EXPECT_TRUE(beginLookup(lookup, "dual.example", nullptr));
    EXPECT_EQ(lookup.Addresses, (std::vector<NetAddress>{numeric("2001:db8::1"), numeric("10.0.0.1")}));
}

TEST_F(FamilyLookupTest, AForcedFamilyIsAskedForAndFiltersCacheAndLiterals) {
    struct Case {
        const char* name;
        int family;
        bool resolvedAtOnce;
        int result;
        std::vector<NetAddress> addresses;
    };
    cacheAdd("four.example", numeric("10.0.0.9"));
    const Case cases[] = {
        {"::1", AF_UNSPEC, true, 1, {Loop6}},
        {"[::1]", AF_UNSPEC, true, 1, {Loop6}},
        {"::1", AF_INET, false, 0, {}},
        {"127.0.0.1", AF_INET6, false, 0, {}},
        {"127.0.0.1", AF_INET, true, 1, {Loop4}},
        {"four.example", AF_INET, true, 1, {numeric("10.0.0.9")}},
        // The cache has no IPv6 address for it: the resolver is asked, for IPv6 only.
        {"four.example", AF_INET6, false, 1, {numeric("2001:db8::1")}},
        {"other.example", AF_INET, false, 1, {numeric("10.0.0.1"), numeric("10.0.0.2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.family));
        setLookupFamily(c.family);
        families.clear();
        HostLookup lookup;
        EXPECT_EQ(beginLookup(lookup, c.name, nullptr), c.resolvedAtOnce);
        EXPECT_EQ(stepLookup(lookup), c.result);
        EXPECT_EQ(lookup.Addresses, c.addresses);
        if (!c.resolvedAtOnce && c.result == 1) {
            EXPECT_EQ(families, std::vector<int>{c.family});
        }
        // A literal never reaches the resolver.
        if (c.name[0] != 'f' && c.name[0] != 'o') {
            EXPECT_TRUE(families.empty());
        }
    }
}

// A listener on a loopback address of either family, on the port asked for (0: any).
struct Listener {
    Listener(const NetAddress& address, int wantedPort, int backlog = 8) {
        sockaddr_storage where{};
        const socklen_t length = address.socketAddress(wantedPort, where);
        fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        const int only = 1;
        if (address.family() == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 || ::listen(fd, backlog) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        socklen_t size = sizeof where;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        port = ntohs(address.family() == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    }
    ~Listener() {
        for (int filler : fillers) ::close(filler);
        if (fd >= 0) ::close(fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Connections waiting to be accepted.
    int waiting() const {
        int count = 0;
        for (;;) {
            const int accepted = ::accept(fd, nullptr, nullptr);
            if (accepted < 0) return count;
            ::close(accepted);
            ++count;
        }
    }
    // Fills the accept queue: later connection attempts get no answer to their SYN.
    void blackHole(const NetAddress& address) {
        sockaddr_storage where{};
        const socklen_t length = address.socketAddress(port, where);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&where), length);
            fillers.push_back(filler);
        }
        ::poll(nullptr, 0, 50);  // the queued handshakes settle
    }

    int fd = -1;
    int port = 0;
    std::vector<int> fillers;
};

// A port free on both loopback addresses, with a listener on each family the test wants.
struct DualPort {
    DualPort(bool listen4, bool listen6, int backlog6 = 8) {
        for (int tries = 0; tries < 20 && port == 0; ++tries) {
            // Taking the port on IPv4 first keeps it ours for the IPv6 listener, then let go of
            // the IPv4 one when the test wants nothing there.
            auto four = std::make_unique<Listener>(Loop4, 0);
            if (four->port == 0) continue;
            auto six = std::make_unique<Listener>(Loop6, four->port, backlog6);
            if (six->port == 0) continue;
            port = four->port;
            if (listen4) v4 = std::move(four);
            if (listen6) v6 = std::move(six);
        }
    }
    int port = 0;
    std::unique_ptr<Listener> v4;
    std::unique_ptr<Listener> v6;
};

std::uint32_t scriptedNow = 0;
std::uint32_t scriptedTicks() { return scriptedNow; }

class ConnectRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAbort(false);
        setNetTimeout(5000, true);
        createHostCache();
        clearLookupSlots();
        // Both loopback addresses, as a dual-stack name's lookup answers them.
        cacheAdd("dual.test", Loop4);
        cacheAdd("dual.test", Loop6);
        if (Listener probe(Loop6, 0); probe.port == 0) GTEST_SKIP() << "this machine has no ::1";
    }
    void TearDown() override {
        setTickSource(nullptr);
        setAbort(false);
        setNetTimeout(0, false);
        createHostCache();
    }
};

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

TEST_F(ConnectRaceTest, TheConnectionComesUpWhicheverFamilyListens) {
    struct Case {
        const char* name;
        bool listen4;
        bool listen6;
        NetAddress winner;
        bool cacheKeeps6;  // a refusal drops the address from the cache
    };
    const Case cases[] = {
        {"both listen: IPv6 first, IPv4 never tried", true, true, Loop6, true},
        {"IPv6 only", false, true, Loop6, true},
        {"IPv4 only: ::1 refuses and IPv4 starts at once", true, false, Loop4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createHostCache();
        cacheAdd("dual.test", Loop4);
        cacheAdd("dual.test", Loop6);
        DualPort server(c.listen4, c.listen6);
        ASSERT_GT(server.port, 0);
        // The clock stands still: nothing here waits for the next attempt's delay.
        scriptedNow = 1000;
        setTickSource(scriptedTicks);
        ConnectAttempt attempt;
        beginConnect(attempt, "dual.test", server.port, nullptr);
        ASSERT_EQ(settle(attempt), StepDone);
        EXPECT_EQ(attempt.Address, c.winner);
        EXPECT_EQ(attempt.SocketAddress.ss_family, c.winner.family());
        EXPECT_TRUE(attempt.Race.Running.empty());
        EXPECT_EQ(server.v6 ? server.v6->waiting() : 0, c.winner.family() == AF_INET6 ? 1 : 0);
        EXPECT_EQ(server.v4 ? server.v4->waiting() : 0, c.winner.family() == AF_INET ? 1 : 0);
        const std::vector<NetAddress> kept = cacheFindAll("dual.test");
        EXPECT_EQ(std::find(kept.begin(), kept.end(), Loop6) != kept.end(), c.cacheKeeps6);
        ::close(takeSocket(attempt));
    }
}

TEST_F(ConnectRaceTest, ABlackHoledFirstAddressLetsTheOtherFamilyWinWhenTheNextAttemptIsDue) {
    DualPort server(true, true, 0);
    ASSERT_GT(server.port, 0);
    server.v6->blackHole(Loop6);
    scriptedNow = 1000;
    setTickSource(scriptedTicks);
    ConnectAttempt attempt;
    beginConnect(attempt, "dual.test", server.port, nullptr);
    ASSERT_EQ(stepConnect(attempt), StepPending);
    ASSERT_EQ(attempt.Race.Running.size(), 1u);
    const int first = attempt.Race.Running[0].Socket;
    EXPECT_EQ(attempt.Race.Running[0].Address, Loop6);

    // It sleeps on the attempt's socket until the next attempt is due, and does not spin.
    scriptedNow += 100;
    WaitSet waits;
    addConnectWaits(attempt, waits);
    ASSERT_EQ(waits.Descriptors.size(), 1u);
    EXPECT_EQ(waits.Descriptors[0].fd, first);
    EXPECT_EQ(waits.Descriptors[0].events, POLLOUT);
    EXPECT_EQ(waits.TimeoutMs, ConnectAttemptDelayMs - 100);
    ASSERT_EQ(stepConnect(attempt), StepPending);
    EXPECT_EQ(attempt.Race.Running.size(), 1u);
    EXPECT_EQ(server.v4->waiting(), 0);

    scriptedNow += ConnectAttemptDelayMs - 100;
    ASSERT_EQ(settle(attempt), StepDone);
    EXPECT_EQ(attempt.Address, Loop4);
    EXPECT_TRUE(attempt.Race.Running.empty());  // the black-holed attempt was closed
    EXPECT_EQ(server.v4->waiting(), 1);
    ::close(takeSocket(attempt));
}

TEST_F(ConnectRaceTest, WhenEveryAddressFailsTheLastReasonIsKeptAndTheCacheForgetsThem) {
    DualPort server(false, false);
    ASSERT_GT(server.port, 0);
    ConnectAttempt attempt;
    beginConnect(attempt, "dual.test", server.port, nullptr);
    EXPECT_EQ(settle(attempt), StepFailed);
    EXPECT_EQ(attempt.Failure, FailureReason::ConnectionRefused);
    EXPECT_EQ(attempt.Socket, -1);
    EXPECT_TRUE(cacheFindAll("dual.test").empty());
}

TEST_F(ConnectRaceTest, ACancelClosesEveryRunningAttempt) {
    DualPort server(true, true, 0);
    ASSERT_GT(server.port, 0);
    server.v6->blackHole(Loop6);
    ConnectAttempt attempt;
    beginConnect(attempt, "dual.test", server.port, nullptr);
    ASSERT_EQ(stepConnect(attempt), StepPending);
    ASSERT_EQ(attempt.Race.Running.size(), 1u);
    setAbort(true);
    EXPECT_EQ(stepConnect(attempt), StepFailed);
    EXPECT_EQ(attempt.Failure, FailureReason::Cancelled);
    EXPECT_TRUE(attempt.Race.Running.empty());
    EXPECT_EQ(server.v4->waiting(), 0);
}

}  // namespace
}  // namespace arv
