// Whole crawls against a site served on 127.0.0.1 by the test: what reaches the server (proxy
// requests, credentials), what a stored copy keeps across an update, and what the index page and
// the removal pass leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "net/network.h"
#include "platform/config_directory.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/date_stamp.h"
#include "support/paths.h"
#include "testing/env_guard.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::FakeFrontEnd;
using testing::Gif;
using testing::LocalHttpServer;
using testing::ok;
using testing::readWholeFile;
using testing::ReceivedRequest;
using testing::Reply;
using testing::TempDir;

class CrawlReview : public CrawlFixture {
protected:
    ProjectEntry& addEntry(const std::string& url, int levels = 3) { return appendEntry(url, levels, false); }
};

// Through a proxy every request goes to the proxy with the whole address as its target, and the
// site's own host name is never looked up (it does not exist).
TEST_F(CrawlReview, AProxyReceivesEveryRequestWithTheWholeAddress) {
    const std::string site = "http://site.arvenstow-review.invalid";
    server.route(site + "/index.htm", ok("<html><a href=\"a.htm\">a</a></html>"));
    server.route(site + "/a.htm", ok("<html>A</html>"));
    addEntry(site + "/index.htm");
    preferences.UseProxy = 1;
    preferences.ProxyAddress = "127.0.0.1";
    preferences.ProxyPort = static_cast<std::int16_t>(server.port());
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 2);
    EXPECT_EQ(requestsFor(site + "/index.htm"), 1);
    EXPECT_EQ(requestsFor(site + "/a.htm"), 1);
    EXPECT_TRUE(fileExists(base.file("site.arvenstow-review.invalid/a.htm")));
}

// A server that wants credentials gets the entry's pair when both are set, else the preferences'.
TEST_F(CrawlReview, CredentialsComeFromTheEntryOnlyWhenItHasBoth) {
    struct Case {
        const char* entryUser;
        const char* entryPassword;
        const char* expected;  // Basic credentials the server accepts
    };
    const Case cases[] = {
        {"eu", "ep", "Basic ZXU6ZXA="},  // eu:ep
        {"eu", "", "Basic cHU6cHA="},    // pu:pp
        {"", "ep", "Basic cHU6cHA="},
    };
    preferences.UserName = "pu";
    preferences.Password = "pp";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entryUser) + "/" + c.entryPassword);
        std::string expected = c.expected;
        server.setHandler([expected](const ReceivedRequest& request) -> std::optional<Reply> {
            if (request.header("Authorization") == expected) return ok("<html>in</html>");
            Reply refuse = testing::status(401);
            refuse.Headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
            return refuse;
        });
        project.Entries.clear();
        ProjectEntry& entry = addEntry(server.url("/index.htm"));
        entry.UserName = c.entryUser;
        entry.Password = c.entryPassword;
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.fetched, 1);
        EXPECT_EQ(readWholeFile(hostDir() + "/index.htm"), "<html>in</html>");
    }
}

// A reused copy keeps its date, so it ages and is fetched again once it is older than days
// update; an address without its scheme gets one, and its start page's title then names it.
TEST_F(CrawlReview, AReusedCopyKeepsItsDateAndAgesIntoAFetch) {
    server.route("/index.htm", ok("<html><title>Start</title><a href=\"a.htm\">a</a></html>"));
    server.route("/a.htm", ok("<html>A</html>"));
    ProjectEntry& entry = addEntry(server.url("/index.htm").substr(7));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(entry.Url, server.url("/index.htm"));
    EXPECT_EQ(entry.Description, "Start");

    const std::string page = hostDir() + "/index.htm";
    const std::time_t sixDaysAgo = std::time(nullptr) - 6 * 86400;
    ASSERT_TRUE(setFileTime(localStampFromTime(sixDaysAgo), page));
    server.clearLog();
    project.DaysUpdate = 7;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 0);
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_LT(std::llabs(static_cast<long long>(st.st_mtime - sixDaysAgo)), 2);

    // One day later by the copy's date it is seven days old: fetched again.
    ASSERT_TRUE(setFileTime(localStampFromTime(sixDaysAgo - 86400), page));
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 1);
}

// The index page lists enabled entries in entry order, each by its description (escaped) or its
// start page's local name.
TEST_F(CrawlReview, IndexPageListsEnabledEntriesInOrder) {
    server.route("/one.htm", ok("<html>1</html>"));
    server.route("/two.htm", ok("<html>2</html>"));
    server.route("/three.htm", ok("<html>3</html>"));
    addEntry(server.url("/two.htm")).Description = "Fish & <chips>";
    addEntry(server.url("/three.htm")).Enabled = 0;
    addEntry(server.url("/one.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    std::string index = readWholeFile(base.file("site.htm"));
    std::size_t two = index.find(">Fish &amp; &lt;chips&gt;</a>");
    std::size_t one = index.find(">one.htm</a>");
    ASSERT_NE(two, std::string::npos) << index;
    ASSERT_NE(one, std::string::npos) << index;
    EXPECT_LT(two, one);
    EXPECT_EQ(index.find("three.htm"), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"127.0.0.1/two.htm\""), std::string::npos) << index;
}

// An empty base directory becomes the default one (home directory and default folder), in the
// project itself, and everything of the crawl lands there.
TEST_F(CrawlReview, AnEmptyBaseDirectoryBecomesTheDefaultOne) {
    testing::EnvGuard env;
    env.set("HOME", base.path());
    server.route("/index.htm", ok("<html>home</html>"));
    addEntry(server.url("/index.htm"));
    project.BaseDirectory.clear();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(project.BaseDirectory, defaultBaseDirectory());
    ASSERT_EQ(project.BaseDirectory.rfind(base.path(), 0), 0u) << project.BaseDirectory;
    EXPECT_EQ(readWholeFile(project.BaseDirectory + "/127.0.0.1/index.htm"), "<html>home</html>");
    EXPECT_TRUE(fileExists(project.BaseDirectory + "/site.b3"));
    EXPECT_TRUE(fileExists(project.BaseDirectory + "/site.htm"));
}

// A cancel fails the addresses in flight: each gets its log line and is fetched again by the
// next update whatever its age.
TEST_F(CrawlReview, AddressesCancelledInFlightAreLoggedAndFetchedNextTime) {
    server.route("/index.htm", ok("<html><a href=\"slow.htm\">s</a></html>"));
    server.route("/slow.htm", ok("<html>slow</html>"));
    addEntry(server.url("/index.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);

    server.route("/slow.htm", testing::stall());
    project.DaysUpdate = 0;
    front = FakeFrontEnd{};
    front.onPump = [this](CrawlControl& control, FakeFrontEnd&) {
        if (requestsFor("/slow.htm") > 1 && !control.cancelled()) control.cancel();
    };
    result = CrawlResult{};
    ASSERT_EQ(runCrawl(project, preferences, projectFile, CrawlMode::Update, front, &result), 1);
    setAbort(false);
    ASSERT_TRUE(result.aborted);
    EXPECT_NE(readWholeFile(base.file("site.log")).find(server.url("/slow.htm")), std::string::npos);
    EXPECT_EQ(readWholeFile(hostDir() + "/slow.htm"), "<html>slow</html>");  // the copy stays

    server.route("/slow.htm", ok("<html>again</html>"));
    project.DaysUpdate = 100;  // recent, but it failed last time
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/index.htm"), 0);
    EXPECT_EQ(requestsFor("/slow.htm"), 1);
    EXPECT_EQ(readWholeFile(hostDir() + "/slow.htm"), "<html>again</html>");
}

}  // namespace
}  // namespace arv
