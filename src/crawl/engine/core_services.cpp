#include "crawl/engine/core_services.h"

#include <string>

#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "platform/config_directory.h"
#include "platform/text_table.h"

namespace arv {

namespace {

bool started = false;

std::string hostCachePath() { return configFilePath(text(TextHostCacheFileName)); }

}  // namespace

void startCoreServices() {
    if (!started) {
        createHostCache(HostCacheCapacity);
        started = true;
    }
    startResolver();
    // A missing or foreign file leaves the cache as it is: names are looked up again.
    (void)loadHostCache(hostCachePath(), text(TextHostCacheSignature));
}

void stopCoreServices() {
    stopResolver();
    if (!started) return;
    // A cache that cannot be written costs the next run its look-ups only.
    if (ensureConfigDirectory()) (void)saveHostCache(hostCachePath(), text(TextHostCacheSignature));
    freeHostCache();
    started = false;
}

}  // namespace arv
