/*
 * Drives a body sink through begin, take and then end or drop, and checks where the bytes land: in
 * the caller's string while they fit its limit, otherwise in a file. The fixture's request is the
 * shared state. SetUp hands it to the sink once, and the tests go on changing its fields before
 * begin and read the error number back from it.
 */
#include "http/body_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::readWholeFile;
using arv::testing::TempDir;
using arv::testing::writeWholeFile;

struct BodySinkTest : ::testing::Test {
    TempDir dir;
    FetchRequest request;
    std::string memory;
    StoredBody body;

    void SetUp() override {
        request.LocalFile = dir.file("body");
        request.MemoryBody = &memory;
        // Ten bytes is the edge the cases probe: "0123456789" just fits, and one more character
        // must move the whole body to the file.
        request.MemoryBodyLimit = 10;
        body.target(request);
    }
    // Takes text in pieces of the given size.
    bool takeAll(const std::string& text, std::size_t piece) {
        // The last piece is cut to what is left: 10 bytes in threes go as 3, 3, 3, 1. An empty
        // text makes no call at all.
        for (std::size_t at = 0; at < text.size(); at += piece)
            if (!body.take(text.data() + at, std::min(piece, text.size() - at))) return false;
        return true;
    }
};

TEST_F(BodySinkTest, ABodyStaysInMemoryWhileItFitsAndSpillsWholeIntoTheFile) {
    struct Case {
        const char* name;
        std::int64_t declared;
        std::string text;
        bool inMemory;
    };
    const Case cases[] = {
        {"fits, length unknown", -1, "0123456789", true},
        {"fits, length declared", 10, "0123456789", true},
        {"outgrows memory", -1, "0123456789A", false},
        {"declared too long for memory", 11, "0123456789A", false},
        {"empty", 0, "", true},
    };
    for (const Case& c : cases) {
        // The 11-byte text crosses the limit differently each time: on the single eleventh byte,
        // within the fourth piece (9 to 11), or in the very first call.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            ::unlink(request.LocalFile.c_str());
            memory = "stale";
            ASSERT_TRUE(body.begin(c.declared));
            ASSERT_TRUE(takeAll(c.text, piece));
            ASSERT_TRUE(body.end());
            EXPECT_EQ(body.inMemory(), c.inMemory);
            EXPECT_FALSE(body.fileOpen());
            if (c.inMemory) {
                EXPECT_EQ(memory, c.text);
                // The 15 allows for the inline capacity a standard string may have even when the
                // limit is smaller.
                EXPECT_LE(memory.capacity(), std::max<std::size_t>(request.MemoryBodyLimit, 15));
                EXPECT_NE(::access(request.LocalFile.c_str(), F_OK), 0)
                    << "no file is made for a body in memory";
            } else {
                EXPECT_EQ(readWholeFile(request.LocalFile), c.text);
                EXPECT_NE(memory, c.text) << "the body is in one place only";
            }
        }
    }
}

TEST_F(BodySinkTest, TheFileIsCutToTheBodyAtItsEndEvenWhenDroppedHalfway) {
    request.MemoryBody = nullptr;
    const std::string longer(100000, 'o');
    writeWholeFile(request.LocalFile, longer);
    ASSERT_TRUE(body.begin(-1));
    ASSERT_TRUE(takeAll("new", 2));
    ASSERT_TRUE(body.end());
    EXPECT_EQ(readWholeFile(request.LocalFile), "new");

    // Beyond one write piece, then dropped: what was written stays, cut to it; the rest is gone.
    writeWholeFile(request.LocalFile, longer + longer);
    const std::string big(BodyWritePiece + 5, 'b');
    ASSERT_TRUE(body.begin(-1));
    // One call larger than a write piece must reach the file whole, while the four bytes after it
    // are still held back when the drop comes.
    ASSERT_TRUE(takeAll(big, big.size()));
    ASSERT_TRUE(body.take("tail", 4));
    body.drop();
    EXPECT_FALSE(body.fileOpen());
    EXPECT_EQ(readWholeFile(request.LocalFile), big);
    EXPECT_EQ(request.WriteError, 0);
}

TEST_F(BodySinkTest, AFileThatCannotBeWrittenSaysWhy) {
    request.MemoryBody = nullptr;
    request.LocalFile = dir.file("missing/dir/body");
    EXPECT_FALSE(body.begin(5));
    EXPECT_EQ(request.WriteError, ENOENT);

    request.WriteError = 0;
    // This device opens normally but fails each write with ENOSPC, so begin succeeds and the error
    // appears only once a full piece is written.
    request.LocalFile = "/dev/full";
    ASSERT_TRUE(body.begin(-1));
    const std::string big(BodyWritePiece, 'x');
    EXPECT_FALSE(body.take(big.data(), big.size()));
    EXPECT_EQ(request.WriteError, ENOSPC);
    body.drop();
}

}  // namespace
}  // namespace arv
