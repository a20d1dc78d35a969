/*
 * Checks how a host name becomes addresses, first against a scripted resolver and then over DNS
 * with a small name server on loopback. A lookup is begun with a name and then stepped: 1 means
 * resolved, 0 failed, and 3 still waiting. Names that are neither numeric nor cached take one of a
 * fixed number of slots and go to the resolver, whose answer comes back through finishLookup under
 * the request's number. Cache, slots, resolver, abort flag and forced family are shared state,
 * which the fixtures set up and put back.
 */
#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "net/host_cache.h"
#include "net/network.h"

namespace arv {
namespace {

// Answers only when the test says so.
class ScriptedResolver final : public Resolver {
public:
    // One logged request. Request is the number a test hands to finishLookup to answer it.
    struct Started {
        std::uint64_t Request;
        std::string Name;
    };
    // Points to the fixture's log, which must outlive the resolver; it lets a test read the
    // requests after giving the resolver away.
    std::vector<Started>* started;
    explicit ScriptedResolver(std::vector<Started>* log) : started(log) {}
    // Logs the request before deciding, so a refused name appears in the log too. Returning false
    // stands for a resolver that cannot begin the request.
    bool start(std::uint64_t request, const std::string& name, int /*family*/) override {
        started->push_back({request, name});
        return name != "unstartable";
    }
    void pump() override {}
    void addWaits(WaitSet&) const override {}
};

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        createHostCache();
        clearLookupSlots();
        setAbort(false);
        setResolver(std::make_unique<ScriptedResolver>(&started));
    }
    // The resolver is removed here, before the fixture's members and with them the log it points
    // to are destroyed.
    void TearDown() override {
        stopResolver();
        setResolver(nullptr);
        createHostCache();
        setAbort(false);
    }
    std::vector<ScriptedResolver::Started> started;
};

TEST_F(LookupTest, DottedAndCachedNamesResolveAtOnceAndStillReportResolving) {
    cacheAdd("cached.example", 0x04030201u);
    std::vector<std::string> reported;
    FetchProgress progress;
    progress.Callback = [&](FetchProgress& p) {
        EXPECT_EQ(p.Kind, ProgressKind::Resolving);
        reported.emplace_back(p.Text);
    };
    HostLookup lookup;
    EXPECT_TRUE(beginLookup(lookup, "192.168.0.1", &progress));
    EXPECT_EQ(lookup.Address, ::inet_addr("192.168.0.1"));
    EXPECT_EQ(stepLookup(lookup), 1);
    EXPECT_TRUE(beginLookup(lookup, "cached.example", &progress));
    EXPECT_EQ(lookup.Address, 0x04030201u);
    // The lookup is begun but not stepped, so the resolver's log stays empty below: beginning
    // reports progress, while stepping is what sends a request.
    EXPECT_FALSE(beginLookup(lookup, "Cached.example", &progress));  // the cache is case-sensitive
    EXPECT_EQ(reported, (std::vector<std::string>{"192.168.0.1", "cached.example", "Cached.example"}));
    EXPECT_TRUE(started.empty());
}

TEST_F(LookupTest, NamesEndingInADigitLabelTryTheDottedFormFirst) {
    EXPECT_TRUE(isHostName("www.example"));
    EXPECT_FALSE(isHostName("host.3com"));
    EXPECT_FALSE(isHostName("10.0.0.1"));
    HostLookup lookup;
    // The last label "3com" starts with a digit, so the name is tried as a dotted address. That
    // fails, and the name goes to the resolver unchanged.
    EXPECT_FALSE(beginLookup(lookup, "host.3com", nullptr));
    EXPECT_EQ(stepLookup(lookup), 3);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Name, "host.3com");
}

TEST_F(LookupTest, ANameTooLongToKeepFailsInsteadOfResolvingACutName) {
    // ".example" is 8 characters long, so the whole name is exactly LookupNameMax long, the
    // longest that is accepted.
    const std::string longName = std::string(LookupNameMax - 8, 'a') + ".example";  // 93 bytes
    // This entry is the bait: a lookup that cut the longer name to the limit would find it and
    // return the wrong host's address.
    cacheAdd(longName.substr(0, LookupNameMax), 1);
    HostLookup lookup;
    EXPECT_FALSE(beginLookup(lookup, longName + "x", nullptr));
    EXPECT_EQ(stepLookup(lookup), 0);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(beginLookup(lookup, longName.substr(0, LookupNameMax), nullptr));
}

