// --cookies-from end to end: a site that answers only a request carrying the session cookie, a
// fixture browser profile under a home folder of the test's own, and the real program between.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "cli_runner.h"
#include "cookie_import/chromium_value.h"
#include "testing/browser_cookie_stores.h"
#include "testing/env_guard.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

class CliCookiesFrom : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/index.htm", ok("<html><body><a href=\"a.htm\">A</a></body></html>"));
        server.route("/a.htm", ok("<html><body>members only</body></html>"));
        server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target == "/robots.txt" || request.Target == "/sitemap.xml") return std::nullopt;
            if (request.header("Cookie") != std::optional<std::string>("session=opensesame"))
                return status(403);
            return std::nullopt;
        });
        ASSERT_EQ(runCli(config, {"new", project, "--base", base}).status, 0);
        ASSERT_EQ(runCli(config, {"add", project, server.url("/index.htm"), "--levels", "2"}).status, 0);
        env.set("HOME", home);
        env.set("XDG_CONFIG_HOME", home + "/.config");
        for (const char* folder : {"", "/.mozilla", "/.mozilla/firefox", "/.mozilla/firefox/p1.default",
                                   "/.mozilla/firefox/p2.other", "/.config", "/.config/chromium",
                                   "/.config/chromium/Default", "/.config/chromium/Default/Network"})
            ASSERT_EQ(::mkdir((home + folder).c_str(), 0700), 0) << folder;
    }

    TempDir dir;
    LocalHttpServer server;
    EnvGuard env;
    std::string config = dir.file("config");
    std::string project = dir.file("site.krv");
    std::string base = dir.file("copy");
    std::string home = dir.file("home");
};

TEST_F(CliCookiesFrom, EachBrowsersSessionOpensTheSiteAndStaysWithTheProject) {
    const std::int64_t later = std::time(nullptr) + 3600;
    FirefoxRow session;
    session.name = "session";
    session.value = "opensesame";
    session.host = "127.0.0.1";
    session.expiry = later * 1000;
    FirefoxRow other = session;
    other.value = "wrong-profile";
    writeWholeFile(home + "/.mozilla/firefox/profiles.ini",
                   "[Profile1]\nName=other\nIsRelative=1\nPath=p2.other\n\n"
                   "[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\nDefault=1\n");
    ASSERT_TRUE(writeFirefoxStore(home + "/.mozilla/firefox/p1.default/cookies.sqlite", {session}));
    ASSERT_TRUE(writeFirefoxStore(home + "/.mozilla/firefox/p2.other/cookies.sqlite", {other}));

    // Without the session the site answers 403 to every page.
    EXPECT_NE(runCli(config, {"rebuild", project, "--quiet"}).status, 0);
    server.clearLog();
    const CliResult firefox = runCli(config, {"rebuild", project, "--quiet", "--cookies-from", "firefox"});
    EXPECT_EQ(firefox.status, 0) << firefox.err;
    // Which of the two profiles was read is said; the value never is.
    EXPECT_NE(firefox.err.find("profile default (profiles found: other, default)"), std::string::npos)
        << firefox.err;
    EXPECT_EQ(firefox.err.find("opensesame"), std::string::npos);
    EXPECT_TRUE(fileExists(base + "/127.0.0.1/a.htm"));
    // The imported session is the project's now: the next update goes in without the option.
    const std::string jar = readWholeFile(base + "/site.cookies");
    EXPECT_NE(jar.find("127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(later) + "\tsession\topensesame"),
              std::string::npos)
        << jar;
    server.clearLog();
    EXPECT_EQ(runCli(config, {"rebuild", project, "--quiet"}).status, 0);
    EXPECT_FALSE(server.requests().empty());

    // Chromium: a v10 value of a version-24 database, host hash and all.
    ::unlink((base + "/site.cookies").c_str());
    ChromiumRow row;
    row.hostKey = "127.0.0.1";
    row.name = "session";
    row.encryptedValue = encryptChromiumValue("opensesame", chromiumKey("peanuts"), "v10", "127.0.0.1", true);
    ASSERT_TRUE(writeChromiumStore(home + "/.config/chromium/Default/Network/Cookies", 24, {row}));
    const CliResult chromium = runCli(config, {"rebuild", project, "--quiet", "--cookies-from", "chromium"});
    EXPECT_EQ(chromium.status, 0) << chromium.err;

    struct Refused {
        const char* source;
        const char* message;
    };
    for (const Refused& c :
         {Refused{"firefox:play", "firefox has no profile play; profiles found: other, default"},
          Refused{"chromium:Profile 9", "profiles found: Default"}}) {
        const CliResult refused = runCli(config, {"rebuild", project, "--quiet", "--cookies-from", c.source});
        EXPECT_EQ(refused.status, 1) << c.source;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
    EXPECT_EQ(runCli(config, {"rebuild", project, "--cookies-from", "opera"}).status, 2);
}

// The project's setting says which cookies stay beside it after a crawl; it is kept in the project
// file, and --save-cookies still writes every cookie of the run.
TEST(CliKeepCookies, AllPersistentOrNoneStayWithTheProject) {
    TempDir dir;
    LocalHttpServer server;
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/index.htm") return std::nullopt;
        Reply reply = ok("<html><body>hello</body></html>");
        reply.Headers.emplace_back("Set-Cookie", "sess=1");
        reply.Headers.emplace_back("Set-Cookie", "pers=2; Max-Age=3600");
        return reply;
    });
    const std::string config = dir.file("config");
    const std::string project = dir.file("site.krv");
    const std::string base = dir.file("copy");
    const std::string jar = base + "/site.cookies";
    ASSERT_EQ(runCli(config, {"new", project, "--base", base}).status, 0);
    ASSERT_EQ(runCli(config, {"add", project, server.url("/index.htm")}).status, 0);
    struct Case {
        const char* keep;  // nullptr: as a new project has it
        bool session, persistent;
    };
    for (const Case& c : {Case{nullptr, true, true}, Case{"persistent", false, true},
                          Case{"none", false, false}, Case{"all", true, true}}) {
        SCOPED_TRACE(c.keep ? c.keep : "default");
        ::unlink(jar.c_str());
        if (c.keep) {
            ASSERT_EQ(runCli(config, {"options", project, "--keep-cookies", c.keep}).status, 0);
        }
        const CliResult run = runCli(config, {"rebuild", project, "--quiet"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string kept = fileExists(jar) ? readWholeFile(jar) : std::string();
        EXPECT_EQ(kept.find("\tsess\t1") != std::string::npos, c.session) << kept;
        EXPECT_EQ(kept.find("\tpers\t2") != std::string::npos, c.persistent) << kept;
        EXPECT_EQ(fileExists(jar), c.session || c.persistent);
    }
    // With none kept, --save-cookies still gets the run's session, and the project still keeps none.
    const std::string saved = dir.file("saved.txt");
    ASSERT_EQ(runCli(config, {"options", project, "--keep-cookies", "none"}).status, 0);
    ASSERT_EQ(runCli(config, {"rebuild", project, "--quiet", "--save-cookies", saved}).status, 0);
    EXPECT_NE(readWholeFile(saved).find("\tsess\t1"), std::string::npos);
    EXPECT_NE(readWholeFile(saved).find("\tpers\t2"), std::string::npos);
    EXPECT_FALSE(fileExists(jar));
    EXPECT_EQ(runCli(config, {"options", project, "--keep-cookies", "some"}).status, 2);
}

}  // namespace
}  // namespace arv::testing
