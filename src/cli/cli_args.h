// Command-line reading for arvenstow-cli: a cursor over the words after the command, options of the
// forms "--name", "--name VALUE" and "--name=VALUE", the option tables every command declares its
// options in, and the usage errors they raise. One table line per option gives the parser, the
// --help text, the manual page and the shell completion, so an option added to a table shows up in
// all of them. Only the CLI uses it; the commands themselves live in project_commands, crawl_commands
// and mirror_command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv::cli {

// Exit status of every command: the work was done, it was refused or failed, or the command line
// was wrong. A crawl adds its own (see crawl_commands.h).
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
// A crawl that ran to its end, but some addresses failed (the log lists them).
inline constexpr int ExitSomeFailed = 3;
// A crawl that stopped early: cancelled, the disk full or below the minimum free space, a limit
// reached; the summary names the reason. Also a scan that filled the project: what fitted was
// added and saved, the rest left out.
inline constexpr int ExitStopped = 4;

class ArgCursor {
public:
    explicit ArgCursor(std::vector<std::string> words) : words_(std::move(words)) {}

    bool done() const { return position_ >= words_.size(); }
    const std::string& peek() const { return words_[position_]; }
    std::string take() { return words_[position_++]; }

    // The next positional word, or nullopt when the words are used up or the next one is an option.
    std::optional<std::string> positional();

    // Whether the next word is an option ("--name" or "--name=VALUE").
    bool isOption() const { return !done() && peek().size() > 2 && peek().compare(0, 2, "--") == 0; }
    // The option's name without "--" and without "=VALUE".
    std::string optionName() const;
    // Takes the option word; for options that need a value, the value (from "=VALUE" or the next
    // word), or nullopt when it is missing.
    std::optional<std::string> takeValue();
    void skipOption() { ++position_; }

    // Whether "--help" is among the words not yet taken: every command answers it, wherever it stands.
    bool asksForHelp() const;

private:
    std::vector<std::string> words_;
    std::size_t position_ = 0;
};

// Decimal integer within [low, high]; nullopt for anything else (no sign tricks, no trailing text).
std::optional<int> parseNumber(std::string_view text, int low, int high);

// Prints "arvenstow-cli: MESSAGE" on standard error and answers the given status.
int fail(int status, const std::string& message);

// What an option's apply function answers: empty when the value was taken, else the usage error
// to show.
using OptionError = std::string;

// One option: its name without "--"; the word --help shows for its value ("N", "HOST:PORT"), empty
// for a switch that takes none; the help line (empty for the second of a pair such as --images and
// --no-images, which the help then shows on the first one's line); the values completion offers (empty: any
// text, or a file name when the value is FILE or DIR); and what it does (the value is empty for a switch).
struct OptionSpec {
    std::string name;
    std::string value;
    std::string help;
    std::function<OptionError(const std::string&)> apply;
    std::vector<std::string> choices;
    char letter = 0;  // a switch's one-letter form ("-4"), when it has one
};

// A named group of options ("entry options") as --help shows it.
struct OptionGroup {
    std::string title;
    std::vector<OptionSpec> options;
};

// Table lines. switchOption: a switch without value. valueOption: the setter answers false for a
// bad value ("bad value"). numberOption: a decimal in [low, high] stored in target.
OptionSpec switchOption(std::string name, std::string help, std::function<void()> apply);
OptionSpec valueOption(std::string name, std::string value, std::string help,
                       std::function<bool(const std::string&)> apply, std::vector<std::string> choices = {});
OptionSpec numberOption(std::string name, std::string value, std::string help, int low, int high,
                        std::optional<int>& target);

// A switch that also answers to "-LETTER".
OptionSpec withLetter(char letter, OptionSpec option);

// Reads options until the words are used up, taking every word that is no option through
// positional (which answers false for one too many: "unexpected argument"). A wrong or unknown
// option is a usage error, reported with the nearest known name; nothing has been applied that a
// caller writes before this answers ExitOk.
int parseOptions(ArgCursor& args, const std::vector<const OptionGroup*>& groups,
                 const std::function<bool(const std::string&)>& positional = {});

// The candidate nearest to word by edit distance, when it is near enough to be a likely slip;
// nullopt otherwise.
std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace arv::cli