TEST_F(LookupTest, SixLookupsShareFiveSlots) {
    std::vector<HostLookup> lookups(6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(
            beginLookup(lookups[static_cast<std::size_t>(i)], "h" + std::to_string(i) + ".example", nullptr));
        EXPECT_EQ(stepLookup(lookups[static_cast<std::size_t>(i)]), 3);
    }
    EXPECT_EQ(started.size(), 5u);
    // Without a slot the sixth lookup stays in its first state and tries again on each step.
    EXPECT_EQ(lookups[5].State, LookupNew);
    EXPECT_EQ(stepLookup(lookups[5]), 3);  // still no slot
    EXPECT_EQ(started.size(), 5u);

    // Answers h2.example, the third request, which holds slot 2.
    finishLookup(started[2].Request, true, 0x0a000002u);
    EXPECT_EQ(stepLookup(lookups[5]), 3);  // the slot frees only when its lookup collects it
    EXPECT_EQ(started.size(), 5u);
    EXPECT_EQ(stepLookup(lookups[2]), 1);
    EXPECT_EQ(lookups[2].Address, 0x0a000002u);
    EXPECT_EQ(cacheFind("h2.example"), 0x0a000002u);

    EXPECT_EQ(stepLookup(lookups[5]), 3);
    ASSERT_EQ(started.size(), 6u);
    EXPECT_EQ(started[5].Name, "h5.example");
    // The sixth lookup takes over the slot that the third gave back when it collected its answer.
    EXPECT_EQ(lookups[5].Slot, 2);

    // A failed answer leaves the lookup without an address and puts nothing in the cache, so a
    // later lookup of the name asks again.
    finishLookup(started[5].Request, false, 0);
    EXPECT_EQ(stepLookup(lookups[5]), 0);
    EXPECT_EQ(lookups[5].Address, AddressNone);
    EXPECT_EQ(cacheFind("h5.example"), std::nullopt);
}

TEST_F(LookupTest, StaleAnswersAndClearedSlotsAreHarmless) {
    HostLookup lookup;
    beginLookup(lookup, "old.example", nullptr);
    EXPECT_EQ(stepLookup(lookup), 3);
    clearLookupSlots();                         // a new crawl
    finishLookup(started[0].Request, true, 1);  // the old answer finds no slot waiting
    for (int i = 0; i < LookupSlotCount; ++i) EXPECT_EQ(lookupSlot(i).State, SlotFree);
    // The lookup still expects a slot that was cleared under it, and it fails instead of waiting
    // for an answer that cannot reach it.
    EXPECT_EQ(stepLookup(lookup), 0);
    EXPECT_EQ(cacheFind("old.example"), std::nullopt);
}

TEST_F(LookupTest, AbortAndUnstartableRequestsFail) {
    HostLookup lookup;
    setAbort(true);
    // With the abort flag set, the step fails before any request reaches the resolver.
    beginLookup(lookup, "aborted.example", nullptr);
    EXPECT_EQ(stepLookup(lookup), 0);
    EXPECT_TRUE(started.empty());
    setAbort(false);
    beginLookup(lookup, "slow.example", nullptr);
    EXPECT_EQ(stepLookup(lookup), 3);
    setAbort(true);  // a pending lookup does not keep a cancelled crawl waiting
    EXPECT_EQ(stepLookup(lookup), 0);
    EXPECT_EQ(lookupSlot(lookup.Slot).State, SlotFree);
    finishLookup(started.back().Request, true, 1);  // the late answer is dropped
    EXPECT_EQ(cacheFind("slow.example"), std::nullopt);
    setAbort(false);
    // The resolver refuses this name, so the lookup must give back the slot it took. Otherwise
    // each refusal would use up one of the few slots.
    beginLookup(lookup, "unstartable", nullptr);
    EXPECT_EQ(stepLookup(lookup), 0);
    EXPECT_EQ(lookupSlot(0).State, SlotFree);
}

