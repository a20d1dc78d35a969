// The commands of arvenstow-cli in one table: name, arguments, one-line summary, option groups and
// what runs it. main() dispatches through it, and the program's and each command's --help, the
// manual page's command and option sections and the bash completion script are all written from
// it, so none of them can drift from what the parser accepts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "cli/project_commands.h"

namespace arv::cli {

struct CommandSpec {
    std::string name;
    std::string arguments;  // "PROJECT.krv URL", shown after the name
    std::string summary;    // one line
    std::string details;    // a paragraph for --help and the manual; may be empty
    // The command's option groups; bound to placeholders, for the texts only.
    std::function<std::vector<OptionGroup>()> options;
    std::function<int(ArgCursor&, const CommandStreams&)> run;
};

const std::vector<CommandSpec>& commandTable();
const CommandSpec* findCommand(std::string_view name);

// The options before the command (--config-dir, --help, --version), for the texts.
const OptionGroup& globalOptionGroup();

std::string programHelp();
std::string commandHelp(const CommandSpec& command);
// "arvenstow-cli VERSION".
std::string versionText();
// The COMMANDS and OPTIONS sections of the manual page, in roff.
std::string manualSections();
// A bash completion script for arvenstow-cli.
std::string bashCompletion();

// The whole command line after the program name: global options, then one command.
int runCommandLine(const std::vector<std::string>& words, const CommandStreams& streams);

}  // namespace arv::cli
