#include "crawl/polite/robots_rules.h"

#include <algorithm>

#include "support/strings.h"

namespace arv {

namespace {

bool isTokenByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }

// RFC 9309's whitespace around a key and a value.
constexpr std::string_view LineBlanks = " \t";

// Both sides of a match in one form: an escape of an unreserved byte decoded ("%7E" is "~"), other
// escapes in upper case, bytes outside printable ASCII escaped. So "/%7ejoe" matches "/~joe" and a
// UTF-8 path matches its escaped spelling.
std::string normalise(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            auto decoded = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            bool unreserved = (decoded >= 'a' && decoded <= 'z') || (decoded >= 'A' && decoded <= 'Z') ||
                              (decoded >= '0' && decoded <= '9') || decoded == '-' || decoded == '.' ||
                              decoded == '_' || decoded == '~';
            if (unreserved) {
                out += static_cast<char>(decoded);
            } else {
                out += '%';
                out += Hex[decoded >> 4];
                out += Hex[decoded & 15];
            }
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether pattern matches a prefix of path ('$' at its end: the whole path). Greedy with backtracking
// over the last '*' only, so a pattern of many stars stays linear in practice. Counting its rounds is
// for the tests: the crawl's matcher is compiled without the counter.
template <bool Counting>
bool patternMatches(std::string_view pattern, std::string_view path, std::size_t* rounds) {
    bool anchored = !pattern.empty() && pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);
    std::size_t p = 0, s = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (true) {
        if constexpr (Counting) ++*rounds;
        if (p == pattern.size()) {
            if (!anchored || s == path.size()) return true;
            if (starAt == std::string_view::npos) return false;
            p = starAt + 1;
            s = ++resumeAt;
            if (s > path.size()) return false;
            continue;
        }
        if (pattern[p] == '*') {
            starAt = p++;
            resumeAt = s;
            continue;
        }
        if (s < path.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
            continue;
        }
        if (starAt == std::string_view::npos) return false;
        p = starAt + 1;
        s = ++resumeAt;
        if (s > path.size()) return false;
    }
}

std::optional<std::int64_t> parseDelayMs(std::string_view value) {
    // "10", "0.5": seconds; anything else is ignored. A longer delay than any clock needs stays a
    // very long one, for the scheduler's cap to cut (and say so), never none at all.
    constexpr std::int64_t Longest = 1'000'000'000;
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        whole = std::min(whole * 10 + (value[i] - '0'), Longest);
    std::int64_t ms = 0, scale = 100;
    if (i < value.size() && value[i] == '.') {
        for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            ms += (value[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (i != value.size() || value.empty()) return std::nullopt;
    return whole * 1000 + ms;
}

struct Group {
    bool ForUs = false;
    bool ForAll = false;
    std::vector<RobotsRule> Rules;
    std::optional<std::int64_t> CrawlDelayMs;
};

}  // namespace

std::string robotsProductToken(std::string_view userAgent) {
    std::size_t n = 0;
    while (n < userAgent.size() && isTokenByte(userAgent[n])) ++n;
    return std::string(userAgent.substr(0, n));
}

RobotsRules parseRobotsText(std::string_view body, std::string_view productToken) {
    if (body.size() > RobotsTextMax) body = body.substr(0, RobotsTextMax);
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);

    std::vector<Group> groups;
    std::vector<std::string> sitemaps;
    bool inAgentLines = false;  // the last record line was a user-agent line
    while (!body.empty()) {
        std::size_t end = body.find_first_of("\r\n");
        std::string_view line = body.substr(0, end);
        if (end == std::string_view::npos) {
            body = {};
        } else {
            body.remove_prefix(end +
                               (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1));
        }
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = trimBlanks(line.substr(0, colon), LineBlanks);
        std::string_view value = trimBlanks(line.substr(colon + 1), LineBlanks);

        if (equalNoCase(key, "user-agent")) {
            if (!inAgentLines) groups.emplace_back();
            inAgentLines = true;
            std::string token = robotsProductToken(value);
            if (value.substr(0, 1) == "*")
                groups.back().ForAll = true;
            else if (!token.empty() && equalNoCase(token, productToken))
                groups.back().ForUs = true;
            continue;
        }
        if (equalNoCase(key, "sitemap")) {
            // A file-wide record, whatever group it stands in.
            if (!value.empty() && sitemaps.size() < RobotsSitemapsMax) sitemaps.emplace_back(value);
            continue;
        }
        bool allow = equalNoCase(key, "allow");
        bool disallow = equalNoCase(key, "disallow");
        bool delay = equalNoCase(key, "crawl-delay");
        if (!allow && !disallow && !delay) continue;  // sitemap and unknown records end no group
        inAgentLines = false;
        if (groups.empty()) continue;  // rules before any user-agent line belong to no one
        if (delay) {
            if (auto ms = parseDelayMs(value)) groups.back().CrawlDelayMs = ms;
        } else if (!value.empty()) {  // "Disallow:" with nothing after it forbids nothing
            groups.back().Rules.push_back({normalise(value), allow});
        }
    }

    bool anyForUs = std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.ForUs; });
    RobotsRules rules;
    rules.Sitemaps = std::move(sitemaps);
    for (Group& group : groups) {
        if (anyForUs ? !group.ForUs : !group.ForAll) continue;
        for (RobotsRule& rule : group.Rules) rules.Rules.push_back(std::move(rule));
        if (group.CrawlDelayMs && !rules.CrawlDelayMs) rules.CrawlDelayMs = group.CrawlDelayMs;
    }
    return rules;
}

bool robotsPatternMatches(std::string_view pattern, std::string_view path, std::size_t* rounds) {
    std::size_t counted = 0;
    const bool matched = patternMatches<true>(pattern, path, &counted);
    if (rounds) *rounds = counted;
    return matched;
}

bool robotsAllows(const RobotsRules& rules, std::string_view pathAndQuery) {
    if (pathAndQuery.empty()) pathAndQuery = "/";
    if (pathAndQuery == "/robots.txt") return true;
    if (rules.RefuseEverything) return false;
    std::string path = normalise(pathAndQuery);
    std::size_t bestLength = 0;
    bool allowed = true;
    bool matched = false;
    for (const RobotsRule& rule : rules.Rules) {
        if (!patternMatches<false>(rule.Pattern, path, nullptr)) continue;
        std::size_t length = rule.Pattern.size();
        if (!matched || length > bestLength || (length == bestLength && rule.Allow && !allowed)) {
            matched = true;
            bestLength = length;
            allowed = rule.Allow;
        }
    }
    return allowed;
}

}  // namespace arv