// A name server on 127.0.0.1 that answers A queries for names under ".test" with 127.0.0.1, AAAA
// queries for "dual.test" with ::1 (for other names under ".test" with no record), and every other
// name with NXDOMAIN, after a delay chosen by the test. It counts the AAAA queries.
class LocalNameServer {
public:
    // The socket is bound before the thread starts, so port() is valid once the constructor
    // returns and a query sent early waits in the socket's buffer.
    explicit LocalNameServer(int delayMs) : delayMs_(delayMs) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the socket is closed, since serve uses the descriptor until it
    // sees the flag.
    ~LocalNameServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int queries() const { return queries_; }
    int aaaaQueries() const { return aaaaQueries_; }

private:
    void serve() {
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            // The timeout of 20 ms brings the loop back to the stop flag even when no query comes.
            if (::poll(&entry, 1, 20) <= 0) continue;
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            // A DNS header is 12 bytes long; anything shorter cannot hold a question.
            if (n < 12) continue;
            ++queries_;
            std::size_t position = 12;
            std::string name;
            while (position < static_cast<std::size_t>(n) && query[position] != 0) {
                const std::size_t length = query[position];
                if (!name.empty()) name += '.';
                name.append(reinterpret_cast<const char*>(query + position + 1), length);
                position += length + 1;
            }
            // Past the name come its zero byte, two bytes of type and two of class. For
            // "site.test" the labels take 5 bytes each from 12 on, so position is 22 and the
            // question ends at 27.
            const std::size_t questionEnd = position + 5;
            if (questionEnd > static_cast<std::size_t>(n)) continue;
            const bool known = name.size() > 5 && name.compare(name.size() - 5, 5, ".test") == 0;
            // The type is a big-endian 16-bit number, and 28 is AAAA.
            const bool aaaa = query[position + 1] == 0 && query[position + 2] == 28;
            if (aaaa) ++aaaaQueries_;
            const bool hasRecord = known && (!aaaa || name == "dual.test");
            // Large enough for the longest case: a question ending at 512 plus an AAAA record of
            // 28 bytes makes 540.
            unsigned char answer[600];
            // Copying header and question echoes the query's identifier, by which the resolver
            // matches the answer to its request.
            std::memcpy(answer, query, questionEnd);
            std::size_t size = questionEnd;
            answer[2] = 0x81;
            // The low four bits are the result code: 0 for a known name, 3 for NXDOMAIN. A known
            // name without a record of the asked type thus gets a success with no answers, which
            // differs from a name that does not exist.
            answer[3] = known ? 0x80 : 0x83;
            answer[6] = 0;
            answer[7] = hasRecord ? 1 : 0;
            // Clears the authority and additional counts. The query may announce an additional
            // record of its own, which is not copied, so keeping its count would make the answer
            // malformed.
            answer[8] = answer[9] = answer[10] = answer[11] = 0;
            if (hasRecord && !aaaa) {
                // 0xc0 0x0c is a compressed name pointing back to offset 12, the name in the
                // question. Type 1 (A), class 1, a lifetime of 60 seconds, a length of 4 and the
                // address follow.
                const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
                std::memcpy(answer + size, record, sizeof record);
                size += sizeof record;
            } else if (hasRecord) {
                // ::1: fifteen zero bytes and a one.
                unsigned char record[12 + 16] = {0xc0, 0x0c, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16};
                record[sizeof record - 1] = 1;
                std::memcpy(answer + size, record, sizeof record);
                size += sizeof record;
            }
            // The delay keeps a lookup pending long enough for a test to observe it. Queries are
            // answered one after the other, so an AAAA and A pair takes about twice as long.
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            ::sendto(fd_, answer, size, 0, reinterpret_cast<sockaddr*>(&from), fromSize);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    int delayMs_;
    // The flag and the counters are atomic because the test thread and the server thread both use
    // them.
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::atomic<int> aaaaQueries_{0};
    std::thread thread_;
};

// Steps the lookup, sleeping on what it waits on in between, until it is decided.
int settle(HostLookup& lookup) {
    // The limit on rounds makes an unanswered lookup return 3, which fails the caller's check
    // instead of hanging the test.
    for (int round = 0; round < 400; ++round) {
        const int result = stepLookup(lookup);
        if (result != 3) return result;
        WaitSet waits;
        addLookupWaits(lookup, waits);
        waits.wait(20);
    }
    return 3;
}

class AresLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        createHostCache();
        clearLookupSlots();
        setResolver(makeAresResolver("127.0.0.1:" + std::to_string(server.port())));
    }
    void TearDown() override {
        setLookupFamily(AF_UNSPEC);
        stopResolver();
        setResolver(nullptr);
        createHostCache();
    }
    // As a member, the server is running before SetUp asks for its port, and it is destroyed after
    // TearDown has stopped the resolver that talks to it.
    LocalNameServer server{50};
};

