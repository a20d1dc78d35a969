// The host-name cache: names resolved before, with their addresses, kept from one run to the
// next in a small file of the program's record format (signature, 16-bit count, then each name as a
// counted text and its 4-byte IPv4 address in network byte order; an entry of another family is
// kept for the run only, never written). At most `HostCacheCapacity` entries;
// a full cache replaces entry 0 with every addition. An address whose connection fails is dropped
// (cacheRemove) so that a site that moved is looked up again.
// Not here: the lookup itself (net/host_lookup.h). Called by the lookup layer and, for the file, by
// the program's start-up and shut-down, which supply the path and signature from the text table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/net_address.h"

namespace arv {

inline constexpr int HostCacheCapacity = 500;
// Names longer than a lookup keeps are never written; longer ones in a file are refused.
inline constexpr int HostCacheNameCapacity = 96;

struct HostCache {
    std::vector<std::pair<std::string, NetAddress>> Entries;
    int Capacity = HostCacheCapacity;
};

// The program's one cache.
HostCache& hostCache();

// Empties the cache and sets its capacity.
void createHostCache(int capacity = HostCacheCapacity);
void freeHostCache();

// True when the file was read. Adds to what the cache holds; at most Capacity entries are read.
bool loadHostCache(const std::string& path, std::string_view signature);
// True when the file was written completely; an old file is replaced only then.
bool saveHostCache(const std::string& path, std::string_view signature);

// The address of the first entry with exactly this name (case matters).
[[nodiscard]] std::optional<NetAddress> cacheFind(std::string_view name);
// The addresses of every entry with exactly this name, in the cache's order.
[[nodiscard]] std::vector<NetAddress> cacheFindAll(std::string_view name);
// Appends; in a full cache replaces entry 0.
void cacheAdd(std::string_view name, const NetAddress& address);
// Drops every entry of this name with this address.
void cacheRemove(std::string_view name, const NetAddress& address);

}  // namespace arv
