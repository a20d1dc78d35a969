// The CLI's project commands run as the real program on real files; the project file they write is
// checked byte for byte, and every refused command is shown to leave the file as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "project/project_file.h"
#include "support/record_list.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

// Puts the text's byte count in front as two bytes, low byte first: "My site" has 7 bytes, so it
// becomes 07 00 and then the text, while a 300-byte text would start 2C 01. An empty text is still
// two zero bytes, never nothing.
std::string counted(const std::string& text) {
    std::string bytes;
    bytes.push_back(static_cast<char>(text.size() & 0xFF));
    bytes.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
    return bytes + text;
}

std::string projectBytes(const std::string& description, const std::string& base, const std::string& entries,
                         int entryCount, char email = 0, char mode = 1) {
    std::string bytes("\x1AQuillantorveth", 15);
    bytes += std::string("\0\0", 2);  // selected entry
    bytes += counted(description) + counted(base);
    bytes += std::string(1, static_cast<char>(entryCount)) + std::string(1, '\0');
    bytes += entries;
    bytes += std::string(5, '\0');    // reserved byte and words
    bytes += std::string("\0\0", 2);  // days update: a new project checks every page
    bytes += std::string(1, email) + std::string(1, mode) + std::string(1, '\0');
    return bytes;
}

// An entry element: 21 reserved bytes, seven counted texts, then the thirteen flag bytes.
std::string entryBytes(const std::string& url, const std::string& description, const std::string& flags,
                       const std::string& include = "", const std::string& exclude = "",
                       const std::string& user = "") {
    // The first and last of the seven texts are empty in every test here. With all texts empty an
    // entry takes 21 + 7 * 2 + 13 = 48 bytes. A test that needs a reserved byte set changes it in
    // the returned string.
    return std::string(21, '\0') + counted("") + counted(url) + counted(description) + counted(include) +
           counted(exclude) + counted(user) + counted("") + flags;
}

// Enabled, images, audio, video, Java, ActiveX, plug-ins, other, levels, reserved, external, same dir,
// preset.
std::string flags(std::vector<int> values) {
    std::string bytes;
    // One byte per value, with no padding or check, so a caller has to pass all thirteen in order
    // or the bytes that follow shift.
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

class CliProject : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialized from it, and members are
    // initialized in the order of their declaration.
    TempDir dir;
    std::string config = dir.file("config");
    std::string project = dir.file("site.krv");
    std::string base = dir.file("copy");

    // Each run gets the same config path, which lets a later run in a test see preferences that an
    // earlier one set.
    CliResult cli(std::vector<std::string> args, const std::string& input = "") {
        return runCli(config, args, input);
    }
    // ASSERT_EQ can only be used in a function returning void. A failure here marks the test as
    // failed but returns only from create(), not from the test that called it.
    void create() { ASSERT_EQ(cli({"new", project, "--base", base}).status, 0); }
};

TEST_F(CliProject, NewWritesTheLayoutAndRefusesToOverwrite) {
    auto made =
        cli({"new", project, "--base", base, "--description", "My site", "--email", "--mode", "path"});
    ASSERT_EQ(made.status, 0) << made.err;
    // No entries, email on, and "--mode path" stored as 2.
    std::string expected = projectBytes("My site", base, "", 0, 1, 2);
    EXPECT_EQ(readWholeFile(project), expected);

    auto again = cli({"new", project, "--base", base});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos);
    EXPECT_EQ(readWholeFile(project), expected);

    // With --force the file is made anew, not merged: the description, email flag and mode of the
    // first run all fall back to their defaults.
    EXPECT_EQ(cli({"new", project, "--base", base, "--force"}).status, 0);
    EXPECT_EQ(readWholeFile(project), projectBytes("", base, "", 0));
}

