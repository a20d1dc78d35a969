/*
 * Exercises a buffered stream for binary records: little-endian integers, texts with a two-byte
 * count, raw blocks and signatures. Writing tests open a stream, fill it, hand it to closeStream
 * and compare the bytes on disk; reading tests often start from hand-made bytes, some of them
 * damaged. The replace tests hold the stream to one rule: the old file stays whole until a close
 * succeeds, and no temporary file is left behind on any outcome they try. Two small checks of the
 * allocation helpers end the set.
 */
#include "support/record_file_stream.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

// The names come in the order readdir gives them, unsorted, so callers compare either a single
// name or the number of entries. A directory that cannot be opened gives an empty list.
std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Builds the file form of a text by hand, low byte of the count first, so reading is tested
// independently of the writer. A length of 300 gives the bytes 0x2C 0x01.
std::string counted(const std::string& text) {
    std::string bytes;
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>((text.size() >> 8) & 0xFF);
    return bytes + text;
}

// The file name is fixed, so a second call with the same directory overwrites the input of the
// first.
std::unique_ptr<RecordFileStream> readerOf(const TempDir& dir, const std::string& bytes) {
    std::string path = dir.file("in.bin");
    writeWholeFile(path, bytes);
    return openStream(path, StreamMode::Read);
}

TEST(RecordFileStream, EncodingsReachTheFileLittleEndian) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    auto out = openStream(path, StreamMode::Write);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->writeCountedText(""));
    EXPECT_TRUE(out->writeCountedText("abc"));
    out->writeSignature("\x1aSIG");
    out->writeInt8(0xFE);
    out->writeInt16(-2);
    out->writeInt32(0x01020304);
    ASSERT_TRUE(closeStream(std::move(out)));
    // The explicit length is needed because the literal contains zero bytes. It adds up as 2 for
    // the empty text, 5 for "abc", 4 for the signature, which has no count, then 1, 2 and 4 for
    // the integers: 18.
    EXPECT_EQ(readWholeFile(path), std::string("\0\0\3\0abc\x1aSIG\xfe\xfe\xff\x04\x03\x02\x01", 18));

    auto in = openStream(path, StreamMode::Read);
    ASSERT_TRUE(in);
    // The old value shows that reading an empty text clears its target instead of leaving it
    // alone.
    std::string text = "junk";
    EXPECT_TRUE(in->readCountedText(text, 255));
    EXPECT_EQ(text, "");
    EXPECT_EQ(in->readCountedTextNew(255), "abc");
    EXPECT_TRUE(in->matchSignature("\x1aSIG"));
    std::uint8_t b = 0;
    std::int16_t s = 0;
    std::int32_t i = 0;
    in->readInt8(b);
    in->readInt16(s);
    in->readInt32(i);
    EXPECT_EQ(b, 0xFE);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(i, 0x01020304);
    // At the end a short read leaves the value as it was.
    in->readInt32(i);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_TRUE(closeStream(std::move(in)));
}

TEST(RecordFileStream, BufferBoundaryGivesExactFileSizes) {
    // The counts lie just below, at and just above 10000, and 25000 goes well past it.
    // Neighbouring bytes differ by 7 modulo 256, so a byte lost or doubled where the buffer is
    // emptied shows in the comparison.
    for (int blocks : {9998, 9999, 10000, 10001, 25000}) {
        TempDir dir;
        std::string path = dir.file("out.bin");
        auto out = openStream(path, StreamMode::Write);
        ASSERT_TRUE(out);
        std::string expected;
        for (int i = 0; i < blocks; ++i) {
            unsigned char byte = static_cast<unsigned char>(i * 7);
            ASSERT_EQ(out->writeBlock(&byte, 1), 1);
            expected += static_cast<char>(byte);
        }
        ASSERT_TRUE(closeStream(std::move(out)));
        EXPECT_EQ(readWholeFile(path), expected) << blocks << " one-byte blocks";
    }
}

