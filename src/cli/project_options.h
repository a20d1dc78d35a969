// The option tables of the project and its entries (project options, entry options), shared by
// the project commands (new, options, add, edit) and mirror, and by the help and completion texts.
// A table is bound to the record it fills; entry options are collected first and applied by
// finishEntry, so that a preset acts first wherever it stands on the command line.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "project/project.h"

namespace arv::cli {

OptionGroup projectOptionGroup(Project& project);

struct EntryOptionState {
    std::optional<QuickFilter> preset;
    std::vector<std::function<void(ProjectEntry&)>> changes;
    bool readPassword = false;
    bool readLoginData = false;  // --login-data-stdin: the login's fields from a line of input
    bool any() const { return preset.has_value() || !changes.empty() || readPassword || readLoginData; }
};

OptionGroup entryOptionGroup(EntryOptionState& state);

// Applies the collected entry options to entry; reads the password (one line of input) when asked,
// then the login's fields (the next line).
// Answers an exit status, the reason on standard error.
int finishEntry(EntryOptionState& state, ProjectEntry& entry, std::FILE* input);

// One line of input without its line end; nullopt at the end of the input.
std::optional<std::string> readLine(std::FILE* input);
// A password that cannot be protected is never stored, not even in the clear: the refusal.
int refusePassword();
// text cut to max bytes, as the record fields hold it.
std::string cut(std::string_view text, int max);

}  // namespace arv::cli
