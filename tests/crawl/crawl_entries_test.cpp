// Whole crawls against a site served on 127.0.0.1 by the test: what a crawl makes of the project's
// entries and base directory: the scheme of an entry's address, the index page that lists the
// entries, and the default base directory.
#include <gtest/gtest.h>

#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl_fixture.h"
#include "platform/config_directory.h"
#include "support/paths.h"
#include "testing/env_guard.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::readWholeFile;

class CrawlEntries : public CrawlFixture {};

// An entry whose scheme is written in capitals is the same web address: its scheme is written in
// lower case, not prefixed a second time.
TEST_F(CrawlEntries, AnEntrySchemeInAnyLetterCaseIsTakenAsTheScheme) {
    server.route("/index.html", ok("<html><title>Start</title>start</html>"));
    for (const char* scheme : {"HTTP://", "Http://", "http://"}) {
        SCOPED_TRACE(scheme);
        project.Entries.clear();
        ProjectEntry& entry = appendEntry(scheme + server.url("/index.html").substr(7), 3, true);
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(entry.Url, server.url("/index.html"));
        EXPECT_EQ(result.fetched, 1);
        EXPECT_EQ(pageRequests(), 1);
        EXPECT_EQ(readWholeFile(hostDir() + "/index.html"), "<html><title>Start</title>start</html>");
        EXPECT_EQ(entry.Description, "Start");
    }
}
// The index page lists enabled entries in entry order, each by its description (escaped) or its
// start page's local name.
TEST_F(CrawlEntries, IndexPageListsEnabledEntriesInOrder) {
    server.route("/one.htm", ok("<html>1</html>"));
    server.route("/two.htm", ok("<html>2</html>"));
    server.route("/three.htm", ok("<html>3</html>"));
    appendEntry(server.url("/two.htm"), 3, false).Description = "Fish & <chips>";
    appendEntry(server.url("/three.htm"), 3, false).Enabled = 0;
    appendEntry(server.url("/one.htm"), 3, false);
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
TEST_F(CrawlEntries, AnEmptyBaseDirectoryBecomesTheDefaultOne) {
    testing::EnvGuard env;
    env.set("HOME", base.path());
    server.route("/index.htm", ok("<html>home</html>"));
    appendEntry(server.url("/index.htm"), 3, false);
    project.BaseDirectory.clear();
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(project.BaseDirectory, defaultBaseDirectory());
    ASSERT_EQ(project.BaseDirectory.rfind(base.path(), 0), 0u) << project.BaseDirectory;
    EXPECT_EQ(readWholeFile(project.BaseDirectory + "/127.0.0.1/index.htm"), "<html>home</html>");
    EXPECT_TRUE(fileExists(project.BaseDirectory + "/site.b3"));
    EXPECT_TRUE(fileExists(project.BaseDirectory + "/site.htm"));
}
}  // namespace
}  // namespace arv