TEST(RecordFileStream, BlocksAreCutAtTheBufferSize) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    auto out = openStream(path, StreamMode::Write);
    ASSERT_TRUE(out);
    std::string big(StreamBufferSize + 500, 'x');
    // An oversized block is cut, not split over several flushes. The answer tells how much was
    // taken, and the remainder is not written.
    EXPECT_EQ(out->writeBlock(big.data(), static_cast<int>(big.size())), StreamBufferSize);
    EXPECT_EQ(out->writeBlock(big.data(), 0), 0);
    EXPECT_EQ(out->writeBlock(big.data(), -5), 0);
    ASSERT_TRUE(closeStream(std::move(out)));
    EXPECT_EQ(readWholeFile(path).size(), static_cast<std::size_t>(StreamBufferSize));

    auto in = openStream(path, StreamMode::Read);
    std::string back(StreamBufferSize + 500, '\0');
    EXPECT_EQ(in->readBlock(back.data(), static_cast<int>(back.size())), StreamBufferSize);
    // The file held exactly one buffer of data, so the first read took everything and 0 now means
    // the end.
    EXPECT_EQ(in->readBlock(back.data(), 10), 0);
}

TEST(RecordFileStream, ReadsAcrossRefillsInOddPieces) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 3 * StreamBufferSize + 123; ++i) bytes += static_cast<char>(i % 251);
    auto in = readerOf(dir, bytes);
    ASSERT_TRUE(in);
    std::string back;
    // 997 is prime, so unless the buffer size is a multiple of it, refills fall in the middle of a
    // piece and a read has to join bytes from both sides.
    char piece[997];
    int got = 0;
    while ((got = in->readBlock(piece, sizeof piece)) > 0) back.append(piece, static_cast<std::size_t>(got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(back, bytes);
}

TEST(RecordFileStream, ShortReadKeepsTheRestOfTheDestination) {
    TempDir dir;
    auto in = readerOf(dir, "ab");
    char destination[5] = {'1', '2', '3', '4', '5'};
    EXPECT_EQ(in->readBlock(destination, 5), 2);
    EXPECT_EQ(std::string(destination, 5), "ab345");
}

TEST(RecordFileStream, ReadBlockOnAWriteStreamAnswersTheCountAndTouchesNothing) {
    TempDir dir;
    auto out = openStream(dir.file("out.bin"), StreamMode::Write);
    ASSERT_TRUE(out);
    char destination[4] = {'k', 'e', 'e', 'p'};
    // The answer is the count asked for although nothing was read, so it cannot be used to notice
    // a stream opened in the wrong mode.
    EXPECT_EQ(out->readBlock(destination, 4), 4);
    EXPECT_EQ(std::string(destination, 4), "keep");
}

TEST(RecordFileStream, CountedTextCapacityLimits) {
    // A text is accepted when its length plus 2 fits the capacity: 253 + 2 = 255 passes and 254 +
    // 2 = 256 does not. By the same sum a capacity of 2 holds only the empty text, and a capacity
    // of 1 holds nothing.
    struct Case {
        int length;
        int capacity;
        bool accepted;
    };
    for (Case c : {Case{253, 255, true}, Case{254, 255, false}, Case{255, 255, false}, Case{0, 1, false},
                   Case{0, 2, true}, Case{1, 2, false}}) {
        TempDir dir;
        std::string text(static_cast<std::size_t>(c.length), 'q');
        // The first byte differs from the others, so a refusal that swallowed it would be noticed
        // when the rest is read.
        if (c.length > 0) text[0] = 'F';
        auto in = readerOf(dir, counted(text) + "NEXT");
        std::string target = "old";
        EXPECT_EQ(in->readCountedText(target, c.capacity), c.accepted) << c.length << "/" << c.capacity;
        if (c.accepted) {
            EXPECT_EQ(target, text);
            char next[4];
            EXPECT_EQ(in->readBlock(next, 4), 4);
            EXPECT_EQ(std::string(next, 4), "NEXT");
        } else {
            // Refused: empty target, the text's bytes are the next thing read.
            EXPECT_EQ(target, "");
            std::string rest(static_cast<std::size_t>(c.length) + 4, '\0');
            EXPECT_EQ(in->readBlock(rest.data(), static_cast<int>(rest.size())),
                      static_cast<int>(rest.size()));
            EXPECT_EQ(rest, text + "NEXT");
        }
    }
}

TEST(RecordFileStream, ReadCountedTextNewCutsAndLeavesTheRest) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    auto in = readerOf(dir, counted(text));
    // Here the limit is the capacity less 1, so 254 characters are returned, a length that
    // readCountedText refuses at the same capacity. The other 300 - 254 = 46 stay in the stream
    // and are the next bytes read.
    EXPECT_EQ(in->readCountedTextNew(255), text.substr(0, 254));
    char rest[100];
    EXPECT_EQ(in->readBlock(rest, 100), 46);
    EXPECT_EQ(std::string(rest, 46), text.substr(254));
}

