/*
 * Keeps two queues in step: order_ alone fixes the sequence, and each entry there without a record
 * stands for one item in whole_, in the same relative order.
 */
#include "crawl/store/crawl_queue.h"

#include <utility>

namespace arv {

int CrawlQueue::push(std::unique_ptr<CrawlItem> item) {
    if (!item) return 0;
    whole_.push_back(std::move(*item));
    order_.push_back(Waiting{});
    ++totalPushed_;
    return 1;
}

int CrawlQueue::push(CrawlItem item, LinkRecord& record) {
    // Pop rebuilds both texts from the record, so an item whose texts differ must be kept whole.
    if (item.Address != record.address() || item.LocalName != record.localName())
        return push(std::make_unique<CrawlItem>(std::move(item)));
    order_.push_back(Waiting{&record, item.EntryIndex, item.Level, item.Binary});
    ++totalPushed_;
    return 1;
}

std::unique_ptr<CrawlItem> CrawlQueue::pop() {
    if (order_.empty()) return nullptr;
    const Waiting next = order_.front();
    order_.pop_front();
    // After whole A, record B, whole C, the third pop finds C at the front of whole_.
    if (!next.record) {
        auto item = std::make_unique<CrawlItem>(std::move(whole_.front()));
        whole_.pop_front();
        return item;
    }
    auto item = std::make_unique<CrawlItem>();
    item->Address = next.record->address();
    item->LocalName = next.record->localName();
    item->Level = next.level;
    item->Binary = next.binary;
    item->EntryIndex = next.entryIndex;
    return item;
}

}  // namespace arv
