// The options of the budgets and filters: sizes with their units, a bad regular expression refused
// with its reason before anything is written or fetched, the entry's settings kept beside the
// project file, and a run stopped by its byte budget with exit status 4 and the reason.
#include "cli/budget_options.h"

#include <gtest/gtest.h>

#include "cli/cli_args.h"
#include "cli_runner.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

class CliBudgets : public ::testing::Test {
protected:
    // The start page links to ten pages of 4000 bytes each, 40,000 in all, so a test can count
    // which were asked for and a budget of 10K runs out well before the end.
    void SetUp() override {
        std::string links;
        for (int i = 0; i < 10; ++i) {
            links += "<a href=\"p" + std::to_string(i) + ".htm\">p</a>";
            server.route("/p" + std::to_string(i) + ".htm", ok(std::string(4000, 'x')));
        }
        server.route("/", ok("<html><body>" + links + "</body></html>"));
        ASSERT_EQ(cli({"new", project, "--base", base}).status, 0);
        ASSERT_EQ(cli({"add", project, server.url("/"), "--levels", "2"}).status, 0);
    }
    CliResult cli(std::vector<std::string> args) { return runCli(config, args); }

    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string project = dir.file("site.krv");
    std::string base = dir.file("copy");
};

TEST_F(CliBudgets, ABadRegularExpressionIsRefusedBeforeAnythingHappens) {
    const std::string before = readWholeFile(project);
    // The pattern stands last in each command because the check below takes it from args.back().
    // The three fail differently: a group left open, a range running backwards and a doubled
    // repeat.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"edit", project, "0", "--include-regex", "(docs"},
          {"update", project, "--exclude-regex", "[z-a]"},
          {"mirror", server.url("/"), dir.file("m"), "--exclude-regex", "a**"}}) {
        SCOPED_TRACE(args[0]);
        CliResult run = cli(args);
        EXPECT_EQ(run.status, cli::ExitUsage);
        EXPECT_NE(run.err.find("'" + args.back() + "' is no regular expression ("), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(readWholeFile(project), before);
    EXPECT_FALSE(fileExists(dir.file("site.limits")));
    EXPECT_FALSE(fileExists(dir.file("m")));
    EXPECT_EQ(server.requestCount(), 0);
    // A type without a slash is refused as wrong usage as well.
    EXPECT_EQ(cli({"add", project, server.url("/x"), "--accept-type", "html"}).status, cli::ExitUsage);
}

TEST_F(CliBudgets, TheEntrysSettingsAreKeptBesideTheProjectFile) {
    ASSERT_EQ(cli({"edit", project, "0", "--max-file-size", "2M", "--include-regex", ".*/p[0-4]\\.htm|.*/",
                   "--reject-type", "image/*", "--no-trap-detection"})
                  .status,
              0);
    // Entry 0 on the command line is number 1 in this file, and 2M is written out as 2 x 1024 x
    // 1024 = 2097152 bytes.
    EXPECT_EQ(readWholeFile(dir.file("site.limits")),
              "# The budgets and filters of a project's entries: the entry's number, a key and its value.\n"
              "1 max-file-size 2097152\n"
              "1 include-regex .*/p[0-4]\\.htm|.*/\n"
              "1 reject-type image/*\n"
              "1 trap-detection off\n");
    // The crawl uses them: half the pages are never asked for.
    EXPECT_EQ(cli({"update", project, "--quiet"}).status, cli::ExitOk);
    int pages = 0;
    // rfind with position 0 matches only at the start, so this adds one for each target beginning
    // with /p and leaves out the start page and robots.txt.
    for (const auto& request : server.requests()) pages += request.Target.rfind("/p", 0) == 0;
    EXPECT_EQ(pages, 5);
    ASSERT_EQ(
        cli({"edit", project, "0", "--no-regex", "--no-types", "--max-file-size", "0", "--trap-detection"})
            .status,
        0);
    // Once each setting is back at its default the file is removed, not left behind with only its
    // heading.
    EXPECT_FALSE(fileExists(dir.file("site.limits")));
}

TEST_F(CliBudgets, ARunStoppedByItsByteBudgetSaysWhyWithStatus4) {
    // With one connection the pages come one after another, so few can be under way when the limit
    // is reached. 10K is 10,240 bytes, which three pages of 4000 already exceed.
    CliResult run = cli({"rebuild", project, "--quiet", "--connections", "1", "--max-bytes", "10K"});
    EXPECT_EQ(run.status, cli::ExitStopped);
    // Both streams are joined because the test asks only that the reason is given, not where.
    EXPECT_NE((run.out + run.err).find("The copy is incomplete: the byte limit of 10.0 KB was reached."),
              std::string::npos)
        << run.out << run.err;
    int pages = 0;
    for (const auto& request : server.requests()) pages += request.Target.rfind("/p", 0) == 0;
    EXPECT_LT(pages, 10);
    // An unknown unit is a usage error, not a number with its ending ignored.
    EXPECT_EQ(cli({"rebuild", project, "--quiet", "--max-bytes", "10X"}).status, cli::ExitUsage);
}

}  // namespace
}  // namespace arv::testing