TEST(RecordFileStream, DamagedCountsNeverReadPastTheData) {
    // An incomplete count is taken as 0 and accepted as an empty text. A count of 100 over ten
    // bytes of data is refused by readCountedText, yet the ten bytes stay in the target. The count
    // 0xFFFF is negative as a signed 16-bit number and gives no text.
    struct Case {
        const char* name;
        std::string bytes;
        bool readAccepts;      // readCountedText with capacity 255
        std::string readText;  // what it leaves in the target
        std::string newText;   // readCountedTextNew(255) on the same bytes
    };
    const Case cases[] = {
        {"empty file", "", true, "", ""},
        {"one byte of count", "\x05", true, "", ""},
        {"count beyond the data", std::string("\x64\x00", 2) + "0123456789", false, "0123456789",
         "0123456789"},
        {"negative count",
         "\xff\xff"
         "abc",
         false, "", ""},
        {"largest count, no data", "\xff\x7f", false, "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto in = readerOf(dir, c.bytes);
        std::string target = "old";
        EXPECT_EQ(in->readCountedText(target, 255), c.readAccepts) << c.name;
        EXPECT_EQ(target, c.readText) << c.name;
        // The first reader has used up the bytes, so the second call needs a fresh stream over the
        // same input.
        auto again = readerOf(dir, c.bytes);
        EXPECT_EQ(again->readCountedTextNew(255), c.newText) << c.name;
    }
}

TEST(RecordFileStream, TextsLongerThanTheBufferStayWhole) {
    TempDir dir;
    std::string path = dir.file("long.bin");
    std::string longText(25000, 'L');
    // A different last character proves that the tail of the text arrived and not only the right
    // number of bytes.
    longText[24999] = 'E';
    std::string tooLong(MaxCountedText + 1, 'T');
    auto out = openStream(path, StreamMode::Write);
    EXPECT_TRUE(out->writeCountedText(longText));
    // Too long for its count: written as an empty text so the fields after it stay in step.
    EXPECT_FALSE(out->writeCountedText(tooLong));
    EXPECT_TRUE(out->writeCountedText("after"));
    ASSERT_TRUE(closeStream(std::move(out)));

    auto in = openStream(path, StreamMode::Read);
    // The capacity is one above the longest text because readCountedTextNew returns at most
    // capacity less 1 characters.
    EXPECT_EQ(in->readCountedTextNew(MaxCountedText + 1), longText);
    EXPECT_EQ(in->readCountedTextNew(255), "");
    EXPECT_EQ(in->readCountedTextNew(255), "after");
}

TEST(RecordFileStream, MatchSignature) {
    // Only as many bytes as the signature has are compared, so data may follow it. Case matters,
    // and a file that ends inside the signature does not match.
    struct Case {
        std::string file;
        bool matches;
    };
    for (const Case& c : {Case{"\x1aQuill", true}, Case{"\x1aQuillMore", true}, Case{"\x1aQui", false},
                          Case{"", false}, Case{"\x1aquill", false}}) {
        TempDir dir;
        auto in = readerOf(dir, c.file);
        EXPECT_EQ(in->matchSignature("\x1aQuill"), c.matches) << c.file;
    }
}

TEST(RecordFileStream, OpeningFails) {
    TempDir dir;
    EXPECT_FALSE(openStream(dir.file("missing"), StreamMode::Read));
    // On Linux a plain open for reading succeeds on a directory, so the stream has to refuse it by
    // other means.
    EXPECT_FALSE(openStream(dir.path(), StreamMode::Read));
    EXPECT_FALSE(openStream(dir.file("no/such/dir/file"), StreamMode::Write));
    EXPECT_FALSE(openStream(dir.path(), StreamMode::Write));
    EXPECT_FALSE(openStream("", StreamMode::Write));
    // Closing no stream counts as success.
    EXPECT_TRUE(closeStream(nullptr));
}

// ---- replacing a file never loses the old one -------------------------------------------------

TEST(RecordFileStreamReplace, CloseReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string path = dir.file("project.krv");
    writeWholeFile(path, "old contents");
    auto out = openStream(path, StreamMode::Write);
    ASSERT_TRUE(out);
    out->writeSignature("new");
    // Until the close the old file is what readers see.
    EXPECT_EQ(readWholeFile(path), "old contents");
    ASSERT_TRUE(closeStream(std::move(out)));
    EXPECT_EQ(readWholeFile(path), "new");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"project.krv"});
}

