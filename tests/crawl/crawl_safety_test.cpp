// Whole crawls against hostile or failing surroundings: servers that ask for passwords they are
// not owed, a base directory with planted symbolic links, a dead crawl's leftovers, a disk that
// fills, addresses carrying control bytes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crawl/crawl_run.h"
#include "crawl/link_table.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/paths.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::LocalHttpServer;
using testing::ok;
using testing::readWholeFile;
using testing::ReceivedRequest;
using testing::Reply;
using testing::TempDir;
using testing::writeWholeFile;

Reply askForPassword() {
    Reply refuse = testing::status(401);
    refuse.Headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
    return refuse;
}

class CrawlSafety : public CrawlFixture {
protected:
    ProjectEntry& addEntry(const std::string& url, int levels = 3) { return appendEntry(url, levels, true); }

    static int withAuthorization(const LocalHttpServer& site) {
        int n = 0;
        for (const ReceivedRequest& request : site.requests())
            n += request.header("Authorization").has_value();
        return n;
    }
};

// A page of a password-protected entry links another server; that server asks for a password.
// Neither the entry's pair nor the preferences' may go there, while the entry's own site gets it.
TEST_F(CrawlSafety, CredentialsGoOnlyToTheEntrysOwnSite) {
    struct Case {
        const char* name;
        bool entryPair;  // the entry has its own pair; else the preferences' pair is used
    };
    for (const Case c : {Case{"entry", true}, Case{"preferences", false}}) {
        SCOPED_TRACE(c.name);
        LocalHttpServer stranger;
        stranger.setHandler([](const ReceivedRequest&) -> std::optional<Reply> { return askForPassword(); });
        server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
            if (!request.header("Authorization")) return askForPassword();
            return std::nullopt;  // the routes
        });
        server.route("/index.htm", ok("<html><a href=\"" + stranger.url("/x.htm") + "\">x</a></html>"));
        server.clearLog();
        project.Entries.clear();
        ProjectEntry& entry = addEntry(server.url("/index.htm"));
        entry.ExternalLinks = 1;
        preferences.UserName = c.entryPair ? "" : "pu";
        preferences.Password = c.entryPair ? "" : "pp";
        entry.UserName = c.entryPair ? "eu" : "";
        entry.Password = c.entryPair ? "ep" : "";
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(withAuthorization(server), 1);  // the start page, after its 401
        EXPECT_GE(stranger.requestCount(), 1);    // the link was followed ...
        EXPECT_EQ(withAuthorization(stranger), 0) << "the password went to another server";
    }
}

// Where the start address was redirected to is the entry's site too: its pages get the pair.
TEST_F(CrawlSafety, CredentialsFollowWhereTheStartAddressWasRedirected) {
    LocalHttpServer moved;
    moved.route("/index.htm", ok("<html><a href=\"private.htm\">p</a></html>"));
    moved.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/private.htm" && !request.header("Authorization")) return askForPassword();
        return std::nullopt;
    });
    moved.route("/private.htm", ok("<html>inside</html>"));
    server.route("/start.htm", testing::redirect(302, moved.url("/index.htm")));
    ProjectEntry& entry = addEntry(server.url("/start.htm"));
    entry.UserName = "eu";
    entry.Password = "ep";
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(withAuthorization(moved), 1);
    EXPECT_EQ(result.failed, 0);
}

}  // namespace
}  // namespace arv
