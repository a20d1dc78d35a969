// The core's program-wide services, started and stopped the same way by both front ends: the
// host-name cache (kept from one run to the next in the configuration directory) and the resolver
// the lookups use. A crawl needs neither started (an unstarted cache is empty, and a lookup starts
// the resolver on first use), but without them a run neither reuses nor keeps what it resolved.
// Not here: the cache and the lookups themselves (net/host_cache.h, net/host_lookup.h).
// Called by the desktop program's start-up and shut-down and around each crawl of the
// command-line program.
#pragma once

namespace arv {

// Empties the host cache (the first time), starts the resolver and adds the cache file's names.
// Reads the configuration directory in force now: a front end sets its override first.
void startCoreServices();
// Stops the resolver and, when the services were started, writes the host cache into the
// configuration directory (made when missing) and empties it. Safe to call again.
void stopCoreServices();

}  // namespace arv
