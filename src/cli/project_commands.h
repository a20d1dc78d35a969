// The CLI's project commands: new, options, add, edit, remove, list, scan and prefs. Each reads the
// words after the command, checks all of them before it changes anything, and writes the project
// or preferences file only when the whole command is valid. Called by the CLI's main.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_args.h"
#include "cli/project_options.h"

namespace arv::cli {

// Where a command reads its extra input (scan text, --password-stdin) and writes its output.
struct CommandStreams {
    std::FILE* input = stdin;
    std::FILE* output = stdout;
};

// The option tables of the commands with options of their own, bound to what they fill; the
// help and completion texts read them bound to placeholders.
std::vector<OptionGroup> newCommandOptions(Project& project, bool& force);
std::vector<OptionGroup> editCommandOptions(EntryOptionState& state, std::optional<std::string>& url);
std::vector<OptionGroup> prefsCommandOptions(std::vector<std::pair<std::string, std::string>>& settings,
                                             bool& readPassword);
// The groups' addresses, as parseOptions takes them.
std::vector<const OptionGroup*> pointers(const std::vector<OptionGroup>& groups);

int commandNew(ArgCursor& args, const CommandStreams& streams);
int commandOptions(ArgCursor& args, const CommandStreams& streams);
int commandAdd(ArgCursor& args, const CommandStreams& streams);
int commandEdit(ArgCursor& args, const CommandStreams& streams);
int commandRemove(ArgCursor& args, const CommandStreams& streams);
int commandList(ArgCursor& args, const CommandStreams& streams);
int commandScan(ArgCursor& args, const CommandStreams& streams);
int commandPrefs(ArgCursor& args, const CommandStreams& streams);

}  // namespace arv::cli
