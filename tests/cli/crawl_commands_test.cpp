// The crawl commands of arvenstow-cli run as the real program against a site served on 127.0.0.1
// by the test; the terminal display's pieces are checked in process.
#include "cli/crawl_commands.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli/progress_display.h"
#include "cli_runner.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/store/link_table.h"
#include "net/host_cache.h"
#include "platform/text_table.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program. The tests that call posix_spawn themselves pass it
// on, so the child runs with the test's own environment.
extern char** environ;

namespace arv::testing {
namespace {

// The pages form a chain, index.htm to a.htm to deep/b.htm, so the three levels asked for in SetUp
// just reach the last one. With logo.gif and gone.htm that makes five addresses.
class CliCrawl : public ::testing::Test {
protected:
    void SetUp() override {
        // No route is set for gone.htm, so a crawl that reaches it ends with status 3 unless the
        // test adds the page. The e-mail address is plain text rather than a link.
        server.route("/index.htm", ok("<html><head><title>Start</title></head><body>"
                                      "<a href=\"a.htm\">A</a> <a href=\"gone.htm\">gone</a>"
                                      "<img src=\"logo.gif\"> mail: info@example.com</body></html>"));
        server.route("/a.htm", ok("<html><head><title>Page A</title></head><body>"
                                  "<a href=\"deep/b.htm\">B</a></body></html>"));
        server.route("/deep/b.htm", ok("<html><body>no title</body></html>"));
        server.route("/logo.gif", ok("GIF89a....", "image/gif"));
        // The project must exist before an entry can be added to it. A failed ASSERT here also
        // keeps the test body from running on a half-made project.
        ASSERT_EQ(cli({"new", project, "--base", base, "--email"}).status, 0);
        ASSERT_EQ(cli({"add", project, server.url("/index.htm"), "--levels", "3", "--images"}).status, 0);
    }
    CliResult cli(std::vector<std::string> args) { return runCli(config, args); }

