/*
 * Picks a processor per role from the calling thread's affinity mask, then pins a thread to it.
 * Choose before pinning: a pinned thread's mask holds one processor, which yields -1.
 */
#include "bench_support.h"

#include <sched.h>

#include <cstdlib>

namespace arv::bench {

int processorForRole(int role) {
    if (std::getenv("ARV_BENCH_NO_PINNING")) return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return -1;
    int seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        // With processors 2 and 5 allowed, role 1 gets 5.
        if (seen++ == role) return cpu;
    }
    return -1;
}

void pinTo(int cpu) {
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one);
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace arv::bench
