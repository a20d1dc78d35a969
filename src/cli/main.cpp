// arvenstow-cli: the headless front end. Edits project files, runs crawls and lists what they stored,
// over the same core as the desktop program. The commands and their options are in command_table.

#include <string>
#include <vector>

#include "cli/command_table.h"
#include "platform/text_table.h"

int main(int argc, char** argv) {
    arv::restoreTexts();
    std::vector<std::string> words(argv + 1, argv + argc);
    return arv::cli::runCommandLine(words, arv::cli::CommandStreams{});
}
