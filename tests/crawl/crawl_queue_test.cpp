/*
 * Checks that the crawl queue returns items first in, first out with their fields intact, whether
 * pushed against a link record or as whole items, and how its two counters move.
 */
#include "crawl/store/crawl_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawl/store/link_table.h"

namespace arv {
namespace {

// Puts the level after the local name, whereas the initializers below give it before.
std::string describe(const CrawlItem& item) {
    return item.Address + " " + item.LocalName + " " + std::to_string(item.Level) + " " +
           std::to_string(item.Binary) + " " + std::to_string(item.EntryIndex);
}

TEST(CrawlQueue, ItemsForRecordsAndWholeItemsComeOutInTheOrderTheyWentIn) {
    LinkTable table;
    LinkRecord& a = *addRecord(table, "http://h/a.htm", "a.htm");
    LinkRecord& root = *addRecord(table, "http://h/", "h.htm");
    CrawlQueue queue;
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(queue.push(CrawlItem{"http://h/a.htm", 2, "a.htm", 1, 3}, a), 1);
    // The record's key drops the root "/": this item is kept whole, so it is fetched as queued.
    EXPECT_EQ(queue.push(CrawlItem{"http://h/", 2, "h.htm", 0, 0}, root), 1);
    EXPECT_EQ(queue.push(std::make_unique<CrawlItem>(CrawlItem{"http://x/", 1, "x.htm", 0, 1})), 1);
    // A null item is turned down with 0 and raises neither counter, so five pushes count as four.
    EXPECT_EQ(queue.push(nullptr), 0);
    // A second item for the same record is not merged: each keeps its own level, flag and entry.
    EXPECT_EQ(queue.push(CrawlItem{"http://h/a.htm", 3, "a.htm", 0, 4}, a), 1);
    EXPECT_EQ(queue.pending(), 4);
    EXPECT_EQ(queue.totalPushed(), 4);
    std::vector<std::string> out;
    while (auto item = queue.pop()) out.push_back(describe(*item));
    EXPECT_EQ(out, (std::vector<std::string>{"http://h/a.htm a.htm 2 1 3", "http://h/ h.htm 2 0 0",
                                             "http://x/ x.htm 1 0 1", "http://h/a.htm a.htm 3 0 4"}));
    EXPECT_EQ(queue.pending(), 0);
    // Popping lowers only the pending count.
    EXPECT_EQ(queue.totalPushed(), 4);
}

}  // namespace
}  // namespace arv
