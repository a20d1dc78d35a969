// Command-line reading for arvenstow-cli: a cursor over the words after the command, options of the
// forms "--name", "--name VALUE" and "--name=VALUE", and the usage errors they raise. Only the CLI
// uses it; the commands themselves live in project_commands and crawl_commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv::cli {

// Exit status of every command: the work was done, it was refused or failed, or the command line
// was wrong.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
// A crawl that ran to its end, but some addresses failed (the log lists them).
inline constexpr int ExitSomeFailed = 3;
// A crawl that stopped early: cancelled, the disk full or below the minimum free space, a limit
// reached. The summary names the reason.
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

private:
    std::vector<std::string> words_;
    std::size_t position_ = 0;
};

// Decimal integer within [low, high]; nullopt for anything else (no sign tricks, no trailing text).
std::optional<int> parseNumber(std::string_view text, int low, int high);

// Prints "arvenstow-cli: MESSAGE" on standard error and answers the given status.
int fail(int status, const std::string& message);

}  // namespace arv::cli
