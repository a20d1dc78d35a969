// The entry options that render pages through a headless browser (--render, --keep-scripts,
// --render-tabs), part of the entry option table (cli/project_options.h).
#pragma once

#include <functional>
#include <vector>

#include "cli/cli_args.h"
#include "project/project.h"

namespace arv::cli {

using EntryChange = std::function<void(std::function<void(ProjectEntry&)>)>;

void addRenderOptions(std::vector<OptionSpec>& options, const EntryChange& change);

}  // namespace arv::cli
