// waitForActivity: the default wait of a front end, which also tells the crawl what it found.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "crawl/reports/crawl_front_end.h"

namespace arv {
namespace {

// Holds both ends for one scope, so each pass of the loop below starts with fresh sockets that
// have nothing to read.
struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair() {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

TEST(CrawlWait, TheReadinessFoundIsLeftForTheCrawlWithOrWithoutExtraDescriptors) {
    for (bool withExtra : {false, true}) {
        SCOPED_TRACE(withExtra ? "with extra descriptors" : "alone");
        SocketPair ready, quiet, own;
        // One byte makes ready.fds[0] readable while quiet and own stay silent, so the count must
        // be 1. The ready descriptor is listed second, which shows that the result lands on the
        // right entry and not just the first.
        ASSERT_EQ(write(ready.fds[1], "x", 1), 1);
        CrawlWait wait;
        wait.descriptors = {{quiet.fds[0], POLLIN, 0}, {ready.fds[0], POLLIN, 0}};
        wait.timeoutMs = 1000;
        std::vector<pollfd> extra;
        if (withExtra) extra.push_back({own.fds[0], POLLIN, 0});
        EXPECT_EQ(waitForActivity(wait, withExtra ? &extra : nullptr), 1);
        EXPECT_TRUE(wait.answered);
        EXPECT_EQ(wait.descriptors[0].revents, 0);
        EXPECT_TRUE(wait.descriptors[1].revents & POLLIN);
        // The caller's own descriptors are waited on too, but a silent one must not be marked by
        // another's readiness.
        if (withExtra) {
            EXPECT_EQ(extra[0].revents, 0);
        }
    }
}

TEST(CrawlWait, NothingToWaitOnAnswersAtOnce) {
    CrawlWait wait;
    EXPECT_EQ(waitForActivity(wait), 0);
    EXPECT_TRUE(wait.answered);
}

}  // namespace
}  // namespace arv
