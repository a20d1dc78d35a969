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

// The kept descriptors answer exactly as the walk from the base, asked first and asked again, and
// with more directories than are kept at once.
TEST_F(PlaceBelow, KeptDirectoriesAnswerAsTheWalkFromTheBase) {
    PlacesBelow places(base.path());
    const char* const directories[] = {
        "", "real", "real/new/deeper", "link", "link/new", "real/file.htm/x", "real/../link", "real/new"};
    const char* const files[] = {"real/a.htm",
                                 "missing/a.htm",
                                 "link/a.htm",
                                 "real/file.htm",
                                 "real/new/deeper/b.htm",
                                 "real/file.htm/c",
                                 "",
                                 "real/new/deeper"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const char* directory : directories) {
            SCOPED_TRACE(directory);
            const PlaceCheck kept = places.makeDirectories(base.file(directory));
            const PlaceCheck walked = makeDirectoriesBelow(base.path(), base.file(directory));
            EXPECT_EQ(kept.ok, walked.ok);
            EXPECT_EQ(kept.offending, walked.offending);
        }
        for (const char* file : files) {
            SCOPED_TRACE(file);
            const PlaceCheck kept = places.check(*file ? base.file(file) : base.path());
            const PlaceCheck walked = checkPlaceBelow(base.path(), *file ? base.file(file) : base.path());
            EXPECT_EQ(kept.ok, walked.ok);
            EXPECT_EQ(kept.offending, walked.offending);
        }
        EXPECT_FALSE(places.check("/etc/passwd").ok);
        EXPECT_FALSE(places.makeDirectories("/elsewhere/x").ok);
    }
    EXPECT_FALSE(directoryExists(outside.file("new")));
    // Past the number kept, the oldest are walked again.
    for (std::size_t i = 0; i < 2 * PlacesBelow::Capacity; ++i) {
        const std::string directory = base.file("many/d" + std::to_string(i));
        ASSERT_TRUE(places.makeDirectories(directory).ok);
        ASSERT_TRUE(places.check(directory + "/f.htm").ok);
        ASSERT_LE(places.kept(), PlacesBelow::Capacity);
    }
    EXPECT_TRUE(places.check(base.file("real/a.htm")).ok);
    EXPECT_EQ(places.check(base.file("link/a.htm")).offending, base.file("link"));
}

// Only the levels the crawl walked are kept: a link planted below a kept directory, or at a file's
// name in one, is found as the walk from the base finds it, and after forget() a kept directory
// that became a link is found too.
TEST_F(PlaceBelow, LinksPlantedAfterAWalkAreStillFound) {
    PlacesBelow places(base.path());
    ASSERT_TRUE(places.makeDirectories(base.file("real/kept")).ok);
    ASSERT_TRUE(places.check(base.file("real/kept/a.htm")).ok);
    ASSERT_EQ(symlink(outside.path().c_str(), base.file("real/kept/sub").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("g").c_str(), base.file("real/kept/a.htm").c_str()), 0);
    EXPECT_EQ(places.check(base.file("real/kept/a.htm")).offending, base.file("real/kept/a.htm"));
    EXPECT_EQ(places.check(base.file("real/kept/sub/b.htm")).offending, base.file("real/kept/sub"));
    EXPECT_EQ(places.makeDirectories(base.file("real/kept/sub/deeper")).offending,
              base.file("real/kept/sub"));
    EXPECT_FALSE(directoryExists(outside.file("deeper")));

    ASSERT_EQ(rename(base.file("real").c_str(), base.file("moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), base.file("real").c_str()), 0);
    places.forget();
    EXPECT_EQ(places.kept(), 0u);
    EXPECT_EQ(places.check(base.file("real/kept/c.htm")).offending, base.file("real"));
    EXPECT_EQ(places.makeDirectories(base.file("real/kept")).offending, base.file("real"));
    EXPECT_FALSE(directoryExists(outside.file("kept")));
}

}  // namespace
}  // namespace arv