    // Must stay the first member: the paths below are initialised from it in declaration order,
    // and it is destroyed last, after the server.
    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string project = dir.file("site.krv");
    std::string base = dir.file("copy");
};

TEST_F(CliCrawl, RebuildStoresTheSitePrintsTheSummaryAndPagesListsIt) {
    CliResult run = cli({"rebuild", "--quiet", project, "--connections", "2"});
    // gone.htm fails: the crawl ran to its end, but the copy is not whole.
    ASSERT_EQ(run.status, 3) << run.err;
    // Only the summary, on standard output: 4 of 5 fetched (gone.htm is missing), 1 e-mail.
    EXPECT_NE(run.out.find("4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    // The folder is named after the host alone, without the server's port.
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/index.htm"));
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/logo.gif"));
    // The whole file is compared, so a second address or a duplicate of this one would fail too.
    EXPECT_EQ(readWholeFile(base + "/site.txt"), "info@example.com\n");
    EXPECT_NE(readWholeFile(base + "/site.log").find(server.url("/gone.htm")), std::string::npos);
    EXPECT_NE(readWholeFile(base + "/site.htm").find("Start"), std::string::npos);
    // A crawl never writes the project file.
    EXPECT_EQ(cli({"list", project}).out.find("Start"), std::string::npos);

    CliResult pages = cli({"pages", project});
    ASSERT_EQ(pages.status, 0) << pages.err;
    // Two blanks are put before a line for each level below the first: Start at level 1 has none,
    // Page A at level 2 has two, and b.htm at level 3 has four. The page b.htm has no title, so
    // its address stands in.
    EXPECT_NE(pages.out.find("Start\n"), std::string::npos) << pages.out;
    EXPECT_NE(pages.out.find("  Page A\n"), std::string::npos) << pages.out;
    EXPECT_NE(pages.out.find("    " + server.url("/deep/b.htm") + "\n"), std::string::npos) << pages.out;
    EXPECT_EQ(pages.out.find("logo.gif"), std::string::npos);  // binaries are not pages
    // With --urls the address replaces the title even where there is one; the indent stays the
    // same.
    CliResult urls = cli({"pages", "--urls", project});
    EXPECT_NE(urls.out.find("  " + server.url("/a.htm") + "\n"), std::string::npos) << urls.out;
}

TEST_F(CliCrawl, UpdateAnswersTheRemovalQuestionFromTheRunOptions) {
    // The options are stored in the project, so both updates below find them. Zero days lets a
    // page that has just lost its link come up for removal at once.
    ASSERT_EQ(cli({"options", project, "--remove-unused", "--days", "0"}).status, 0);
    ASSERT_EQ(cli({"rebuild", project, "--quiet"}).status, 3);  // gone.htm fails
    // The page came from deep/b.htm but lies directly in the host's folder: this project does not
    // keep the site's own folders.
    ASSERT_TRUE(fileExists(base + "/127.0.0.1/b.htm"));
    // This was the one link to b.htm, so the updates below no longer reach that page from the
    // start address.
    server.route("/a.htm", ok("<html><body>no more links</body></html>"));
    // Without a terminal and without --yes the answer is No.
    ASSERT_EQ(cli({"update", project, "--quiet"}).status, 3);  // gone.htm fails again
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/b.htm"));
    // The file kept by the first update is still up for removal, so the same command with --yes
    // deletes it.
    ASSERT_EQ(cli({"update", project, "--quiet", "--yes"}).status, 3);
    EXPECT_FALSE(fileExists(base + "/127.0.0.1/b.htm"));
}

TEST_F(CliCrawl, TheAddressLimitStopsTheCrawlWithStatusFourAndSaysSo) {
    // The start page alone leads to three more addresses, so a limit of 2 is reached early. Status
    // 4 means stopped before the end and takes precedence over the 3 for failed addresses.
    CliResult run = cli({"rebuild", "--quiet", project, "--max-addresses", "2"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.out.find("max-addresses"), std::string::npos) << run.out;
    EXPECT_NE(readWholeFile(base + "/site.log").find("max-addresses"), std::string::npos);
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, base + "/site.b3"), 1);
    // Addresses found after the limit is reached are not recorded either: the table holds the two
    // allowed, not the four seen on and around the start page.
    EXPECT_EQ(table.Records.count(), 2);
    // Without the option the preference's default of a million holds: the whole site is reached,
    // and only the missing gone.htm makes the status 3 (some failed) instead of 0.
    CliResult whole = cli({"rebuild", "--quiet", project});
    EXPECT_EQ(whole.status, 3) << whole.err;
    EXPECT_EQ(whole.out.find("incomplete"), std::string::npos) << whole.out;
}

TEST_F(CliCrawl, WarcWritesTheArchiveBesideTheProjectAndOneThatCannotBeWrittenExitsFour) {
    server.route("/gone.htm", ok("<html><body>here after all</body></html>"));
    CliResult run = cli({"rebuild", "--quiet", project, "--warc"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    int warcs = 0;
    if (DIR* folder = ::opendir(dir.path().c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind("site-", 0) == 0 && name.size() == 27 && name.compare(19, 8, ".warc.gz") == 0) {
                ++warcs;
                EXPECT_TRUE(fileExists(dir.file(name.substr(0, 19) + ".cdxj"))) << name;
            }
        }
        ::closedir(folder);
    }
    EXPECT_EQ(warcs, 1);

    writeWholeFile(dir.file("blocker"), "a file where a directory should be");
    CliResult blocked = cli({"rebuild", "--quiet", project, "--warc-file", dir.file("blocker/a.warc.gz")});
    EXPECT_EQ(blocked.status, 4) << blocked.err;
    EXPECT_NE(
        blocked.out.find(formatText(TextStopArchiveNotWritten,
                                    (dir.file("blocker/a.warc.gz") + ": " + std::strerror(ENOTDIR)).c_str())),
        std::string::npos)
        << blocked.out;
    // The folder copy is whole.
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/gone.htm"));
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/logo.gif"));
}

TEST_F(CliCrawl, Http10SendsTheOldRequestsForThisRunOnly) {
    // With this route each address of the site can be fetched, so both runs below must end with 0.
    server.route("/gone.htm", ok("<html><body>here after all</body></html>"));
    ASSERT_EQ(cli({"rebuild", project, "--quiet", "--http1.0"}).status, 0);
    // Without this check the loop below would pass on an empty request log.
    ASSERT_FALSE(server.requests().empty());
    for (const auto& request : server.requests()) EXPECT_EQ(request.Version, "HTTP/1.0") << request.Target;
    // The HTTP/1.0 requests of the first run must go, or the second loop would meet them and fail.
    server.clearLog();
    ASSERT_EQ(cli({"rebuild", project, "--quiet"}).status, 0);
    ASSERT_FALSE(server.requests().empty());
    for (const auto& request : server.requests()) EXPECT_EQ(request.Version, "HTTP/1.1") << request.Target;
}

// A browser's cookies.txt lets the crawl into a site that wants its session; --save-cookies
// writes what the crawl then holds, session cookies included, and a file that is no regular file
// is refused at once.
TEST_F(CliCrawl, LoadCookiesSendsABrowsersSessionAndSaveCookiesWritesTheJar) {
    server.route("/gone.htm", ok("<html><body>here after all</body></html>"));
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/robots.txt" || request.Target == "/sitemap.xml") return std::nullopt;
        if (request.header("Cookie") != std::optional<std::string>("login=alice")) return status(403);
        return std::nullopt;  // the site's own page
    });
    const std::string cookies = dir.file("browser.txt");
    writeWholeFile(cookies, "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tlogin\talice\n");
    const std::string saved = dir.file("saved.txt");
    CliResult run = cli({"rebuild", project, "--quiet", "--load-cookies", cookies, "--save-cookies", saved});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& request : server.requests()) {
        // robots.txt and the sitemap are the politeness unit's, asked without the site's cookies.
        if (request.Target != "/robots.txt" && request.Target != "/sitemap.xml") {
            EXPECT_EQ(request.header("Cookie"), "login=alice") << request.Target;
        }
    }
    EXPECT_NE(readWholeFile(saved).find("127.0.0.1\tFALSE\t/\tFALSE\t0\tlogin\talice"), std::string::npos);

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    CliResult refused = cli({"rebuild", project, "--quiet", "--load-cookies", dir.file("fifo")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("not a regular file"), std::string::npos) << refused.err;
}

// The server listens on 127.0.0.1 only: over IPv6 alone it cannot be reached, over IPv4 it is.
TEST_F(CliCrawl, DashFourAndDashSixForceTheFamilyForThisRunOnly) {
    server.route("/gone.htm", ok("<html><body>here after all</body></html>"));
    struct Case {
        std::vector<std::string> options;
        int status;
    };
    const Case cases[] = {
        {{"-6"}, 3}, {{"--inet6-only"}, 3}, {{"-4"}, 0}, {{"--inet4-only"}, 0}, {{"-6", "-4"}, 0}, {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "none" : c.options.front());
        std::vector<std::string> words{"rebuild", project, "--quiet"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        server.clearLog();
        const CliResult run = cli(words);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(server.requests().empty(), c.status != 0);
    }
    const CliResult help = cli({"rebuild", "--help"});
    EXPECT_NE(help.out.find("-4, --inet4-only"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("-6, --inet6-only"), std::string::npos) << help.out;
}

TEST_F(CliCrawl, PolitenessOptionsAndTheRobotsSwitch) {
    server.route("/gone.htm", ok("<html><body>here after all</body></html>"));
    // Only a.htm links to b.htm, so refusing a.htm hides b.htm as well. The crawl never learns of
    // it, which is why the summary counts 1 refused address and not 2.
    server.route("/robots.txt", ok("User-agent: *\nDisallow: /a.htm\n", "text/plain"));
    CliResult run = cli({"rebuild", "--quiet", project, "--per-host", "1", "--wait", "0.005", "--random-wait",
                         "--user-agent", "Tester/1.0"});
    // An address refused by robots.txt is not a failure: the status is 0 although a.htm was left
    // out.
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(server.requests().empty());
    // The rules must be known before the first page is asked for, so their request comes first.
    EXPECT_EQ(server.requests()[0].Target, "/robots.txt");
    // The log includes the request for robots.txt, so the given name has to be used there too.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("User-Agent").value_or(""), "Tester/1.0");
    EXPECT_FALSE(fileExists(base + "/127.0.0.1/a.htm"));
    // The summary's robots line is a line of its own.
    EXPECT_NE(run.out.find(".\n1 address was refused by robots.txt and left on the web.\n"),
              std::string::npos)
        << run.out;

    // --no-robots on the entry: robots.txt is not asked for and the page is copied.
    ASSERT_EQ(cli({"edit", project, "0", "--no-robots"}).status, 0);
    // Both the search for robots.txt and the look at the first request below must see this run
    // alone.
    server.clearLog();
    run = cli({"rebuild", "--quiet", project});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& request : server.requests()) EXPECT_NE(request.Target, "/robots.txt");
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/a.htm"));
    // The program's own name by default.
    EXPECT_EQ(server.requests()[0].header("User-Agent").value_or("").rfind("Arvenstow/", 0), 0u);
    // The edit is stored in the project, unlike a run option, so it has to be turned back
    // explicitly. Entry 0 is the one added in SetUp.
    ASSERT_EQ(cli({"edit", project, "0", "--robots"}).status, 0);
    server.clearLog();
    ASSERT_EQ(cli({"rebuild", "--quiet", project}).status, 0);
    EXPECT_EQ(server.requests()[0].Target, "/robots.txt");
}

TEST_F(CliCrawl, AWholeCopyExitsZero) {
    server.route("/gone.htm", ok("<html><body>here after all</body></html>"));
    CliResult run = cli({"rebuild", "--quiet", project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("incomplete"), std::string::npos) << run.out;
}

// The configuration directory's host cache serves a crawl as it serves the desktop program: a name
// only the cache knows ("cached.test" is never resolvable) is fetched, and what the crawl looked up
// ("localhost", from the hosts file) is kept beside it for the next run.
TEST_F(CliCrawl, ACrawlReadsTheHostCacheAndKeepsWhatItResolved) {
    const std::string hosts = config + "/" + text(TextHostCacheFileName);
    const std::string signature = text(TextHostCacheSignature);
    ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
    createHostCache();
    cacheAdd("cached.test", htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(saveHostCache(hosts, signature));
    freeHostCache();

    const std::string port = std::to_string(server.port());
    const std::string cached = dir.file("cached.krv");
    ASSERT_EQ(cli({"new", cached, "--base", dir.file("cached")}).status, 0);
    ASSERT_EQ(cli({"add", cached, "http://cached.test:" + port + "/deep/b.htm", "--levels", "1"}).status, 0);
    ASSERT_EQ(cli({"add", cached, "http://localhost:" + port + "/logo.gif", "--levels", "1"}).status, 0);
    CliResult run = cli({"rebuild", "--quiet", cached});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> hostFields;
    for (const ReceivedRequest& request : server.requests())
        hostFields.push_back(request.header("Host").value_or(""));
    EXPECT_NE(std::find(hostFields.begin(), hostFields.end(), "cached.test:" + port), hostFields.end());

    createHostCache();
    ASSERT_TRUE(loadHostCache(hosts, signature));
    EXPECT_EQ(cacheFind("cached.test"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(cacheFind("localhost"), htonl(INADDR_LOOPBACK));
    freeHostCache();
}

TEST_F(CliCrawl, UsageErrorsAndRefusals) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 marks a command line that is wrong in itself, status 1 a well-formed one whose
    // project cannot be opened. Numbers out of range, such as 0 or 101 connections, are refused
    // rather than clamped. Most rows name the real project, so that the bad argument is the one
    // reason to refuse.
    const Case cases[] = {
        {{"update"}, 2},
        {{"update", "--quiet"}, 2},
        {{"rebuild", project, "--connections", "0"}, 2},
        {{"rebuild", project, "--connections", "101"}, 2},
        {{"rebuild", project, "--max-addresses", "0"}, 2},
        {{"rebuild", project, "--max-addresses", "100000001"}, 2},
        {{"rebuild", project, "--max-addresses"}, 2},
        {{"update", project, "--proxy", "nohostport"}, 2},
        {{"update", project, "--bogus"}, 2},
        {{"update", project, "extra"}, 2},
        {{"update", project, "--ca-certificate"}, 2},
        {{"rebuild", project, "--per-host", "0"}, 2},
        {{"rebuild", project, "--per-host"}, 2},
        {{"rebuild", project, "--wait", "-1"}, 2},
        {{"rebuild", project, "--wait", "soon"}, 2},
        {{"rebuild", project, "--user-agent"}, 2},
        {{"pages", project, "--titles"}, 2},
        {{"pages", "--urls"}, 2},
        {{"update", dir.file("missing.krv")}, 1},
        {{"pages", dir.file("missing.krv")}, 1},
    };
    for (const Case& c : cases) {
        CliResult run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    // The count runs from the server's start, so it also shows that new and add in SetUp fetch
    // nothing.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CliCrawl, InterruptCancelsDrainsAndStillSavesAndSummarises) {
    server.route("/a.htm", stall());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = {ARV_CLI_PATH, "--config-dir", config, "rebuild",
                                      project,      "--timeout",    "30"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ARV_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    auto waitedOn = [&] {
        for (const auto& request : server.requests())
            if (request.Target == "/a.htm") return true;
        return false;
    };
    for (int i = 0; i < 500 && !waitedOn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waitedOn());
    kill(pid, SIGINT);
    std::string printed;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);  // stopped early
    // The summary names why.
    EXPECT_NE(printed.find("The copy is incomplete: interrupted."), std::string::npos) << printed;
    EXPECT_NE(readWholeFile(base + "/site.log").find("Stopped: interrupted"), std::string::npos);
    EXPECT_TRUE(fileExists(base + "/site.b3"));
    EXPECT_TRUE(fileExists(base + "/site.htm"));
    EXPECT_NE(readWholeFile(base + "/site.log").find(server.url("/a.htm")), std::string::npos);
}

TEST_F(CliCrawl, OnATerminalTheProgressIsShownOnStandardError) {
    // The delay keeps the connection for a.htm open long enough for its line to be drawn at least
    // once.
    Reply slow = ok("<html><body>slow</body></html>");
    slow.DelayMs = 150;
    server.route("/a.htm", slow);
    // O_NOCTTY keeps the new terminal from becoming the test's controlling one. grantpt and
    // unlockpt must both succeed before the other side can be opened.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied.
    std::string slaveName = ptsname(master);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error is the one stream on the terminal; output is a pipe and input is /dev/null.
    // The progress must therefore depend on standard error alone.
    posix_spawn_file_actions_addopen(&actions, 2, slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> words = {ARV_CLI_PATH, "--config-dir", config, "rebuild", project};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ARV_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Both are read as they come, so the program never blocks on a full terminal.
    std::string printed, shown;
    char buffer[4096];
    bool outOpen = true;
    // Ends when the program closes its standard output, or after 5 seconds in which neither side
    // has anything to read.
    while (outOpen) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(fds, 2, 5000) <= 0) break;
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        }
        // A closed pipe with nothing left in it may report POLLHUP without POLLIN. Both lead to a
        // read, whose result of 0 then ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0)
                printed.append(buffer, static_cast<std::size_t>(n));
            else
                outOpen = false;
        }
    }
    close(out[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    // The last frame may still lie in the terminal after the program has gone. Non-blocking reads
    // collect it and stop with an error or 0 instead of waiting for more.
    fcntl(master, F_SETFL, O_NONBLOCK);
    ssize_t n = 0;
    while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // gone.htm fails
    // The command line gives no number of connections, so the 7 comes from the program's defaults.
    EXPECT_NE(shown.find("Connections: 7"), std::string::npos) << shown;
    EXPECT_NE(shown.find("] "), std::string::npos) << shown;                    // the bar
    EXPECT_NE(shown.find(server.url("/a.htm")), std::string::npos) << shown;    // its connection's line
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;  // the summary alone
}

TEST(ProgressDisplay, BarAndFrame) {
    EXPECT_EQ(cli::progressBar(0, 100, 10), "[..........] 0%");
    EXPECT_EQ(cli::progressBar(5, 10, 10), "[#####.....] 50%");
    EXPECT_EQ(cli::progressBar(12, 10, 4), "[####] 100%");  // clamped
    EXPECT_EQ(cli::progressBar(3, 0, 4), "[####] 100%");    // no maximum yet

    cli::ProgressOptions options;
    options.quiet = true;
    cli::TerminalFrontEnd front(options);
    EXPECT_FALSE(front.live());
    CrawlDisplay display;
    display.times = "Elapsed 00:00:01";
    display.counts = "1 fetched";
    display.connections = 3;
    display.progressMaximum = 4;
    display.progressPosition = 1;
    display.bytesReceived = 12'900'000;
    display.elapsedMs = 10'000;
    front.showDisplay(display);
    front.appendRow("http://h/a\x1b[2J", "Connecting");
    front.appendRow("http://h/b", "Starting");
    front.setRow(1, "http://h/b", "Done");
    front.setRow(7, "x", "y");  // outside: ignored
    std::vector<std::string> lines = front.frameLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Elapsed 00:00:01");
    EXPECT_NE(lines[1].find("Connections: 3"), std::string::npos);
    EXPECT_NE(lines[2].find("25%"), std::string::npos);
    EXPECT_NE(lines[2].find("25%   12.3 MB, 1.2 MB/s"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].find('\x1b'), std::string::npos);  // no control codes from addresses
    EXPECT_NE(lines[4].find("Done"), std::string::npos);
    front.removeLastRow();
    EXPECT_EQ(front.frameLines().size(), 4u);
    // Quiet and without an answer: the removal question is No.
    EXPECT_FALSE(front.askYesNo("t", "remove?"));
}

TEST(TerminalDisplay, LongAddressesShowTheirEndWhereTheyDiffer) {
    using cli::fitLocation;
    // The address has 14 characters and fits into 20, so it is returned whole.
    EXPECT_EQ(fitLocation("http://h/a.htm", 20), "http://h/a.htm");
    // Three dots and the 17 characters from the last slash on fill the width of 20 exactly.
    EXPECT_EQ(fitLocation("http://127.0.0.1:8080/docs/a-long-name.html", 20), ".../a-long-name.html");
    // The width counts bytes: three dots, the t, two bytes for the accented letter and four for
    // .htm make 10. Counted in characters, the first accented letter would have fitted as well.
    EXPECT_EQ(fitLocation("http://h/\xc3\xa9t\xc3\xa9.htm", 10), "...t\xc3\xa9.htm");  // whole characters
    cli::ProgressOptions options;
    options.quiet = true;
    cli::TerminalFrontEnd front(options);
    // The address is 95 characters long. Whatever is cut from it, the page's name must still stand
    // directly before the state.
    const std::string longAddress = "http://127.0.0.1:8080/" + std::string(60, 'd') + "/page-17.html";
    front.appendRow(longAddress, "Connecting");
    const std::string line = front.frameLines().back();
    EXPECT_NE(line.find("page-17.html Connecting"), std::string::npos) << line;
}

TEST(PagesListing, IndentsByLevelAndLeavesOutWhatDoesNotFit) {
    LinkTable table;
    auto page = [&](const std::string& address, int level, const std::string& title, int status, int binary) {
        LinkRecord* r = addRecord(table, address, "x.htm");
        r->Level = static_cast<std::uint8_t>(level);
        r->setTitle(table.Texts, title);
        r->Status = static_cast<std::uint8_t>(status);
        r->Binary = static_cast<std::uint8_t>(binary);
    };
    page("http://h/a", 1, "A", StatusFetched, 0);
    page("http://h/b", 3, "", StatusFetched, 0);
    page("http://h/c", 2, "C", StatusFailed, 0);
    page("http://h/d.gif", 2, "", StatusFetched, 1);
    page("http://h/" + std::string(120, 'e'), 1, "", StatusFetched, 0);
    std::vector<std::string> titles = cli::pagesListing(table, false);
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "    http://h/b", ""}));
    std::vector<std::string> urls = cli::pagesListing(table, true);
    EXPECT_EQ(urls[0], "http://h/a");

    // Deep pages stop at 99 blanks, as in the desktop quick view (the title then no longer fits).
    page("http://h/deep", 60, "D", StatusFetched, 0);
    const std::vector<std::string> deep = cli::pagesListing(table, false);
    EXPECT_NE(std::find(deep.begin(), deep.end(), std::string(99, ' ')), deep.end());

    // A title from a page cannot send escape sequences to the terminal.
    page("http://h/f", 1, "Evil\033]0;owned\007", StatusFetched, 0);
    EXPECT_EQ(cli::pagesListing(table, false).back(), "Evil?]0;owned?");
}

// The base directory's names a crawl makes for itself while it runs.
std::vector<std::string> crawlLeftovers(const std::string& base) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as one without leftovers.
    // The caller therefore first expects names to be found and only later expects none.
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Searching backwards from position 0 can match only at the start of the name, so this
            // is a test for a prefix.
            if (name.rfind(".arvenstow-crawl-", 0) == 0 || name.rfind(".site.log.", 0) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// A crawl killed outright keeps the earlier log whole and holds the project while it lives; the
// next crawl is refused while it runs, and once it is dead removes what it left.
TEST_F(CliCrawl, AKilledCrawlLeavesTheEarlierLogAndTheNextCrawlClearsItsLeftovers) {
    ASSERT_EQ(cli({"rebuild", "--quiet", project}).status, 3);
    const std::string earlierLog = readWholeFile(base + "/site.log");
    ASSERT_NE(earlierLog.find("gone.htm"), std::string::npos);

    server.route("/a.htm", stall());
    server.clearLog();  // the stalled request is the sign the spawned crawl holds the project
    std::vector<std::string> words = {ARV_CLI_PATH, "--config-dir", config, "rebuild", "--quiet", project};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ARV_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    auto waitedOn = [&] {
        for (const auto& request : server.requests())
            if (request.Target == "/a.htm") return true;
        return false;
    };
    for (int i = 0; i < 500 && !waitedOn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waitedOn());

    // The first crawl is still waiting for a.htm here, so the project is held and this one is
    // turned away with status 1 instead of waiting its turn.
    CliResult second = cli({"rebuild", "--quiet", project});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("Another download of this project is running"), std::string::npos)
        << second.err;

    // SIGKILL cannot be caught, so the program gets no chance to tidy up or to finish its log.
    kill(pid, SIGKILL);
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readWholeFile(base + "/site.log"), earlierLog);
    EXPECT_FALSE(crawlLeftovers(base).empty());  // what the dead crawl was working in

    // The address has to answer again, or the crawl below would stall as well. The missing
    // gone.htm still makes its status 3.
    server.route("/a.htm", ok("<html>A again</html>"));
    EXPECT_EQ(cli({"rebuild", "--quiet", project}).status, 3);
    EXPECT_TRUE(crawlLeftovers(base).empty());
    EXPECT_NE(readWholeFile(base + "/site.log").find("gone.htm"), std::string::npos);
}

TEST_F(CliCrawl, PagesOfAProjectNeverCrawledIsAnEmptyList) {
    // Having no pages yet is not an error: the status is 0 and the remark goes to standard error,
    // so standard output stays an empty list.
    auto listed = cli({"pages", project});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find("no pages stored yet"), std::string::npos);
}

}  // namespace
}  // namespace arv::testing
