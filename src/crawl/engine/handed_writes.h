// The stored files a crawl hands to its writer thread (store/file_writer.h), and what the crawl
// makes of each once the writer says what became of it. A fresh body stored as received, or a
// page's rewritten bytes, is handed over as the slot finishes; its record keeps the state it had
// before the fetch, and the journal hears nothing of it, until the file is whole at its place: only
// then is it stored. A write that failed fails its address (or, where an earlier copy of a page
// stands, only stops the crawl when the disk is at fault) as a write on the loop would have. The
// loop never waits here except at the crawl's end (finish). Used by the slots and the crawl loop.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "crawl/store/file_writer.h"

namespace arv {

struct ConnectionSlot;
struct CrawlShared;
struct LinkRecord;

class HandedWrites {
public:
    explicit HandedWrites(std::string tempDirectory) : writer_(std::move(tempDirectory)) {}

    // The slot's fetched body, or its page's bytes (page), goes to path by the writer.
    void hand(const ConnectionSlot& slot, std::string path, std::string bytes, bool page);
    // Whether a write to path is still under way: what is there is not yet what was handed over.
    [[nodiscard]] bool pendingAt(const std::string& path) const { return paths_.count(path) != 0; }
    [[nodiscard]] bool idle() const { return pending_.empty(); }
    // Wakes the writer for what was handed over this pass.
    void kick() { writer_.kick(); }
    // Applies the results come so far; never waits.
    void settle(CrawlShared& shared);
    // Waits for every write, then applies them: for the crawl's end.
    void finish(CrawlShared& shared);

private:
    struct Pending {
        LinkRecord* record = nullptr;
        std::string address;  // as the log and the failure list name it
        std::string path;
        bool page = false;
        bool keptCopy = false;  // counted as current, not stored
    };
    void apply(const FileWritten& written, CrawlShared& shared);

    FileWriter writer_;
    std::unordered_map<std::uint64_t, Pending> pending_;
    std::unordered_map<std::string, int> paths_;  // the paths of pending_, with their counts
    std::uint64_t next_ = 1;
};

}  // namespace arv
