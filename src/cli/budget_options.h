// The options of the budgets and filters: the whole crawl's (--max-bytes, --max-duration,
// --limit-rate: run options, applied over the preferences for one run) and the entries' own
// (--max-file-size, --include-regex, --exclude-regex, --accept-type, --reject-type,
// --no-trap-detection: entry options of add, edit and mirror, stored with the project, and run
// options of update and rebuild that apply to every entry for that run). A bad regular
// expression is refused with RE2's words before anything is written or fetched.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/cli_args.h"
#include "project/project.h"

namespace arv::cli {

struct CrawlCommandOptions;

using EntryChange = std::function<void(std::function<void(ProjectEntry&)>)>;
void addEntryFilterOptions(std::vector<OptionSpec>& options, const EntryChange& change);
void addRunBudgetOptions(std::vector<OptionSpec>& options, CrawlCommandOptions& run);

}  // namespace arv::cli
