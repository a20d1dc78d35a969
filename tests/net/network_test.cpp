/*
 * Checks the time-out arithmetic, the abort flag and the tick clock. TimeoutTest swaps the tick
 * source for fakeClock, so a test sets fakeNow and gets an exact answer without sleeping; the
 * NetworkTest cases read the real clock. Tick source, time-out and abort flag outlive a single
 * test, so the fixture or the test itself puts them back.
 */
#include "net/network.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() { return fakeNow; }

class TimeoutTest : public ::testing::Test {
protected:
    void SetUp() override { setTickSource(fakeClock); }
    void TearDown() override {
        setTickSource(nullptr);
        setNetTimeout(0, false);
    }
};

TEST_F(TimeoutTest, ExpiresOnlyStrictlyAfterTheTimeout) {
    struct Case {
        std::uint32_t timeout;
        bool enabled;
        std::uint32_t stamp;
        std::uint32_t now;
        bool expired;
    };
    // In the last two rows the clock wraps between stamp and now: 16 ticks up to the wrap and 256
    // after it make 272, which is within 1000 but past 100.
    const Case cases[] = {
        {1000, true, 5000, 6000, false},  // exactly the time-out has not expired
        {1000, true, 5000, 6001, true},
        {1000, false, 0, 0xffffff00u, false},           // disabled: never
        {0, true, 7, 7, false},                         // zero: the same tick is still in time
        {0, true, 7, 8, true},                          // ... the next one is not
        {1000, true, 0xfffffff0u, 0x00000100u, false},  // a wrap between the two readings
        {100, true, 0xfffffff0u, 0x00000100u, true},
    };
    for (const Case& c : cases) {
        setNetTimeout(c.timeout, c.enabled);
        fakeNow = c.now;
        EXPECT_EQ(timeoutExpired(c.stamp), c.expired)
            << "timeout " << c.timeout << " stamp " << c.stamp << " now " << c.now;
    }
}

TEST_F(TimeoutTest, TimeUntilExpiryForAPollerThatSleeps) {
    setNetTimeout(0, false);
    EXPECT_EQ(millisecondsUntilExpiry(0), -1);
    setNetTimeout(1000, true);
    fakeNow = 10400;
    EXPECT_EQ(millisecondsUntilExpiry(10000), 601);  // the first tick at which it has expired
    fakeNow = 12000;
    EXPECT_EQ(millisecondsUntilExpiry(10000), 0);
    fakeNow = 5;
    // The stamp lies 5 ticks before the wrap and now 5 after it, so 10 have passed and 1000 + 1 -
    // 10 = 991 remain.
    EXPECT_EQ(millisecondsUntilExpiry(0xfffffffbu), 991);
}

TEST(NetworkTest, StartAlwaysSucceedsAndAbortIsAFlag) {
    EXPECT_TRUE(startNetwork());
    setAbort(true);
    EXPECT_TRUE(isAborted());
    setAbort(false);
    EXPECT_FALSE(isAborted());
    stopNetwork();
}

TEST(NetworkTest, TickClockMovesForward) {
    const std::uint32_t first = tickCount();
    const std::uint32_t second = tickCount();
    // Both readings may fall in the same tick, so the test sets just an upper bound.
    EXPECT_LT(ticksBetween(first, second), 1000u);
}

}  // namespace
}  // namespace arv
