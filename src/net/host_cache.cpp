/*
 * Keeps name and address pairs in one flat list, searched from the front, and carries the IPv4
 * ones between runs through a record stream. A name may own several entries, one for each address,
 * so adding does not look for an earlier one. Creating the list has to come before loading, since
 * it empties whatever a load has put in.
 */
#include "net/host_cache.h"

#include <algorithm>

#include "support/record_file_stream.h"

namespace arv {
namespace {

HostCache cache;

}  // namespace

HostCache& hostCache() { return cache; }

void createHostCache(int capacity) {
    cache.Entries.clear();
    // At least 1, so that a full list has an entry 0 for cacheAdd to overwrite.
    cache.Capacity = std::max(capacity, 1);
}

void freeHostCache() { cache.Entries.clear(); }

std::optional<NetAddress> cacheFind(std::string_view name) {
    for (const auto& [entryName, address] : cache.Entries) {
        if (entryName == name) return address;
    }
    return std::nullopt;
}

std::vector<NetAddress> cacheFindAll(std::string_view name) {
    std::vector<NetAddress> found;
    for (const auto& [entryName, address] : cache.Entries) {
        if (entryName == name) found.push_back(address);
    }
    return found;
}

void cacheAdd(std::string_view name, const NetAddress& address) {
    if (static_cast<int>(cache.Entries.size()) < cache.Capacity) {
        cache.Entries.emplace_back(std::string(name), address);
    } else if (!cache.Entries.empty()) {
        cache.Entries[0] = {std::string(name), address};
    }
}

void cacheRemove(std::string_view name, const NetAddress& address) {
    // Both parts must match: a name with two addresses keeps its other one.
    std::erase_if(cache.Entries,
                  [&](const auto& entry) { return entry.first == name && entry.second == address; });
}

bool loadHostCache(const std::string& path, std::string_view signature) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    if (!stream->matchSignature(signature)) {
        closeStream(std::move(stream));
        return false;
    }
    std::int16_t count = 0;
    stream->readInt16(count);
    // Entries already held count as well, at the check inside the loop: with 480 of 500 taken, a
    // file of 50 adds 20 and the load still succeeds. A negative count reads nothing.
    const int wanted = std::min<int>(count, cache.Capacity);
    bool complete = true;
    for (int i = 0; i < wanted; ++i) {
        std::string name;
        std::uint32_t address = 0;
        if (!stream->readCountedText(name, HostCacheNameCapacity) || stream->readBlock(&address, 4) != 4) {
            complete = false;  // a damaged file: keep what was read before the damage
            break;
        }
        if (static_cast<int>(cache.Entries.size()) >= cache.Capacity) break;
        cache.Entries.emplace_back(std::move(name), NetAddress(address));
    }
    closeStream(std::move(stream));
    return complete;
}

bool saveHostCache(const std::string& path, std::string_view signature) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Write);
    if (!stream) return false;
    stream->writeSignature(signature);
    // The count stands ahead of the entries in the file, so it is taken first, by the same IPv4
    // test as the loop below; the two must agree, or a later load would misjudge how many entries
    // follow.
    const auto written = std::count_if(cache.Entries.begin(), cache.Entries.end(),
                                       [](const auto& entry) { return entry.second.ipv4().has_value(); });
    stream->writeInt16(static_cast<std::int16_t>(written));
    for (const auto& [name, address] : cache.Entries) {
        const std::optional<std::uint32_t> ipv4 = address.ipv4();
        if (!ipv4) continue;
        stream->writeCountedText(name);
        stream->writeBlock(&*ipv4, 4);
    }
    return closeStream(std::move(stream));
}

}  // namespace arv
