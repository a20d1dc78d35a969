/*
 * Makes a new hidden file under a name nobody holds and hands the caller its open descriptor;
 * closing, renaming or removing it is left to the caller.
 */
#include "crawl/store/file_beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace arv {

int createBeside(const std::string& path, const std::string& tempDirectory, std::string_view kind,
                 std::string& tempPath) {
    const std::size_t slash = path.rfind('/');
    // The slash stays on: "a/b.html" gives "a/" and "b.html", hence "a/.b.html.PID.N.part".
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the crawl's private directory a crawl that dies leaves nothing among the stored files.
    if (!tempDirectory.empty()) {
        directory = tempDirectory + "/";
        name.assign(kind);
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", static_cast<long>(::getpid()), counter++);
        // The cut at 200 bytes leaves room for the dot and suffix within the usual 255-byte limit
        // on names.
        tempPath = directory + "." + name.substr(0, 200) + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        // Only a taken name is worth another number; other errors go straight back with errno
        // intact.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void copyModificationTime(const struct stat& stamp, int fd) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = stamp.st_mtim.tv_sec;
    times[1].tv_nsec = 0;
    (void)::futimens(fd, times);
}

}  // namespace arv
