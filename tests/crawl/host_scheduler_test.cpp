/*
 * Drives HostScheduler with tick values chosen by hand, so rests and waits can be checked to the
 * millisecond without sleeping. Each scheduler test sets the per-host limit, the wait and its
 * randomness through configure, then queues items with push and takes them with next, mostly
 * through drain. The host index that next reports is what finished needs later to free a place at
 * that host. What drain leaves behind at a given tick shows a limit, a rest or an outstanding
 * robots.txt at work.
 */
#include "crawl/polite/host_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace arv {
namespace {

std::unique_ptr<CrawlItem> item(std::string address) {
    auto made = std::make_unique<CrawlItem>();
    made->Address = std::move(address);
    return made;
}

// Takes what the scheduler gives at tick now until it gives nothing; the addresses in order.
std::vector<std::string> drain(HostScheduler& scheduler, std::uint32_t now,
                               std::vector<int>* hosts = nullptr) {
    std::vector<std::string> taken;
    int host = -1;
    // An empty pointer means that nothing may start at this tick, not that the queue is empty.
    // Fetches taken here are never reported as finished, so they go on counting against the host's
    // limit.
    while (auto next = scheduler.next(now, host)) {
        taken.push_back(next->Address);
        if (hosts) hosts->push_back(host);
    }
    return taken;
}

// The port is spelled out even when it is the scheme's default, so addresses with and without
// ":80" share one host, while http and https stay apart.
TEST(HostScheduler, HostKeysNameSchemeHostAndPort) {
    struct Case {
        const char* address;
        const char* key;
    };
    for (const Case& c : std::vector<Case>{{"http://Example.COM/a", "http://example.com:80"},
                                           {"http://example.com:80/b", "http://example.com:80"},
                                           {"https://example.com/", "https://example.com:443"},
                                           {"http://example.com:8080", "http://example.com:8080"}}) {
        EXPECT_EQ(HostScheduler::hostKey(c.address), c.key) << c.address;
    }
}

TEST(HostScheduler, TakesTurnsBetweenHostsAndKeepsEachHostsOrder) {
    HostScheduler scheduler;
    // A limit of 10 and no wait hold nobody back, so only the turns decide: a, b, c, then a, b,
    // and a alone once the others are empty.
    scheduler.configure(10, 0, false);
    for (const char* address :
         {"http://a/1", "http://a/2", "http://a/3", "http://b/1", "http://c/1", "http://b/2"})
        scheduler.push(item(address), false);
    EXPECT_EQ(scheduler.pending(), 6);
    EXPECT_EQ(drain(scheduler, 0), (std::vector<std::string>{"http://a/1", "http://b/1", "http://c/1",
                                                             "http://a/2", "http://b/2", "http://a/3"}));
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST(HostScheduler, APerHostLimitHoldsAHostUntilAFetchEnds) {
    HostScheduler scheduler;
    scheduler.configure(2, 0, false);
    for (int i = 0; i < 5; ++i) scheduler.push(item("http://a/" + std::to_string(i)), false);
    scheduler.push(item("http://b/0"), false);
    std::vector<int> hosts;
    EXPECT_EQ(drain(scheduler, 0, &hosts),
              (std::vector<std::string>{"http://a/0", "http://b/0", "http://a/1"}));
    // Three items of host a are still queued, but its two places are taken and b has nothing left.
    EXPECT_FALSE(scheduler.readyNow(0));
    scheduler.finished(hosts[0], 0);
    EXPECT_TRUE(scheduler.readyNow(0));
    EXPECT_EQ(drain(scheduler, 0), (std::vector<std::string>{"http://a/2"}));
}

TEST(HostScheduler, AWaitRestsTheHostBetweenTwoStarts) {
    HostScheduler scheduler;
    scheduler.configure(4, 1000, false);
    for (int i = 0; i < 3; ++i) scheduler.push(item("http://a/" + std::to_string(i)), false);
    EXPECT_EQ(drain(scheduler, 100).size(), 1u);
    // The start at tick 100 rests the host until 1100, so at 1099 one millisecond is left although
    // three places are still free.
    EXPECT_EQ(scheduler.msUntilReady(100), 1000);
    EXPECT_EQ(drain(scheduler, 1099).size(), 0u);
    EXPECT_EQ(scheduler.msUntilReady(1099), 1);
    EXPECT_EQ(drain(scheduler, 1100).size(), 1u);
    // A come-back-later rest puts the address first again, and a later wait is not shortened.
    int host = -1;
    scheduler.retryLater(item("http://a/again"), 5000, 1100);
    EXPECT_EQ(drain(scheduler, 2100).size(), 0u);
    auto next = scheduler.next(6100, host);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Address, "http://a/again");
}

TEST(HostScheduler, ARandomWaitStaysWithinHalfAndOneAndAHalfTimes) {
    HostScheduler scheduler;
    // The limit is large because none of the 50 fetches is ever finished; a small one would stop
    // the host before the rounds are through.
    scheduler.configure(1000, 1000, true);
    for (int round = 0; round < 50; ++round) {
        scheduler.push(item("http://a/x"), false);
        // Rounds lie 10,000 ms apart, well past the longest rest of 1500, so each starts with a
        // rested host.
        ASSERT_EQ(drain(scheduler, round * 10'000u).size(), 1u);
        const std::int64_t rest = scheduler.msUntilReady(round * 10'000u);
        EXPECT_GE(rest, 500);
        EXPECT_LE(rest, 1500);
        (void)drain(scheduler, round * 10'000u + 2000);  // wake it
    }
}

TEST(HostScheduler, RobotsTxtComesFirstAndItsCrawlDelayIsCapped) {
    HostScheduler scheduler;
    scheduler.configure(4, 0, false);
    scheduler.push(item("http://a/1"), true);
    scheduler.push(item("http://b/1"), false);  // an entry that ignores robots.txt
    // Host a waits for its robots.txt; b goes on.
    EXPECT_EQ(drain(scheduler, 0), (std::vector<std::string>{"http://b/1"}));
    const int a = scheduler.robotsWanted(0);
    ASSERT_EQ(scheduler.host(a).key, "http://a:80");
    EXPECT_EQ(scheduler.robotsWanted(0), -1);  // asked for once
    scheduler.robotsFetching(a);
    scheduler.robotsFailed(a, 0, 50);  // a 5xx: asked again after a rest
    EXPECT_EQ(scheduler.robotsWanted(49), -1);
    EXPECT_EQ(scheduler.robotsWanted(50), a);
    RobotsRules rules;
    rules.CrawlDelayMs = 3'600'000;
    scheduler.robotsKnown(a, rules, 50);
    scheduler.push(item("http://a/2"), true);
    EXPECT_EQ(drain(scheduler, 50), (std::vector<std::string>{"http://a/1"}));
    EXPECT_EQ(scheduler.msUntilReady(50), CrawlDelayCeilingMs);
}

// Choosing costs the same however much waits: 100,000 queued over 1,000 hosts are taken in
// exactly as many calls, each host in turn.
TEST(HostScheduler, ManyQueuedAddressesAreTakenInTurn) {
    HostScheduler scheduler;
    scheduler.configure(1'000'000, 0, false);
    for (int i = 0; i < 100'000; ++i)
        scheduler.push(item("http://h" + std::to_string(i % 1000) + "/" + std::to_string(i)), false);
    std::vector<int> hosts;
    EXPECT_EQ(drain(scheduler, 0, &hosts).size(), 100'000u);
    // Each host holds 100 items, so strict turns repeat the same host sequence every 1000 places:
    // place 1000 must be the host of place 0.
    for (std::size_t i = 1000; i < hosts.size(); ++i) ASSERT_EQ(hosts[i], hosts[i - 1000]);
}

}  // namespace
}  // namespace arv
