// Moving a copy's files from their escaped spelling on disk to the readable one: only a regular
// file, never over a file already in place.
#include "crawl/store/escaped_copies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "crawl/store/storage_layout.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;

TEST(AdoptEscapedCopies, MovesOnlyARegularFileToAFreeReadablePlace) {
    // The state of the disk before the call. The first three cases share one address and name, so
    // only this state decides whether the file moves.
    enum class Before { EscapedOnly, BothThere, EscapedIsALink, PlainName };
    struct Case {
        Before before;
        const char* address;
        const char* name;
        // The count adoptEscapedCopies must return for the table's single record.
        int moved;
    };
    const Case cases[] = {
        {Before::EscapedOnly, "http://h/caf%C3%A9/men%C3%BC.html", "men%C3%BC.html", 1},
        {Before::BothThere, "http://h/caf%C3%A9/men%C3%BC.html", "men%C3%BC.html", 0},
        {Before::EscapedIsALink, "http://h/caf%C3%A9/men%C3%BC.html", "men%C3%BC.html", 0},
        {Before::PlainName, "http://h/a/b.html", "b.html", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(static_cast<int>(c.before)));
        testing::TempDir base;
        const StorageMode mode = StorageMode::SitePathDirectories;
        LinkTable table;
        ASSERT_NE(addRecord(table, c.address, c.name), nullptr);
        const std::string readable = localFilePath(c.address, c.name, base.path(), base.file("p.krv"), mode);
        const std::string escaped =
            escapedLocalFilePath(c.address, c.name, base.path(), base.file("p.krv"), mode);
        // Only the escaped folder is made here, so in the EscapedOnly case the call itself has to
        // create the readable one before it can move the file.
        ASSERT_EQ(createDirectories(escaped.substr(0, escaped.rfind('/'))), 0);
        if (c.before == Before::EscapedIsALink) {
            // The link leads to an existing regular file, so a check that followed links would
            // wrongly take it for one that may be moved.
            writeWholeFile(base.file("elsewhere"), "other");
            ASSERT_EQ(::symlink(base.file("elsewhere").c_str(), escaped.c_str()), 0);
        } else {
            writeWholeFile(escaped, "old");
        }
        if (c.before == Before::BothThere) {
            ASSERT_EQ(createDirectories(readable.substr(0, readable.rfind('/'))), 0);
            // The different contents tell afterwards which file survived at which path.
            writeWholeFile(readable, "new");
        }
        EXPECT_EQ(adoptEscapedCopies(table, base.path(), base.file("p.krv"), mode), c.moved);
        if (c.moved == 1) {
            EXPECT_EQ(readWholeFile(readable), "old");
            EXPECT_FALSE(fileExists(escaped));
            // The folder emptied by the move goes too, so no escaped directory is left beside the
            // readable one.
            EXPECT_FALSE(directoryExists(escaped.substr(0, escaped.rfind('/'))));
        } else if (c.before == Before::BothThere) {
            EXPECT_EQ(readWholeFile(readable), "new");
            EXPECT_EQ(readWholeFile(escaped), "old");
        } else if (c.before == Before::EscapedIsALink) {
            EXPECT_FALSE(fileExists(readable));
        } else {
            // With equal paths the file is already in place, and it must come through the call
            // untouched.
            EXPECT_EQ(readable, escaped);
            EXPECT_EQ(readWholeFile(readable), "old");
        }
    }
}

}  // namespace
}  // namespace arv
