// How the crawl treats the servers it copies, in one place: the per-host queues and their waits
// (crawl/polite/host_scheduler.h), each host's robots.txt (fetched, parsed, asked again after a
// 5xx), the sitemaps of the entries' sites once their rules are in (crawl/polite/sitemap_fetch.h), the robots
// verdict on an address, the log of refusals (each address once), the pages that followed links before their
// host's rules were in (crawl/polite/late_refusals.h), the rule that a host answering nothing but 429 (or 503
// with a Retry-After) stops the crawl, and the copy called incomplete where a robots.txt could not be read.
// The verdict is the same whenever it is asked: by the link judge while a page is scanned, and
// here again when an address queued on trust comes to be fetched.
// Not here: running the passes again over stored copies (the engine runs the ones passesDue
// hands back), stopping the crawl (the engine notes what takeHostStops hands back). Owned by the
// crawl loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawl/polite/host_scheduler.h"
#include "crawl/polite/late_refusals.h"
#include "crawl/polite/robots_fetch.h"
#include "crawl/polite/robots_verdict.h"
#include "crawl/polite/sitemap_fetch.h"
#include "crawl/reports/crawl_front_end.h"
#include "crawl/store/crawl_queue.h"
#include "net/wait_set.h"

namespace arv {

struct Project;
struct Preferences;
class ConnectionPool;

// How long a host whose robots.txt answered 5xx or nothing waits before it is asked again (at most
// RobotsAttemptsMax times); tests that must not wait set a shorter one. 0 restores the default.
inline constexpr std::int64_t RobotsRetryDefaultMs = 15'000;
void setRobotsRetryDelay(std::int64_t ms);

// The most addresses held in the hosts' queues at once (see intake). Each is a whole item there,
// some 160 bytes with its texts: 4,096 of them keep every host of a large crawl supplied while
// the rest wait in the pages' queue at 16 bytes.
inline constexpr std::int64_t HostIntakeMax = 4'096;

// Why a host made the copy incomplete: the stop reason and its detail, for noteStop.
struct HostStop {
    CrawlStop reason = CrawlStop::None;
    std::string detail;
};

class Politeness {
public:
    // userAgent: sent with every robots.txt request, and its product token chooses the rules.
    // tempDirectory names the robots.txt bodies' scratch files; log takes the refusals.
    void configure(const Project& project, const Preferences& preferences, std::string userAgent,
                   std::string tempDirectory, ConnectionPool* pool, std::FILE* log);

    // The addresses the pages queued go to their hosts' queues, up to HostIntakeMax waiting there.
    void intake(CrawlQueue& queue);

    // The next address a free connection may fetch, or null; host is set to its host, which counts
    // it as under way until fetchEnded or notFetched. An address robots.txt refuses is passed over.
    std::unique_ptr<CrawlItem> next(std::uint32_t now, int& host);
    // The address taken from host went to no fetch (no slot, an unsafe place, a full disk).
    void notFetched(int host, std::uint32_t now);
    // The same, and the address goes back to the front of its host's queue.
    void giveBack(int host, std::unique_ptr<CrawlItem> item, std::uint32_t now);
    // A fetch to host ended with this HTTP status (0: none), retryAfter when the answer carried a
    // Retry-After. A "come back later" answer hands the item back with retryWaitMs >= 0: it waits
    // at the front of its host's queue, the host resting.
    void fetchEnded(int host, int status, bool retryAfter, std::unique_ptr<CrawlItem> retryItem,
                    std::int64_t retryWaitMs, std::uint32_t now);
    // How often the address was already asked again after a "come back later".
    int retriesUsed(const std::string& address) const;

    // What robots.txt says of address for the entry's crawl, now.
    RobotsVerdict verdict(std::string_view address, int entryIndex);
    // A stored page or sheet followed these addresses while their hosts' rules were not in.
    void noteUnsettled(StoredPass pass, const std::vector<std::string>& addresses);

    // Starts the robots.txt fetches that are due, at most connections under way at once: a host
    // met in intake is asked at once, before its first address may start.
    void startRobotsFetches(int connections, std::uint32_t now);
    // Begins the next sitemap file due. The engine calls it while no connection slot is busy and no
    // address waits, so
    // that reading sitemaps never takes a connection beyond the crawl's own: the pages linked from
    // the start come first, and what only a sitemap names follows.
    void startSitemaps(std::uint32_t now) { sitemaps_.start(now); }
    void useCookies(CookieJar* jar) { sitemaps_.useCookies(jar); }
    // Steps the robots.txt fetches under way; aborted ends them. Passes of pages that a host's new
    // rules made wrong collect for takePassesDue.
    void step(std::uint32_t now, bool aborted);
    std::vector<StoredPass> takePassesDue() { return std::move(passesDue_); }
    // What made the copy incomplete since the last call: a host that answered nothing but 429, or
    // 503 with a Retry-After, as often as it was asked (it will not serve this crawl:
    // TooManyRequests, ServiceUnavailable, which end the crawl), and a host whose robots.txt could
    // not be read (RobotsUnreadable: nothing there is fetched, the rest goes on). Read and cleared.
    std::vector<HostStop> takeHostStops() { return std::move(hostStops_); }

    // A crawl that keeps a web archive: every robots.txt fetch records its exchanges, handed
    // over here when it ends.
    void keepArchive(std::function<void(const FetchArchive&)> archived) { archived_ = std::move(archived); }

    // What the robots.txt fetches and the resting hosts wait on; wakeNow when one can go on at once.
    void addWaits(WaitSet& waits, bool& wakeNow, std::uint32_t now);

    // Addresses queued over every host, and whether some host may start one now.
    std::int64_t pending() const { return scheduler_.pending(); }
    bool readyNow(std::uint32_t now) { return scheduler_.readyNow(now); }
    // The addresses the sitemaps read since the last call listed, with the entries they are for:
    // the engine judges each as a link of its entry's start page.
    std::vector<SitemapAddress> takeSitemapAddresses() { return sitemaps_.takeAddresses(); }

    // No robots.txt or sitemap fetch under way, and no sitemap due.
    bool idle() const { return robotsFetches_.empty() && sitemaps_.idle(); }
    // Addresses robots.txt kept the crawl from, each counted once.
    int refusedCount() const { return static_cast<int>(refused_.size()); }

private:
    bool honoursRobots(int entryIndex) const;
    bool refusedByRobots(const CrawlItem& item, int host);
    void noteRefused(std::string_view address);
    void robotsSettled(int host);
    void robotsEnded(const RobotsFetch& robots, RobotsOutcome outcome, RobotsRules rules, bool aborted,
                     std::uint32_t now);
    void noteHostStop(CrawlStop reason, const std::string& hostKey, std::string detail);

    const Project* project_ = nullptr;
    const Preferences* preferences_ = nullptr;
    ConnectionPool* pool_ = nullptr;
    std::FILE* log_ = nullptr;
    std::string userAgent_;
    std::string productToken_;
    std::string tempDirectory_;
    HostScheduler scheduler_;
    std::vector<std::unique_ptr<RobotsFetch>> robotsFetches_;
    int robotsFetchesStarted_ = 0;  // names their scratch files
    LateRefusals lateRefusals_;
    std::vector<StoredPass> passesDue_;
    std::unordered_set<std::string> refused_;
    std::unordered_map<std::string, int> retriesUsed_;  // by address, only for those asked again
    std::vector<HostStop> hostStops_;
    std::function<void(const FetchArchive&)> archived_;
    std::unordered_set<std::string> hostsStopped_;  // each host's stop noted once
    SitemapReading sitemaps_;
};

}  // namespace arv
