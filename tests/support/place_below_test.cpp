/*
 * Checks that directories are made, and files accepted for writing, only where no symbolic link
 * lies on the way below a base directory. The fixture builds one tree with links into a second, so
 * a followed link would show up as a change outside. Both functions answer with a flag and the
 * path of the offending step. A base that is itself a link is accepted.
 */
#include "support/place_below.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::TempDir;

// A base holding a real directory "real", a link "link" to a directory outside and a link
// "real/file.htm" to a file outside.
class PlaceBelow : public ::testing::Test {
protected:
    // "real" has to exist before a link can be put inside it. The file "f" is never created, so
    // "real/file.htm" dangles: a check that follows links would find nothing there and miss it.
    void SetUp() override {
        ASSERT_EQ(createDirectories(base.file("real")), 0);
        ASSERT_EQ(symlink(outside.path().c_str(), base.file("link").c_str()), 0);
        ASSERT_EQ(symlink(outside.file("f").c_str(), base.file("real/file.htm").c_str()), 0);
    }
    TempDir base;
    TempDir outside;
};

TEST_F(PlaceBelow, DirectoriesAreMadeOnlyWithoutFollowingLinks) {
    struct Case {
        const char* directory;  // relative to the base
        bool ok;
        const char* offending;  // relative to the base, "" for none
    };
    const Case cases[] = {
        {"", true, ""},
        {"real", true, ""},
        {"real/new/deeper", true, ""},
        {"link", false, "link"},
        {"link/new", false, "link"},
        {"real/file.htm/x", false, "real/file.htm"},
        {"real/../link", false, "real/../link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        const std::string directory = base.file(c.directory);
        PlaceCheck check = makeDirectoriesBelow(base.path(), directory);
        EXPECT_EQ(check.ok, c.ok);
        // The offending path keeps the caller's spelling, ".." included, and ends at the link
        // itself: "link/new" reports "link".
        EXPECT_EQ(check.offending, *c.offending ? base.file(c.offending) : std::string());
        if (c.ok) {
            EXPECT_TRUE(directoryExists(directory));
        }
    }
    // Had "link/new" been followed, the new directory would have appeared here.
    EXPECT_FALSE(directoryExists(outside.file("new")));
    EXPECT_FALSE(makeDirectoriesBelow(base.path(), "/elsewhere/x").ok);
}

TEST_F(PlaceBelow, AFileIsWritableOnlyWithoutALinkOnItsWay) {
    EXPECT_TRUE(checkPlaceBelow(base.path(), base.file("real/a.htm")).ok);
    EXPECT_TRUE(checkPlaceBelow(base.path(), base.file("missing/a.htm")).ok);  // nothing there to follow
    EXPECT_EQ(checkPlaceBelow(base.path(), base.file("link/a.htm")).offending, base.file("link"));
    EXPECT_EQ(checkPlaceBelow(base.path(), base.file("real/file.htm")).offending, base.file("real/file.htm"));
    // The base is a directory to place files in, not a place for a file itself.
    EXPECT_FALSE(checkPlaceBelow(base.path(), base.path()).ok);
    EXPECT_FALSE(checkPlaceBelow(base.path(), "/etc/passwd").ok);
    // A linked base is the user's choice.
    TempDir holder;
    ASSERT_EQ(symlink(base.path().c_str(), holder.file("b").c_str()), 0);
    EXPECT_TRUE(checkPlaceBelow(holder.file("b"), holder.file("b/real/a.htm")).ok);
    EXPECT_TRUE(makeDirectoriesBelow(holder.file("b"), holder.file("b/real/z")).ok);
}

}  // namespace
}  // namespace arv
