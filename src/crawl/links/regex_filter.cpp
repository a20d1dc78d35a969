#include "crawl/links/regex_filter.h"

#include <re2/re2.h>

#include <memory>
#include <unordered_map>

namespace arv {

namespace {

// RE2 reports its errors through its return values only, never to standard error.
RE2::Options quietOptions() {
    RE2::Options options;
    options.set_log_errors(false);
    return options;
}

// The crawl is single-threaded: one cache serves every entry of every crawl.
const RE2& compiled(const std::string& pattern) {
    static std::unordered_map<std::string, std::unique_ptr<RE2>> cache;
    auto found = cache.find(pattern);
    if (found == cache.end())
        found = cache.emplace(pattern, std::make_unique<RE2>(pattern, quietOptions())).first;
    return *found->second;
}

}  // namespace

std::string regexProblem(std::string_view pattern) {
    RE2 re(re2::StringPiece(pattern.data(), pattern.size()), quietOptions());
    return re.ok() ? std::string() : re.error();
}

bool matchesAnyRegex(std::string_view address, const std::vector<std::string>& patterns) {
    const re2::StringPiece text(address.data(), address.size());
    for (const std::string& pattern : patterns) {
        const RE2& re = compiled(pattern);
        if (re.ok() && RE2::FullMatch(text, re)) return true;
    }
    return false;
}

bool regexFiltersAccept(std::string_view address, const std::vector<std::string>& include,
                        const std::vector<std::string>& exclude) {
    if (!exclude.empty() && matchesAnyRegex(address, exclude)) return false;
    return include.empty() || matchesAnyRegex(address, include);
}

}  // namespace arv
