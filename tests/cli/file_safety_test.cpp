// What the CLI leaves on disk and how it treats what it finds there, run as the real program
// against sites served on 127.0.0.1: the permission bits of the copy and of the files that may
// hold a secret under two umasks, names that hold a FIFO in place of a file (the call must come
// back with a message, never wait for a writer), and a crawl stopped by SIGINT, SIGTERM or SIGHUP.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "cli/cli_args.h"
#include "cli_runner.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace arv::testing {
namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// Names in directory that start with prefix.
std::vector<std::string> namesStartingWith(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* item = readdir(listing)) {
            std::string name = item->d_name;
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        closedir(listing);
    }
    return names;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

class CliFileSafety : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/", ok("<html><body><a href=\"a.htm\">A</a><img src=\"logo.gif\">"
                             "<a href=\"gone.htm\">gone</a></body></html>"));
        server.route("/a.htm", ok("<html><body>a</body></html>"));
        server.route("/logo.gif", ok("GIF89a....", "image/gif"));
        folder = "127.0.0.1-" + std::to_string(server.port());
    }

    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string folder;
};

TEST_F(CliFileSafety, TheCopyFollowsTheUmaskAndTheLogAndPreferencesAreTheOwnersAlone) {
    struct Case {
        mode_t umask;
        mode_t shared;    // a stored page or binary, the index page, the table, the project
        mode_t private_;  // the log, the preferences
    };
    const Case cases[] = {{022, 0644, 0600}, {077, 0600, 0600}, {002, 0664, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << c.umask);
        const std::string copy = dir.file("copy-" + std::to_string(c.umask));
        const std::string configDir = dir.file("config-" + std::to_string(c.umask));
        CliResult run;
        {
            UmaskScope mask(c.umask);
            ASSERT_EQ(runCli(configDir, {"prefs", "--set", "ca-certificate=/nowhere.pem"}).status, 0);
            run = runCli(configDir, {"mirror", server.url("/"), copy, "--quiet"});
        }
        ASSERT_EQ(run.status, arv::cli::ExitSomeFailed) << run.err;  // gone.htm is a 404
        for (const std::string& shared :
             {copy + "/127.0.0.1/a.htm", copy + "/127.0.0.1/logo.gif", copy + "/" + folder + ".htm",
              copy + "/" + folder + ".b3", copy + "/" + folder + ".krv"}) {
            EXPECT_EQ(modeOf(shared), c.shared) << shared;
        }
        EXPECT_EQ(modeOf(copy + "/" + folder + ".log"), c.private_);
        for (const char* name : {"preferences.dat", "preferences.conf"})
            EXPECT_EQ(modeOf(configDir + "/" + name), c.private_) << name;
    }
}

TEST_F(CliFileSafety, AFifoInPlaceOfAFileIsRefusedAtOnceWithItsName) {
    const std::string copy = dir.file("fifo-copy");
    ASSERT_EQ(::mkdir(copy.c_str(), 0755), 0);
    const std::string project = copy + "/" + folder + ".krv";
    ASSERT_EQ(::mkfifo(project.c_str(), 0644), 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"mirror into a folder whose project is a FIFO", {"mirror", server.url("/"), copy, "--quiet"}},
        {"crawl of a FIFO project", {"update", "--quiet", project}},
        {"list of a FIFO project", {"list", project}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliResult run = runCli(config, c.args);  // returns: no open waits for a writer
        EXPECT_EQ(run.status, arv::cli::ExitFailed) << run.err;
        EXPECT_NE(run.err.find(project), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CliFileSafety, ACaCertificateFileThatIsAFifoFailsTheCrawlAtOnce) {
    TestAuthority authority{"CLI Fifo Authority"};
    ServerTls tls;
    tls.Certificate = authority.issue();
    LocalHttpServer secure({}, tls);
    secure.route("/", ok("<html><body>secure</body></html>"));
    const std::string fifo = dir.file("ca.pem");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    CliResult run = runCli(
        config, {"mirror", secure.url("/"), dir.file("tls-copy"), "--quiet", "--ca-certificate", fifo});
    EXPECT_NE(run.status, arv::cli::ExitOk);
    EXPECT_EQ(secure.requestCount(), 0);
    const std::string log =
        readWholeFile(dir.file("tls-copy") + "/127.0.0.1-" + std::to_string(secure.port()) + ".log");
    EXPECT_NE((run.err + log).find("not a regular file"), std::string::npos) << run.err << log;
}

TEST_F(CliFileSafety, AStopSignalEndsTheCrawlCleanlyWithItsTableAndNoTemporaryFolder) {
    // Pages that take long: the signal arrives while they are being fetched.
    std::string links;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "/slow" + std::to_string(i) + ".htm";
        Reply slow = ok("<html><body>slow</body></html>");
        slow.DelayMs = 20000;
        server.route(name, slow);
        links += "<a href=\"" + name.substr(1) + "\">s</a>";
    }
    server.route("/", ok("<html><body>" + links + "</body></html>"));

    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        server.clearLog();
        const std::string copy = dir.file("signal-" + std::to_string(signal));
        std::thread sender;
        CliResult run =
            runCliWatched("", config, {"mirror", server.url("/"), copy, "--quiet"}, [&](pid_t pid) {
                sender = std::thread([this, pid, signal] {
                    // Sent once a slow page has been asked for: the crawl is then mid-way.
                    for (int i = 0; i < 2000; ++i) {
                        for (const ReceivedRequest& request : server.requests()) {
                            if (request.Target.rfind("/slow", 0) == 0) {
                                ::kill(pid, signal);
                                return;
                            }
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    ::kill(pid, SIGKILL);  // the crawl never got there: the test fails below
                });
            });
        sender.join();
        EXPECT_EQ(run.status, arv::cli::ExitStopped) << run.err << run.out;
        EXPECT_TRUE(fileExists(copy + "/" + folder + ".b3"));
        EXPECT_TRUE(fileExists(copy + "/" + folder + ".log"));
        EXPECT_TRUE(fileExists(copy + "/127.0.0.1/" + folder + ".htm") ||
                    fileExists(copy + "/" + folder + ".htm"));
        EXPECT_TRUE(namesStartingWith(copy, ".arvenstow-crawl-").empty());
        EXPECT_TRUE(namesStartingWith(copy, "." + folder + ".log.").empty());
    }
}

}  // namespace
}  // namespace arv::testing
