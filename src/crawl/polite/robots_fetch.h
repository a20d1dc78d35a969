// Fetching one host's robots.txt for the crawl: the request (the crawl's User-Agent, proxy and
// connection pool, at most RobotsRedirectMax redirections, a body of at most RobotsTextMax bytes
// kept in memory) and what its outcome means: a 2xx body is parsed for the crawler's product
// token; a 4xx answer, or more redirections than allowed, means no rules; a 5xx or a 429 means the
// host cannot say yet, and nothing there may be fetched until it is asked again. No answer at all
// (refused, a failed handshake, a time-out) lets the host's addresses go ahead: each then fails,
// or not, with its own reason, instead of every one being called refused by rules nobody saw.
// The whole fetch is bounded in time (the network time-out, and the ceiling on one fetch when it
// is shorter), so a server that trickles its answer cannot hold the host for ever: an answer that
// began and did not end in time could not be read, like a 5xx. Its size is bounded after
// decoding: the fetch ends at the first step that took more than RobotsTextMax bytes of the body,
// and the rules are read from those.
// Never waits: stepped by the crawl loop like a connection slot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "crawl/polite/robots_rules.h"
#include "http/fetch.h"
#include "net/wait_set.h"

namespace arv {

struct Preferences;
class ConnectionPool;

inline constexpr int RobotsRedirectMax = 5;
// How often a host whose robots.txt cannot be had is asked again before its addresses are refused.
inline constexpr int RobotsAttemptsMax = 3;

struct RobotsFetch {
    int host = -1;  // the scheduler's host index
    FetchRequest request;
    std::string body;
    HttpFetch fetch;
    FetchArchive archive;         // the exchanges, for a crawl that keeps a web archive
    std::uint32_t start = 0;      // tick the fetch began
    std::uint32_t ceilingMs = 0;  // the most the whole fetch may take (0: no bound)
    std::string failure;          // why an Unavailable or NoAnswer outcome could not be read, in words
};

// The bound on a robots.txt fetch's whole time: the network time-out, or the ceiling on one fetch
// when that is shorter (either 0: not set). 0 when neither is set.
[[nodiscard]] std::uint32_t robotsFetchCeilingMs(int timeOutSeconds, int maxFetchSeconds);

// How long the fetch may still take before its ceiling (-1: no ceiling).
[[nodiscard]] std::int64_t robotsFetchMsLeft(const RobotsFetch& robots, std::uint32_t now);

enum class RobotsOutcome {
    Pending,      // still under way
    Rules,        // rules in hand (possibly none)
    Unavailable,  // 5xx or 429: ask again later
    NoAnswer,     // nothing came back: the host's addresses go ahead
};

// Begins fetching "<hostKey>/robots.txt". tempPath receives a body too large for memory (its first
// RobotsTextMax bytes are read).
void beginRobotsFetch(RobotsFetch& robots, int host, const std::string& hostKey,
                      const Preferences& preferences, ConnectionPool* pool, const std::string& userAgent,
                      const std::string& tempPath);

// One step at tick now; with Rules, rules is filled from the answer for productToken.
RobotsOutcome stepRobotsFetch(RobotsFetch& robots, std::string_view productToken, RobotsRules& rules,
                              std::uint32_t now);

// robotsAllows for a whole address: its path and query are what the rules judge.
[[nodiscard]] bool robotsAllowsAddress(const RobotsRules& rules, std::string_view address);

// The outcome of a finished fetch, by its result and the last status: exposed for the tests.
RobotsOutcome robotsOutcomeOf(int fetchResult, int status);

}  // namespace arv
