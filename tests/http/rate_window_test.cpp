#include "http/rate_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace arv {
namespace {

// A body's bytes as they stood at moments after its start, against a floor: whether and when it
// is given up.
TEST(RateWindow, ABodyBelowTheFloorForItsWholeWindowIsGivenUp) {
    struct Reading {
        std::uint32_t at;  // ms after the body began
        std::int64_t received;
    };
    struct Case {
        const char* name;
        TransferFloor floor;
        std::vector<Reading> readings;
        int slowAt;  // the index of the reading found too slow, -1 for none
    };
    const TransferFloor floor{100, 2};
    const std::vector<Case> cases = {
        {"a trickle", floor, {{500, 5}, {1999, 19}, {2000, 20}}, 2},
        {"one byte short of the floor", floor, {{2000, 199}}, 0},
        {"exactly the floor", floor, {{2000, 200}, {4000, 399}}, 1},
        {"each window on its own", floor, {{2000, 5000}, {4000, 5200}, {6000, 5399}}, 2},
        {"a burst at the end of a window", floor, {{1000, 0}, {1999, 0}, {2000, 300}}, -1},
        {"a window looked at late counts its whole length", floor, {{5000, 450}}, 0},
        {"a quiet start within the window", floor, {{1999, 0}}, -1},
        {"off without a rate", TransferFloor{0, 2}, {{100000, 0}}, -1},
        {"off without a time", TransferFloor{100, 0}, {{100000, 0}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t start = 0xFFFFF000u;  // across the clock's wrap
        RateWindow window;
        beginRateWindow(window, 0, start);
        int slowAt = -1;
        for (std::size_t i = 0; i < c.readings.size() && slowAt < 0; ++i)
            if (belowFloor(window, c.floor, c.readings[i].received, start + c.readings[i].at))
                slowAt = static_cast<int>(i);
        EXPECT_EQ(slowAt, c.slowAt);
    }
}

TEST(RateWindow, TheWaitEndsWhenTheWindowIsDue) {
    RateWindow window;
    beginRateWindow(window, 0, 1000);
    EXPECT_EQ(msUntilRateCheck(window, TransferFloor{100, 60}, 1000), 60000);
    EXPECT_EQ(msUntilRateCheck(window, TransferFloor{100, 60}, 59000), 2000);
    EXPECT_EQ(msUntilRateCheck(window, TransferFloor{100, 60}, 90000), 0);
    EXPECT_EQ(msUntilRateCheck(window, TransferFloor{0, 60}, 1000), -1);
    EXPECT_EQ(floorWords(TransferFloor{100, 60}), "too slow: under 100 B/s for 60 s");
}

}  // namespace
}  // namespace arv
