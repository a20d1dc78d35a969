#include "support/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
        opened.error = errno;
        ::close(fd);
        return opened;
    }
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

}  // namespace arv
