// arvenstow-cli: the headless front end. Edits project files, runs crawls and lists what they stored,
// over the same core as the desktop program.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/crawl_commands.h"
#include "cli/project_commands.h"
#include "platform/config_directory.h"
#include "platform/text_table.h"

namespace {

// One text serves three uses: standard output for a help request, standard error when the command
// is missing, and the tail of the message for an unknown option or command. It is a plain literal
// that nothing ties to the option parsers, so an option or preference key added there has to be
// written here as well.
constexpr const char* Usage =
    "usage: arvenstow-cli [--config-dir DIR] COMMAND ...\n"
    "\n"
    "  new PROJECT.krv [project options]      write a new project (--force replaces a file)\n"
    "  options PROJECT.krv [project options]  change the project's options\n"
    "  add PROJECT.krv URL [entry options]    append an entry\n"
    "  edit PROJECT.krv INDEX [entry options] change entry INDEX (0-based; --url URL too)\n"
    "  remove PROJECT.krv INDEX               delete entry INDEX\n"
    "  list PROJECT.krv                       the project summary and its entries\n"
    "  scan PROJECT.krv [FILE|-]              add an entry for every new address in the text\n"
    "  update PROJECT.krv [run options]       crawl, reusing recent stored copies\n"
    "  rebuild PROJECT.krv [run options]      crawl everything again\n"
    "  pages PROJECT.krv [--urls]             the stored pages by title (or address)\n"
    "  prefs [--set KEY=VALUE ...] [--password-stdin]\n"
    "                                         print or change the preferences\n"
    "\n"
    "project options: --base DIR, --mode single|site|path, --days N, --email/--no-email,\n"
    "                 --remove-unused/--keep-unused, --description TEXT\n"
    "entry options:   --description TEXT, --levels N, --preset NAME, --external/--no-external,\n"
    "                 --same-dir/--no-same-dir, --images --audio --video --java --activex --plugins\n"
    "                 --other (and --no-...), --include PATTERNS, --exclude PATTERNS, --user NAME,\n"
    "                 --password-stdin, --enabled/--disabled, --requisites/--no-requisites,\n"
    "                 --robots/--no-robots\n"
    "                 presets: customize page-text page-all dir-text dir-all site-text site-all\n"
    "run options:     --connections N, --timeout SECONDS, --proxy HOST:PORT, --no-proxy,\n"
    "                 --min-disk MB, --max-time SECONDS, --max-addresses N, --yes/--no, --quiet,\n"
    "                 --http1.0, --ca-certificate FILE, --no-check-certificate, --per-host N,\n"
    "                 --wait SECONDS, --random-wait, --user-agent TEXT\n"
    "preference keys: browser min-disk timeout retries connections user proxy use-proxy about\n";

}  // namespace

// Global options come first, then one command word; whatever follows is left in the cursor for
// that command's own parser. Each branch returns the handler's status as the process exit status.
int main(int argc, char** argv) {
    using namespace arv::cli;
    arv::restoreTexts();
    // The program's own name is dropped, so the first word is a global option or the command. The
    // vector is declared before the cursor and therefore outlives it.
    std::vector<std::string> words(argv + 1, argv + argc);
    ArgCursor args(words);
    // Stops at the first word that is not an option. With "--config-dir /tmp/c pages a.krv --urls"
    // the loop uses up the first two words, "pages" becomes the command, and "a.krv --urls" stays
    // for pagesCommand.
    while (args.isOption()) {
        std::string name = args.optionName();
        if (name == "help") {
            std::fputs(Usage, stdout);
            return ExitOk;
        }
        if (name != "config-dir") return fail(ExitUsage, "unknown option: --" + name + "\n" + Usage);
        auto directory = args.takeValue();
        // A missing value and an empty one are refused alike, so the override below is never set
        // to an empty path.
        if (!directory || directory->empty()) return fail(ExitUsage, "--config-dir needs a directory");
        // Set before the dispatch, because a command may load the preferences as soon as it
        // starts.
        arv::setConfigDirectoryOverride(*directory);
    }
    // No command is a usage error, unlike a request for help: the same text goes to standard error
    // and the status is ExitUsage, so a script reading standard output does not take it for a
    // result.
    if (args.done()) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    std::string command = args.take();
    CommandStreams streams;
    if (command == "new") return commandNew(args, streams);
    if (command == "options") return commandOptions(args, streams);
    if (command == "add") return commandAdd(args, streams);
    if (command == "edit") return commandEdit(args, streams);
    if (command == "remove") return commandRemove(args, streams);
    if (command == "list") return commandList(args, streams);
    if (command == "scan") return commandScan(args, streams);
    if (command == "prefs") return commandPrefs(args, streams);
    // Both crawl commands share one path and one set of run options; only the mode differs.
    if (command == "update") return crawlCommand(args, arv::CrawlMode::Update);
    if (command == "rebuild") return crawlCommand(args, arv::CrawlMode::Rebuild);
    if (command == "pages") return pagesCommand(args);
    if (command == "help") {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    // Names are compared exactly, so "Update" with a capital ends here too.
    return fail(ExitUsage, "unknown command: " + command + "\n" + Usage);
}
