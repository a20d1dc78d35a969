#include "crawl/engine/handed_writes.h"

#include <cstring>
#include <utility>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/slot_outcomes.h"
#include "crawl/reports/reports.h"
#include "crawl/store/crawl_journal.h"
#include "support/paths.h"

namespace arv {

void HandedWrites::hand(const ConnectionSlot& slot, std::string path, std::string bytes, bool page) {
    const std::uint64_t id = next_++;
    ++paths_[path];
    pending_.emplace(id, Pending{slot.record, slot.pageContext.Address, path, page, slot.keptCopy});
    writer_.hand(FileWrite{id, std::move(path), std::move(bytes)});
}

void HandedWrites::settle(CrawlShared& shared) {
    for (const FileWritten& written : writer_.takeResults()) apply(written, shared);
}

void HandedWrites::finish(CrawlShared& shared) {
    writer_.drain();
    settle(shared);
}

void HandedWrites::apply(const FileWritten& written, CrawlShared& shared) {
    auto found = pending_.find(written.id);
    if (found == pending_.end()) return;
    const Pending done = std::move(found->second);
    pending_.erase(found);
    if (auto path = paths_.find(done.path); path != paths_.end() && --path->second == 0) paths_.erase(path);
    LinkRecord& record = *done.record;
    const bool earlierCopy = written.error != 0 && fileSize(done.path) > 0;
    if (written.error == 0 || (done.page && earlierCopy)) {
        // A page whose new bytes could not be written keeps the copy of an earlier crawl, as a
        // pass on the loop would have left it; the disk's fault may still stop the crawl.
        record.Status = StatusFetched;
        if (written.error != 0) failWrite(shared, done.address, written.error);
        journalRecordState(*shared.table, record);
        return;
    }
    // Nothing of this crawl's is stored: the address failed, as a body that could not be put in
    // place fails at once. Where a write just failed a failure page would only fail too.
    record.Status = StatusFailed;
    if (done.page) record.setTitle(shared.table->Texts, {});
    if (!earlierCopy || isFailurePage(done.path, record.address())) record.RemovalCandidate = true;
    --shared.counts.fetched;
    --(done.keptCopy ? shared.counts.current : shared.counts.stored);
    ++shared.counts.failed;
    failWrite(shared, done.address, written.error);
    if (shared.host) shared.host->reportFailure(done.address, std::strerror(written.error));
    journalRecordState(*shared.table, record);
}

}  // namespace arv
