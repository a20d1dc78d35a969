// Two projects storing into one folder would overwrite each other's copies: the first project that
// crawls a folder marks it, and any other project is refused there before anything is fetched.

#include "project/folder_owner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "crawl_fixture.h"
#include "platform/config_directory.h"
#include "project/project.h"
#include "support/paths.h"

namespace arv::testing {
namespace {

class FolderOwner : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        server.route("/index.htm", ok("<html><a href=\"a.htm\">a</a></html>"));
        server.route("/a.htm", ok("<html>a</html>"));
        appendEntry(server.url("/index.htm"), 2, false);
    }
    std::string mark() const { return readWholeFile(base.file(std::string(FolderOwnerFileName))); }
};

TEST_F(FolderOwner, AFolderBelongsToTheFirstProjectThatCrawlsIt) {
    // An existing copy without a mark (made before marks existed) is adopted by the first crawl.
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(mark(), projectFile + "\n");
    const std::string stored = readWholeFile(base.file("127.0.0.1/index.htm"));

    // Another project is refused with the owner named and the way out, and nothing is touched.
    const std::string owner = projectFile;
    projectFile = base.file("other.krv");
    server.clearLog();
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
    EXPECT_NE(result.refusal.find("holds the copy of another project (" + owner + ")"), std::string::npos)
        << result.refusal;
    EXPECT_NE(result.refusal.find("project options"), std::string::npos) << result.refusal;
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(fileExists(base.file("other.b3")));
    EXPECT_FALSE(fileExists(base.file("other.log")));
    EXPECT_EQ(readWholeFile(base.file("127.0.0.1/index.htm")), stored);
    EXPECT_EQ(mark(), owner + "\n");

    // The owner goes on, also when it names its file another way (a link).
    writeWholeFile(owner, "project");
    projectFile = owner;
    EXPECT_EQ(crawl(CrawlMode::Update), 1);
    ASSERT_EQ(::symlink(owner.c_str(), base.file("link.krv").c_str()), 0);
    projectFile = base.file("link.krv");
    EXPECT_EQ(crawl(CrawlMode::Update), 1);
    projectFile = owner;
    EXPECT_EQ(mark(), owner + "\n");

    // With its own folder the other project crawls the same site beside the first.
    project.BaseDirectory = base.file("other");
    projectFile = base.file("other.krv");
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(readWholeFile(base.file("other/" + std::string(FolderOwnerFileName))), projectFile + "\n");
}

TEST_F(FolderOwner, AMarkThatCannotBeWrittenRefusesTheCrawl) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    const std::string locked = base.file("locked");
    ASSERT_EQ(createDirectories(locked), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    project.BaseDirectory = locked;
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
    EXPECT_FALSE(result.refusal.empty());
    EXPECT_EQ(server.requestCount(), 0);
    ::chmod(locked.c_str(), 0755);
}

// A new project's default folder is its own: saved as NAME.krv it stores into ~/Arvenstow/NAME.
TEST(NewProjectFolder, ANewProjectTakesAFolderOfItsOwnAndAChosenOneStays) {
    const std::string shared = defaultBaseDirectory();
    auto project = createNewProjectState();
    EXPECT_EQ(project->BaseDirectory, shared);
    EXPECT_EQ(project->DaysUpdate, 0);  // every page is checked at an update
    EXPECT_TRUE(takeOwnBaseDirectory(*project, "/somewhere/tutorial.krv"));
    EXPECT_EQ(project->BaseDirectory, shared + "/tutorial");
    auto second = createNewProjectState();
    EXPECT_TRUE(takeOwnBaseDirectory(*second, "library.KRV"));
    EXPECT_EQ(second->BaseDirectory, shared + "/library");
    EXPECT_NE(second->BaseDirectory, project->BaseDirectory);

    auto chosen = createNewProjectState();
    chosen->BaseDirectory = "/data/copies";
    EXPECT_FALSE(takeOwnBaseDirectory(*chosen, "/somewhere/tutorial.krv"));
    EXPECT_EQ(chosen->BaseDirectory, "/data/copies");
    // An old file's empty base stored into the shared folder: it takes its own too.
    auto old = createProject();
    EXPECT_TRUE(takeOwnBaseDirectory(*old, "old.krv"));
    EXPECT_EQ(old->BaseDirectory, shared + "/old");
}

}  // namespace
}  // namespace arv::testing
