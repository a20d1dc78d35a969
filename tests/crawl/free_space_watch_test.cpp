#include "crawl/engine/free_space_watch.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

constexpr std::int64_t MB = 1024 * 1024;

// The free space is asked again after a second, after IntervalBytes, or once the bytes received
// could have filled the room the last answer left above the minimum.
TEST(FreeSpaceWatch, AsksAgainByTimeBytesOrTheRoomLeft) {
    struct Case {
        const char* name;
        std::int64_t units;     // the last answer
        std::int64_t minimum;   // the crawl's minimum
        std::uint32_t afterMs;  // since that answer
        std::int64_t written;   // bytes received since
        bool due;
    };
    const std::int64_t unit = FreeSpaceWatch::UnitBytes;
    const Case cases[] = {
        {"plenty of room, soon after", 100000, 10, 999, FreeSpaceWatch::IntervalBytes - 1, false},
        {"a second later", 100000, 10, 1000, 0, true},
        {"the byte interval written", 100000, 10, 10, FreeSpaceWatch::IntervalBytes, true},
        {"little room, less written", 12, 10, 10, 2 * unit - 1, false},
        {"little room, all of it written", 12, 10, 10, 2 * unit, true},
        {"no room at all", 10, 10, 0, 0, true},
        {"below the minimum", 3, 10, 0, 0, true},
        {"unknown: the byte interval", -1, 10, 10, FreeSpaceWatch::IntervalBytes - 1, false},
        {"unknown, the interval written", -1, 10, 10, FreeSpaceWatch::IntervalBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t start : {5000u, 0xFFFFFF00u}) {  // the tick count may wrap meanwhile
            FreeSpaceWatch watch;
            EXPECT_TRUE(watch.due(start));  // the first item always asks
            watch.answered(start, c.units, c.minimum);
            watch.wrote(c.written);
            EXPECT_EQ(watch.due(start + c.afterMs), c.due);
        }
    }
    FreeSpaceWatch watch;
    watch.answered(0, 100000, 10);
    for (std::int64_t i = 1; i < FreeSpaceWatch::IntervalBytes / MB; ++i) watch.wrote(MB);
    watch.wrote(-1);  // nothing received counts as nothing
    EXPECT_FALSE(watch.due(10));
    watch.wrote(MB);
    EXPECT_TRUE(watch.due(10));
    watch.answered(10, 100000, 10);  // asked again: counted afresh
    EXPECT_FALSE(watch.due(20));
}

}  // namespace
}  // namespace arv
