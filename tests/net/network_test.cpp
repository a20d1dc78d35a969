#include "net/network.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "net/connection.h"
#include "net/socket_steps.h"
#include "net/wait_set.h"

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

// The flag is read by every network step: set, a transfer step fails before touching its
// connection and its waits ask for no sleep; cleared, the same step takes the waiting byte.
TEST(NetworkTest, StartAlwaysSucceedsAndAbortIsAFlag) {
    EXPECT_TRUE(startNetwork());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::unique_ptr<Connection> near = makePlainConnection(pair[0]);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    char buffer[8];
    int fill = 0;
    std::uint32_t idle = tickCount();

    setAbort(true);
    EXPECT_TRUE(isAborted());
    EXPECT_EQ(receiveStep(*near, buffer, sizeof buffer, fill, idle), StepFailed);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(pollReadable(pair[0]), 1);  // the byte is still waiting
    WaitSet aborted;
    addTransferWaits(*near, false, idle, aborted);
    EXPECT_EQ(aborted.TimeoutMs, 0);

    setAbort(false);
    EXPECT_FALSE(isAborted());
    EXPECT_EQ(receiveStep(*near, buffer, sizeof buffer, fill, idle), StepPending);
    EXPECT_EQ(fill, 1);
    WaitSet going;
    addTransferWaits(*near, false, idle, going);
    EXPECT_NE(going.TimeoutMs, 0);
    ::close(pair[1]);
    stopNetwork();
}

// Two readings in a row are close together, and the clock moves with CLOCK_MONOTONIC across a real
// wait: no less than the wait between the two inner readings (a frozen clock fails here), no more
// than the outer ones (a clock that runs backwards fails here). How long the wait lasts does not
// matter.
TEST(NetworkTest, TickClockMovesForward) {
    using std::chrono::steady_clock;
    const std::uint32_t first = tickCount();
    const std::uint32_t second = tickCount();
    EXPECT_LT(ticksBetween(first, second), 1000u);

    auto milliseconds = [](steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    const steady_clock::time_point outerStart = steady_clock::now();
    const std::uint32_t before = tickCount();
    const steady_clock::time_point innerStart = steady_clock::now();
    steady_clock::time_point innerEnd = innerStart;
    while (milliseconds(innerEnd - innerStart) < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        innerEnd = steady_clock::now();
    }
    const std::uint32_t after = tickCount();
    const steady_clock::time_point outerEnd = steady_clock::now();
    const std::uint32_t moved = ticksBetween(before, after);
    EXPECT_GE(moved + 1, static_cast<std::uint32_t>(milliseconds(innerEnd - innerStart)));
    EXPECT_LE(moved, static_cast<std::uint32_t>(milliseconds(outerEnd - outerStart) + 1));
    EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace arv