TEST(RecordFileStreamReplace, StreamDroppedWithoutCloseDiscardsItsBytes) {
    TempDir dir;
    std::string path = dir.file("project.krv");
    writeWholeFile(path, "old contents");
    {
        // The inner block ends the stream's life without closeStream. By then 20000 bytes have
        // been written, and neither they nor a temporary file may be left over.
        auto out = openStream(path, StreamMode::Write);
        ASSERT_TRUE(out);
        std::string bytes(30000, 'n');
        out->writeBlock(bytes.data(), 10000);
        out->writeBlock(bytes.data(), 10000);
    }
    EXPECT_EQ(readWholeFile(path), "old contents");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"project.krv"});
}

TEST(RecordFileStreamReplace, FailedRenameAnswersFalseAndCleansUp) {
    TempDir dir;
    std::string path = dir.file("target");
    auto out = openStream(path, StreamMode::Write);
    ASSERT_TRUE(out);
    out->writeSignature("bytes");
    // Something else took the name meanwhile: a directory with contents cannot be replaced.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    writeWholeFile(path + "/keep", "kept");
    // A file cannot be renamed over a directory, so the failure appears only at the close, which
    // has to report it and remove its temporary file.
    EXPECT_FALSE(closeStream(std::move(out)));
    EXPECT_EQ(readWholeFile(path + "/keep"), "kept");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"target"});
}

TEST(RecordFileStreamReplace, VanishedDirectoryAnswersFalse) {
    TempDir dir;
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    auto out = openStream(sub + "/file", StreamMode::Write);
    ASSERT_TRUE(out);
    out->writeSignature("bytes");
    // The stream's temporary file has a name the test does not know, so everything in the
    // directory is unlinked; rmdir would fail otherwise.
    for (const std::string& name : directoryEntries(sub)) unlink((sub + "/" + name).c_str());
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    EXPECT_FALSE(closeStream(std::move(out)));
    EXPECT_TRUE(directoryEntries(dir.path()).empty());
}

TEST(RecordFileStreamReplace, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.file("table.b3");
    writeWholeFile(path, "old table");
    // A file-size limit makes the writes fail honestly (EFBIG), for any user.
    struct sigaction ignore {};
    struct sigaction previousAction {};
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process. With it ignored, a write past the limit returns an
    // error that the stream can handle.
    sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    rlimit small = previousLimit;
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again, and the restore below would fail.
    small.rlim_cur = 4096;

    auto out = openStream(path, StreamMode::Write);
    ASSERT_TRUE(out);
    std::string bytes(StreamBufferSize, 'w');
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The answers of the single writes are not looked at: a failure on the way must be remembered
    // and make the close answer false.
    for (int i = 0; i < 3; ++i) out->writeBlock(bytes.data(), StreamBufferSize);
    bool closed = closeStream(std::move(out));
    // The limit and the signal action apply to the whole process, so both are restored before any
    // expectation can write output.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(closed);
    EXPECT_EQ(readWholeFile(path), "old table");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"table.b3"});
}

