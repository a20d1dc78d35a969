// Buffered binary stream for every file of the program's own formats (project, preferences,
// link table, host cache, saved lists): raw blocks, counted texts (signed 16-bit little-endian
// count, then the bytes) and fixed signatures. No seeking and no version handling.
//
// Writing never destroys the previous file: a write stream fills a new file beside the target and
// `closeStream` renames it into place only when every byte reached the disk; otherwise the old file
// stays as it was and `closeStream` answers false. Also here: `allocOrDie`, the program's allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/file_modes.h"

namespace arv {

inline constexpr int StreamBufferSize = 10000;
// Longest counted text: its count is a signed 16-bit number.
inline constexpr int MaxCountedText = 32767;

enum class StreamMode { Read = 0, Write = 1 };
// What writing does with a symbolic link at the path: write the file it names (a file the user
// placed, such as a project file), or replace the link itself (the crawl's files in the base
// directory, where a planted link must not lead a write elsewhere).
enum class LinkAtPath { Follow = 0, Replace = 1 };

class RecordFileStream {
public:
    ~RecordFileStream();  // without closeStream a write stream's bytes are discarded
    RecordFileStream(const RecordFileStream&) = delete;
    RecordFileStream& operator=(const RecordFileStream&) = delete;

    StreamMode mode() const { return mode_; }

    // Count accepted (at most StreamBufferSize).
    int writeBlock(const void* bytes, int n);
    // Count delivered (short at the end of the file), or negative on a read error. On a write
    // stream answers n and leaves the destination untouched.
    int readBlock(void* destination, int n);
    // True when every byte of the text was accepted. A text longer than MaxCountedText is
    // written as an empty text and answers false.
    bool writeCountedText(std::string_view text);
    // Capacity counts the terminator of a C buffer of that size: a text of capacity - 2 bytes is the
    // longest accepted. A refused text leaves target empty and its bytes unread.
    bool readCountedText(std::string& target, int capacity);
    // Cuts the text to capacity - 1 bytes; the rest stays unread.
    std::string readCountedTextNew(int capacity);
    // Read mode: every byte of the file has been handed out.
    bool exhausted() const { return mode_ == StreamMode::Read && endOfFile_ && position_ >= valid_; }
    void writeSignature(std::string_view text);
    bool matchSignature(std::string_view text);

    // Little-endian integers through writeBlock/readBlock. A short read leaves value unchanged.
    void writeInt8(std::uint8_t value) { writeBlock(&value, 1); }
    void writeInt16(std::int16_t value);
    void writeInt32(std::int32_t value);
    void readInt8(std::uint8_t& value);
    void readInt16(std::int16_t& value);
    void readInt32(std::int32_t& value);

private:
    friend std::unique_ptr<RecordFileStream> openStream(const std::string& path, StreamMode mode,
                                                        LinkAtPath link, FileAccess access);
    friend bool closeStream(std::unique_ptr<RecordFileStream> stream);
    RecordFileStream() = default;
    bool flush();

    std::unique_ptr<unsigned char[]> buffer_;
    int size_ = StreamBufferSize;
    int valid_ = 0;
    int position_ = 0;
    StreamMode mode_ = StreamMode::Read;
    int fd_ = -1;
    bool failed_ = false;     // a write to the file failed: the target must not be replaced
    bool endOfFile_ = false;  // read mode: the file has no more bytes beyond the buffer
    std::string path_;        // the target
    std::string tempPath_;    // write mode: the new file beside the target
};

// Null when the operating system refuses. Read mode opens only a regular file, at once (a FIFO
// or a device at the name is refused, errno EINVAL, and never waited on). Write mode creates a
// new file beside path (same directory, so the final rename stays on one file system) with the
// bits of support/file_modes.h for access, or the permission bits of the file it will replace
// (for a private file, no more than 0600); it refuses a target that is not a regular file or that
// the user may not write. A symbolic link is written through, to the file it names, or with
// LinkAtPath::Replace replaced by the new file.
[[nodiscard]] std::unique_ptr<RecordFileStream> openStream(const std::string& path, StreamMode mode,
                                                           LinkAtPath link = LinkAtPath::Follow,
                                                           FileAccess access = FileAccess::Shared);
// Null is accepted (answers true). Write mode: flush, sync, rename over the target; answers false
// and removes the new file when any of that failed, leaving the old file intact.
bool closeStream(std::unique_ptr<RecordFileStream> stream);

// n bytes or the end of the program ("ERM" on standard error, exit code 1).
void* allocOrDie(std::size_t n);
void* duplicateBlock(const void* bytes, std::size_t n);

}  // namespace arv
