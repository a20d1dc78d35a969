#include "crawl/polite/robots_fetch.h"

#include <algorithm>

#include "crawl/reports/crawl_texts.h"
#include "http/request.h"
#include "net/network.h"
#include "project/preferences.h"
#include "support/paths.h"
#include "support/regular_file.h"
#include "url/web_address.h"

namespace arv {

void beginRobotsFetch(RobotsFetch& robots, int host, const std::string& hostKey,
                      const Preferences& preferences, ConnectionPool* pool, const std::string& userAgent,
                      const std::string& tempPath) {
    robots.host = host;
    robots.body.clear();
    FetchRequest& request = robots.request;
    // hostKey is an origin ("scheme://host:port"), so the file's address is built on it.
    prepareFetchRequest(
        request, hostKey + "/robots.txt",
        FetchSettings{preferences.UseProxy != 0, preferences.ProxyAddress, preferences.ProxyPort,
                      preferences.Extra.Http10 == 0, pool, userAgent, preferences.Extra.ProxyUser,
                      preferences.ProxyPassword, preferences.NoEnvironmentProxy == 0});
    request.LocalFile = tempPath;
    request.MemoryBody = &robots.body;
    request.MemoryBodyLimit = RobotsTextMax;
    request.RedirectLimit = RobotsRedirectMax;
    robots.failure.clear();
    robots.start = tickCount();
    robots.ceilingMs = robotsFetchCeilingMs(preferences.TimeOutSeconds, preferences.Extra.MaxFetchSeconds);
    beginFetch(robots.fetch, request, nullptr);
}

std::uint32_t robotsFetchCeilingMs(int timeOutSeconds, int maxFetchSeconds) {
    std::int64_t seconds = timeOutSeconds > 0 ? timeOutSeconds : 0;
    if (maxFetchSeconds > 0 && (seconds == 0 || maxFetchSeconds < seconds)) seconds = maxFetchSeconds;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(seconds * 1000, INT32_MAX));
}

std::int64_t robotsFetchMsLeft(const RobotsFetch& robots, std::uint32_t now) {
    if (robots.ceilingMs == 0) return -1;
    const std::uint32_t spent = ticksBetween(robots.start, now);
    return spent >= robots.ceilingMs ? 0 : static_cast<std::int64_t>(robots.ceilingMs - spent);
}

bool robotsAllowsAddress(const RobotsRules& rules, std::string_view address) {
    if (rules.RefuseEverything) return false;
    if (rules.Rules.empty()) return true;
    std::string target;
    splitRequestTarget(address, nullptr, &target);
    if (const std::size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    if (target.empty() || target.front() != '/') target.insert(0, 1, '/');
    return robotsAllows(rules, target);
}

RobotsOutcome robotsOutcomeOf(int fetchResult, int status) {
    if (fetchResult == FetchDone) return RobotsOutcome::Rules;
    if (status == 0) return RobotsOutcome::NoAnswer;
    // A 2xx whose body broke off was no answer either.
    if (status == 429 || status >= 500 || status < 300) return RobotsOutcome::Unavailable;
    // 4xx, and redirections beyond the limit: no rules apply.
    return RobotsOutcome::Rules;
}

namespace {

// The first RobotsTextMax bytes of a body that went to the file.
std::string readHead(const std::string& path) {
    return readRegularFile(path, RobotsTextMax, false).value_or(std::string());
}

// The body went past what is read of it: it is in the file (memory holds at most RobotsTextMax
// bytes), and the file holds more than that.
bool pastTextMax(const RobotsFetch& robots) {
    return robots.fetch.State == FetchState::BodyPhase && !robots.fetch.Body.inMemory() &&
           fileSize(robots.request.LocalFile) >= static_cast<std::int64_t>(RobotsTextMax);
}

}  // namespace

RobotsOutcome stepRobotsFetch(RobotsFetch& robots, std::string_view productToken, RobotsRules& rules,
                              std::uint32_t now) {
    int result = stepFetch(robots.fetch);
    RobotsOutcome outcome = RobotsOutcome::Pending;
    if (result == FetchPending) {
        if (pastTextMax(robots)) {
            // What lies beyond is never read: the rules come from the head.
            cancelFetch(robots.fetch);
            result = FetchDone;
            outcome = RobotsOutcome::Rules;
        } else if (robotsFetchMsLeft(robots, now) == 0) {
            // A server that began to answer and never finished said nothing readable; one that
            // said nothing at all is no answer.
            const bool began = robots.request.Status != 0 || robots.fetch.HeaderFill > 0;
            cancelFetch(robots.fetch);
            result = FetchFailed;
            outcome = began
                          ? robotsOutcomeOf(result, robots.request.Status == 0 ? 200 : robots.request.Status)
                          : RobotsOutcome::NoAnswer;
            robots.failure = text(TextFailureTooLong);
        } else {
            return RobotsOutcome::Pending;
        }
    } else {
        outcome = robotsOutcomeOf(result, robots.request.Status);
        if (outcome != RobotsOutcome::Rules)
            robots.failure = failureText(robots.request.Failure, robots.request.Failure.Text);
    }
    if (outcome == RobotsOutcome::Rules) {
        if (result == FetchDone) {
            const std::string fromFile =
                robots.request.BodyInMemory ? std::string() : readHead(robots.request.LocalFile);
            rules = parseRobotsText(robots.request.BodyInMemory ? std::string_view(robots.body) : fromFile,
                                    productToken);
        } else {
            rules = RobotsRules::allowEverything();
        }
    }
    if (!robots.request.BodyInMemory) removeFile(robots.request.LocalFile);
    robots.body.clear();
    robots.body.shrink_to_fit();
    return outcome;
}

}  // namespace arv