TEST_F(AresLookupTest, ResolvesThroughTheNameServerAndWaitsOnItsSocket) {
    HostLookup lookup;
    EXPECT_FALSE(beginLookup(lookup, "site.test", nullptr));
    EXPECT_EQ(stepLookup(lookup), 3);
    WaitSet waits;
    addLookupWaits(lookup, waits);
    EXPECT_FALSE(waits.Descriptors.empty());  // the resolver's socket: the caller can sleep on it
    // A timeout of 0 would make the caller spin while the answer is under way.
    EXPECT_NE(waits.TimeoutMs, 0);
    EXPECT_EQ(settle(lookup), 1);
    EXPECT_EQ(lookup.Address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(cacheFind("site.test"), htonl(INADDR_LOOPBACK));
}

TEST_F(AresLookupTest, UnknownNamesFailAndTheHostsFileComesFirst) {
    HostLookup lookup;
    beginLookup(lookup, "nowhere.invalid", nullptr);
    EXPECT_EQ(settle(lookup), 0);
    const int queriesBefore = server.queries();
    beginLookup(lookup, "localhost", nullptr);
    EXPECT_EQ(settle(lookup), 1);
    // A hosts file that also names ::1 for localhost puts it first (IPv6 before IPv4).
    const NetAddress loopback4 = htonl(INADDR_LOOPBACK);
    // The check looks for the IPv4 address anywhere in the list, because the rest depends on the
    // machine's hosts file.
    EXPECT_NE(std::find(lookup.Addresses.begin(), lookup.Addresses.end(), loopback4), lookup.Addresses.end());
    // An unchanged count shows that localhost was answered without asking the name server.
    EXPECT_EQ(server.queries(), queriesBefore);
}

// One lookup asks AAAA and A at once and answers both families, IPv6 first; a forced family asks
// for its own records only.
TEST_F(AresLookupTest, AaaaAndAAreAskedTogetherUnlessAFamilyIsForced) {
    const NetAddress loopback6 = *NetAddress::fromNumeric("::1");
    const NetAddress loopback4 = htonl(INADDR_LOOPBACK);
    struct Case {
        const char* name;
        int family;
        std::vector<NetAddress> addresses;
        bool asksAaaa;
    };
    const Case cases[] = {
        {"dual.test", AF_UNSPEC, {loopback6, loopback4}, true},
        {"site.test", AF_UNSPEC, {loopback4}, true},
        {"dual.test", AF_INET, {loopback4}, false},
        {"dual.test", AF_INET6, {loopback6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.family));
        // "dual.test" comes up three times; without a fresh cache the later cases would be
        // answered from it and send no query.
        createHostCache();
        setLookupFamily(c.family);
        // The server's count runs on across the cases, so each case compares it with the value
        // from before its own lookup.
        const int aaaaBefore = server.aaaaQueries();
        HostLookup lookup;
        beginLookup(lookup, c.name, nullptr);
        ASSERT_EQ(settle(lookup), 1);
        EXPECT_EQ(lookup.Addresses, c.addresses);
        EXPECT_EQ(server.aaaaQueries() > aaaaBefore, c.asksAaaa);
    }
    // A name of the other family only has no address under a forced family.
    createHostCache();
    setLookupFamily(AF_INET6);
    HostLookup lookup;
    // The server knows this name but has no AAAA record for it. That empty success must end as a
    // failed lookup, not as a resolved one without addresses.
    beginLookup(lookup, "site.test", nullptr);
    EXPECT_EQ(settle(lookup), 0);
}

}  // namespace
}  // namespace arv
