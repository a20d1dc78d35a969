#include "support/record_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/file_modes.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace arv {

namespace {

// Longest base name kept in a temporary name, so that ".<name>.XXXXXX" stays within NAME_MAX.
constexpr std::size_t MaxTempBaseLength = 200;

// A target that is a symbolic link is written through it, as truncating it in place would.
std::string resolveTarget(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
    }
    return path;
}

// Fills as much of [bytes, bytes + n) as the file gives; -1 on a read error.
ssize_t readSome(int fd, unsigned char* bytes, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        ssize_t got = ::read(fd, bytes + total, n - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

}  // namespace

RecordFileStream::~RecordFileStream() {
    if (fd_ >= 0) ::close(fd_);
    if (mode_ == StreamMode::Write && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

int RecordFileStream::writeBlock(const void* bytes, int n) {
    if (mode_ != StreamMode::Write || n <= 0) return 0;
    n = std::min(n, size_);
    // Written out before a block would fill the buffer completely.
    if (position_ + n > size_ - 1) flush();
    std::memcpy(buffer_.get() + position_, bytes, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

bool RecordFileStream::flush() {
    if (position_ > 0) {
        if (failed_ || !writeAllBytes(fd_, buffer_.get(), static_cast<std::size_t>(position_)))
            failed_ = true;
        position_ = 0;
    }
    return !failed_;
}

int RecordFileStream::readBlock(void* destination, int n) {
    if (mode_ == StreamMode::Write) return n;
    if (n <= 0) return 0;
    n = std::min(n, size_);
    int available = valid_ - position_;
    if (n > available) {
        std::memmove(buffer_.get(), buffer_.get() + position_, static_cast<std::size_t>(available));
        valid_ = available;
        position_ = 0;
        // Once the file has ended, asking again only costs a system call per read of a damaged count.
        if (!endOfFile_) {
            std::size_t wanted = static_cast<std::size_t>(size_ - available);
            ssize_t got = readSome(fd_, buffer_.get() + available, wanted);
            if (got < 0) return -1;
            if (static_cast<std::size_t>(got) < wanted) endOfFile_ = true;
            valid_ = available + static_cast<int>(got);
        }
        n = std::min(n, valid_);
    }
    std::memcpy(destination, buffer_.get() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

bool RecordFileStream::writeCountedText(std::string_view text) {
    // A count above the 16-bit range cannot be stored; such a text is written as an empty one,
    // so that the count always matches the bytes that follow it and the stream stays in step.
    if (text.size() > static_cast<std::size_t>(MaxCountedText)) {
        writeInt16(0);
        return false;
    }
    int length = static_cast<int>(text.size());
    writeInt16(static_cast<std::int16_t>(length));
    // In pieces of at most a buffer, so that a text longer than the buffer is still whole.
    int written = 0;
    while (written < length) {
        int accepted = writeBlock(text.data() + written, length - written);
        if (accepted <= 0) break;
        written += accepted;
    }
    return written == length;
}

namespace {
// n bytes in pieces of at most a buffer; the count delivered, short at the end of the file.
int readPieces(RecordFileStream& stream, char* destination, int n) {
    int total = 0;
    while (total < n) {
        int got = stream.readBlock(destination + total, n - total);
        if (got <= 0) break;
        total += got;
    }
    return total;
}

// The count in front of a counted text; 0 when fewer than 2 bytes can be read.
int readCount(RecordFileStream& stream) {
    unsigned char bytes[2] = {0, 0};
    if (stream.readBlock(bytes, 2) != 2) return 0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}
}  // namespace

bool RecordFileStream::readCountedText(std::string& target, int capacity) {
    target.clear();
    if (mode_ == StreamMode::Write) return false;
    int n = readCount(*this);
    if (n < 0 || n >= capacity - 1) return false;
    if (n == 0) return true;
    target.resize(static_cast<std::size_t>(n));
    int got = readPieces(*this, target.data(), n);
    target.resize(static_cast<std::size_t>(got));
    return got == n;
}

std::string RecordFileStream::readCountedTextNew(int capacity) {
    std::string text;
    if (mode_ == StreamMode::Write) return text;
    int n = std::max(readCount(*this), 0);
    if (n + 1 > capacity) n = std::max(capacity - 1, 0);
    if (n == 0) return text;
    text.resize(static_cast<std::size_t>(n));
    text.resize(static_cast<std::size_t>(readPieces(*this, text.data(), n)));
    return text;
}

void RecordFileStream::writeSignature(std::string_view text) {
    writeBlock(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX)));
}

bool RecordFileStream::matchSignature(std::string_view text) {
    if (mode_ == StreamMode::Write) return false;
    if (text.size() > static_cast<std::size_t>(size_)) return false;
    int length = static_cast<int>(text.size());
    std::string bytes(text.size(), '\0');
    if (readBlock(bytes.data(), length) != length) return false;
    return bytes == text;
}

void RecordFileStream::writeInt16(std::int16_t value) {
    auto u = static_cast<std::uint16_t>(value);
    unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
    writeBlock(bytes, 2);
}

void RecordFileStream::writeInt32(std::int32_t value) {
    auto u = static_cast<std::uint32_t>(value);
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
    writeBlock(bytes, 4);
}

void RecordFileStream::readInt8(std::uint8_t& value) {
    std::uint8_t byte = 0;
    if (readBlock(&byte, 1) == 1) value = byte;
}

void RecordFileStream::readInt16(std::int16_t& value) {
    unsigned char bytes[2];
    if (readBlock(bytes, 2) == 2)
        value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void RecordFileStream::readInt32(std::int32_t& value) {
    unsigned char bytes[4];
    if (readBlock(bytes, 4) != 4) return;
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    value = static_cast<std::int32_t>(u);
}

std::unique_ptr<RecordFileStream> openStream(const std::string& path, StreamMode mode, LinkAtPath link,
                                             FileAccess access) {
    if (path.empty()) return nullptr;
    std::unique_ptr<RecordFileStream> stream(new RecordFileStream());
    stream->mode_ = mode;
    if (mode == StreamMode::Read) {
        const OpenedForReading opened = openRegularFile(path);
        if (opened.fd < 0) {
            errno = opened.error == NotRegularFile ? EINVAL : opened.error;
            return nullptr;
        }
        stream->fd_ = opened.fd;
        stream->path_ = path;
    } else {
        std::string target = link == LinkAtPath::Follow ? resolveTarget(path) : path;
        struct stat existing {};
        bool targetExists = ::lstat(target.c_str(), &existing) == 0;
        // A link to be replaced is no file of its own: the new file takes the usual bits.
        if (targetExists && S_ISLNK(existing.st_mode) && link == LinkAtPath::Replace) targetExists = false;
        if (targetExists && !S_ISREG(existing.st_mode)) return nullptr;
        // A file the user may not write stays protected, although the rename could replace it.
        if (targetExists && ::access(target.c_str(), W_OK) != 0) return nullptr;

        std::size_t slash = target.rfind('/');
        std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        if (base.empty()) return nullptr;
        if (base.size() > MaxTempBaseLength) base.resize(MaxTempBaseLength);
        std::string temp = directory + "." + base + ".XXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        // mkstemp makes 0600; the finished file gets what a plain creation would give, or keeps
        // the permission bits of the file it replaces (a private file never more than its own).
        const mode_t bits = targetExists ? replacementBits(access, existing.st_mode) : createdBits(access);
        if (fchmod(fd, bits) != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return nullptr;
        }
        stream->fd_ = fd;
        stream->path_ = target;
        stream->tempPath_ = temp;
    }
    stream->buffer_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(StreamBufferSize));
    stream->size_ = StreamBufferSize;
    return stream;
}

bool closeStream(std::unique_ptr<RecordFileStream> stream) {
    if (!stream) return true;
    if (stream->mode_ == StreamMode::Read) {
        ::close(stream->fd_);
        stream->fd_ = -1;
        return true;
    }
    bool ok = stream->flush();
    if (ok && ::fsync(stream->fd_) != 0) ok = false;
    if (::close(stream->fd_) != 0) ok = false;
    stream->fd_ = -1;
    if (ok && ::rename(stream->tempPath_.c_str(), stream->path_.c_str()) != 0) ok = false;
    if (ok) {
        stream->tempPath_.clear();
        // The rename reaches the disk with its directory.
        std::size_t slash = stream->path_.rfind('/');
        std::string directory = slash == std::string::npos ? "." : stream->path_.substr(0, slash + 1);
        int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    // On failure the destructor removes the new file; the old one was never touched.
    return ok;
}

void* allocOrDie(std::size_t n) {
    void* block = std::malloc(n == 0 ? 1 : n);
    if (block == nullptr) {
        std::fputs("ERM", stderr);
        std::exit(1);
    }
    return block;
}

void* duplicateBlock(const void* bytes, std::size_t n) {
    void* copy = allocOrDie(n);
    if (n > 0) std::memcpy(copy, bytes, n);
    return copy;
}

}  // namespace arv
