/*
 * Waits for a crawl and its front end in a single poll, so that activity on either side ends the
 * wait, then hands each list its own results.
 */
#include "crawl/reports/crawl_front_end.h"

#include <algorithm>

namespace arv {

int waitForActivity(CrawlWait& wait, std::vector<pollfd>* extra) {
    if (wait.timeoutMs <= 0 && wait.descriptors.empty() && (!extra || extra->empty())) {
        wait.answered = true;  // nothing to ask
        return 0;
    }
    int result = 0;
    if (!extra || extra->empty()) {
        // A negative timeout would make poll wait without limit, so it is raised to 0.
        result = poll(wait.descriptors.data(), static_cast<nfds_t>(wait.descriptors.size()),
                      std::max(wait.timeoutMs, 0));
    } else {
        std::vector<pollfd>& all = wait.merged;
        all.assign(wait.descriptors.begin(), wait.descriptors.end());
        all.insert(all.end(), extra->begin(), extra->end());
        result = poll(all.data(), static_cast<nfds_t>(all.size()), std::max(wait.timeoutMs, 0));
        for (std::size_t i = 0; i < wait.descriptors.size(); ++i)
            wait.descriptors[i].revents = all[i].revents;
        // With 3 descriptors in wait, extra's first result is all[3].
        for (std::size_t i = 0; i < extra->size(); ++i)
            (*extra)[i].revents = all[wait.descriptors.size() + i].revents;
    }
    if (result >= 0) wait.answered = true;
    return result;
}

}  // namespace arv
