#include "crawl/store/file_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::fileExists;
using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

std::map<std::uint64_t, int> resultsOf(FileWriter& writer) {
    writer.drain();
    std::map<std::uint64_t, int> byId;
    for (const FileWritten& written : writer.takeResults()) byId[written.id] = written.error;
    return byId;
}

// Many hand-overs, some of which cannot be written: each comes back once with its own outcome,
// every other file is whole at its place, and nothing is left in the temporary directory.
TEST(FileWriter, WritesEveryHandOverAndAFailureStaysItsOwn) {
    TempDir dir;
    const std::string temp = dir.file("tmp");
    ASSERT_EQ(createDirectories(temp), 0);
    ASSERT_EQ(createDirectories(dir.file("site/in-the-way/x")), 0);
    writeWholeFile(dir.file("site/old.htm"), "an earlier copy");
    FileWriter writer(temp);
    std::map<std::uint64_t, std::string> expected;
    for (std::uint64_t id = 1; id <= 300; ++id) {
        std::string bytes(static_cast<std::size_t>(id * 37 % 5000), static_cast<char>('a' + id % 26));
        writer.hand({id, dir.file("site/f" + std::to_string(id)), bytes});
        expected[id] = std::move(bytes);
        if (id % 50 == 0) writer.kick();
    }
    writer.hand({1000, dir.file("site/in-the-way"), "a directory stands there"});
    writer.hand({1001, dir.file("site/missing/dir/file"), "no directory"});
    writer.hand({1002, dir.file("site/old.htm"), "the new copy"});
    writer.kick();
    const std::map<std::uint64_t, int> results = resultsOf(writer);
    ASSERT_EQ(results.size(), 303u);
    for (const auto& [id, bytes] : expected) {
        EXPECT_EQ(results.at(id), 0) << id;
        EXPECT_EQ(readWholeFile(dir.file("site/f" + std::to_string(id))), bytes) << id;
    }
    EXPECT_EQ(results.at(1000), EISDIR);
    EXPECT_EQ(results.at(1001), ENOENT);
    EXPECT_EQ(results.at(1002), 0);
    EXPECT_EQ(readWholeFile(dir.file("site/old.htm")), "the new copy");
    EXPECT_TRUE(namesIn(temp).empty());
    EXPECT_TRUE(writer.takeResults().empty());  // each result comes once
}

// A write cut short (here by the file size limit, as a full disk would) never shows under the
// stored name: an earlier copy stands whole, and a new place stays empty.
TEST(FileWriter, AWriteThatFailsMidwayLeavesNothingHalfWritten) {
    TempDir dir;
    const std::string temp = dir.file("tmp");
    ASSERT_EQ(createDirectories(temp), 0);
    writeWholeFile(dir.file("kept.htm"), "the earlier copy");
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved;
    lower.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &lower);
    std::map<std::uint64_t, int> results;
    {
        FileWriter writer(temp);
        writer.hand({1, dir.file("kept.htm"), std::string(10000, 'x')});
        writer.hand({2, dir.file("new.htm"), std::string(10000, 'y')});
        writer.hand({3, dir.file("small.htm"), "fits"});
        writer.kick();
        results = resultsOf(writer);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(results.at(1), EFBIG);
    EXPECT_EQ(results.at(2), EFBIG);
    EXPECT_EQ(results.at(3), 0);
    EXPECT_EQ(readWholeFile(dir.file("kept.htm")), "the earlier copy");
    EXPECT_FALSE(fileExists(dir.file("new.htm")));
    EXPECT_EQ(readWholeFile(dir.file("small.htm")), "fits");
    EXPECT_TRUE(namesIn(temp).empty());
}

// What is handed over just before the writer goes is still written: its end finishes the queue.
TEST(FileWriter, ItsEndWritesWhatWasHandedOver) {
    TempDir dir;
    {
        FileWriter writer(dir.path());
        for (int i = 0; i < 20; ++i)
            writer.hand({static_cast<std::uint64_t>(i), dir.file("f" + std::to_string(i)), "x"});
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(readWholeFile(dir.file("f" + std::to_string(i))), "x") << i;
}

}  // namespace
}  // namespace arv
