#include "net/host_lookup.h"

#include <arpa/inet.h>

#include <array>

#include "net/host_cache.h"
#include "net/network.h"

namespace arv {
namespace {

std::array<LookupSlot, LookupSlotCount> slots;
std::unique_ptr<Resolver> resolver;
bool resolverTried = false;  // c-ares refused to start: don't retry at every poll
std::uint64_t lastRequest = 0;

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

// Answers of the resolver reach their slot here; a slot that no longer waits ignores them.
void collect(HostLookup& lookup) {
    LookupSlot& slot = slots[static_cast<std::size_t>(lookup.Slot)];
    if (slot.State == SlotResolved) {
        lookup.Address = slot.Address;
        lookup.State = LookupResolved;
        cacheAdd(lookup.Name, lookup.Address);
        slot.State = SlotFree;
    } else if (slot.State == SlotFailed) {
        lookup.Address = AddressNone;
        lookup.State = LookupFailed;
        slot.State = SlotFree;
    } else if (slot.State == SlotFree) {
        // The slots were cleared under this lookup (a new crawl began): its answer is lost.
        lookup.Address = AddressNone;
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
    slot.State = SlotPending;
    slot.Request = ++lastRequest;
    lookup.Slot = index;
    lookup.State = LookupPending;
    if (active == nullptr || !active->start(slot.Request, lookup.Name)) {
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
    if (slot.State == SlotPending && resolver) resolver->pump();
    collect(lookup);
}

}  // namespace

void finishLookup(std::uint64_t request, bool resolved, const NetAddress& address) {
    for (LookupSlot& slot : slots) {
        if (slot.State == SlotPending && slot.Request == request) {
            slot.State = resolved ? SlotResolved : SlotFailed;
            slot.Address = resolved ? address : AddressNone;
            return;
        }
    }
}

void startResolver() {
    if (!resolver) {
        resolverTried = true;
        resolver = makeAresResolver();
    }
}

void stopResolver() {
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
    lookup.Dotted = false;
    lookup.Name.assign(name.substr(0, LookupNameMax));
    reportProgress(progress, ProgressKind::Resolving, name);
    if (name.size() > static_cast<std::size_t>(LookupNameMax)) {
        // Cut, it would name another host.
        lookup.State = LookupFailed;
        return false;
    }
    if (!isHostName(lookup.Name)) {
        const in_addr_t address = ::inet_addr(lookup.Name.c_str());
        if (address != INADDR_NONE) {
            lookup.Address = NetAddress(address);
            lookup.Dotted = true;
            lookup.State = LookupResolved;
        }
    }
    if (lookup.State != LookupResolved) {
        if (std::optional<NetAddress> cached = cacheFind(lookup.Name)) {
            lookup.Address = *cached;
            lookup.State = LookupResolved;
        }
    }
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
    resolverTried = false;
}

}  // namespace arv
