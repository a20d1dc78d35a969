// Whole crawls of a site behind a form login, served on 127.0.0.1: the login page carries a CSRF
// token in a hidden field; the server checks the exact POST body, answers with a session cookie
// and a 303 to the start page, and serves the protected pages only with that cookie. Its logout
// link would clear the session. Also: a wrong password, a login page that fails, an answer that
// clears the session cookie, and an update that logs in again from the saved project.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/links/session_links.h"
#include "crawl/store/cookie_file.h"
#include "crawl_fixture.h"
#include "project/project_file.h"
#include "support/paths.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::readWholeFile;
using testing::ReceivedRequest;
using testing::Reply;

constexpr const char* LoginPage =
    "<html><form action=/search><input name=q></form>"
    "<form method=post action='/session?from=form'><input type=hidden name=csrf value='tok&amp;42'>"
    "<input name=user><input type=password name=pass><input type=checkbox name=stay value=1 checked>"
    "<input type=submit value='Log in'></form></html>";

class CrawlLogin : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        server.setHandler([this](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.Target == "/robots.txt") return testing::status(404);
            const bool session =
                request.header("Cookie").value_or("").find("sid=abc123") != std::string::npos;
            if (request.Target == "/login")
                return session ? testing::redirect(302, "/index.htm") : ok(LoginPage);
            if (request.Target == "/missing") return testing::status(404);
            if (request.Target == "/broken") return testing::status(500);
            if (request.Target == "/plain") return ok("<html><form><input name=q></form></html>");
            if (request.Target == "/session?from=form" && request.Method == "POST") {
                if (request.header("Content-Type") != "application/x-www-form-urlencoded" ||
                    request.Body != "csrf=tok%2642&user=alice&pass=s3+cr%26t&stay=1")
                    return ok(LoginPage);  // the form again: the login failed
                Reply in = testing::redirect(303, "/index.htm");
                in.Headers.emplace_back("Set-Cookie", "sid=abc123; Path=/; HttpOnly");
                return in;
            }
            if (!session) return testing::redirect(302, "/login");
            if (request.Target == "/index.htm")
                return ok(
                    "<html><a href=a.htm>a</a> <a href='/account/LogOut?next=/'>out</a> "
                    "<a href=bye.htm>bye</a></html>");
            if (request.Target == "/a.htm") return ok("<html>secret A</html>");
            if (request.Target == "/bye.htm") {
                Reply bye = ok("<html>bye <a href=after.htm>after</a></html>");
                bye.Headers.emplace_back("Set-Cookie", "sid=; Path=/; Max-Age=0");
                return bye;
            }
            if (request.Target == "/account/LogOut?next=/") loggedOut = true;
            return testing::status(404);
        });
    }

    ProjectEntry& loginEntry(std::string password) {
        ProjectEntry& entry = appendEntry(server.url("/index.htm"), 3, false);
        entry.LoginUrl = server.url("/login");
        entry.LoginFields = {{"user", "alice"}, {"pass", std::move(password)}};
        entry.NoSitemaps = 1;  // the sitemap fetch would be sent to the login page
        return entry;
    }

    bool loggedOut = false;
};

TEST_F(CrawlLogin, CopiesThePagesBehindTheLoginAndNeverLogsOut) {
    preferences.Connections = 1;  // a.htm before bye.htm, which ends the session
    loginEntry("s3 cr&t");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_EQ(requestsFor("/login"), 1);
    EXPECT_NE(readWholeFile(hostDir() + "/index.htm").find("a.htm"), std::string::npos);
    EXPECT_NE(readWholeFile(hostDir() + "/a.htm").find("secret A"), std::string::npos);
    EXPECT_FALSE(loggedOut);
    EXPECT_EQ(requestsFor("/account/LogOut?next=/"), 0);
    // bye.htm cleared the session: what it links is not followed.
    EXPECT_EQ(requestsFor("/bye.htm"), 1);
    EXPECT_EQ(requestsFor("/after.htm"), 0);
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find("Logged in at " + server.url("/login")), std::string::npos);
    EXPECT_NE(log.find("Not followed: " + server.url("/account/LogOut?next=/") + " (ends the login session)"),
              std::string::npos);
    EXPECT_NE(log.find("Not followed: the links of " + server.url("/bye.htm")), std::string::npos);
    EXPECT_EQ(log.find("s3"), std::string::npos);
}

