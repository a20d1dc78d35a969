// libFuzzer target: the host-name cache file reader over arbitrary file contents, the look-ups
// of what it read, and a save and load of the result, which must give the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_temp_dir.h"
#include "net/host_cache.h"

namespace {

// Any fixed signature serves: the reader only compares it.
constexpr std::string_view Signature{"\x1AHCACHE1", 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    if (!dir.writeFile("in.hc", data, size)) return 0;

    // A small capacity as well as the full one, so that the reader's stop at capacity is met.
    arv::createHostCache(size % 2 ? 3 : arv::HostCacheCapacity);
    (void)arv::loadHostCache(dir.file("in.hc"), Signature);
    auto loaded = arv::hostCache().Entries;
    if (static_cast<int>(loaded.size()) > arv::hostCache().Capacity) std::abort();
    for (const auto& [name, address] : loaded) {
        if (static_cast<int>(name.size()) > arv::HostCacheNameCapacity) std::abort();
        if (!arv::cacheFind(name)) std::abort();
    }
    if (arv::saveHostCache(dir.file("out.hc"), Signature)) {
        arv::createHostCache(arv::HostCacheCapacity);
        if (!arv::loadHostCache(dir.file("out.hc"), Signature) || arv::hostCache().Entries != loaded)
            std::abort();
    }
    if (!loaded.empty()) {
        arv::cacheRemove(loaded.front().first, loaded.front().second);
        arv::cacheAdd("fuzz.example", 0x0100007f);
    }
    arv::freeHostCache();
    dir.clear();
    return 0;
}
