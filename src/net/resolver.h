// The one interface behind which asynchronous name resolution sits: the c-ares resolver in
// production, a scripted one in tests. A resolver is given a request number and a name, works
// without blocking, and hands each answer to finishLookup() from within a later pump() (or at
// once from start(), when it knows the answer already). Answers to requests that nobody waits
// for any more are ignored by finishLookup, so a resolver need not cancel single requests.
// Installed by the lookup layer (net/host_lookup.h); tests may install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/net_address.h"
#include "net/wait_set.h"

namespace arv {

class Resolver {
public:
    virtual ~Resolver() = default;
    // False when the request cannot be started; then no answer will come. family: AF_UNSPEC asks
    // for the addresses of both families, AF_INET or AF_INET6 for one.
    virtual bool start(std::uint64_t request, const std::string& name, int family) = 0;
    // Processes whatever has arrived; never blocks.
    virtual void pump() = 0;
    // The descriptors and the time-out the resolver is waiting on.
    virtual void addWaits(WaitSet& waits) const = 0;
};

// Called by a resolver with the answer to a request: every address found, in the resolver's
// order (none: not resolved). The lookup puts them in connecting order.
void finishLookup(std::uint64_t request, const std::vector<NetAddress>& addresses);
// The same for an answer of one address (AddressNone when not resolved).
void finishLookup(std::uint64_t request, bool resolved, const NetAddress& address);

// The c-ares resolver (AAAA and A asked at once, hosts file first, then DNS). servers, when given, replaces
// the system's name servers ("127.0.0.1:5353,..."). Null when c-ares cannot start.
[[nodiscard]] std::unique_ptr<Resolver> makeAresResolver(const std::string& servers = {});

}  // namespace arv
