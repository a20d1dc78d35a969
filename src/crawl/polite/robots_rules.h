// robots.txt (RFC 9309): what a host's file says this crawler may fetch. parseRobotsText reads the
// file once per host (at most RobotsTextMax bytes, lines ended by LF, CR LF or CR alone, '#' comments)
// and keeps only the group that applies to the crawler's product token: every group naming that token
// (case-insensitive) merged, else every "*" group merged, else no rules. robotsAllows then decides one
// path by the longest matching Allow or Disallow pattern ('*' any run of bytes, '$' at the end anchors),
// Allow winning a tie. "/robots.txt" itself is always allowed.
//
// It knows nothing of fetching: the politeness unit (crawl/polite/politeness.h) fetches the file and
// maps a 4xx answer or no answer at all to allowEverything(), a 5xx or 429 that persists past its
// attempts to refuseEverything() (see crawl/polite/robots_fetch.h), and applies CrawlDelayMs under its
// own ceiling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::size_t RobotsTextMax = 500 * 1024;
// The most Sitemap: lines kept of one file.
inline constexpr std::size_t RobotsSitemapsMax = 1'000;

struct RobotsRule {
    std::string Pattern;  // percent-encoding normalised, '*' and '$' kept
    bool Allow = false;
};

struct RobotsRules {
    std::vector<RobotsRule> Rules;             // of the group that applies, in file order
    bool RefuseEverything = false;             // the server could not say (5xx, unreachable)
    std::optional<std::int64_t> CrawlDelayMs;  // of the group that applies, when it gave one
    std::vector<std::string> Sitemaps;         // the file's Sitemap: values in file order, any group

    static RobotsRules allowEverything() { return {}; }
    static RobotsRules refuseEverything() {
        RobotsRules rules;
        rules.RefuseEverything = true;
        return rules;
    }
};

// productToken: the crawler's name as robots.txt groups match it ("Arvenstow"); letters, '_' and '-'.
RobotsRules parseRobotsText(std::string_view body, std::string_view productToken);

// pathAndQuery: the address's path with its query ("/a/b.htm?x=1"); an empty path is "/".
[[nodiscard]] bool robotsAllows(const RobotsRules& rules, std::string_view pathAndQuery);

// Whether one rule's pattern matches a prefix of a normalised path, as robotsAllows matches it;
// rounds, when given, receives the matcher's steps (a pattern of many stars must stay linear).
[[nodiscard]] bool robotsPatternMatches(std::string_view pattern, std::string_view path,
                                        std::size_t* rounds = nullptr);

// The leading product token of a User-Agent text ("Arvenstow/2.1 (+...)" gives "Arvenstow").
std::string robotsProductToken(std::string_view userAgent);

}  // namespace arv
