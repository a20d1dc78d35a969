// The CLI's project commands: new, options, add, edit, remove, list, scan and prefs. Each reads the
// words after the command, checks all of them before it changes anything, and writes the project
// or preferences file only when the whole command is valid. Called by the CLI's main.
#pragma once

#include <cstdio>
#include <string>

#include "cli/cli_args.h"

namespace arv::cli {

// Where a command reads its extra input (scan text, --password-stdin) and writes its output.
struct CommandStreams {
    std::FILE* input = stdin;
    std::FILE* output = stdout;
};

int commandNew(ArgCursor& args, const CommandStreams& streams);
int commandOptions(ArgCursor& args, const CommandStreams& streams);
int commandAdd(ArgCursor& args, const CommandStreams& streams);
int commandEdit(ArgCursor& args, const CommandStreams& streams);
int commandRemove(ArgCursor& args, const CommandStreams& streams);
int commandList(ArgCursor& args, const CommandStreams& streams);
int commandScan(ArgCursor& args, const CommandStreams& streams);
int commandPrefs(ArgCursor& args, const CommandStreams& streams);

}  // namespace arv::cli
