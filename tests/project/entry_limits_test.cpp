/*
 * Checks the per-entry limits and filters, which are kept in a file beside the project file and
 * not in it. A project with two entries is saved and loaded through the ordinary project
 * functions, which handle the second file along the way. One test follows the settings through a
 * save, a load and a return to the defaults, another gives the reader lines it cannot use.
 */
#include "project/entry_limits.h"

#include <gtest/gtest.h>

#include "entry_at.h"
#include "project/project_file.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

class EntryLimits : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ARVENSTOW_CONFIG_DIR", temp.file("config"));
        // Each address is added at the end, so a.example has index 0 and b.example index 1; in the
        // limits file they are entries 1 and 2.
        for (const char* url : {"http://a.example/", "http://b.example/"})
            project->Entries.insertAt(project->Entries.count(), createEntryForAddress(url));
    }
    testing::TempDir temp;
    testing::EnvGuard env;
    // Built with the fixture, before SetUp runs, so SetUp can add entries to it but the
    // configuration directory is not yet redirected at this point.
    std::unique_ptr<Project> project = createProject();
};

TEST_F(EntryLimits, TheFileBesideTheProjectIsNamedAfterIt) {
    EXPECT_EQ(entryLimitsPath("/a/site.KRV"), "/a/site.limits");
    EXPECT_EQ(entryLimitsPath("/a.krv/site"), "/a.krv/site.limits");
}

// Every setting comes back to its own entry; the project file's bytes are those of a project
// without them, so older versions read it as ever.
TEST_F(EntryLimits, EverySettingComesBackToItsEntryAndTheProjectFileStaysAsItWas) {
    const std::string plain = temp.file("plain.krv");
    ASSERT_EQ(writeProjectFile(plain, *project), 1);
    EXPECT_FALSE(testing::fileExists(entryLimitsPath(plain)));

    // Only the second entry is changed, so a setting written under the wrong number would land on
    // the first one and be noticed.
    ProjectEntry& second = entryAt(*project, 1);
    second.MaxFileSize = 10 * 1024 * 1024;
    // The second pattern contains a space: a value runs to the end of its line and is not split
    // into words. Two patterns also show that a repeated setting adds to the list and keeps its
    // order.
    second.IncludeRegex = {"https?://b\\.example/docs/.*", "a b"};
    second.ExcludeRegex = {".*\\.(zip|iso)"};
    second.AcceptTypes = {"text/html", "image/*"};
    second.RejectTypes = {"video/*"};
    second.NoTrapDetection = 1;
    const std::string path = temp.file("site.krv");
    ASSERT_EQ(writeProjectFile(path, *project), 1);
    EXPECT_EQ(testing::readWholeFile(path), testing::readWholeFile(plain));

    auto back = createProject();
    ASSERT_EQ(readProjectFile(path, *back), 1);
    EXPECT_TRUE(entryLimitsAtDefault(entryAt(*back, 0)));
    // Compares whole entries, so a setting lost on the way shows up without being named here.
    EXPECT_EQ(entryAt(*back, 1), second);

    // Back at the defaults, the file goes.
    auto reset = copyEntry(second);
    reset->MaxFileSize = 0;
    reset->IncludeRegex.clear();
    reset->ExcludeRegex.clear();
    reset->AcceptTypes.clear();
    reset->RejectTypes.clear();
    reset->NoTrapDetection = 0;
    // The changed copy takes the place of the loaded entry and is handed over, so reset must not
    // be used afterwards.
    back->Entries.replaceAt(1, std::move(reset));
    // Written to the path that already has a limits file. Were that file left in place, the next
    // read would bring the old limits back.
    ASSERT_EQ(writeProjectFile(path, *back), 1);
    EXPECT_FALSE(testing::fileExists(entryLimitsPath(path)));
}

// Damaged or foreign lines are passed over; what can be read is kept.
TEST_F(EntryLimits, LinesThatCannotBeReadArePassedOver) {
    const std::string path = temp.file("site.limits");
    testing::writeWholeFile(path,
                            "# comment\n"
                            "1 max-file-size 2048\r\n"
                            "1 max-file-size -5\n"
                            "2 max-file-size 12x\n"
                            "3 accept-type text/html\n"
                            "0 accept-type text/html\n"
                            "x reject-type image/*\n"
                            "2 colour blue\n"
                            "2 reject-type image/*\n"
                            "2 trap-detection on\n"
                            "1 include-regex\n"
                            "2\n");
    // Unusable lines don't make the read fail. Of the twelve lines two leave a mark: the size 2048
    // for entry 1, without its carriage return, and the rejected type for entry 2. The later -5
    // doesn't overwrite 2048, "12x" is not read as 12, and entries 0 and 3 don't exist in a
    // project of two.
    ASSERT_TRUE(readEntryLimits(path, *project));
    EXPECT_EQ(entryAt(*project, 0).MaxFileSize, 2048);
    // A setting name without a value must not add an empty pattern to the list.
    EXPECT_TRUE(entryAt(*project, 0).IncludeRegex.empty());
    EXPECT_EQ(entryAt(*project, 1).MaxFileSize, 0);
    EXPECT_TRUE(entryAt(*project, 1).AcceptTypes.empty());
    EXPECT_EQ(entryAt(*project, 1).RejectTypes, std::vector<std::string>{"image/*"});
    EXPECT_EQ(entryAt(*project, 1).NoTrapDetection, 0);
}

}  // namespace
}  // namespace arv