// Root ignores permissions: the attempt to replace path runs in a child that gave its
// privileges up. 0 refused, 1 replaced, 2 no unprivileged user.
int replaceUnprivileged(const std::string& path) {
    // The result is -1 when fork or waitpid fails or when the child did not end by an exit of its
    // own.
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group has to go first, since a process that has given up user 0 may no longer change
        // it. The child leaves through _exit, so it runs no destructors and cannot delete the
        // TempDir that the parent still uses.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        auto out = openStream(path, StreamMode::Write);
        if (out) {
            out->writeSignature("new");
            _exit(closeStream(std::move(out)) ? 1 : 0);
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(RecordFileStreamReplace, PermissionsProtectTheOldFile) {
    TempDir dir;
    // The child must be able to create files here. Otherwise the read-only file would be protected
    // by its directory and the second case would prove nothing.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    std::string readOnlyDir = dir.file("ro");
    ASSERT_EQ(mkdir(readOnlyDir.c_str(), 0755), 0);
    std::string inReadOnlyDir = readOnlyDir + "/file";
    writeWholeFile(inReadOnlyDir, "old");
    // The file itself is writable for everyone, so only the mode of its directory stands in the
    // way.
    ASSERT_EQ(chmod(inReadOnlyDir.c_str(), 0666), 0);
    ASSERT_EQ(chmod(readOnlyDir.c_str(), 0555), 0);
    std::string readOnlyFile = dir.file("locked");
    writeWholeFile(readOnlyFile, "old");
    // The reverse case: rename asks only for write permission on the directory, so the system
    // would allow this replacement and the stream itself has to respect the file's mode.
    ASSERT_EQ(chmod(readOnlyFile.c_str(), 0444), 0);

    int inDir = replaceUnprivileged(inReadOnlyDir);
    int onFile = replaceUnprivileged(readOnlyFile);
    // Write permission is restored before a skip or a failure can end the test, because the
    // entries of a read-only directory cannot be deleted by an ordinary user.
    chmod(readOnlyDir.c_str(), 0755);
    if (inDir == 2) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(inDir, 0) << "a file was replaced in a read-only directory";
    EXPECT_EQ(onFile, 0) << "a read-only file was replaced";
    EXPECT_EQ(readWholeFile(inReadOnlyDir), "old");
    EXPECT_EQ(readWholeFile(readOnlyFile), "old");
    EXPECT_EQ(directoryEntries(readOnlyDir), std::vector<std::string>{"file"});
    EXPECT_EQ(directoryEntries(dir.path()).size(), 2u);
}

TEST(RecordFileStreamReplace, PermissionBits) {
    TempDir dir;
    // New files get 0666 less the umask: 0644 under 022 and 0600 under 077. An existing file keeps
    // its own mode, so "kept" stays 0600 although the umask of 022 would give 0644. The umask is
    // process-wide and is therefore put back afterwards.
    mode_t previous = umask(022);
    std::string fresh = dir.file("fresh");
    auto out = openStream(fresh, StreamMode::Write);
    ASSERT_TRUE(closeStream(std::move(out)));
    umask(077);
    std::string fresh2 = dir.file("fresh2");
    out = openStream(fresh2, StreamMode::Write);
    ASSERT_TRUE(closeStream(std::move(out)));
    umask(022);
    std::string kept = dir.file("kept");
    writeWholeFile(kept, "x");
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
    out = openStream(kept, StreamMode::Write);
    ASSERT_TRUE(closeStream(std::move(out)));
    umask(previous);

    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(fresh2.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(RecordFileStreamReplace, WritesThroughASymbolicLink) {
    TempDir dir;
    std::string real = dir.file("real");
    std::string link = dir.file("link");
    writeWholeFile(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    auto out = openStream(link, StreamMode::Write);
    out->writeSignature("new");
    ASSERT_TRUE(closeStream(std::move(out)));
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. A rename onto the link's name
    // would have put a regular file in its place and left "real" with the old contents.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readWholeFile(real), "new");
}

TEST(Allocator, DuplicateBlockCopies) {
    const char bytes[] = "abc";
    // The size of 4 takes in the terminating zero.
    void* copy = duplicateBlock(bytes, 4);
    EXPECT_EQ(std::memcmp(copy, bytes, 4), 0);
    std::free(copy);
    // A request for zero bytes must return instead of ending the process; free accepts whatever
    // comes back, even null.
    std::free(allocOrDie(0));
}

TEST(AllocatorDeathTest, ImpossibleSizeEndsWithERM) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops a huge allocation itself";
#endif
    // Half of the address range is more than malloc can provide. The call runs in a child process,
    // which has to exit with code 1 and print "ERM" to its error output.
    EXPECT_EXIT(allocOrDie(static_cast<std::size_t>(-1) / 2), ::testing::ExitedWithCode(1), "ERM");
}

}  // namespace
}  // namespace arv
