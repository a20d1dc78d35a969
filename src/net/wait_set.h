// The set of descriptors a caller sleeps on between two passes over its busy network steps: the
// sockets that the fetches wait on, the resolver's sockets, and the nearest time-out. Filling it is
// cheap and never touches a socket; waiting is one poll(), so a crawl with nothing ready sleeps
// instead of spinning. Filled by the fetches (http) and the lookup layer; waited on by the crawl.
#pragma once

#include <poll.h>

#include <vector>

namespace arv {

struct WaitSet {
    std::vector<pollfd> Descriptors;
    // Milliseconds until something is due without any descriptor turning ready; -1: nothing due.
    int TimeoutMs = -1;

    void clear();
    // events: POLLIN, POLLOUT or both. A negative descriptor is ignored.
    void add(int descriptor, short events);
    // Lowers the time-out to milliseconds (a negative value leaves it as it is).
    void limitTimeout(int milliseconds);
    // Something is ready now: the next pass must not sleep.
    void wakeNow() { TimeoutMs = 0; }

    // Sleeps in one poll() until a descriptor is ready, the time-out is due, or at most
    // maxMilliseconds (negative: no cap) have passed. Answers poll()'s result.
    int wait(int maxMilliseconds);
};

}  // namespace arv
