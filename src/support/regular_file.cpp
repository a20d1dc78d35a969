/*
 * Opens a path without waiting on it, accepts it only when fstat reports a regular file, and reads
 * a bounded number of bytes. Descriptors come from openRegularFile alone; unreadableReason and
 * readRegularFile go through it and close what it returns. A failure travels as an int that
 * readFailureReason turns into words.
 */
#include "support/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace arv {

OpenedForReading openRegularFile(const std::string& path, int extraFlags) {
    OpenedForReading opened;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // errno is copied before close, which may overwrite it.
        opened.error = errno;
        ::close(fd);
        return opened;
    }
    // Checking the open descriptor rather than the path describes the very file that will be read,
    // even if the name changes meanwhile.
    if (!S_ISREG(info.st_mode)) {
        opened.error = NotRegularFile;
        ::close(fd);
        return opened;
    }
    // Reads of a regular file never wait anyway; the flag is dropped so that the descriptor
    // behaves as a plain open's would for whoever is handed it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.fd = fd;
    return opened;
}

std::string readFailureReason(int error) {
    if (error == NotRegularFile) return "not a regular file";
    return std::strerror(error);
}

std::string unreadableReason(const std::string& path) {
    const OpenedForReading opened = openRegularFile(path);
    if (opened.fd < 0) return readFailureReason(opened.error);
    ::close(opened.fd);
    return {};
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, bool whole,
                                           int extraFlags) {
    const OpenedForReading opened = openRegularFile(path, extraFlags);
    if (opened.fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    // The size seen here fixes the buffer: for a 250-byte file and maxBytes 100, whole gives
    // nullopt, otherwise the first 100 bytes are read.
    if (::fstat(opened.fd, &info) == 0 && !(whole && static_cast<std::uint64_t>(info.st_size) > maxBytes)) {
        text.emplace(std::min<std::size_t>(maxBytes, static_cast<std::size_t>(info.st_size)), '\0');
        std::size_t filled = 0;
        while (filled < text->size()) {
            const ssize_t n = ::read(opened.fd, text->data() + filled, text->size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                text.reset();
                break;
            }
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        // The loop ends early when the file shrank after fstat; the zero bytes left unfilled are
        // cut off.
        if (text) text->resize(filled);
    }
    ::close(opened.fd);
    return text;
}

}  // namespace arv