TEST_F(CliProject, AddAppliesThePresetThenTheOtherOptions) {
    create();
    auto added = cli({"add", project, "http://h/a/", "--description", "A", "--preset", "dir-all", "--no-java",
                      "--exclude", "*.zip"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The preset accounts for the 99 levels, the same-directory flag and the closing 4. The fifth
    // flag, Java, is 0 because --no-java overrides the preset, yet the preset number stays 4.
    std::string entry =
        entryBytes("http://h/a/", "A", flags({1, 1, 1, 1, 0, 1, 1, 1, 99, 0, 0, 1, 4}), "", "*.zip");
    EXPECT_EQ(readWholeFile(project), projectBytes("", base, entry, 1));
}

TEST_F(CliProject, RequisitesAreOnUnlessTurnedOffInTheEntrysReservedByte) {
    create();
    ASSERT_EQ(cli({"add", project, "http://h/a/", "--no-requisites"}).status, 0);
    // Without further options an entry is enabled, goes 1 level deep and has every other flag at
    // 0.
    std::string entry = entryBytes("http://h/a/", "", flags({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // The byte is inverted: 1 means requisites are off, so a zeroed reserved area means on. It
    // lies before the counted texts, so its offset doesn't depend on their lengths.
    entry[1] = 1;  // the byte after the first reserved flag
    EXPECT_EQ(readWholeFile(project), projectBytes("", base, entry, 1));
    ASSERT_EQ(cli({"edit", project, "0", "--requisites"}).status, 0);
    entry[1] = 0;
    EXPECT_EQ(readWholeFile(project), projectBytes("", base, entry, 1));
}

// Sitemaps are on unless turned off, the query rules off unless turned on; the entry keeps each.
TEST_F(CliProject, SitemapAndQueryOptionsAreKeptInTheEntry) {
    create();
    ASSERT_EQ(cli({"add", project, "http://h/a/"}).status, 0);
    Project read;
    ASSERT_EQ(readProjectFile(project, read), 1);
    EXPECT_EQ(read.Entries.at(0)->NoSitemaps, 0);
    EXPECT_EQ(read.Entries.at(0)->SortQuery, 0);
    EXPECT_EQ(read.Entries.at(0)->DropQueryParameters, "");
    auto edited = cli({"edit", project, "0", "--no-sitemaps", "--sort-query", "--drop-query", "utm_* sid"});
    ASSERT_EQ(edited.status, 0) << edited.err;
    ASSERT_EQ(readProjectFile(project, read), 1);
    EXPECT_EQ(read.Entries.at(0)->NoSitemaps, 1);
    EXPECT_EQ(read.Entries.at(0)->SortQuery, 1);
    EXPECT_EQ(read.Entries.at(0)->DropQueryParameters, "utm_* sid");
    ASSERT_EQ(cli({"edit", project, "0", "--sitemaps", "--no-sort-query", "--drop-query", ""}).status, 0);
    ASSERT_EQ(readProjectFile(project, read), 1);
    EXPECT_EQ(read.Entries.at(0)->NoSitemaps, 0);
    EXPECT_EQ(read.Entries.at(0)->SortQuery, 0);
    EXPECT_EQ(read.Entries.at(0)->DropQueryParameters, "");
}

TEST_F(CliProject, RefusedCommandsWriteNothing) {
    create();
    // Gives the project exactly one entry, so index 0 is valid and the mailto case gets as far as
    // the address check, while index 1 is the first one out of range.
    ASSERT_EQ(cli({"add", project, "http://h/"}).status, 0);
    const std::string before = readWholeFile(project);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 goes with a command line that can't be accepted as written: an unknown command or
    // option, a bad value, a malformed index. Status 1 goes with a well-formed command that can't
    // be carried out, such as a missing entry or file or an address that isn't a web address.
    const std::vector<Case> cases = {
        {{"add", project, "ftp://h/"}, 1, "not a web address"},
        {{"add", project, "http://"}, 1, "not a web address"},
        {{"add", project, "http://h/", "--levels", "0"}, 2, "bad value for --levels"},
        {{"add", project, "http://h/", "--preset", "everything"}, 2, "bad value for --preset"},
        {{"add", project, "http://h/", "--colour"}, 2, "unknown option"},
        {{"edit", project, "1", "--levels", "3"}, 1, "no entry 1"},
        {{"edit", project, "x"}, 2, "bad entry index"},
        {{"edit", project, "0", "--url", "mailto:a@b"}, 1, "not a web address"},
        {{"remove", project, "5"}, 1, "no entry 5"},
        {{"options", project, "--mode", "tree"}, 2, "bad value for --mode"},
        {{"options", project, "--days", "101"}, 2, "bad value for --days"},
        {{"list", dir.file("missing.krv")}, 1, "no such project file"},
        {{"frobnicate", project}, 2, "unknown command"},
    };
    for (const auto& c : cases) {
        auto result = cli(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Compared after each command rather than once at the end, so the first case to fail here
        // names the command that wrote.
        EXPECT_EQ(readWholeFile(project), before) << c.args[0] << " " << c.args.back();
    }
}

TEST_F(CliProject, ForeignFileIsNotAProject) {
    writeWholeFile(project, "PK\x03\x04 not a project at all");
    auto result = cli({"add", project, "http://h/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a project file"), std::string::npos);
    EXPECT_EQ(readWholeFile(project), "PK\x03\x04 not a project at all");
}

TEST_F(CliProject, EditRemoveAndList) {
    create();
    ASSERT_EQ(cli({"add", project, "http://one/"}).status, 0);
    ASSERT_EQ(cli({"add", project, "www.two.example/x.htm", "--description", "Two"}).status, 0);
    ASSERT_EQ(cli({"edit", project, "1", "--levels", "7", "--disabled", "--user", "me"}).status, 0);

    auto listed = cli({"list", project});
    ASSERT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find(base), std::string::npos);
    EXPECT_NE(listed.out.find("http://one/"), std::string::npos);
    // "No" is the enabled column after --disabled and 7 the new level; the blanks between them are
    // part of what is checked.
    EXPECT_NE(listed.out.find("No       7      www.two.example/x.htm"), std::string::npos) << listed.out;

    // Removing the first entry must leave the second with its edits intact; it is then the only
    // one, so the count drops to 1.
    ASSERT_EQ(cli({"remove", project, "0"}).status, 0);
    std::string entry = entryBytes("www.two.example/x.htm", "Two",
                                   flags({0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}), "", "", "me");
    EXPECT_EQ(readWholeFile(project), projectBytes("", base, entry, 1));
}

TEST_F(CliProject, ScanAddsEachNewAddressOnce) {
    create();
    ASSERT_EQ(cli({"add", project, "http://known/"}).status, 0);
    const std::string text =
        "See http://h/a.htm, or http://h/a.htm. Also HTTP://H/B.HTM and (http://known) and http://h/c.htm\n";
    auto scanned = cli({"scan", project, "-"}, text);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("2 entries added"), std::string::npos);
    auto listed = cli({"list", project});
    EXPECT_NE(listed.out.find("http://h/a.htm"), std::string::npos);
    EXPECT_NE(listed.out.find("http://h/c.htm"), std::string::npos);
    EXPECT_EQ(listed.out.find("B.HTM"), std::string::npos);

    const std::string before = readWholeFile(project);
    auto nothing = cli({"scan", project}, "no addresses here");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_NE(nothing.out.find("no new web address"), std::string::npos);
    // Finding nothing is a success, with status 0, but it must not change a byte of the project.
    EXPECT_EQ(readWholeFile(project), before);
}

// A scan that fills the project keeps what fitted, counts each new address that did not (once,
// however often the text repeats it) and stops with status 4; on a project already full nothing
// fits, nothing is written and the scan is refused with status 1, as add is.
TEST_F(CliProject, ScanIntoAFullProjectSaysWhatWasAddedAndLeftOut) {
    create();
    std::string many;
    for (int i = 0; i < MaxListElements - 2; ++i) many += "http://h/" + std::to_string(i) + "\n";
    writeWholeFile(dir.file("many.txt"), many);
    auto filled = cli({"scan", project, dir.file("many.txt")});
    ASSERT_EQ(filled.status, 0) << filled.err;
    EXPECT_NE(filled.out.find(std::to_string(MaxListElements - 2) + " entries added"), std::string::npos);

    auto over = cli({"scan", project},
                    "http://h/7 http://n/a http://n/b http://n/a http://n/c http://n/d http://n/c");
    EXPECT_EQ(over.status, 4) << over.err;
    EXPECT_NE(over.out.find("2 entries added"), std::string::npos) << over.out;
    EXPECT_NE(over.err.find("the project is full: 2 added, 2 left out (a project holds at most " +
                            std::to_string(MaxListElements) + " entries)"),
              std::string::npos)
        << over.err;
    auto listed = cli({"list", project});
    EXPECT_NE(listed.out.find("http://n/b"), std::string::npos);
    EXPECT_EQ(listed.out.find("http://n/c"), std::string::npos);

    const std::string full = readWholeFile(project);
    auto refused = cli({"scan", project}, "http://n/e http://n/b http://n/e");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("the project is full: 0 added, 1 left out"), std::string::npos) << refused.err;
    EXPECT_EQ(readWholeFile(project), full);
    // Nothing new is no failure, full project or not.
    auto known = cli({"scan", project}, "http://n/a");
    EXPECT_EQ(known.status, 0) << known.err;
    EXPECT_EQ(readWholeFile(project), full);
}

TEST_F(CliProject, PasswordsComeFromStandardInputAndAreNeverStoredInTheClear) {
    create();
    ASSERT_EQ(cli({"add", project, "http://h/", "--user", "ann", "--password-stdin"}, "s3cret-word\n").status,
              0);
    EXPECT_EQ(readWholeFile(project).find("s3cret-word"), std::string::npos);

    // 300 characters are more than the program accepts. The refusal has status 1, like other
    // commands that are well formed but can't be carried out.
    auto tooLong = cli({"add", project, "http://h2/", "--password-stdin"}, std::string(300, 'p') + "\n");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.err.find("password refused"), std::string::npos);
}

TEST_F(CliProject, PreferencesAreShownAndSet) {
    auto set =
        cli({"prefs", "--set", "connections=12", "--set", "proxy=cache.local:3128", "--set", "use-proxy=1"});
    ASSERT_EQ(set.status, 0) << set.err;
    // A separate run that sets only the password; the checks below show that it keeps the three
    // settings made before it.
    ASSERT_EQ(cli({"prefs", "--password-stdin"}, "hunter2\n").status, 0);
    auto shown = cli({"prefs"});
    ASSERT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("connections = 12"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("proxy = cache.local:3128"), std::string::npos);
    EXPECT_NE(shown.out.find("use-proxy = 1"), std::string::npos);
    // The listing tells only that a password exists; the text itself must not appear anywhere in
    // the output.
    EXPECT_NE(shown.out.find("password = (set)"), std::string::npos);
    EXPECT_EQ(shown.out.find("hunter2"), std::string::npos);

    // An unknown name and a value refused for a known name both give status 2, and the last check
    // shows that the earlier settings outlive both.
    EXPECT_EQ(cli({"prefs", "--set", "colour=red"}).status, 2);
    EXPECT_EQ(cli({"prefs", "--set", "timeout=3"}).status, 2);
    EXPECT_NE(cli({"prefs"}).out.find("connections = 12"), std::string::npos);
}

// The password of an address is the server's: `list` shows the address without it.
TEST_F(CliProject, ListNeverShowsThePasswordOfAnAddress) {
    create();
    ASSERT_EQ(cli({"add", project, "http://user:s3cret@one.example/"}).status, 0);
    auto listed = cli({"list", project});
    ASSERT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("http://user@one.example/"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("s3cret"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace arv::testing
