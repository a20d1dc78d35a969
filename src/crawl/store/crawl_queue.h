// The crawl's work queue: addresses waiting to be fetched, first in, first out (so the crawl goes
// breadth first), with no ceiling. An item whose address and local name are its record's own is
// held as the record and three small fields, 16 bytes, instead of a copy of both texts: a large
// site may have most of its addresses waiting at once. The crawl, the connection slots and the link
// rewriting push and pop; records must stay where they are while they wait (the link table moves
// records only when it removes some, after the crawl).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "crawl/store/link_record.h"

namespace arv {

class CrawlQueue {
public:
    // Queues the item as it is. 1, or 0 for a null item.
    int push(std::unique_ptr<CrawlItem> item);
    // Queues the item for the record: held as the record when the item's address and local name
    // are the record's, else whole. 1.
    int push(CrawlItem item, LinkRecord& record);
    // The oldest item, or null.
    std::unique_ptr<CrawlItem> pop();
    int pending() const { return static_cast<int>(order_.size()); }
    int totalPushed() const { return totalPushed_; }

private:
    struct Waiting {
        const LinkRecord* record = nullptr;  // null: the next item of whole_
        std::int32_t entryIndex = 0;
        std::uint8_t level = 0;
        std::uint8_t binary = 0;
    };
    std::deque<Waiting> order_;
    std::deque<CrawlItem> whole_;
    int totalPushed_ = 0;
};

}  // namespace arv
