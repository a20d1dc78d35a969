#include "crawl/polite/politeness.h"

#include <algorithm>
#include <cstdint>

#include "crawl/polite/user_agent.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/reports/reports.h"
#include "net/network.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"

namespace arv {

namespace {

std::int64_t robotsRetryDelayMs = RobotsRetryDefaultMs;

}  // namespace

void setRobotsRetryDelay(std::int64_t ms) { robotsRetryDelayMs = ms > 0 ? ms : RobotsRetryDefaultMs; }

void Politeness::configure(const Project& project, const Preferences& preferences, std::string userAgent,
                           std::string tempDirectory, ConnectionPool* pool, std::FILE* log) {
    project_ = &project;
    preferences_ = &preferences;
    userAgent_ = std::move(userAgent);
    productToken_ = robotsProductToken(userAgent_);
    tempDirectory_ = std::move(tempDirectory);
    pool_ = pool;
    log_ = log;
    sitemaps_.configure(project, preferences, userAgent_, tempDirectory_, pool);
    scheduler_.configure(preferences.Extra.PerHostConnections, preferences.Extra.WaitMs,
                         preferences.Extra.RandomWait != 0);
}

bool Politeness::honoursRobots(int entryIndex) const {
    const ProjectEntry* entry = project_ ? project_->Entries.at(entryIndex) : nullptr;
    return entry && entry->IgnoreRobots == 0;
}

// The pages' queue holds what does not fit in its compact form: a site of a million addresses
// does not keep them all as whole items.
void Politeness::intake(CrawlQueue& queue) {
    while (scheduler_.pending() < HostIntakeMax) {
        std::unique_ptr<CrawlItem> item = queue.pop();
        if (!item) return;
        const bool wants = honoursRobots(item->EntryIndex);
        scheduler_.push(std::move(item), wants);
    }
}

void Politeness::noteRefused(std::string_view address) {
    if (!refused_.emplace(address).second) return;  // logged and counted once
    logRobotsRefused(log_, address);
}

RobotsVerdict Politeness::verdict(std::string_view address, int entryIndex) {
    if (!honoursRobots(entryIndex)) return RobotsVerdict::Allowed;
    const HostQueue& host = scheduler_.host(scheduler_.hostFor(address));
    // Not known yet: the address is queued and judged when its turn comes.
    if (host.robots != RobotsState::Known) return RobotsVerdict::NotKnownYet;
    if (robotsAllowsAddress(host.rules, address)) return RobotsVerdict::Allowed;
    noteRefused(address);
    return RobotsVerdict::Refused;
}

bool Politeness::refusedByRobots(const CrawlItem& item, int host) {
    if (host < 0 || !honoursRobots(item.EntryIndex)) return false;
    const HostQueue& queue = scheduler_.host(host);
    if (queue.robots != RobotsState::Known || robotsAllowsAddress(queue.rules, item.Address)) return false;
    noteRefused(item.Address);
    return true;
}

std::unique_ptr<CrawlItem> Politeness::next(std::uint32_t now, int& host) {
    // Refused addresses are passed over here; each pop takes one off the queues.
    for (;;) {
        std::unique_ptr<CrawlItem> item = scheduler_.next(now, host);
        if (!item || !refusedByRobots(*item, host)) return item;
        scheduler_.finished(host, now);
    }
}

void Politeness::notFetched(int host, std::uint32_t now) { scheduler_.finished(host, now); }

void Politeness::giveBack(int host, std::unique_ptr<CrawlItem> item, std::uint32_t now) {
    scheduler_.finished(host, now);
    scheduler_.retryLater(std::move(item), 0, now);
}

void Politeness::fetchEnded(int host, int status, bool retryAfter, std::unique_ptr<CrawlItem> retryItem,
                            std::int64_t retryWaitMs, std::uint32_t now) {
    HostQueue& queue = scheduler_.host(host);
    const bool busy = status == 503 && retryAfter;
    if (status == 429)
        ++queue.tooManyAnswers;
    else if (busy)
        ++queue.unavailableAnswers;
    else if (status != 0)
        queue.answeredOtherwise = true;
    if (retryWaitMs >= 0 && retryItem) {
        ++retriesUsed_[retryItem->Address];
        scheduler_.finished(host, now);
        scheduler_.retryLater(std::move(retryItem), retryWaitMs, now);
        return;
    }
    scheduler_.finished(host, now);
    // Asked again as often as allowed and still nothing but "come back later" from the host (429,
    // or 503 with a time to come back): it will not serve this crawl, and the copy says so.
    if ((status == 429 || busy) && !queue.answeredOtherwise &&
        queue.tooManyAnswers + queue.unavailableAnswers > preferences_->MaxRetries) {
        // Named after the answer the host gave most (429 when even).
        const bool mostly503 = queue.unavailableAnswers > queue.tooManyAnswers;
        noteHostStop(mostly503 ? CrawlStop::ServiceUnavailable : CrawlStop::TooManyRequests, queue.key,
                     queue.key);
    }
}

void Politeness::noteHostStop(CrawlStop reason, const std::string& hostKey, std::string detail) {
    if (!hostsStopped_.insert(hostKey).second) return;
    hostStops_.push_back(HostStop{reason, std::move(detail)});
}

int Politeness::retriesUsed(const std::string& address) const {
    const auto used = retriesUsed_.find(address);
    return used == retriesUsed_.end() ? 0 : used->second;
}

void Politeness::noteUnsettled(StoredPass pass, const std::vector<std::string>& addresses) {
    lateRefusals_.note(std::move(pass), addresses,
                       [this](std::string_view address) { return scheduler_.hostFor(address); });
}

void Politeness::startRobotsFetches(int connections, std::uint32_t now) {
    if (isAborted()) return;
    while (static_cast<int>(robotsFetches_.size()) < connections) {
        const int host = scheduler_.robotsWanted(now);
        if (host < 0) return;
        auto robots = std::make_unique<RobotsFetch>();
        const std::string temp =
            joinPath(tempDirectory_, "robots" + std::to_string(robotsFetchesStarted_++) + ".tmp");
        beginRobotsFetch(*robots, host, scheduler_.host(host).key, *preferences_, pool_, userAgent_, temp);
        // Asked for before any answer can have come: the fetch records each answer as it decides on it.
        if (archived_) robots->request.Archive = &robots->archive;
        scheduler_.robotsFetching(host);
        robotsFetches_.push_back(std::move(robots));
    }
}

void Politeness::step(std::uint32_t now, bool aborted) {
    for (std::size_t i = 0; i < robotsFetches_.size();) {
        RobotsFetch& robots = *robotsFetches_[i];
        RobotsRules rules;
        const RobotsOutcome outcome =
            aborted ? RobotsOutcome::Unavailable : stepRobotsFetch(robots, productToken_, rules, now);
        if (outcome == RobotsOutcome::Pending) {
            ++i;
            continue;
        }
        if (aborted) cancelFetch(robots.fetch);
        if (archived_ && !aborted) archived_(robots.archive);
        const int host = robots.host;
        robotsEnded(robots, outcome, std::move(rules), aborted, now);
        robotsFetches_.erase(robotsFetches_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!aborted && scheduler_.host(host).robots == RobotsState::Known) {
            robotsSettled(host);
            sitemaps_.rulesKnown(scheduler_.host(host).key, scheduler_.host(host).rules);
        }
    }
    sitemaps_.step(now, aborted);
}

void Politeness::robotsEnded(const RobotsFetch& robots, RobotsOutcome outcome, RobotsRules rules,
                             bool aborted, std::uint32_t now) {
    const int host = robots.host;
    HostQueue& queue = scheduler_.host(host);
    // Only the addresses' own answers tell whether the host serves anything but 429.
    if (robots.request.Status == 429) ++queue.tooManyAnswers;
    if (outcome == RobotsOutcome::Rules) {
        if (rules.CrawlDelayMs && *rules.CrawlDelayMs > CrawlDelayCeilingMs)
            logNote(log_, formatText(
                              TextLogCrawlDelayCut, queue.key.c_str(),
                              static_cast<int>(std::min<std::int64_t>(*rules.CrawlDelayMs / 1000, INT32_MAX)),
                              static_cast<int>(CrawlDelayCeilingMs / 1000)));
        scheduler_.robotsKnown(host, std::move(rules), now);
    } else if (outcome == RobotsOutcome::NoAnswer) {
        scheduler_.robotsKnown(host, RobotsRules::allowEverything(), now);
    } else if (queue.robotsAttempts + 1 >= RobotsAttemptsMax) {
        // Asked often enough: the host never said what may be fetched, so nothing is (RFC 9309),
        // and the copy says it is incomplete for that reason.
        scheduler_.robotsKnown(host, RobotsRules::refuseEverything(), now);
        if (aborted) return;
        if (queue.tooManyAnswers > 0 && !queue.answeredOtherwise)
            noteHostStop(CrawlStop::TooManyRequests, queue.key, queue.key);
        else
            noteHostStop(CrawlStop::RobotsUnreadable, queue.key,
                         formatText(TextStopRobotsUnreadable, queue.key.c_str(), robots.failure.c_str()));
    } else {
        scheduler_.robotsFailed(host, now, robotsRetryDelayMs);
    }
}

// The host's rules are in. The pages and sheets that linked its addresses on trust before are
// due to be passed again where the rules refuse one of them, so their links point at the web and
// not at a file this crawl will never fetch.
void Politeness::robotsSettled(int host) {
    const RobotsRules& rules = scheduler_.host(host).rules;
    std::vector<StoredPass> again = lateRefusals_.settle(
        host, [&rules](std::string_view address) { return !robotsAllowsAddress(rules, address); });
    for (StoredPass& pass : again) passesDue_.push_back(std::move(pass));
}

void Politeness::addWaits(WaitSet& waits, bool& wakeNow, std::uint32_t now) {
    for (const auto& robots : robotsFetches_) {
        WaitSet own;
        addFetchWaits(robots->fetch, own);
        // The fetch's ceiling falls due whatever its socket does.
        if (const std::int64_t left = robotsFetchMsLeft(*robots, now); left >= 0)
            own.limitTimeout(static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)));
        if (own.TimeoutMs == 0) wakeNow = true;
        if (own.TimeoutMs > 0) waits.limitTimeout(own.TimeoutMs);
        waits.Descriptors.insert(waits.Descriptors.end(), own.Descriptors.begin(), own.Descriptors.end());
    }
    sitemaps_.addWaits(waits, wakeNow, now);
    // A resting host with work wakes the loop when it may start again.
    if (scheduler_.pending() > 0)
        if (const std::int64_t rest = scheduler_.msUntilReady(now); rest >= 0)
            waits.limitTimeout(static_cast<int>(std::min<std::int64_t>(rest, INT32_MAX)));
}

}  // namespace arv
