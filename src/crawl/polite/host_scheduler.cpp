#include "crawl/polite/host_scheduler.h"

#include <algorithm>

#include "support/strings.h"
#include "url/origin.h"
#include "url/web_address.h"

namespace arv {

HostScheduler::HostScheduler() : random_(std::random_device{}()) {}

void HostScheduler::configure(int perHost, std::int64_t waitMs, bool randomWait) {
    perHost_ = std::max(perHost, 1);
    waitMs_ = std::max<std::int64_t>(waitMs, 0);
    randomWait_ = randomWait;
}

// The origin, "scheme://host:port": robots.txt is asked for at this prefix.
std::string HostScheduler::hostKey(std::string_view address) { return originKey(address); }

int HostScheduler::hostFor(std::string_view address) {
    std::string key = hostKey(address);
    if (auto found = byKey_.find(key); found != byKey_.end()) return found->second;
    const int index = static_cast<int>(hosts_.size());
    hosts_.emplace_back();
    hosts_.back().key = key;
    byKey_.emplace(std::move(key), index);
    return index;
}

bool HostScheduler::mayStart(const HostQueue& host) const {
    return !host.items.empty() && host.active < perHost_ && !host.delayed &&
           (host.robots == RobotsState::NotWanted || host.robots == RobotsState::Known);
}

void HostScheduler::offer(int index) {
    HostQueue& host = hosts_[static_cast<std::size_t>(index)];
    if (host.inRing || !mayStart(host)) return;
    host.inRing = true;
    ring_.push_back(index);
}

void HostScheduler::rest(int index, std::uint32_t until) {
    HostQueue& host = hosts_[static_cast<std::size_t>(index)];
    // A rest never shortens one already under way.
    if (host.delayed && static_cast<std::int32_t>(host.readyAt - until) >= 0) return;
    host.delayed = true;
    host.readyAt = until;
    resting_.push({until, index});
}

void HostScheduler::wakeDue(std::uint32_t now) {
    while (!resting_.empty() && static_cast<std::int32_t>(now - resting_.top().at) >= 0) {
        const Due due = resting_.top();
        resting_.pop();
        HostQueue& host = hosts_[static_cast<std::size_t>(due.index)];
        if (!host.delayed || host.readyAt != due.at) continue;  // a later rest replaced this one
        host.delayed = false;
        if (host.robots == RobotsState::Wanted) robotsQueue_.push_back(due.index);
        offer(due.index);
    }
}

std::int64_t HostScheduler::drawWait() {
    if (waitMs_ <= 0 || !randomWait_) return waitMs_;
    std::uniform_int_distribution<std::int64_t> spread(waitMs_ / 2, waitMs_ + waitMs_ / 2);
    return spread(random_);
}

void HostScheduler::push(std::unique_ptr<CrawlItem> item, bool wantsRobots) {
    if (!item) return;
    const int index = hostFor(item->Address);
    HostQueue& host = hosts_[static_cast<std::size_t>(index)];
    host.items.push_back(std::move(item));
    ++pending_;
    if (wantsRobots && host.robots == RobotsState::NotWanted) {
        host.robots = RobotsState::Wanted;
        robotsQueue_.push_back(index);
    }
    offer(index);
}

void HostScheduler::retryLater(std::unique_ptr<CrawlItem> item, std::int64_t restMs, std::uint32_t now) {
    if (!item) return;
    const int index = hostFor(item->Address);
    HostQueue& host = hosts_[static_cast<std::size_t>(index)];
    host.items.push_front(std::move(item));
    ++pending_;
    if (restMs > 0)
        rest(index, now + static_cast<std::uint32_t>(restMs));
    else
        offer(index);
}

std::unique_ptr<CrawlItem> HostScheduler::next(std::uint32_t now, int& hostIndex) {
    wakeDue(now);
    while (!ring_.empty()) {
        const int index = ring_.front();
        ring_.pop_front();
        HostQueue& host = hosts_[static_cast<std::size_t>(index)];
        host.inRing = false;
        if (!mayStart(host)) continue;  // it changed since it was listed
        std::unique_ptr<CrawlItem> item = std::move(host.items.front());
        host.items.pop_front();
        --pending_;
        ++host.active;
        ++host.startedCount;
        const std::int64_t wait = std::max(drawWait(), host.crawlDelayMs);
        if (wait > 0)
            rest(index, now + static_cast<std::uint32_t>(wait));
        else
            offer(index);  // to the end of the ring: the next free connection serves another host
        hostIndex = index;
        return item;
    }
    hostIndex = -1;
    return nullptr;
}

void HostScheduler::finished(int hostIndex, std::uint32_t /*now*/) {
    if (hostIndex < 0 || hostIndex >= hostCount()) return;
    HostQueue& host = hosts_[static_cast<std::size_t>(hostIndex)];
    if (host.active > 0) --host.active;
    offer(hostIndex);
}

int HostScheduler::robotsWanted(std::uint32_t now) {
    wakeDue(now);
    while (!robotsQueue_.empty()) {
        const int index = robotsQueue_.front();
        robotsQueue_.pop_front();
        const HostQueue& host = hosts_[static_cast<std::size_t>(index)];
        // A resting host is listed again when it wakes.
        if (host.robots == RobotsState::Wanted && !host.delayed) return index;
    }
    return -1;
}

void HostScheduler::robotsFetching(int hostIndex) {
    hosts_[static_cast<std::size_t>(hostIndex)].robots = RobotsState::Fetching;
}

void HostScheduler::robotsKnown(int hostIndex, RobotsRules rules, std::uint32_t /*now*/) {
    HostQueue& host = hosts_[static_cast<std::size_t>(hostIndex)];
    host.crawlDelayMs = std::clamp<std::int64_t>(rules.CrawlDelayMs.value_or(0), 0, CrawlDelayCeilingMs);
    host.rules = std::move(rules);
    host.robots = RobotsState::Known;
    offer(hostIndex);
}

void HostScheduler::robotsFailed(int hostIndex, std::uint32_t now, std::int64_t retryMs) {
    HostQueue& host = hosts_[static_cast<std::size_t>(hostIndex)];
    ++host.robotsAttempts;
    host.robots = RobotsState::Wanted;
    if (retryMs > 0) {
        rest(hostIndex, now + static_cast<std::uint32_t>(retryMs));
    } else {
        robotsQueue_.push_back(hostIndex);
    }
}

bool HostScheduler::readyNow(std::uint32_t now) {
    wakeDue(now);
    return !ring_.empty();
}

std::int64_t HostScheduler::msUntilReady(std::uint32_t now) {
    wakeDue(now);
    if (resting_.empty()) return -1;
    const std::int32_t ahead = static_cast<std::int32_t>(resting_.top().at - now);
    return std::max<std::int32_t>(ahead, 0);
}

}  // namespace arv
