/*
 * Checks two decisions of an update crawl: whether a stored copy is recent enough to keep, and
 * which files and records go when nothing refers to them any more. The removal tests put files on
 * disk, add records with or without the candidate mark, run removeUnreferencedFiles and then
 * compare the count, the table and the disk. A candidate whose file is already gone still loses
 * its record and is counted. One whose path leads out of the base through a link keeps both file
 * and record.
 */
#include "crawl/passes/update_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "project/project.h"
#include "support/date_stamp.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::TempDir;
using testing::writeWholeFile;

// Returns void because ASSERT_TRUE needs that; a failure leaves this helper only, and the calling
// test goes on.
void ageFile(const std::string& path, int days) {
    DateStamp stamp = localStampFromTime(std::time(nullptr) - days * 86400);
    ASSERT_TRUE(setFileTime(stamp, path));
}

TEST(CopyAge, RecentMeansFewerCalendarDaysThanDaysUpdate) {
    TempDir dir;
    std::string page = dir.file("p.htm");
    writeWholeFile(page, "<html></html>");
    ageFile(page, 6);
    struct Case {
        int daysUpdate;
        bool recent;
    };
    // The page is 6 days old: 6 is not below 6, so a limit of 6 means old, while 7 means recent. A
    // limit of 0 makes no copy recent.
    for (Case c : {Case{0, false}, Case{6, false}, Case{7, true}, Case{100, true}})
        EXPECT_EQ(isCopyRecent(page, c.daysUpdate), c.recent) << c.daysUpdate;
    // The same recent copy is left alone by an update but fetched by a rebuild.
    EXPECT_FALSE(decideFetch(page, CrawlMode::Update, 7));
    EXPECT_TRUE(decideFetch(page, CrawlMode::Rebuild, 7));

    std::string empty = dir.file("empty.htm");
    writeWholeFile(empty, "");
    EXPECT_FALSE(isCopyRecent(empty, 100));  // size 0 is always fetched again
    EXPECT_FALSE(isCopyRecent(dir.file("missing.htm"), 100));
}

class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        project.BaseDirectory = base.path();
        project.Mode = StorageMode::SitePathDirectories;
    }
    // Adds the record only; a test that wants the file on disk writes it itself.
    LinkRecord* stored(const std::string& address, const std::string& name, bool candidate) {
        LinkRecord* record = addRecord(table, address, name);
        record->RemovalCandidate = candidate;
        return record;
    }
    // Swallows the captions and progress that the removal reports while it works.
    struct NullView : ProcessingView {
        void setCaption(std::string_view) override {}
        void setLabel(std::string_view) override {}
        void setProgress(int) override {}
    } view;
    TempDir base;
    Project project;
    LinkTable table;
    std::string projectFile = "/p/site.krv";
};

TEST_F(Removal, RemovesCandidatesTheirFilesAndEmptiedDirectoriesButNotTheBase) {
    ASSERT_EQ(createDirectories(base.file("h/a/b")), 0);
    ASSERT_EQ(createDirectories(base.file("h/keep")), 0);
    writeWholeFile(base.file("h/a/b/gone.htm"), "x");
    writeWholeFile(base.file("h/keep/kept.htm"), "x");
    stored("http://h/a/b/gone.htm", "gone.htm", true);
    stored("http://h/keep/kept.htm", "kept.htm", false);
    stored("http://h/keep/deleted-by-hand.htm", "deleted-by-hand.htm", true);
    // Starts at -1, so a count that was never written cannot pass for a real one.
    int removed = -1;
    EXPECT_EQ(removeUnreferencedFiles(table, project, projectFile, view, &removed), 1);
    // Counts records, not files: gone.htm and the one deleted by hand, which had no file left.
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(table.Records.count(), 1);
    EXPECT_EQ(table.Records.at(0)->localName(), "kept.htm");
    EXPECT_FALSE(fileExists(base.file("h/a/b/gone.htm")));
    // Removing b leaves a empty, so it goes too; h stays because it still holds keep.
    EXPECT_FALSE(directoryExists(base.file("h/a")));  // emptied levels go
    EXPECT_TRUE(fileExists(base.file("h/keep/kept.htm")));
    EXPECT_TRUE(directoryExists(base.path()));
}

TEST_F(Removal, OverTwoHundredThousandRecordsEveryOtherGoesAndTheRestAreFoundAgain) {
    constexpr int N = 200000;
    // A few stored files among the candidates; the others were deleted by hand already.
    ASSERT_EQ(createDirectories(base.file("h/d")), 0);
    for (int i = 0; i < N; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        // Odd numbers are candidates, so exactly half of the records go.
        stored("http://h/d/" + name, name, i % 2 == 1);
        // True for 1, 20001 and so on up to 180001: ten files, all with odd numbers and thus all
        // candidates.
        if (i % 20000 == 1) writeWholeFile(base.file("h/d/" + name), "x");
    }
    int removed = -1;
    EXPECT_EQ(removeUnreferencedFiles(table, project, projectFile, view, &removed), 1);
    EXPECT_EQ(removed, N / 2);
    ASSERT_EQ(table.Records.count(), N / 2);
    for (int i = 0; i < N; ++i) {
        // Looked up by address after the removal, so the lookup has to know the new positions:
        // record 4 is now at index 2.
        const int index = findRecord(table, "http://h/d/p" + std::to_string(i) + ".htm");
        ASSERT_EQ(index >= 0, i % 2 == 0) << i;
        if (index >= 0) {
            ASSERT_EQ(index, i / 2);  // the kept ones keep their order
        }
    }
    EXPECT_FALSE(fileExists(base.file("h/d/p1.htm")));
}

TEST_F(Removal, NeverReachesOutsideTheBaseThroughALink) {
    TempDir outside;
    writeWholeFile(outside.file("precious.htm"), "keep me");
    // By its text base/h/precious.htm lies below the base, but h is a link, so the real file is in
    // the other directory.
    ASSERT_EQ(symlink(outside.path().c_str(), base.file("h").c_str()), 0);
    stored("http://h/precious.htm", "precious.htm", true);
    int removed = -1;
    removeUnreferencedFiles(table, project, projectFile, view, &removed);
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(fileExists(outside.file("precious.htm")));
    EXPECT_EQ(table.Records.count(), 1);  // its record stays a candidate
}

TEST(InsideDirectory, ResolvesTheDirectoryNotTheName) {
    TempDir base;
    // Nothing below the base was created, so a directory that does not exist yet can still count
    // as inside.
    EXPECT_TRUE(isInsideDirectory(base.file("a/b/c.htm"), base.path()));
    EXPECT_FALSE(isInsideDirectory(base.file("../c.htm"), base.path()));
    EXPECT_FALSE(isInsideDirectory(base.path(), base.path()));
    // The sibling's path begins with the same text as the base, so comparing prefixes without a
    // separator would wrongly accept it.
    EXPECT_FALSE(isInsideDirectory(base.path() + "-sibling/c.htm", base.path()));
}

}  // namespace
}  // namespace arv
