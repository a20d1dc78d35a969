/*
 * Exercises path joining, directory creation and removal, file copying, size and existence queries
 * and free-space arithmetic. The tests that need a disk build their files in a TempDir of their
 * own, call the function and then check both its answer and what is really there afterwards. The
 * answers follow different conventions: createDirectories gives 0 for success, while copyFile
 * gives 1. Most of the cases probe limits, such as links, odd spellings of a path and sizes that
 * would overflow.
 */
#include "support/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

// Hidden entries are counted too. A directory that cannot be opened also gives 0, so a zero means
// "empty" only next to a check that the directory exists.
int entryCount(const std::string& path) {
    int n = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ++n;
        }
        closedir(dir);
    }
    return n;
}

// A "/" is added only when the directory is non-empty and does not end in one already. An empty
// name still gets the separator, so "/web" and "" give "/web/".
TEST(Paths, JoinPath) {
    struct Case {
        const char* directory;
        const char* name;
        const char* joined;
    };
    for (Case c :
         {Case{"/web/", "x.htm", "/web/x.htm"}, Case{"/web", "x.htm", "/web/x.htm"}, Case{"/", "x", "/x"},
          Case{"", "x.htm", "x.htm"}, Case{"rel", "a/b", "rel/a/b"}, Case{"/web", "", "/web/"}}) {
        EXPECT_EQ(joinPath(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
    }
}

TEST(Paths, CreateDirectoriesLevelByLevel) {
    TempDir dir;
    std::string deep = dir.file("site/a/b");
    EXPECT_EQ(createDirectories(deep), 0);
    EXPECT_TRUE(directoryExists(deep));
    // Existing levels: 0 and nothing new, with or without a trailing "/".
    EXPECT_EQ(createDirectories(deep), 0);
    EXPECT_EQ(createDirectories(deep + "/"), 0);
    EXPECT_EQ(entryCount(deep), 0);
    // Doubled and trailing separators make no empty level: this creates t and then t/u.
    EXPECT_EQ(createDirectories(dir.file("t//u/")), 0);
    EXPECT_TRUE(directoryExists(dir.file("t/u")));

    // A level that is a file, or below one, cannot be created.
    writeWholeFile(dir.file("plain"), "x");
    // The path exists already, but as a file, so this must not pass for an existing directory.
    EXPECT_NE(createDirectories(dir.file("plain")), 0);
    EXPECT_NE(createDirectories(dir.file("plain/sub/x")), 0);
    EXPECT_NE(createDirectories(""), 0);
}

TEST(Paths, CreateDirectoriesRelative) {
    TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The working directory belongs to the whole process, so both results go into locals and the
    // old directory is restored before they are judged.
    int result = createDirectories("a/b");
    bool made = directoryExists(dir.file("a/b"));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(made);
}

TEST(Paths, RemoveEmptyDirectoriesStopsAtTheFirstNonEmptyOne) {
    TempDir dir;
    std::string base = dir.file("base");
    ASSERT_EQ(createDirectories(base + "/site/a/b"), 0);
    writeWholeFile(base + "/site/keep.htm", "x");
    // The walk removes b, then a, and stops at site because of keep.htm. Two directories are gone
    // and the answer is 1, so it is not a count of removals.
    EXPECT_EQ(removeEmptyDirectories(base + "/site/a/b/", base), 1);
    EXPECT_FALSE(directoryExists(base + "/site/a"));
    EXPECT_TRUE(directoryExists(base + "/site"));
}

TEST(Paths, RemoveEmptyDirectoriesNeverLeavesItsLimit) {
    TempDir dir;
    std::string base = dir.file("base");
    ASSERT_EQ(createDirectories(base + "/x/y"), 0);
    // The limit has a trailing "/" that the start path lacks; it must still be recognised as the
    // same directory when the climb reaches it.
    removeEmptyDirectories(base + "/x/y", base + "/");
    EXPECT_FALSE(directoryExists(base + "/x"));
    EXPECT_TRUE(directoryExists(base));  // the limit stays, empty as it is

    removeEmptyDirectories(base, base);
    EXPECT_TRUE(directoryExists(base));

    // Outside the limit nothing is touched, however empty.
    std::string other = dir.file("other/z");
    ASSERT_EQ(createDirectories(other), 0);
    removeEmptyDirectories(other, base);
    EXPECT_TRUE(directoryExists(other));
    // This path begins with the text of the limit but resolves to other/z, so comparing prefixes
    // of the unresolved text would wrongly let it through.
    removeEmptyDirectories(base + "/../other/z", base);
    EXPECT_TRUE(directoryExists(other));

    // A link inside the limit that leads outside it does not carry the walk out.
    ASSERT_EQ(symlink(dir.file("other").c_str(), (base + "/link").c_str()), 0);
    removeEmptyDirectories(base + "/link/z", base);
    EXPECT_TRUE(directoryExists(other));

    // A limit that does not exist holds nothing to remove.
    removeEmptyDirectories(other, dir.file("missing"));
    EXPECT_TRUE(directoryExists(other));
}

TEST(Paths, RemoveEmptyDirectoriesWithoutLimitClimbsWhileEmpty) {
    TempDir dir;
    // The marker keeps the temporary directory from being empty. With no limit given, that is what
    // ends the climb after c, b and a.
    writeWholeFile(dir.file("marker"), "x");
    ASSERT_EQ(createDirectories(dir.file("a/b/c")), 0);
    removeEmptyDirectories(dir.file("a/b/c"), "");
    EXPECT_FALSE(directoryExists(dir.file("a")));
    EXPECT_TRUE(directoryExists(dir.path()));
}

TEST(Paths, CopyFileKeepsBytesAndTime) {
    TempDir dir;
    std::string source = dir.file("source.bin");
    std::string bytes;
    // Two full blocks and 17 bytes make the copy handle whole blocks as well as a short last one.
    // The values run from 0 to 252, so zero bytes must survive too.
    for (int i = 0; i < 2 * CopyBlockSize + 17; ++i) bytes += static_cast<char>(i % 253);
    writeWholeFile(source, bytes);
    // UTIME_OMIT leaves the access time alone; only the modification time is set. A copy stamped
    // with the current time would fail the check below.
    struct timespec times[2] = {{0, UTIME_OMIT}, {784111777, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    std::string destination = dir.file("copy.bin");
    writeWholeFile(destination, "older and longer contents that must go away");
    EXPECT_EQ(copyFile(destination, source), 1);
    EXPECT_EQ(readWholeFile(destination), bytes);
    struct stat st {};
    ASSERT_EQ(stat(destination.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 784111777);
    EXPECT_EQ(fileSize(destination), static_cast<std::int64_t>(bytes.size()));

    // An empty source is a success and must still create the destination.
    std::string empty = dir.file("empty");
    writeWholeFile(empty, "");
    EXPECT_EQ(copyFile(dir.file("empty-copy"), empty), 1);
    EXPECT_TRUE(fileExists(dir.file("empty-copy")));
}

TEST(Paths, CopyFileRefusesTheSameFile) {
    TempDir dir;
    std::string file = dir.file("page.htm");
    writeWholeFile(file, "intact");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    std::string hardLink = dir.file("sub/hard.htm");
    ASSERT_EQ(link(file.c_str(), hardLink.c_str()), 0);
    // The same file is named by its own path, through "." and "..", and by a hard link. No
    // comparison of path text can catch the hard link, which is another entry for the same inode.
    // Truncating the destination first would destroy the source, hence the check of its contents.
    for (const std::string& other :
         {file, dir.path() + "/./page.htm", dir.path() + "/sub/../page.htm", hardLink}) {
        EXPECT_EQ(copyFile(other, file), 0) << other;
        EXPECT_EQ(readWholeFile(file), "intact") << other;
    }
}

TEST(Paths, CopyFileFailures) {
    TempDir dir;
    std::string source = dir.file("s");
    writeWholeFile(source, "data");
    EXPECT_EQ(copyFile(dir.file("d"), dir.file("missing")), 0);
    // A missing source must not leave an empty destination behind.
    EXPECT_FALSE(fileExists(dir.file("d")));
    EXPECT_EQ(copyFile(dir.file("no/dir/d"), source), 0);
    // A directory is not copied, and the destination is left alone.
    writeWholeFile(dir.file("d"), "keep");
    EXPECT_EQ(copyFile(dir.file("d"), dir.path()), 0);
    EXPECT_EQ(readWholeFile(dir.file("d")), "keep");
}

TEST(Paths, FileSizeAndExistence) {
    TempDir dir;
    writeWholeFile(dir.file("f"), "12345");
    EXPECT_EQ(fileSize(dir.file("f")), 5);
    // A missing file and a directory both answer 0, so a size of 0 does not prove that an empty
    // file exists.
    EXPECT_EQ(fileSize(dir.file("missing")), 0);
    EXPECT_EQ(fileSize(dir.path()), 0);
    EXPECT_TRUE(fileExists(dir.file("f")));
    EXPECT_FALSE(directoryExists(dir.file("f")));
    EXPECT_TRUE(directoryExists(dir.path()));
    EXPECT_FALSE(removeFile(dir.path()));
    EXPECT_TRUE(removeFile(dir.file("f")));
    EXPECT_FALSE(fileExists(dir.file("f")));
    EXPECT_FALSE(removeFile(dir.file("f")));
}

TEST(Paths, FreeUnitsArithmetic) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // One unit is 1,024,000 bytes and fractions are dropped: 250 blocks of 4096 make exactly 1,
    // while 1,023,999 bytes make 0. The largest count times 4096 overflows 64 bits, yet its
    // quotient, that count divided by 250, fits and must be exact. A quotient that does not fit is
    // held at the largest signed value.
    struct Case {
        std::uint64_t blocks, blockSize;
        std::int64_t units;
    };
    for (Case c : {Case{786432, 4096, 3145},  // 3 GiB: 3,221,225,472 / 1,024,000
                   Case{0, 4096, 0}, Case{1023999, 1, 0}, Case{1024000, 1, 1}, Case{250, 4096, 1},
                   Case{most, 4096, static_cast<std::int64_t>(most / 250)},
                   Case{most, most, std::numeric_limits<std::int64_t>::max()}}) {
        EXPECT_EQ(freeUnitsFromBlocks(c.blocks, c.blockSize), c.units) << c.blocks << " x " << c.blockSize;
    }
}

TEST(Paths, FreeDiskUnitsOfAPath) {
    TempDir dir;
    struct statvfs info {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &info), 0);
    // f_bavail is what unprivileged users may still take, and it is counted in units of f_frsize,
    // not f_bsize.
    std::int64_t expected = freeUnitsFromBlocks(info.f_bavail, info.f_frsize);
    // Free space moves while tests run elsewhere; a few units of slack.
    EXPECT_NEAR(static_cast<double>(freeDiskUnits(dir.path())), static_cast<double>(expected), 50.0);
    // A directory still to be made counts with its nearest existing parent.
    EXPECT_NEAR(static_cast<double>(freeDiskUnits(dir.file("not/yet/made/"))), static_cast<double>(expected),
                50.0);
    // The file system behind a relative path depends on where the tests run, so only a valid
    // answer, not its size, can be required.
    EXPECT_GE(freeDiskUnits(""), 0);
    EXPECT_GE(freeDiskUnits("relative/missing"), 0);
    // A path the system cannot even look at cannot be queried.
    EXPECT_EQ(freeDiskUnits(dir.path() + "/" + std::string(5000, 'n')), -1);
}

}  // namespace
}  // namespace arv
