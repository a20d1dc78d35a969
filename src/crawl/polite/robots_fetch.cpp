#include "crawl/polite/robots_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include "http/request.h"
#include "project/preferences.h"
#include "support/paths.h"
#include "url/web_address.h"

namespace arv {

void beginRobotsFetch(RobotsFetch& robots, int host, const std::string& hostKey,
                      const Preferences& preferences, ConnectionPool* pool, const std::string& userAgent,
                      const std::string& tempPath) {
    robots.host = host;
    robots.body.clear();
    FetchRequest& request = robots.request;
    // hostKey is an origin ("scheme://host:port"), so the file's address is built on it.
    prepareFetchRequest(request, hostKey + "/robots.txt",
                        FetchSettings{preferences.UseProxy != 0, preferences.ProxyAddress,
                                      preferences.ProxyPort, preferences.Extra.Http10 == 0, pool, userAgent});
    request.LocalFile = tempPath;
    request.MemoryBody = &robots.body;
    request.MemoryBodyLimit = RobotsTextMax;
    request.RedirectLimit = RobotsRedirectMax;
    beginFetch(robots.fetch, request, nullptr);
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
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    text.resize(RobotsTextMax);
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(filled);
    return text;
}

}  // namespace

RobotsOutcome stepRobotsFetch(RobotsFetch& robots, std::string_view productToken, RobotsRules& rules) {
    const int result = stepFetch(robots.fetch);
    if (result == FetchPending) return RobotsOutcome::Pending;
    const RobotsOutcome outcome = robotsOutcomeOf(result, robots.request.Status);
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