TEST_F(CrawlLogin, AWrongPasswordStopsTheCopyBeforeAnythingIsFetched) {
    loginEntry("wrong");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::LoginFailed);
    EXPECT_EQ(result.stopReason, "The login at " + server.url("/login") + " did not succeed");
    EXPECT_EQ(requestsFor("/index.htm"), 0);
    EXPECT_FALSE(fileExists(hostDir() + "/index.htm"));
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find("the answer was the login form again"), std::string::npos);
    EXPECT_EQ(log.find("wrong"), std::string::npos);
}

TEST_F(CrawlLogin, ALoginPageThatFailsStopsTheCopy) {
    for (const std::string page : {"/missing", "/broken", "/plain"}) {
        SCOPED_TRACE(page);
        project.Entries.clear();
        ProjectEntry& entry = loginEntry("s3 cr&t");
        entry.LoginUrl = server.url(page);  // a 404, a 500, and a page with no login form
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.stop, CrawlStop::LoginFailed);
        EXPECT_EQ(result.stopReason, "The login at " + server.url(page) + " did not succeed");
        EXPECT_EQ(requestsFor("/index.htm"), 0);
    }
}

// The login travels with the saved project, its values protected, and an update logs in again.
TEST_F(CrawlLogin, AnUpdateOfTheSavedProjectLogsInAgain) {
    loginEntry("s3 cr&t");
    ASSERT_EQ(writeProjectFile(projectFile, project), 1);
    const std::string stored = readWholeFile(base.file("site.login"));
    EXPECT_NE(stored.find("1 url " + server.url("/login")), std::string::npos);
    EXPECT_NE(stored.find("1 field pass=$arv1$"), std::string::npos);
    // The password in no form it could take (a protected value is random text that may hold "s3"
    // by chance, never a blank, "&" or "%").
    for (const char* clear : {"s3 cr&t", "s3+cr%26t", "s3%20cr%26t"})
        EXPECT_EQ(stored.find(clear), std::string::npos) << clear;
    struct stat info {};
    ASSERT_EQ(::stat(base.file("site.login").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const char* clear : {"s3 cr&t", "s3+cr%26t", "s3%20cr%26t"})
        EXPECT_EQ(readWholeFile(projectFile).find(clear), std::string::npos) << clear;

    Project again;
    ASSERT_EQ(readProjectFile(projectFile, again), 1);
    EXPECT_EQ(again.Entries.at(0)->LoginFields, project.Entries.at(0)->LoginFields);
    project.Entries.clear();
    project.Entries.append(copyEntry(*again.Entries.at(0)));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ::unlink(cookieJarPath(projectFile, project.BaseDirectory).c_str());
    server.clearLog();
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_EQ(requestsFor("/login"), 1);
    EXPECT_EQ(requestsFor("/a.htm"), 1);
}

// The jar kept the session: the login page sends the crawl on, and the update goes on with it.
TEST_F(CrawlLogin, AnUpdateGoesOnWithTheSessionTheJarKept) {
    loginEntry("s3 cr&t").Url = server.url("/a.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    server.clearLog();
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.stop, CrawlStop::None);
    EXPECT_EQ(requestsFor("/session?from=form"), 0);
    EXPECT_EQ(requestsFor("/login"), 1);
    EXPECT_EQ(result.failed, 0);
}

TEST(SessionLinks, TheWordsThatEndASession) {
    struct Case {
        const char* address;
        bool ends;
    };
    for (const Case c : {Case{"http://h/logout", true}, Case{"http://h/a/Log-Out.php", true},
                         Case{"http://h/?action=SignOut", true}, Case{"http://h/sign_out", true},
                         Case{"http://h/logoff.asp", true}, Case{"http://h/sign-out/", true},
                         Case{"http://logout.example/", false}, Case{"http://h/page#logout", false},
                         Case{"http://h/login", false}, Case{"http://h/signin", false}}) {
        EXPECT_EQ(endsLoginSession(c.address), c.ends) << c.address;
    }
}

}  // namespace
}  // namespace arv
