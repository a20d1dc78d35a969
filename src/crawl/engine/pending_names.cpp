/*
 * Links stored passes to the records whose names they await. note() files a pass under a fresh id
 * and lists that id with each record; settle() takes a record's ids, queues their passes if it was
 * renamed, and drops a pass once its last record has settled.
 */
#include "crawl/engine/pending_names.h"

#include <algorithm>

namespace arv {

void PendingNames::note(const StoredPass& pass, const std::vector<LinkRecord*>& records) {
    if (records.empty()) return;
    const std::int64_t id = nextPass_++;
    Waiting waiting{pass, 0};
    for (const LinkRecord* record : records) {
        std::vector<std::int64_t>& passes = notes_[record];
        // A record linked many times by one page is noted for it once.
        if (!passes.empty() && passes.back() == id) continue;
        passes.push_back(id);
        ++waiting.records;
    }
    passes_.emplace(id, std::move(waiting));
}

void PendingNames::settle(const LinkRecord* record, bool renamed) {
    const auto found = notes_.find(record);
    if (found == notes_.end()) return;
    std::vector<std::int64_t> passes = std::move(found->second);
    notes_.erase(found);
    std::sort(passes.begin(), passes.end());
    passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
    for (const std::int64_t id : passes) {
        const auto waiting = passes_.find(id);
        if (waiting == passes_.end()) continue;
        // Copied out before the countdown, since the erase below may destroy the pass.
        if (renamed) due_.push_back(waiting->second.pass);
        if (--waiting->second.records <= 0) passes_.erase(waiting);
    }
}

}  // namespace arv
