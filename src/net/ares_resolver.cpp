// The c-ares resolver: AAAA and A asked at once by one ares_getaddrinfo (hosts file first, then
// DNS), driven without blocking. One answer carries every address of both families; the lookup
// puts them in connecting order. Its sockets are polled with a zero time-out by pump() and exposed
// by addWaits(), so a caller can sleep on them.
#include <ares.h>
#include <netdb.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/resolver.h"

namespace arv {
namespace {

// Ends one lookup. The pointer carries the request number itself, cast by start(), so it must not
// be dereferenced. A failure, including the ARES_EDESTRUCTION sent by ares_destroy, reaches
// finishLookup with an empty list, so the request is still finished.
void answered(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
    const auto request = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(arg));
    std::vector<NetAddress> addresses;
    if (status == ARES_SUCCESS && result != nullptr) {
        for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
            const NetAddress address =
                NetAddress::fromSocketAddress(node->ai_addr, static_cast<socklen_t>(node->ai_addrlen));
            if (!address.isNone()) addresses.push_back(address);
        }
    }
    // c-ares hands the result over to its callback, so it is freed here, once the loop is done
    // with its nodes.
    if (result != nullptr) ares_freeaddrinfo(result);
    finishLookup(request, addresses);
}

// Owns the channel from construction until ares_destroy. Queries advance only when pump() is
// called, and answers arrive through answered(), not as a return value.
class AresResolver final : public Resolver {
public:
    explicit AresResolver(ares_channel channel) : channel_(channel) {}
    ~AresResolver() override {
        // Outstanding queries end with ARES_EDESTRUCTION; nobody waits for them any more.
        ares_destroy(channel_);
    }

    bool start(std::uint64_t request, const std::string& name, int family) override {
        ares_addrinfo_hints hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        // The callback can run before this call returns, for instance when the hosts file has the
        // name, so true means the query was handed over, not that it is pending or succeeded.
        ares_getaddrinfo(channel_, name.c_str(), nullptr, &hints, answered,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(request)));
        return true;
    }

    void pump() override {
        std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> sockets{};
        const int mask = ares_getsock(channel_, sockets.data(), ARES_GETSOCK_MAXNUM);
        std::array<pollfd, ARES_GETSOCK_MAXNUM> entries{};
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
            if (events == 0) continue;
            // Entries are packed, so an entry's index need not be its slot in sockets.
            entries[count++] = pollfd{sockets[static_cast<std::size_t>(i)], events, 0};
        }
        if (count > 0 && ::poll(entries.data(), count, 0) > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                const short got = entries[i].revents;
                if (got == 0) continue;
                // An error or hang-up counts as readable: c-ares then reads the socket and meets
                // the failure itself.
                const bool in = (got & (POLLIN | POLLERR | POLLHUP)) != 0;
                const bool out = (got & POLLOUT) != 0;
                ares_process_fd(channel_, in ? entries[i].fd : ARES_SOCKET_BAD,
                                out ? entries[i].fd : ARES_SOCKET_BAD);
            }
        }
        // Lets c-ares retry or give up on queries whose time has come.
        ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }

    void addWaits(WaitSet& waits) const override {
        std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> sockets{};
        const int mask = ares_getsock(channel_, sockets.data(), ARES_GETSOCK_MAXNUM);
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
            if (events == 0) continue;
            waits.add(sockets[static_cast<std::size_t>(i)], events);
        }
        timeval limit{};
        // Null means no query has a time-out running; the caller's wait then gets no limit from
        // here.
        if (ares_timeout(channel_, nullptr, &limit) != nullptr) {
            // Rounded up: 1 s and 500 us give 1000 + 1499 / 1000 = 1001 ms. Rounded down, a
            // remainder under 1 ms would become 0 and the caller would spin until the query is
            // due.
            waits.limitTimeout(static_cast<int>(limit.tv_sec * 1000 + (limit.tv_usec + 999) / 1000));
        }
    }

private:
    ares_channel channel_;
};

}  // namespace

std::unique_ptr<Resolver> makeAresResolver(const std::string& servers) {
    static std::once_flag once;
    static int initialised = ARES_ENOTINITIALIZED;
    // The static keeps the outcome of the single initialisation, so after a failure every later
    // call returns null too.
    std::call_once(once, [] { initialised = ares_library_init(ARES_LIB_INIT_ALL); });
    if (initialised != ARES_SUCCESS) return nullptr;
    ares_options options{};
    std::memset(&options, 0, sizeof options);
    // f is the hosts file and b is DNS, tried in that order.
    char lookups[] = "fb";
    options.lookups = lookups;
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, ARES_OPT_LOOKUPS) != ARES_SUCCESS) return nullptr;
    // An empty list keeps the servers of the system's configuration. No resolver owns the channel
    // yet, so a refused list must destroy it here.
    if (!servers.empty() && ares_set_servers_ports_csv(channel, servers.c_str()) != ARES_SUCCESS) {
        ares_destroy(channel);
        return nullptr;
    }
    return std::make_unique<AresResolver>(channel);
}

}  // namespace arv
