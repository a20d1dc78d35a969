// Pages and stylesheets stored while a name they link still awaited its answer. Such a name was
// made from the address alone (download.php gets download.htm); the answer may then name the
// file better (report.pdf from its Content-Disposition, thumb.webp from its type). The pages stored
// before it came link the old name: each pass that linked such a record is noted, and when an
// answer renames the record those passes are due to run again over their stored copies, whose
// kept original links then lead to the new name. A record answered without a new name settles its
// notes. Pages stored after the answer read the new name from the record and need nothing.
// Plain bookkeeping: the connection slots note and settle, the crawl loop runs what is due.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "crawl/polite/late_refusals.h"
#include "crawl/store/link_record.h"

namespace arv {

class PendingNames {
public:
    // The pass linked these records while their names awaited their answers.
    void note(const StoredPass& pass, const std::vector<LinkRecord*>& records);

    // The record's answer came; renamed: the passes that linked it are due, each once.
    void settle(const LinkRecord* record, bool renamed);

    // The passes due, in the order they were noted; taken, they are no longer due.
    std::vector<StoredPass> takeDue() { return std::move(due_); }
    bool anyDue() const { return !due_.empty(); }

    std::size_t waiting() const { return passes_.size(); }

private:
    struct Waiting {
        StoredPass pass;
        int records = 0;  // records of this pass not yet settled
    };
    std::unordered_map<std::int64_t, Waiting> passes_;
    std::unordered_map<const LinkRecord*, std::vector<std::int64_t>> notes_;
    std::vector<StoredPass> due_;
    std::int64_t nextPass_ = 0;
};

}  // namespace arv
