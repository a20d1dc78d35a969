/*
 * Builds the command line options that limit a crawl, in two groups with different targets.
 * addEntryFilterOptions hands each accepted value to the EntryChange callback as a small function
 * that edits a ProjectEntry, so parsing an option does not touch an entry directly.
 * addRunBudgetOptions appends key and value pairs to run.extra instead, and so concerns the one
 * run. Values are checked while the options are parsed, and a refused one makes no change.
 */
#include "cli/budget_options.h"

#include <string>

#include "cli/crawl_commands.h"
#include "crawl/links/regex_filter.h"
#include "crawl/links/trap_watch.h"
#include "crawl/passes/answer_filter.h"
#include "crawl/reports/crawl_texts.h"
#include "support/byte_size.h"

namespace arv::cli {

namespace {

// A pattern longer than a line of the entry's settings file is no pattern anyone typed.
constexpr std::size_t PatternMax = 1000;

// Makes a repeatable option whose patterns are appended to the list that field points to, so
// include and exclude share this code. It sets apply itself, where typeOption passes a test that
// answers true or false, because its error text also carries the reason from regexProblem.
OptionSpec regexOption(const char* name, const char* help, std::vector<std::string> ProjectEntry::*field,
                       const EntryChange& change) {
    OptionSpec option = valueOption(name, "RE2", help, {});
    // The name is copied into a std::string and the callback is held by value, so the option does
    // not depend on this function's arguments after it returns.
    option.apply = [name = std::string(name), field, change](const std::string& v) -> OptionError {
        // Line breaks are refused because a pattern has to fit on one line of the settings file.
        if (v.empty() || v.size() > PatternMax || v.find_first_of("\r\n") != std::string::npos)
            return "bad value for --" + name + ": '" + v + "'";
        if (const std::string why = regexProblem(v); !why.empty())
            return "--" + name + ": " + formatText(TextNoRegex, v.c_str(), why.c_str());
        // The pattern is captured by value, so the edit stays valid if it is run after v is gone.
        change([v, field](ProjectEntry& e) { (e.*field).push_back(v); });
        return {};
    };
    return option;
}

OptionSpec typeOption(const char* name, const char* help, std::vector<std::string> ProjectEntry::*field,
                      const EntryChange& change) {
    return valueOption(name, "TYPE", help, [field, change](const std::string& v) {
        if (!isMediaTypePattern(v)) return false;
        change([v, field](ProjectEntry& e) { (e.*field).push_back(v); });
        return true;
    });
}

}  // namespace

void addEntryFilterOptions(std::vector<OptionSpec>& o, const EntryChange& change) {
    o.push_back(
        valueOption("max-file-size", "N[K|M|G]",
                    "skip an answer larger than this (by its Content-Length, or as it comes; 0: no limit)",
                    [change](const std::string& v) {
                        const std::optional<std::int64_t> size = parseByteSize(v);
                        if (!size) return false;
                        change([n = *size](ProjectEntry& e) { e.MaxFileSize = n; });
                        return true;
                    }));
    o.push_back(regexOption("include-regex",
                            "follow only addresses that one of these matches whole (repeatable; RE2 syntax)",
                            &ProjectEntry::IncludeRegex, change));
    o.push_back(regexOption("exclude-regex",
                            "never follow an address this matches whole (repeatable; RE2 syntax)",
                            &ProjectEntry::ExcludeRegex, change));
    // One switch empties both lists, includes and excludes. It removes whatever is in them when
    // the edit runs, so it has to come before the patterns that are to stay.
    o.push_back(switchOption("no-regex", "drop the entry's regular expressions (before any --include-regex)",
                             [change] {
                                 change([](ProjectEntry& e) {
                                     e.IncludeRegex.clear();
                                     e.ExcludeRegex.clear();
                                 });
                             }));
    o.push_back(typeOption("accept-type",
                           "store only answers of these media types (repeatable: text/html, image/*)",
                           &ProjectEntry::AcceptTypes, change));
    o.push_back(typeOption("reject-type", "never store answers of this media type (repeatable: video/*)",
                           &ProjectEntry::RejectTypes, change));
    o.push_back(switchOption("no-types", "drop the entry's media types (before any --accept-type)", [change] {
        change([](ProjectEntry& e) {
            e.AcceptTypes.clear();
            e.RejectTypes.clear();
        });
    }));
    // This switch and the next write the same field, stored in the negative: 0 leaves detection
    // on, 1 turns it off. Whichever edit runs last decides.
    o.push_back(switchOption("trap-detection",
                             "stop endless series: a path whose segments repeat more than " +
                                 std::to_string(SegmentRepeatLimit) +
                                 " times, pages counting on without leading elsewhere after " +
                                 std::to_string(SeriesPageLimit) + " pages (on unless turned off)",
                             [change] { change([](ProjectEntry& e) { e.NoTrapDetection = 0; }); }));
    o.push_back(switchOption("no-trap-detection", "",
                             [change] { change([](ProjectEntry& e) { e.NoTrapDetection = 1; }); }));
}

// The options keep a reference to run, which must outlive them.
void addRunBudgetOptions(std::vector<OptionSpec>& o, CrawlCommandOptions& run) {
    // Makes the setter for a byte size stored under key. The inner function keeps only the pointer
    // to key, so key must be a literal or live as long. The size is written back as a plain
    // number, so readers of run.extra need not know the K, M and G suffixes.
    auto sized = [&run](const char* key) {
        return [&run, key](const std::string& v) {
            const std::optional<std::int64_t> size = parseByteSize(v);
            if (!size) return false;
            run.extra.emplace_back(key, std::to_string(*size));
            return true;
        };
    };
    o.push_back(valueOption("max-bytes", "N[K|M|G]",
                            "stop the crawl, incomplete (exit status 4), once it received this much",
                            sized("max-bytes")));
    o.push_back(valueOption("max-duration", "SECONDS",
                            "stop the crawl, incomplete (exit status 4), after SECONDS",
                            [&run](const std::string& v) {
                                // The bounds keep zero and negative durations out. The value is
                                // stored as text, like the sizes, because run.extra holds strings.
                                const std::optional<int> seconds = parseNumber(v, 1, 31536000);
                                if (!seconds) return false;
                                run.extra.emplace_back("max-duration", std::to_string(*seconds));
                                return true;
                            }));
    o.push_back(valueOption("limit-rate", "N[K|M|G]", "bytes a second all connections share, at most",
                            sized("limit-rate")));
}

}  // namespace arv::cli
