// Which queued address a free connection takes next, host by host. Every host (scheme, host name
// and port) has a queue of its own, first in first out, so the crawl stays breadth first within a
// host; free connections take work round-robin from the hosts that may start another fetch now,
// so one slow or rate-limited host never holds up the others. A host may not start when it already
// has its limit of fetches under way, when its delay since the last start (the wait preference, or
// its robots.txt Crawl-delay) has not passed, when it asked to be left alone for a while (429/503),
// or while its robots.txt is still being fetched.
//
// Choosing the next address is O(1) amortised: hosts that may start sit in a ring, delayed ones in
// a heap keyed by the time they may start again; a host is looked at only when it changes.
// Plain data, no network: the politeness unit (politeness.h) owns it and fetches robots.txt; the
// crawl loop steps the slots.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/polite/robots_rules.h"
#include "crawl/store/link_record.h"

namespace arv {

// The longest Crawl-delay a robots.txt is granted; a longer one is cut to this.
inline constexpr std::int64_t CrawlDelayCeilingMs = 30'000;

enum class RobotsState {
    NotWanted,  // no queued address of the host honours robots.txt (yet)
    Wanted,     // wanted and not asked for yet, or asked for again after a failure
    Fetching,   // the crawl is fetching it
    Known,      // rules in hand
};

struct HostQueue {
    std::string key;  // originKey: "scheme://host:port", lower case; the prefix of its robots.txt address
    std::deque<std::unique_ptr<CrawlItem>> items;
    int active = 0;                 // fetches under way
    std::uint32_t readyAt = 0;      // may start again from this tick (when delayed)
    bool delayed = false;           // readyAt lies ahead
    bool inRing = false;            // listed among the hosts that may start
    std::int64_t startedCount = 0;  // fetches started, robots.txt not counted
    RobotsState robots = RobotsState::NotWanted;
    RobotsRules rules;
    int robotsAttempts = 0;  // robots.txt asked for, answered 5xx or not at all
    std::uint32_t robotsRetryAt = 0;
    std::int64_t crawlDelayMs = 0;   // from its robots.txt, capped
    int tooManyAnswers = 0;          // 429 answers in a row
    int unavailableAnswers = 0;      // 503 answers with a Retry-After in a row
    bool answeredOtherwise = false;  // some answer that was neither of those
};

class HostScheduler {
public:
    HostScheduler();

    // perHost: fetches at once to one host (at least 1); waitMs: between two starts at one host;
    // randomWait: each wait drawn between 0.5 and 1.5 times waitMs.
    void configure(int perHost, std::int64_t waitMs, bool randomWait);

    // "scheme://host:port" of an address, lower case; the scheme's default port when none is written.
    static std::string hostKey(std::string_view address);

    // The host's index, made on first sight.
    int hostFor(std::string_view address);
    HostQueue& host(int index) { return hosts_[static_cast<std::size_t>(index)]; }
    const HostQueue& host(int index) const { return hosts_[static_cast<std::size_t>(index)]; }
    int hostCount() const { return static_cast<int>(hosts_.size()); }

    // Queues the item at the end of its host's queue. wantsRobots: its entry honours robots.txt.
    void push(std::unique_ptr<CrawlItem> item, bool wantsRobots);
    // Puts an item back at the front of its host's queue, and the host to rest for restMs: a 429 or
    // 503 asked to come back later.
    void retryLater(std::unique_ptr<CrawlItem> item, std::int64_t restMs, std::uint32_t now);

    // The next address a free connection may fetch, or null. hostIndex is set to its host; the host
    // counts it as under way until finished(hostIndex).
    std::unique_ptr<CrawlItem> next(std::uint32_t now, int& hostIndex);
    void finished(int hostIndex, std::uint32_t now);

    // Hosts whose robots.txt is wanted now (state Wanted and its retry time passed); the crawl
    // fetches it and answers with robotsKnown or robotsFailed.
    int robotsWanted(std::uint32_t now);
    void robotsFetching(int hostIndex);
    void robotsKnown(int hostIndex, RobotsRules rules, std::uint32_t now);
    // A 5xx answer or no answer: nothing there may be fetched for now; asked again after retryMs.
    void robotsFailed(int hostIndex, std::uint32_t now, std::int64_t retryMs);

    // Milliseconds until a resting host may start again; -1 when none rests.
    std::int64_t msUntilReady(std::uint32_t now);
    // Whether some host may start a fetch now.
    bool readyNow(std::uint32_t now);
    // Items queued over every host.
    std::int64_t pending() const { return pending_; }

private:
    bool mayStart(const HostQueue& host) const;
    void offer(int index);  // into the ring when it may start now
    void rest(int index, std::uint32_t until);
    void wakeDue(std::uint32_t now);
    std::int64_t drawWait();

    std::deque<HostQueue> hosts_;  // a deque: a new host moves none of the others
    std::unordered_map<std::string, int> byKey_;
    std::deque<int> ring_;
    struct Due {
        std::uint32_t at;
        int index;
    };
    struct Later {
        bool operator()(const Due& a, const Due& b) const {
            return static_cast<std::int32_t>(a.at - b.at) > 0;
        }
    };
    std::priority_queue<Due, std::vector<Due>, Later> resting_;
    std::deque<int> robotsQueue_;  // hosts whose robots.txt was wanted, in the order they were
    int perHost_ = 4;
    std::int64_t waitMs_ = 0;
    bool randomWait_ = false;
    std::mt19937 random_;
    std::int64_t pending_ = 0;
};

}  // namespace arv
