/*
 * Checks how WaitSet gathers descriptors and time-outs, and that its wait ends on readiness or at
 * the cap passed to it.
 */
#include "net/wait_set.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arv {
namespace {

TEST(WaitSetTest, MergesDescriptorsAndKeepsTheNearestTimeout) {
    WaitSet waits;
    waits.add(5, POLLIN);
    waits.add(5, POLLOUT);
    // A negative descriptor is ignored, so the set ends up with two entries: 5 with both events
    // merged, and 7.
    waits.add(-1, POLLIN);
    waits.add(7, POLLIN);
    ASSERT_EQ(waits.Descriptors.size(), 2u);
    EXPECT_EQ(waits.Descriptors[0].events, POLLIN | POLLOUT);
    EXPECT_EQ(waits.TimeoutMs, -1);
    // -1 stands for no limit; it must not replace a real one, and among real ones the smaller
    // wins.
    waits.limitTimeout(-1);
    EXPECT_EQ(waits.TimeoutMs, -1);
    waits.limitTimeout(300);
    waits.limitTimeout(500);
    EXPECT_EQ(waits.TimeoutMs, 300);
    waits.wakeNow();
    EXPECT_EQ(waits.TimeoutMs, 0);
    waits.clear();
    EXPECT_TRUE(waits.Descriptors.empty());
    EXPECT_EQ(waits.TimeoutMs, -1);
}

TEST(WaitSetTest, WakesForAReadyDescriptorAndNotForAnIdleOne) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    WaitSet waits;
    waits.add(ends[0], POLLIN);
    EXPECT_EQ(waits.wait(0), 0);  // nothing waiting
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_EQ(waits.wait(-1), 1);  // no cap and no time-out: only readiness ends the wait
    EXPECT_NE(waits.Descriptors[0].revents & POLLIN, 0);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace arv
