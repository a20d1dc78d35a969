// Name lookup without blocking: a numeric address (dotted IPv4, IPv6) is converted at once, a
// name resolved before comes from the host cache, any other name goes to the asynchronous resolver through
// one of five lookup slots shared by every fetch. A lookup that finds all five busy waits and tries again at
// its next poll; a finished one is collected by the next poll of its HostLookup. A lookup answers
// every address of the name of the families allowed (setLookupFamily), in the order a connect
// race tries them: the families interleaved, IPv6 first.
// Not here: the cache file (net/host_cache.h), the resolver itself (net/resolver.h).
// Called by the connection step (beginLookup, stepLookup), the crawl start (clearLookupSlots)
// and the core's start and stop (startResolver, stopResolver: crawl/engine/core_services.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/fetch_progress.h"
#include "net/net_address.h"
#include "net/resolver.h"
#include "net/wait_set.h"

namespace arv {

inline constexpr int LookupSlotCount = 5;
inline constexpr int LookupNameMax = 93;

enum SlotState : std::uint8_t { SlotFree = 0, SlotPending = 1, SlotResolved = 2, SlotFailed = 3 };

struct LookupSlot {
    SlotState State = SlotFree;
    std::uint64_t Request = 0;  // the request number handed to the resolver
    NetAddress Address;
    std::vector<NetAddress> Addresses;  // in connecting order; Address is the first
};

enum LookupState : std::int32_t {
    LookupNew = 11,      // not started, or waiting for a free slot
    LookupPending = 2,   // the resolver is working on it
    LookupResolved = 1,  // Address holds the answer
    LookupFailed = -1,   // Address is AddressNone
};

struct HostLookup {
    std::string Name;                   // at most LookupNameMax bytes
    NetAddress Address;                 // AddressNone until resolved; else the first of Addresses
    std::vector<NetAddress> Addresses;  // every address of the name, in connecting order
    std::int32_t State = LookupNew;
    int Slot = -1;
    bool Dotted = false;  // the name was a numeric address: never cached
};

// The address families a lookup answers, program-wide like the time-out: AF_UNSPEC (both, the
// default), AF_INET or AF_INET6 alone. The crawl sets it at its start.
void setLookupFamily(int family);
[[nodiscard]] int lookupFamily();

// The addresses of the allowed families (family: AF_UNSPEC, AF_INET, AF_INET6), each once, in the
// order a connect race tries them: IPv6 and IPv4 taken in turn, IPv6 first, each family in its
// own order.
[[nodiscard]] std::vector<NetAddress> connectingOrder(const std::vector<NetAddress>& addresses, int family);

// Starts the resolver (c-ares) the lookups use; called once at start, before any lookup.
// Safe to call again.
void startResolver();
// Forgets every pending lookup (their slots become free) and shuts the resolver down.
void stopResolver();
// Every slot becomes free; requests still outstanding are not cancelled, their answers ignored.
void clearLookupSlots();

// Starts a lookup afresh and reports Resolving with the caller's name. True when the name was
// resolved at once (numeric address or cached). A name longer than LookupNameMax fails, as does
// an address of a family not allowed. An IPv6 address comes without brackets ("::1").
bool beginLookup(HostLookup& lookup, std::string_view name, FetchProgress* progress);
// 1 resolved, 0 failed, 3 pending. With the abort flag set a lookup not yet answered fails.
[[nodiscard]] int stepLookup(HostLookup& lookup);

// True when the text after the last "." (the whole name without one) begins with an ASCII letter.
[[nodiscard]] bool isHostName(std::string_view name);

// What a lookup in progress waits on: the resolver's descriptors and time-out.
void addLookupWaits(const HostLookup& lookup, WaitSet& waits);
// The resolver's descriptors and time-out, whoever waits.
void addResolverWaits(WaitSet& waits);

// The slots, for tests and diagnostics.
[[nodiscard]] const LookupSlot& lookupSlot(int index);
// Replaces the resolver (tests install a scripted one); null restores the default on next use.
void setResolver(std::unique_ptr<Resolver> resolver);

}  // namespace arv
