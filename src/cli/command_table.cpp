/*
 * Holds the table of commands and derives from it the dispatch, the help texts, the command and
 * option sections of the manual page and the bash completion script. A table entry carries a
 * function that builds the command's option groups; the text generators call it for names and help
 * lines but never apply an option, so the groups are bound to placeholder objects. runCommandLine
 * reads the global options, looks the command up and passes it the cursor, which then stands just
 * after the command's name. An option with an empty help line is the second of a pair, and both
 * the help and the manual join it to the option before it.
 */
#include "cli/command_table.h"

#include <cstdio>
#include <map>
#include <set>

#include "cli/crawl_commands.h"
#include "cli/mirror_command.h"
#include "platform/config_directory.h"

#ifndef ARV_VERSION
// Used when the build defines no version; versionText then gives "arvenstow-cli 0".
#define ARV_VERSION "0"
#endif

namespace arv::cli {

namespace {

// Placeholders the option tables are bound to when only their texts are wanted.
struct Placeholders {
    // Must be a real project, because the table's functions dereference it to build the option
    // groups.
    std::unique_ptr<Project> project = createProject();
    EntryOptionState entry;
    CrawlCommandOptions run;
    std::optional<std::string> url;
    std::vector<std::pair<std::string, std::string>> settings;
    bool flag = false;
};
// A function-local static is built on first use and lives until the program ends, so option specs
// may keep references into it. Commands can share a field such as flag, since the values are not
// read for the texts.
Placeholders& placeholders() {
    static Placeholders p;
    return p;
}

// For commands without options; the empty list also makes synopsis leave out "[options]".
std::vector<OptionGroup> noOptions() { return {}; }

int crawl(ArgCursor& args, CrawlMode mode) { return crawlCommand(args, mode); }

// The order of the entries is the order in which the help, the manual and the completion show the
// commands. The option functions are stored, not called, so groups are built anew whenever a text
// asks for them.
std::vector<CommandSpec> makeTable() {
    // p is a reference to the static object, so the [&p] captures below stay valid after makeTable
    // has returned.
    auto& p = placeholders();
    std::vector<CommandSpec> table;
    table.push_back(
        {"mirror", "URL [DIR]", "copy a site in one step, or update the copy",
         "Makes a project in DIR (default: a folder named after the host in the current folder) "
         "with URL as its one entry (levels 99, stored in the site's own folders) and crawls it. "
         "The copy holds URL's folder and below (--no-same-dir: the whole site), with every kind of "
         "file linked there (pages, images, scripts, documents, archives, sound, video; --no-other, "
         "--no-video and the like narrow it) and what its pages need from anywhere. Run again on the "
         "same DIR, it updates the copy. Prints where the copy and its index page are, and its "
         "scope. A DIR that holds another project is refused.",
         [&p] { return mirrorCommandOptions(p.entry, p.run); }, mirrorCommand});
    table.push_back({"new", "PROJECT.krv", "write a new project",
                     "An existing file is replaced only with --force.",
                     [&p] { return newCommandOptions(*p.project, p.flag); }, commandNew});
    table.push_back({"options", "PROJECT.krv", "change the project's options", "",
                     [&p] { return std::vector<OptionGroup>{projectOptionGroup(*p.project)}; },
                     commandOptions});
    table.push_back({"add", "PROJECT.krv URL", "append an entry",
                     "URL must be a web address: http://HOST... or www.HOST....",
                     [&p] { return std::vector<OptionGroup>{entryOptionGroup(p.entry)}; }, commandAdd});
    table.push_back({"edit", "PROJECT.krv INDEX", "change entry INDEX (0-based, as list numbers them)", "",
                     [&p] { return editCommandOptions(p.entry, p.url); }, commandEdit});
    table.push_back({"remove", "PROJECT.krv INDEX", "delete entry INDEX", "", noOptions, commandRemove});
    table.push_back(
        {"list", "PROJECT.krv", "the project summary and its entries", "", noOptions, commandList});
    table.push_back({"scan", "PROJECT.krv [FILE|-]", "add an entry for every new address in the text",
                     "Reads standard input without FILE or with -. New entries follow the last one. When the "
                     "project fills up, the entries that fit are saved and the addresses left out "
                     "counted on standard error, exit status 4; a project already full is left as it "
                     "is, exit status 1.",
                     noOptions, commandScan});
    // update and rebuild share one option group and one crawl function; only the CrawlMode passed
    // on differs.
    table.push_back({"update", "PROJECT.krv", "crawl, reusing stored copies younger than the project's days",
                     "", [&p] { return std::vector<OptionGroup>{runOptionGroup(p.run)}; },
                     [](ArgCursor& args, const CommandStreams&) { return crawl(args, CrawlMode::Update); }});
    table.push_back({"rebuild", "PROJECT.krv", "crawl everything again", "",
                     [&p] { return std::vector<OptionGroup>{runOptionGroup(p.run)}; },
                     [](ArgCursor& args, const CommandStreams&) { return crawl(args, CrawlMode::Rebuild); }});
    table.push_back({"pages", "PROJECT.krv", "the stored pages by title (or by address)", "",
                     [&p] { return std::vector<OptionGroup>{pagesOptionGroup(p.flag)}; },
                     [](ArgCursor& args, const CommandStreams&) { return pagesCommand(args); }});
    table.push_back({"prefs", "", "print the preferences, or change the named ones",
                     "Passwords are read from standard input only, never from the command line.",
                     [&p] { return prefsCommandOptions(p.settings, p.flag); }, commandPrefs});
    table.push_back({"completion", "bash", "print the bash completion script", "", noOptions,
                     [](ArgCursor& args, const CommandStreams& streams) {
                         // This command does not go through parseOptions, so it checks its words
                         // itself. A missing shell, another shell, an option or an extra word
                         // after "bash" all end in the same usage error.
                         auto shell = args.positional();
                         if (!shell || *shell != "bash" || !args.done()) {
                             return fail(ExitUsage, "completion: only bash is known (completion bash)");
                         }
                         std::fputs(bashCompletion().c_str(), streams.output);
                         return ExitOk;
                     }});
    return table;
}

// The column, counted from 0, where help texts start, and the longest line that wrap fills. A
// single word too long for the room left is not split and may run past HelpWidth.
constexpr std::size_t HelpColumn = 26;
constexpr std::size_t HelpWidth = 100;

// Words of text laid out from column indent to HelpWidth; the first line continues after first.
std::string wrap(const std::string& first, const std::string& text, std::size_t indent) {
    std::string out = first;
    std::size_t column = out.size();
    // The text needs its own line when first already reaches the text column. "  edit PROJECT.krv
    // INDEX" has 24 characters and fits before column 26; "  scan PROJECT.krv [FILE|-]" has 27, so
    // its summary starts on the next line. With an empty first and indent 0 this yields a blank
    // line, which sets the details apart in commandHelp.
    if (column >= indent) {
        out += "\n";
        column = 0;
    }
    std::size_t start = 0;
    bool lineEmpty = true;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        // Repeated blanks give empty words; skipping them leaves one blank between words.
        if (word.empty()) continue;
        // The 1 is the blank before the word. At column 94 a five-letter word ends exactly at 100
        // and stays, while a six-letter word moves to the next line.
        if (!lineEmpty && column + 1 + word.size() > HelpWidth) {
            out += "\n";
            column = 0;
            lineEmpty = true;
        }
        if (lineEmpty) {
            // column is either the length of first, known to be below indent, or 0 after a break,
            // so the unsigned difference cannot wrap around.
            out.append(indent - column, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

// A summary as a sentence: capital first letter, full stop.
std::string sentence(std::string text) {
    // Only a to z is changed, so a summary that starts with a capital or a digit stays as it is.
    // Summaries in the table are written without their own full stop, which is added here.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

std::string optionWords(const OptionSpec& option) {
    const std::string letter = option.letter != 0 ? std::string("-") + option.letter + ", " : "";
    return letter + "--" + option.name + (option.value.empty() ? "" : " " + option.value);
}

std::string optionHelp(const OptionSpec& option) {
    std::string help = option.help;
    if (!option.choices.empty()) {
        help += " (";
        for (std::size_t i = 0; i < option.choices.size(); ++i) help += (i ? ", " : "") + option.choices[i];
        help += ")";
    }
    return help;
}

std::string groupHelp(const OptionGroup& group) {
    std::string out = (group.title.empty() ? "options" : group.title) + ":\n";
    const auto& options = group.options;
    for (std::size_t i = 0; i < options.size(); ++i) {
        std::string words = "  " + optionWords(options[i]);
        // An empty help line on the next option marks it as the second of a pair, and ++i consumes
        // it so that the loop does not list it again.
        if (i + 1 < options.size() && options[i + 1].help.empty()) words += ", " + optionWords(options[++i]);
        // After a pair, i stands on the second option, whose help is empty, so the text is taken
        // from i - 1. With --images at 0 and --no-images at 1, i is 1 and the help of 0 is used.
        // This relies on the first option of a group having a help line, as there is nothing
        // before it.
        out += wrap(words, optionHelp(options[i - (options[i].help.empty() ? 1 : 0)]), HelpColumn);
    }
    return out;
}

std::string synopsis(const CommandSpec& command) {
    std::string line = command.name;
    if (!command.arguments.empty()) line += " " + command.arguments;
    // The groups are built here just to learn whether there are any.
    if (!command.options().empty()) line += " [options]";
    return line;
}

// Escapes plain text for roff: a backslash would start an escape sequence, and an unescaped "-"
// may be set as a hyphen instead of the minus sign that users type and copy.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line that starts with "." or "'" is read as a roff request and would vanish from the page;
    // the zero-width "\&" in front prevents that. Only the start of the text is guarded, so a line
    // break inside a text must not be followed by either character.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The pieces are escaped one by one and the font changes added around them. Passing the finished
// string through roff would escape the backslashes of the font changes too.
std::string roffWords(const OptionSpec& option) {
    std::string out = option.letter != 0 ? "\\fB\\-" + roff(std::string(1, option.letter)) + "\\fR, " : "";
    out += "\\fB\\-\\-" + roff(option.name) + "\\fR";
    if (!option.value.empty()) out += " \\fI" + roff(option.value) + "\\fR";
    return out;
}

// The options as a tagged list; the second of a pair shares the first one's paragraph.
std::string roffOptions(const std::vector<OptionSpec>& options) {
    std::string out;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // This reference is bound before ++i below, so optionHelp still sees the first option of a
        // pair, the one that has the help line.
        const OptionSpec& option = options[i];
        out += ".TP\n" + roffWords(option);
        if (i + 1 < options.size() && options[i + 1].help.empty()) out += ", " + roffWords(options[++i]);
        out += "\n" + roff(optionHelp(option)) + "\n";
    }
    return out;
}

// Joins without any quoting. The result lands inside double quotes in the completion script and is
// split at blanks by compgen, so names and choices must hold no blanks, quotes or "$".
std::string shellWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

// Built once, on the first call, and never changed afterwards, so the pointers that findCommand
// hands out stay valid for the rest of the run.
const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = makeTable();
    return table;
}

const CommandSpec* findCommand(std::string_view name) {
    for (const CommandSpec& command : commandTable()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Serves the texts and the suggestions for a mistyped name. runCommandLine does not apply these
// specs but tests the names in its own loop, which is why help and version have empty setters. A
// global option added here needs a branch there as well.
const OptionGroup& globalOptionGroup() {
    static const OptionGroup group{
        "global options (before the command)",
        {valueOption("config-dir", "DIR",
                     "where the preferences, the host cache and the password key live (default: "
                     "$ARVENSTOW_CONFIG_DIR, else $XDG_CONFIG_HOME/arvenstow, else ~/.config/arvenstow)",
                     [](const std::string& v) {
                         if (v.empty()) return false;
                         setConfigDirectoryOverride(v);
                         return true;
                     }),
         switchOption("help", "show this help, or with a command, the command's", [] {}),
         switchOption("version", "show the program's version", [] {})}};
    return group;
}

std::string versionText() { return std::string("arvenstow-cli ") + ARV_VERSION + "\n"; }

std::string programHelp() {
    std::string out =
        "usage: arvenstow-cli [--config-dir DIR] COMMAND [ARGUMENTS] [options]\n\n"
        "Copies web sites to the local disk for reading off line.\n\ncommands:\n";
    for (const CommandSpec& command : commandTable()) {
        out += wrap("  " + command.name + (command.arguments.empty() ? "" : " " + command.arguments),
                    command.summary, HelpColumn);
    }
    out += "\n" + groupHelp(globalOptionGroup());
    out +=
        "\n\"arvenstow-cli COMMAND --help\" (or \"arvenstow-cli help COMMAND\") lists a command's options;\n"
        "\"man arvenstow-cli\" tells more.\n"
        "Exit status: 0 done, 1 refused or failed, 2 wrong command line; a crawl also 3 when some\n"
        "addresses failed, 4 when it stopped early.\n";
    return out;
}

std::string commandHelp(const CommandSpec& command) {
    std::string out = "usage: arvenstow-cli " + synopsis(command) + "\n\n" + sentence(command.summary) + "\n";
    if (!command.details.empty()) out += wrap("", command.details, 0);
    for (const OptionGroup& group : command.options()) out += "\n" + groupHelp(group);
    return out;
}

// Writes the commands first and the options after them. A group without a title belongs to one
// command and is printed below it; a titled group is only named there and is printed once under
// OPTIONS, however many commands use it.
std::string manualSections() {
    std::string out = ".SH COMMANDS\n";
    std::vector<OptionGroup> shared;
    std::set<std::string> seen;
    for (const CommandSpec& command : commandTable()) {
        out += ".TP\n\\fB" + roff(command.name) + "\\fR";
        if (!command.arguments.empty()) out += " \\fI" + roff(command.arguments) + "\\fR";
        std::vector<std::string> groupNames;
        std::vector<OptionSpec> own;
        for (const OptionGroup& group : command.options()) {
            if (group.title.empty()) {
                own.insert(own.end(), group.options.begin(), group.options.end());
                continue;
            }
            // Cuts a remark in parentheses off the title, so "NAME (remark)" is named as NAME.
            // Without " (" find answers npos and the title stays whole.
            groupNames.push_back(group.title.substr(0, group.title.find(" (")));
            // insert tells whether the title is new, and the first group with a title is the one
            // printed. Groups of different commands that share a title must therefore hold the
            // same options.
            if (seen.insert(group.title).second) shared.push_back(group);
        }
        for (const std::string& name : groupNames) out += " [\\fI" + roff(name) + "\\fR]";
        out += "\n" + roff(sentence(command.summary));
        if (!command.details.empty()) out += " " + roff(command.details);
        out += "\n";
        if (!own.empty()) {
            // Indents the command's own options below its paragraph. The matching .RE must follow,
            // or the commands after it would stay indented.
            out += ".RS\n";
            out += roffOptions(own);
            out += ".RE\n";
        }
    }
    out += ".SH OPTIONS\n";
    std::vector<OptionGroup> groups{globalOptionGroup()};
    groups.insert(groups.end(), shared.begin(), shared.end());
    for (const OptionGroup& group : groups) {
        std::string title = group.title;
        // The shift by 'a' - 'A' is right only for a lower-case first letter, so group titles must
        // start with one: "global options" becomes "Global options". The title is not empty here,
        // as untitled groups were sorted out above.
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
        out += ".SS \"" + roff(title) + "\"\n";
        out += roffOptions(group.options);
    }
    return out;
}

// Collects the option names of the commands and one action per option that takes a value, then
// pastes both into the fixed text of the script. The script first tries to complete a value, then
// options, then command names or files.
std::string bashCompletion() {
    std::vector<std::string> commands;
    std::map<std::string, std::string> valueCases;  // option name -> what completes its value
    // Picks the shell code that completes an option's value. Listed choices go before the DIR and
    // FILE placeholders, and any other value offers nothing.
    auto noteValues = [&valueCases](const OptionSpec& option) {
        if (option.value.empty()) return;
        std::string action = "return 0";  // free text: nothing to offer
        if (!option.choices.empty()) {
            action = "COMPREPLY=($(compgen -W \"" + shellWords(option.choices) + "\" -- \"$cur\")); return 0";
        } else if (option.value == "DIR") {
            // mapfile reads one name per line, so a directory with blanks in its name stays one
            // entry, where the $(...) form used for the choices would split it.
            action =
                "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return "
                "0";
        } else if (option.value == "FILE") {
            action =
                "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return "
                "0";
        }
        // The cases are keyed by option name alone, and emplace keeps the first action noted. An
        // option name used by several commands is thus completed in the same way for all of them.
        valueCases.emplace("--" + option.name, action);
    };
    std::string optionCases;
    for (const CommandSpec& command : commandTable()) {
        commands.push_back(command.name);
        // runCommandLine answers "--help" for every command, so the option tables need not list it
        // and it is added here.
        std::vector<std::string> names{"--help"};
        for (const OptionGroup& group : command.options()) {
            for (const OptionSpec& option : group.options) {
                if (option.letter != 0) names.push_back(std::string("-") + option.letter);
                names.push_back("--" + option.name);
                noteValues(option);
            }
        }
        optionCases += "        " + command.name + ") options=\"" + shellWords(names) + "\" ;;\n";
    }
    std::vector<std::string> globals;
    for (const OptionSpec& option : globalOptionGroup().options) {
        globals.push_back("--" + option.name);
        noteValues(option);
    }
    // The loop in the script looks for the command as the first word without a leading "-", and
    // steps over the word after --config-dir so that the directory is not taken for it. Bash
    // splits "--name=va" into "--name", "=" and "va": with cur at "va", prev is "=" and the
    // option's name is found two words back; with cur at "=", prev is already the name and cur is
    // emptied.
    std::string out =
        "# bash completion for arvenstow-cli (written by \"arvenstow-cli completion bash\")\n"
        "_arvenstow_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local i command=\"\" options\n"
        "    COMPREPLY=()\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            --config-dir) ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    # \"--name=value\": bash splits at the \"=\".\n"
        "    if [[ $cur == = ]]; then cur=\"\"; elif [[ $prev == = ]]; then "
        "prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
        "    case $prev in\n";
    // A matching case returns from the shell function, so the general completion below is not
    // reached when a value is being typed.
    for (const auto& [name, action] : valueCases) out += "        " + name + ") " + action + " ;;\n";
    // Before a command is given, a word with "-" is completed from the global options and any
    // other word from the command names. After it, the command's own options are offered, and file
    // names for plain words.
    out +=
        "    esac\n"
        "    case $command in\n"
        "        \"\") options=\"" +
        shellWords(globals) + "\" ;;\n" + optionCases +
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    elif [[ -z $command ]]; then\n"
        "        COMPREPLY=($(compgen -W \"" +
        shellWords(commands) +
        "\" -- \"$cur\"))\n"
        "    else\n"
        "        compopt -o filenames 2>/dev/null\n"
        "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "    fi\n"
        "    return 0\n"
        "}\n"
        "complete -F _arvenstow_cli arvenstow-cli\n";
    return out;
}

int runCommandLine(const std::vector<std::string>& words, const CommandStreams& streams) {
    ArgCursor args(words);
    // Only options that stand before the command are read here; those after it are left to the
    // command. help and version answer at once, so words behind them are not looked at.
    while (args.isOption()) {
        std::string name = args.optionName();
        if (name == "help") {
            std::fputs(programHelp().c_str(), streams.output);
            return ExitOk;
        }
        if (name == "version") {
            std::fputs(versionText().c_str(), streams.output);
            return ExitOk;
        }
        if (name != "config-dir") {
            std::vector<std::string> names;
            for (const OptionSpec& option : globalOptionGroup().options) names.push_back(option.name);
            std::string message = "unknown option: --" + name;
            if (auto near = nearestName(name, names)) {
                message += " (did you mean --" + *near + "?)";
            } else if (findCommand(name)) {
                // Reached when no global option is near: "--list" resembles none of them but is
                // the name of a command, so the hint points there.
                message += " (did you mean the command " + name + "?)";
            }
            return fail(ExitUsage, message + "\nTry \"arvenstow-cli --help\".");
        }
        auto directory = args.takeValue();
        // Refuses a missing value as well as the empty one of "--config-dir=".
        if (!directory || directory->empty()) return fail(ExitUsage, "--config-dir needs a directory");
        setConfigDirectoryOverride(*directory);
    }
    if (args.done()) {
        // Without a command the help is part of an error, so it goes to standard error with
        // ExitUsage. Help that was asked for goes to the output stream with ExitOk.
        std::fputs(programHelp().c_str(), stderr);
        return ExitUsage;
    }
    std::string name = args.take();
    if (name == "help") {
        // Has to be tested before positional(), which answers nullopt for an option and would lead
        // to the general help instead of the manual sections.
        if (!args.done() && args.peek() == "--roff") {
            std::fputs(manualSections().c_str(), streams.output);
            return ExitOk;
        }
        auto topic = args.positional();
        if (!topic) {
            std::fputs(programHelp().c_str(), streams.output);
            return ExitOk;
        }
        const CommandSpec* command = findCommand(*topic);
        if (!command) return fail(ExitUsage, "no such command: " + *topic);
        std::fputs(commandHelp(*command).c_str(), streams.output);
        return ExitOk;
    }
    const CommandSpec* command = findCommand(name);
    if (!command) {
        std::vector<std::string> names;
        for (const CommandSpec& c : commandTable()) names.push_back(c.name);
        std::string message = "unknown command: " + name;
        if (auto near = nearestName(name, names)) message += " (did you mean " + *near + "?)";
        return fail(ExitUsage, message + "\nTry \"arvenstow-cli --help\".");
    }
    // Checked before the command runs, so "--help" anywhere after the command's name shows the
    // help and nothing else happens, even if other words are wrong.
    if (args.asksForHelp()) {
        std::fputs(commandHelp(*command).c_str(), streams.output);
        return ExitOk;
    }
    // The command reads its own words from the cursor, and its exit status becomes that of the
    // program's command line.
    return command->run(args, streams);
}

}  // namespace arv::cli
