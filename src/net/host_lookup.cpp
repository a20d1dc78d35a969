/*
 * Drives each name from beginLookup to an answer by polling. beginLookup settles numeric and
 * cached names itself; any other stays LookupNew until stepLookup finds a free slot and starts a
 * request. The resolver answers through finishLookup, which writes only to the slot; a step of the
 * lookup then moves the answer into the HostLookup, caches it and frees the slot. The slots, the
 * resolver and the allowed family are shared by all lookups, so a lookup must be stepped to its
 * end, or its slot stays taken until the slots are cleared.
 */
#include "net/host_lookup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>

#include "net/host_cache.h"
#include "net/network.h"

namespace arv {
namespace {

std::array<LookupSlot, LookupSlotCount> slots;
std::unique_ptr<Resolver> resolver;
bool resolverTried = false;  // c-ares refused to start: don't retry at every poll
// Grows with each request and is not reset when slots are cleared, so a late answer cannot match a
// slot that has been reused.
std::uint64_t lastRequest = 0;
int allowedFamily = AF_UNSPEC;

Resolver* activeResolver() {
    if (!resolver && !resolverTried) {
        resolverTried = true;
        resolver = makeAresResolver();
    }
    return resolver.get();
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int freeSlot() {
    for (int i = 0; i < LookupSlotCount; ++i) {
        if (slots[static_cast<std::size_t>(i)].State == SlotFree) return i;
    }
    return -1;
}

// The cache keeps one address of each family a name answered: the first, which a connect tries
// first (the cache's file holds the IPv4 ones).
void remember(const HostLookup& lookup) {
    bool seen4 = false;
    bool seen6 = false;
    for (const NetAddress& address : lookup.Addresses) {
        bool& seen = address.family() == AF_INET6 ? seen6 : seen4;
        if (seen) continue;
        seen = true;
        cacheAdd(lookup.Name, address);
    }
}

// The list must not be empty, as front() is undefined then; both callers check first.
void resolveWith(HostLookup& lookup, std::vector<NetAddress> addresses) {
    lookup.Addresses = std::move(addresses);
    lookup.Address = lookup.Addresses.front();
    lookup.State = LookupResolved;
}

// "[::1]" and "::1" alike; a dotted IPv4 address in inet_addr's forms ("127.1" too).
std::optional<NetAddress> numericAddress(const std::string& name) {
    const in_addr_t address = ::inet_addr(name.c_str());
    if (address != INADDR_NONE) return NetAddress(address);
    std::string_view text = name;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    std::optional<NetAddress> numeric = NetAddress::fromNumeric(text);
    if (numeric && numeric->family() == AF_INET6) return numeric;
    return std::nullopt;
}

// Answers of the resolver reach their slot here; a slot that no longer waits ignores them.
void collect(HostLookup& lookup) {
    LookupSlot& slot = slots[static_cast<std::size_t>(lookup.Slot)];
    // A slot still pending matches no branch, so the lookup stays as it is. Taking an answer frees
    // the slot, so each is collected once.
    if (slot.State == SlotResolved) {
        lookup.Address = slot.Address;
        lookup.Addresses = std::move(slot.Addresses);
        lookup.State = LookupResolved;
        remember(lookup);
        slot.State = SlotFree;
    } else if (slot.State == SlotFailed) {
        lookup.Address = AddressNone;
        lookup.Addresses.clear();
        lookup.State = LookupFailed;
        slot.State = SlotFree;
    } else if (slot.State == SlotFree) {
        // The slots were cleared under this lookup (a new crawl began): its answer is lost.
        lookup.Address = AddressNone;
        lookup.Addresses.clear();
        lookup.State = LookupFailed;
    }
}

void stepNew(HostLookup& lookup) {
    if (isAborted()) {
        lookup.State = LookupFailed;
        return;
    }
    const int index = freeSlot();
    if (index < 0) return;  // all five busy: try again at the next poll
    Resolver* active = activeResolver();
    LookupSlot& slot = slots[static_cast<std::size_t>(index)];
    // The slot and the lookup are marked before start(), because a resolver may call finishLookup
    // from inside it, and that looks for a pending slot with this request number.
    slot.State = SlotPending;
    slot.Request = ++lastRequest;
    lookup.Slot = index;
    lookup.State = LookupPending;
    if (active == nullptr || !active->start(slot.Request, lookup.Name, allowedFamily)) {
        // Nothing was started, so the slot is given back; it would otherwise stay taken with no
        // answer to come.
        slot.State = SlotFree;
        lookup.State = LookupFailed;
        lookup.Address = AddressNone;
        return;
    }
    collect(lookup);  // a resolver that knew the answer at once has already delivered it
}

void stepPending(HostLookup& lookup) {
    LookupSlot& slot = slots[static_cast<std::size_t>(lookup.Slot)];
    if (slot.State == SlotPending && isAborted()) {
        // A cancelled crawl must not wait for a slow name server: the answer, when it comes, finds
        // no slot waiting and is dropped.
        slot.State = SlotFree;
        lookup.Address = AddressNone;
        lookup.State = LookupFailed;
        return;
    }
    // An answer the resolver delivers through finishLookup during pump() is picked up by collect()
    // in the same step.
    if (slot.State == SlotPending && resolver) resolver->pump();
    collect(lookup);
}

}  // namespace

void finishLookup(std::uint64_t request, const std::vector<NetAddress>& addresses) {
    for (LookupSlot& slot : slots) {
        if (slot.State == SlotPending && slot.Request == request) {
            // Filtered before it is judged: a name that answered only with addresses of a
            // ruled-out family leaves an empty list and counts as failed.
            slot.Addresses = connectingOrder(addresses, allowedFamily);
            slot.State = slot.Addresses.empty() ? SlotFailed : SlotResolved;
            slot.Address = slot.Addresses.empty() ? AddressNone : slot.Addresses.front();
            return;
        }
    }
}

void finishLookup(std::uint64_t request, bool resolved, const NetAddress& address) {
    std::vector<NetAddress> addresses;
    // A failure leaves the list empty, which the other overload records as SlotFailed.
    if (resolved && !address.isNone()) addresses.push_back(address);
    finishLookup(request, addresses);
}

void setLookupFamily(int family) {
    allowedFamily = family == AF_INET || family == AF_INET6 ? family : AF_UNSPEC;
}

int lookupFamily() { return allowedFamily; }

// Sorts into one list per family, dropping repeats, then takes from each in turn until the longer
// one ends. IPv4 A, IPv6 X, IPv4 B, IPv4 A gives X, A, B; with AF_INET it gives A, B.
std::vector<NetAddress> connectingOrder(const std::vector<NetAddress>& addresses, int family) {
    std::vector<NetAddress> six;
    std::vector<NetAddress> four;
    for (const NetAddress& address : addresses) {
        if (address.isNone() || (family != AF_UNSPEC && address.family() != family)) continue;
        std::vector<NetAddress>& own = address.family() == AF_INET6 ? six : four;
        if (std::find(own.begin(), own.end(), address) == own.end()) own.push_back(address);
    }
    std::vector<NetAddress> order;
    order.reserve(six.size() + four.size());
    for (std::size_t i = 0; i < std::max(six.size(), four.size()); ++i) {
        if (i < six.size()) order.push_back(six[i]);
        if (i < four.size()) order.push_back(four[i]);
    }
    return order;
}

void startResolver() {
    // Tries again even after an earlier failure, which activeResolver does not.
    if (!resolver) {
        resolverTried = true;
        resolver = makeAresResolver();
    }
}

void stopResolver() {
    // The slots go first, so an answer delivered while the resolver is being destroyed finds none
    // pending.
    clearLookupSlots();
    resolver.reset();
    resolverTried = false;
}

void clearLookupSlots() {
    for (LookupSlot& slot : slots) slot.State = SlotFree;
}

bool isHostName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return !last.empty() && isAsciiLetter(last.front());
}

bool beginLookup(HostLookup& lookup, std::string_view name, FetchProgress* progress) {
    lookup.State = LookupNew;
    lookup.Slot = -1;
    lookup.Address = AddressNone;
    lookup.Addresses.clear();
    lookup.Dotted = false;
    lookup.Name.assign(name.substr(0, LookupNameMax));
    reportProgress(progress, ProgressKind::Resolving, name);
    if (name.size() > static_cast<std::size_t>(LookupNameMax)) {
        // Cut, it would name another host.
        lookup.State = LookupFailed;
        return false;
    }
    if (!isHostName(lookup.Name)) {
        if (std::optional<NetAddress> numeric = numericAddress(lookup.Name)) {
            lookup.Dotted = true;
            std::vector<NetAddress> allowed = connectingOrder({*numeric}, allowedFamily);
            // An address of the family ruled out has nothing else to try.
            if (allowed.empty()) {
                lookup.State = LookupFailed;
                return false;
            }
            resolveWith(lookup, std::move(allowed));
            return true;
        }
    }
    // Cached entries pass the family filter too. When none is left the state stays LookupNew and
    // stepLookup will ask the resolver, so false here does not mean failure.
    std::vector<NetAddress> cached = connectingOrder(cacheFindAll(lookup.Name), allowedFamily);
    if (!cached.empty()) resolveWith(lookup, std::move(cached));
    return lookup.State == LookupResolved;
}

int stepLookup(HostLookup& lookup) {
    switch (lookup.State) {
        case LookupNew:
            stepNew(lookup);
            break;
        case LookupPending:
            stepPending(lookup);
            break;
        // A finished lookup takes no step, so polling it again gives the same result.
        default:
            break;
    }
    if (lookup.State == LookupResolved) return 1;
    if (lookup.State == LookupFailed) return 0;
    return 3;
}

void addResolverWaits(WaitSet& waits) {
    if (resolver) resolver->addWaits(waits);
}

void addLookupWaits(const HostLookup& lookup, WaitSet& waits) {
    switch (lookup.State) {
        case LookupPending: {
            const LookupSlot& slot = slots[static_cast<std::size_t>(lookup.Slot)];
            if (slot.State == SlotPending) {
                addResolverWaits(waits);
            } else {
                waits.wakeNow();  // the answer is in: collect it at once
            }
            break;
        }
        case LookupNew:
            // Waiting for a slot, which frees when another lookup's answer arrives.
            if (freeSlot() >= 0) waits.wakeNow();
            addResolverWaits(waits);
            break;
        default:
            waits.wakeNow();
            break;
    }
}

const LookupSlot& lookupSlot(int index) { return slots[static_cast<std::size_t>(index)]; }

void setResolver(std::unique_ptr<Resolver> replacement) {
    resolver = std::move(replacement);
    // Cleared so that after a null replacement activeResolver builds the default one, even if that
    // had failed before.
    resolverTried = false;
}

}  // namespace arv
