#include "crawl/store/stored_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "support/file_modes.h"
#include "support/paths.h"

namespace arv {

int createBeside(const std::string& path, const std::string& tempDirectory, std::string_view kind,
                 std::string& tempPath) {
    const std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the crawl's private directory a crawl that dies leaves nothing among the stored files.
    if (!tempDirectory.empty()) {
        directory = tempDirectory + "/";
        name.assign(kind);
    }
    // The crawl loop and the writer thread both make such files.
    static std::atomic<unsigned> counter{0};
    // Asked once: the exclusive create settles any clash, so a name needs no fresh system call.
    static const long pid = static_cast<long>(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", pid, counter++);
        tempPath = directory + "." + name.substr(0, 200) + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              creationMode(FileAccess::Shared));
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void copyModificationTime(const struct stat& stamp, int fd) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = stamp.st_mtim.tv_sec;
    times[1].tv_nsec = 0;
    (void)::futimens(fd, times);
}

bool moveIntoPlace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    bool copied = copyFile(to, from) == 1;
    removeFile(from);
    return copied;
}

namespace {

// Writes body whole to fd and closes it; 0, else the errno of what failed.
int writeAndClose(int fd, std::string_view body) {
    errno = 0;
    int error = writeAllBytes(fd, body.data(), body.size()) ? 0 : (errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

// The slot's temporary file takes the body to be moved into place like any other. The name is
// normally free (the last body there was moved away); an earlier file there is written over and
// cut to the new length.
int writeTempFile(const std::string& path, std::string_view body) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode(FileAccess::Shared));
    const bool existed = fd < 0 && errno == EEXIST;
    if (existed) fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    const int error = writeAndClose(fd, body);
    if (error != 0) ::unlink(path.c_str());
    return error;
}

}  // namespace

// Where nothing is stored yet there is no earlier copy to protect: the body is written in place,
// saving the extra file and the rename, and removed again when the write fails. The exclusive
// create is the check, so an earlier copy is never written over: it is replaced by a rename from
// the temporary file (in the crawl's private directory) once the body is whole there.
int placeBody(const std::string& tempPath, const std::string& localPath, bool inMemory,
              std::string_view memory) {
    if (inMemory) {
        const int fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              creationMode(FileAccess::Shared));
        if (fd >= 0) {
            const int error = writeAndClose(fd, memory);
            if (error != 0) ::unlink(localPath.c_str());
            return error;
        }
        if (errno != EEXIST) return errno != 0 ? errno : EIO;
        if (const int error = writeTempFile(tempPath, memory); error != 0) return error;
    }
    errno = 0;
    if (moveIntoPlace(tempPath, localPath)) return 0;
    return errno != 0 ? errno : EIO;
}

void touchModificationTime(const std::string& path) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
    (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace arv
