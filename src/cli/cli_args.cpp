/*
 * Walks the words of a command line with a cursor and applies each option through the table entry
 * that declares it. parseOptions finds the next word's OptionSpec in the groups, takes a value if
 * the spec names one, and calls its apply; a non-empty answer ends the parse as a usage error. The
 * builder functions wrap typed setters in that one apply form. The cursor's peek and take do not
 * check for the end, so done() or isOption() must be asked first.
 */
#include "cli/cli_args.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace arv::cli {

std::optional<std::string> ArgCursor::positional() {
    if (done() || isOption()) return std::nullopt;
    return take();
}

// Needs isOption() to hold, since two characters are cut off unchecked. Without "=", find answers
// npos and substr keeps the whole rest.
std::string ArgCursor::optionName() const {
    std::string_view word = peek();
    word.remove_prefix(2);
    auto equals = word.find('=');
    return std::string(word.substr(0, equals));
}

// The option word is consumed even when the value turns out to be missing. Only the first "="
// splits, so "--name=a=b" gives "a=b", and "--name=" gives an empty value, not nullopt. A
// following word is taken as the value even if it starts with "--".
std::optional<std::string> ArgCursor::takeValue() {
    std::string word = take();
    auto equals = word.find('=');
    if (equals != std::string::npos) return word.substr(equals + 1);
    if (done()) return std::nullopt;
    return take();
}

bool ArgCursor::asksForHelp() const {
    return std::find(words_.begin() + static_cast<std::ptrdiff_t>(position_), words_.end(), "--help") !=
           words_.end();
}

// from_chars skips no blanks and takes no "+", and a value too large for int comes back as an
// error. "12x" fails because end stops before last; "-5" passes only if low allows it.
std::optional<int> parseNumber(std::string_view text, int low, int high) {
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value < low || value > high) return std::nullopt;
    return value;
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "arvenstow-cli: %s\n", message.c_str());
    return status;
}

OptionSpec switchOption(std::string name, std::string help, std::function<void()> apply) {
    return {std::move(name),
            "",
            std::move(help),
            [apply = std::move(apply)](const std::string&) {
                apply();
                return OptionError();
            },
            {}};
}

OptionSpec valueOption(std::string name, std::string value, std::string help,
                       std::function<bool(const std::string&)> apply, std::vector<std::string> choices) {
    // Built before name is moved into the spec, which leaves name unspecified.
    std::string message = "bad value for --" + name + ": ";
    return {std::move(name), std::move(value), std::move(help),
            [apply = std::move(apply), message](const std::string& v) {
                return apply(v) ? OptionError() : message + v;
            },
            std::move(choices)};
}

OptionSpec numberOption(std::string name, std::string value, std::string help, int low, int high,
                        std::optional<int>& target) {
    std::string message =
        "--" + name + " must be a number from " + std::to_string(low) + " to " + std::to_string(high);
    return {std::move(name),
            std::move(value),
            std::move(help),
            [message, low, high, &target](const std::string& v) {
                // target is held by reference, so it must outlive the spec. A refused value also
                // clears what an earlier use of the option stored.
                target = parseNumber(v, low, high);
                return target ? OptionError() : message;
            },
            {}};
}

OptionSpec withLetter(char letter, OptionSpec option) {
    option.letter = letter;
    return option;
}

namespace {

// A one-letter switch ("-4"); any other word is no such switch.
const OptionSpec* findLetter(const std::vector<const OptionGroup*>& groups, const std::string& word) {
    // The second test on "-" keeps a bare "--" out. Options that take a value are skipped below,
    // so a letter never has to find one.
    if (word.size() != 2 || word[0] != '-' || word[1] == '-') return nullptr;
    for (const OptionGroup* group : groups) {
        for (const OptionSpec& option : group->options) {
            if (option.letter == word[1] && option.value.empty()) return &option;
        }
    }
    return nullptr;
}

const OptionSpec* findOption(const std::vector<const OptionGroup*>& groups, const std::string& name) {
    for (const OptionGroup* group : groups) {
        for (const OptionSpec& option : group->options) {
            if (option.name == name) return &option;
        }
    }
    return nullptr;
}

int unknownOption(const std::vector<const OptionGroup*>& groups, const std::string& name) {
    std::vector<std::string> names;
    for (const OptionGroup* group : groups) {
        for (const OptionSpec& option : group->options) names.push_back(option.name);
    }
    // "--help" is answered outside the option tables, so it is added by hand to be suggested for a
    // slip such as "--hlep".
    names.push_back("help");
    std::string message = "unknown option: --" + name;
    if (auto near = nearestName(name, names)) message += " (did you mean --" + *near + "?)";
    return fail(ExitUsage, message);
}

}  // namespace

int parseOptions(ArgCursor& args, const std::vector<const OptionGroup*>& groups,
                 const std::function<bool(const std::string&)>& positional) {
    while (!args.done()) {
        // Must come before the isOption() test, which wants "--" and would send "-4" to
        // positional. A lone "-" or an unknown letter does go there.
        if (const OptionSpec* brief = findLetter(groups, args.peek())) {
            args.skipOption();
            if (OptionError error = brief->apply(""); !error.empty()) return fail(ExitUsage, error);
            continue;
        }
        if (!args.isOption()) {
            std::string word = args.peek();
            // An empty positional means that the command takes no plain words; calling it would
            // throw.
            if (!positional || !positional(word)) return fail(ExitUsage, "unexpected argument: " + word);
            args.skipOption();
            continue;
        }
        std::string name = args.optionName();
        const OptionSpec* option = findOption(groups, name);
        if (!option) return unknownOption(groups, name);
        std::string value;
        if (option->value.empty()) {
            if (args.peek().find('=') != std::string::npos)
                return fail(ExitUsage, "--" + name + " takes no value");
            args.skipOption();
        } else {
            auto given = args.takeValue();
            if (!given) return fail(ExitUsage, "--" + name + " needs a value (" + option->value + ")");
            value = *given;
        }
        // Options take effect in word order as they are read, so earlier ones stay applied when a
        // later one fails.
        OptionError error = option->apply(value);
        if (!error.empty()) return fail(ExitUsage, error);
    }
    return ExitOk;
}

std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string>& candidates) {
    // Levenshtein distance in a single row: before column j is updated, row[j] is the value above,
    // row[j - 1] the one to the left, and diagonal the old row[j - 1]. "lst" against "list" gives
    // 1, one inserted letter.
    auto distance = [](std::string_view a, std::string_view b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        // A word that begins a longer name ("--conn") is as likely a slip as a typo.
        std::size_t d =
            candidate.compare(0, word.size(), word) == 0 && !word.empty() ? 1 : distance(word, candidate);
        // The strict comparison lets the earlier candidate win a tie. The limit below allows 2
        // edits for a seven-letter word (7 / 3) and still 1 for a two-letter word.
        if (!best || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Near enough: at most a third of the word wrong, and at least two letters right.
    if (!best || bestDistance > std::max<std::size_t>(1, word.size() / 3) || word.size() < 2)
        return std::nullopt;
    return best;
}

}  // namespace arv::cli
