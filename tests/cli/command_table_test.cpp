// The command table's texts: every command answers --help with every option it parses, unknown
// names get the nearest known one, the manual sections name every option and write a command's
// entry as its golden page in tests/data/cli, and the bash completion script, run by a real bash,
// completes commands, options and option values.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cli_runner.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

using cli::commandTable;
using cli::OptionGroup;

TEST(CliHelp, EveryCommandAnswersHelpWithEachOfItsOptions) {
    TempDir dir;
    for (const cli::CommandSpec& command : commandTable()) {
        // These are three ways to ask for help; in the last one --help comes after a file and
        // another option and must still win.
        for (const std::vector<std::string>& args : {std::vector<std::string>{command.name, "--help"},
                                                     {"help", command.name},
                                                     {command.name, "x.krv", "--levels", "3", "--help"}}) {
            CliResult run = runCli(dir.file("config"), args);
            EXPECT_EQ(run.status, 0) << command.name << ": " << run.err;
            EXPECT_EQ(run.out.rfind("usage: arvenstow-cli " + command.name, 0), 0u) << run.out;
            for (const OptionGroup& group : command.options()) {
                for (const cli::OptionSpec& option : group.options) {
                    // An option that takes a value must appear with the value's name behind it,
                    // one without a value just by its own name.
                    EXPECT_NE(
                        run.out.find("--" + option.name + (option.value.empty() ? "" : " " + option.value)),
                        std::string::npos)
                        << command.name << " --" << option.name;
                }
            }
        }
    }
    // The commands were given x.krv together with --help, so the missing file shows that none of
    // them went on to create it.
    EXPECT_FALSE(fileExists(dir.file("x.krv")));
}

