/*
 * Collects descriptors and the nearest time-out, then sleeps on them; clear() must precede each
 * refill, or old entries carry over.
 */
#include "net/wait_set.h"

#include <cerrno>

namespace arv {

void WaitSet::clear() {
    Descriptors.clear();
    TimeoutMs = -1;
}

void WaitSet::add(int descriptor, short events) {
    if (descriptor < 0) return;
    for (pollfd& entry : Descriptors) {
        if (entry.fd == descriptor) {
            // One entry per descriptor: POLLIN, then POLLOUT, waits for both.
            entry.events = static_cast<short>(entry.events | events);
            return;
        }
    }
    Descriptors.push_back(pollfd{descriptor, events, 0});
}

void WaitSet::limitTimeout(int milliseconds) {
    if (milliseconds < 0) return;
    if (TimeoutMs < 0 || milliseconds < TimeoutMs) TimeoutMs = milliseconds;
}

int WaitSet::wait(int maxMilliseconds) {
    int limit = TimeoutMs;
    // -1 means no limit and must not win as the smaller: -1 with a cap of 200 gives 200.
    if (maxMilliseconds >= 0 && (limit < 0 || maxMilliseconds < limit)) limit = maxMilliseconds;
    int result = 0;
    do {
        result = ::poll(Descriptors.data(), static_cast<nfds_t>(Descriptors.size()), limit);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace arv
