/*
 * Checks that the extra request headers of a project's entries survive saving and loading although
 * the project file has no place for them. Writing a project puts them in a second file beside it,
 * one line per header led by the entry's number, and reading the project joins them to the entries
 * again. The tests go through the project's own write and read functions first, then give the
 * header reader a damaged file directly.
 */
#include "project/entry_headers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "entry_at.h"
#include "project/project_file.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

class EntryHeaders : public ::testing::Test {
protected:
    // Points the configuration directory into the temporary one, so that the tests don't depend on
    // the user's own settings.
    void SetUp() override { env.set("ARVENSTOW_CONFIG_DIR", temp.file("config")); }
    testing::TempDir temp;
    testing::EnvGuard env;
};

TEST_F(EntryHeaders, TheFileBesideTheProjectIsNamedAfterIt) {
    EXPECT_EQ(entryHeadersPath("/a/site.KRV"), "/a/site.headers");
    // The extension is replaced in either case, but only at the end of the last component: a
    // directory called "a.krv" is left alone. A name that is nothing but the extension gets the
    // suffix appended, since cutting it would leave no name.
    EXPECT_EQ(entryHeadersPath("/a/site.krv"), "/a/site.headers");
    EXPECT_EQ(entryHeadersPath("/a.krv/site"), "/a.krv/site.headers");
    EXPECT_EQ(entryHeadersPath("/a/.krv"), "/a/.krv.headers");
}

// The project file itself is not touched by the headers: a project with headers writes the same
// bytes as without, the lines go beside it, and a file without them reads as it always did.
TEST_F(EntryHeaders, KeptBesideTheProjectFileWhichStaysAsItWas) {
    auto project = createProject();
    for (const char* url : {"http://a.example/", "http://b.example/", "http://c.example/"}) {
        auto entry = createEntryForAddress(url);
        project->Entries.insertAt(project->Entries.count(), std::move(entry));
    }
    const std::string plain = temp.file("plain.KRV");
    ASSERT_EQ(writeProjectFile(plain, *project), 1);
    EXPECT_FALSE(testing::fileExists(entryHeadersPath(plain)));

    // Entries count from 0 here but from 1 in the file, so these become lines starting with 1 and
    // 3. The entry between them has no headers and gets no line, and its absence must not shift
    // the third one.
    entryAt(*project, 0).Headers = {"X-Token: abc", "Accept-Language: fr"};
    entryAt(*project, 2).Headers = {"X-Other: 3"};
    const std::string path = temp.file("site.KRV");
    ASSERT_EQ(writeProjectFile(path, *project), 1);
    EXPECT_EQ(testing::readWholeFile(path), testing::readWholeFile(plain));
    const std::string side = entryHeadersPath(path);
    // The first line is cut off before comparing, so its wording may change without breaking the
    // test.
    EXPECT_EQ(testing::readWholeFile(side).substr(testing::readWholeFile(side).find('\n') + 1),
              "1 X-Token: abc\n1 Accept-Language: fr\n3 X-Other: 3\n");
    struct stat info {};
    ASSERT_EQ(::stat(side.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);  // a header may carry a token

    auto read = createProject();
    ASSERT_EQ(readProjectFile(path, *read), 1);
    EXPECT_EQ(entryAt(*read, 0).Headers, project->Entries.at(0)->Headers);
    EXPECT_TRUE(entryAt(*read, 1).Headers.empty());
    EXPECT_EQ(entryAt(*read, 2).Headers, std::vector<std::string>{"X-Other: 3"});

    // Saved without headers again: the file beside it goes.
    for (auto& entry : project->Entries) entry->Headers.clear();
    // A file left over from the earlier save would give the old headers back to the entries at the
    // next read.
    ASSERT_EQ(writeProjectFile(path, *project), 1);
    EXPECT_FALSE(testing::fileExists(side));
}

TEST_F(EntryHeaders, LinesForEntriesThatAreNotThereOrDamagedAreDropped) {
    auto project = createProject();
    auto entry = createEntryForAddress("http://a.example/");
    project->Entries.insertAt(project->Entries.count(), std::move(entry));
    const std::string path = temp.file("h.headers");
    testing::writeWholeFile(path,
                            "# comment\n1 X-A: 1\r\n0 X-Zero: 0\n2 X-Two: 2\nx X-Bad: 1\n1\n\n1 X-B: 2");
    // With one entry in the project only number 1 is valid. Numbers 0 and 2, the "x", the number
    // without a header and the blank line are dropped one by one and the reading goes on. The
    // carriage return is taken off the first header, and the last line counts although no newline
    // ends it.
    ASSERT_TRUE(readEntryHeaders(path, *project));
    EXPECT_EQ(entryAt(*project, 0).Headers, (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
    // No file: no headers, and no failure.
    ASSERT_TRUE(readEntryHeaders(temp.file("none.headers"), *project));
    // The entry held two headers from the read before, so reading replaces what is there and
    // doesn't add to it.
    EXPECT_TRUE(entryAt(*project, 0).Headers.empty());
}

}  // namespace
}  // namespace arv