TEST(CliHelp, ProgramHelpVersionAndNearestNames) {
    TempDir dir;
    CliResult help = runCli(dir.file("config"), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const cli::CommandSpec& command : commandTable()) {
        EXPECT_NE(help.out.find("  " + command.name), std::string::npos) << command.name;
    }
    CliResult version = runCli(dir.file("config"), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("arvenstow-cli ", 0), 0u) << version.out;
    // No arguments at all count as wrong usage, with the same status 2 as the misspelled names
    // below.
    EXPECT_EQ(runCli(dir.file("config"), {}).status, 2);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is searched for within the error text. In the last case the line break right
    // behind --zzzzzz shows that no suggestion follows when no name is near.
    const std::vector<Case> cases = {
        {{"--vresion"}, "unknown option: --vresion (did you mean --version?)"},
        {{"mirorr"}, "unknown command: mirorr (did you mean mirror?)"},
        {{"rebuild", "p.krv", "--conections", "2"}, "(did you mean --connections?)"},
        {{"add", "p.krv", "http://a/", "--imagse"}, "(did you mean --images?)"},
        {{"new", "p.krv", "--frce"}, "(did you mean --force?)"},
        {{"rebuild", "p.krv", "--zzzzzz"}, "unknown option: --zzzzzz\n"},
    };
    for (const Case& c : cases) {
        CliResult run = runCli(dir.file("config"), c.args);
        EXPECT_EQ(run.status, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The missing file shows that a wrong option stops new before it creates the project.
    EXPECT_FALSE(fileExists(dir.file("p.krv")));
}

// Swapped letters (levles), a missing letter (imags) and a beginning (conn) find a name. The empty
// word gives none although it is a beginning of each name, and quiet is too far from the names
// listed.
TEST(CliHelp, NearestNameTakesSlipsAndPrefixesButNotStrangers) {
    const std::vector<std::string> names{"levels", "images", "no-images", "connections", "yes", "no"};
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"levles", "levels"}, {"imags", "images"}, {"no-image", "no-images"}, {"conn", "connections"},
        {"ye", "yes"},        {"x", std::nullopt}, {"quiet", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& [word, nearest] : cases) EXPECT_EQ(cli::nearestName(word, names), nearest) << word;
}

TEST(CliManual, NamesEveryCommandAndOption) {
    std::string manual = cli::manualSections();
    // roff writes a literal hyphen as \-, so a name such as no-images has to be looked for as
    // no\-images.
    auto roffed = [](std::string text) {
        std::string out;
        for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    for (const cli::CommandSpec& command : commandTable()) {
        EXPECT_NE(manual.find("\\fB" + roffed(command.name) + "\\fR"), std::string::npos) << command.name;
        for (const OptionGroup& group : command.options()) {
            for (const cli::OptionSpec& option : group.options) {
                EXPECT_NE(manual.find("\\fB\\-\\-" + roffed(option.name) + "\\fR"), std::string::npos)
                    << option.name;
            }
        }
    }
}

// A command's entry in the manual, from its .TP to the end of its own options, as the manual page
// shows it: the name in bold, the arguments in italics, the shared option groups it takes, the
// summary as a sentence with its paragraph, and its own options with every '-' escaped for roff.
TEST(CliManual, ACommandsEntryIsWrittenByteForByteAsTheGoldenPage) {
    const std::string manual = cli::manualSections();
    for (const char* command : {"new", "prefs"}) {
        SCOPED_TRACE(command);
        const std::string golden =
            readWholeFile(std::string(ARV_TEST_DATA_DIR) + "/cli/" + command + ".roff");
        ASSERT_FALSE(golden.empty());
        const std::size_t start = manual.find(".TP\n\\fB" + std::string(command) + "\\fR");
        ASSERT_NE(start, std::string::npos);
        const std::size_t end = manual.find(".RE\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(manual.substr(start, end + 4 - start), golden);
    }
}

// Runs the completion function in a real bash on the words of a command line being typed (the last
// word is the one being completed) and answers what it offers, one per line.
std::string complete(const TempDir& dir, const std::vector<std::string>& words) {
    // The script is written afresh for each call, next to the driver and the output. Words go into
    // the driver in single quotes, so they must not contain one themselves, and the list must not
    // be empty, as its size less one is the index of the word being completed.
    std::string script = dir.file("completion.bash");
    writeWholeFile(script, cli::bashCompletion());
    std::string driver = "source '" + script + "'; COMP_WORDS=(";
    for (const std::string& word : words) driver += "'" + word + "' ";
    // The change of directory makes file names complete against the temporary directory. printf
    // with an empty COMPREPLY still prints one line break, so a lone line break means that nothing
    // is offered.
    driver += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; cd '" + dir.path() +
              "'; _arvenstow_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    writeWholeFile(dir.file("driver.bash"), driver);
    std::string command =
        "bash --norc --noprofile '" + dir.file("driver.bash") + "' > '" + dir.file("out") + "' 2>&1";
    if (std::system(command.c_str()) != 0) return "bash failed: " + readWholeFile(dir.file("out"));
    return readWholeFile(dir.file("out"));
}

TEST(CliCompletion, CompletesCommandsOptionsAndValuesInBash) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    TempDir dir;
    writeWholeFile(dir.file("site.krv"), "");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "mir"}), "mirror\n");
    // --config-dir and its value are passed over, so re is still completed as the command.
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "--config-dir", "x", "re"}), "remove\nrebuild\n");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "--vers"}), "--version\n");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "mirror", "http://h/", "--lev"}), "--levels\n");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "rebuild", "--conn"}), "--connections\n");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "add", "si"}), "site.krv\n");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "new", "p.krv", "--mode", "s"}), "single\nsite\n");
    // bash splits --mode=p at the equals sign into three words, so the value after it must
    // complete as it does after a blank.
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "new", "p.krv", "--mode", "=", "p"}), "path\n");
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "add", "p.krv", "u", "--preset", "site-"}),
              "site-text\nsite-all\n");
    // A description is free text, so nothing is offered.
    EXPECT_EQ(complete(dir, {"arvenstow-cli", "add", "p.krv", "u", "--description", ""}), "\n");
}

}  // namespace
}  // namespace arv::testing
