/*
 * Wraps POSIX calls for directories, copies, sizes and free space, turning each failure into a
 * return value. Paths that must be compared are first resolved to their real form, so the upward
 * removal works on plain text prefixes. The copy runs in a fixed order: the source is opened and
 * both ends are compared before the destination is truncated, and the time is set after the last
 * write. The free-space query climbs to an existing parent and leaves the unit arithmetic to a
 * function of its own.
 */
#include "support/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

#include "support/file_modes.h"

namespace arv {

namespace {

// The absolute, symlink-free form of an existing path; empty when it cannot be resolved.
std::string resolvedPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it has to be released with free.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// The parent of an absolute, resolved path ("/a/b" gives "/a", "/a" gives "/").
std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// True when path lies strictly below limit (both resolved, without trailing "/").
bool strictlyInside(const std::string& path, const std::string& limit) {
    // The root needs its own case: it already ends in "/", so the general test would look for a
    // second one, at index 1 of "/a".
    if (limit == "/") return path.size() > 1 && path[0] == '/';
    // The character after the prefix must be "/", otherwise "/a/bc" would count as inside "/a/b".
    return path.size() > limit.size() + 1 && path.compare(0, limit.size(), limit) == 0 &&
           path[limit.size()] == '/';
}

// Closes the descriptor when the scope ends; setting fd to -1 hands that duty back to the
// surrounding code.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool writeAllBytes(int fd, const void* bytes, std::size_t n) {
    const char* next = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t written = ::write(fd, next, n);
        // A signal that arrives before anything was written is no failure; the same bytes are
        // tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

int createDirectories(const std::string& path) {
    if (path.empty()) return 1;
    // An absolute path starts its levels after the leading "/".
    std::size_t searchFrom = path[0] == '/' ? 1 : 0;
    while (true) {
        std::size_t slash = path.find('/', searchFrom);
        bool whole = slash == std::string::npos;
        std::string prefix = whole ? path : path.substr(0, slash);
        if (!prefix.empty() && !directoryExists(prefix)) {
            // Another process may create the level between the test and mkdir. EEXIST is therefore
            // accepted, but only if a directory is there and not a file of that name.
            if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && directoryExists(prefix))) return 1;
        }
        if (whole) return 0;
        searchFrom = slash + 1;
    }
}

int removeEmptyDirectories(const std::string& path, const std::string& stayWithin) {
    std::string current = resolvedPath(path);
    if (current.empty()) return 1;  // nothing there to remove
    std::string limit = "/";
    if (!stayWithin.empty()) {
        limit = resolvedPath(stayWithin);
        // A limit that does not exist holds nothing that could be removed.
        if (limit.empty()) return 1;
    }
    while (strictlyInside(current, limit)) {
        // rmdir refuses a directory that still has entries, and that ends the climb. With the
        // limit "/s" and the start "/s/a/b", b goes first, then a, and the walk stops at "/s".
        if (::rmdir(current.c_str()) != 0) break;
        current = parentOf(current);
    }
    return 1;
}

int copyFile(const std::string& destination, const std::string& source) {
    FdCloser in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return 0;
    struct stat sourceStat {};
    // A directory can be opened for reading, so it has to be turned down here, before the
    // destination is touched.
    if (fstat(in.fd, &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode)) return 0;
    if (destination == source) return 0;
    struct stat destinationStat {};
    // Catches a hard link or a link leading to the source. This must come before the open below,
    // whose O_TRUNC would empty the source.
    if (::stat(destination.c_str(), &destinationStat) == 0 && destinationStat.st_dev == sourceStat.st_dev &&
        destinationStat.st_ino == sourceStat.st_ino) {
        return 0;
    }
    FdCloser out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        creationMode(FileAccess::Shared))};
    if (out.fd < 0) return 0;

    bool failed = false;
    std::unique_ptr<char[]> block(new char[CopyBlockSize]);
    while (true) {
        ssize_t got = ::read(in.fd, block.get(), CopyBlockSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        if (!writeAllBytes(out.fd, block.get(), static_cast<std::size_t>(got))) {
            failed = true;
            break;
        }
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is copied. It is set after the
    // writes, since each write would renew it.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = sourceStat.st_mtim;
    // A complete copy stays even where the file system refuses the time.
    if (!failed) futimens(out.fd, times);
    // Taken out of the closer so that the result of close can be seen, as some file systems report
    // a write error only there, and so that it is not closed twice.
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) failed = true;
    if (failed) {
        ::unlink(destination.c_str());
        return 0;
    }
    return 1;
}

std::int64_t fileSize(const std::string& path) {
    // A directory gives 0 as well, so 0 does not tell an empty file from a failure.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t freeUnitsFromBlocks(std::uint64_t availableBlocks, std::uint64_t blockSize) {
    // floor(a * b / u) as floor(a / u) * b + floor((a mod u) * b / u); the second product stays
    // below u * b, which fits for every real block size.
    constexpr std::uint64_t unit = FreeDiskUnitBytes;
    constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // For 3,000,000 blocks of 4096 bytes, whole is 2 and rest 952,000: 2 * 4096 + 952,000 * 4096 /
    // 1,024,000 = 8192 + 3808 = 12,000 units.
    std::uint64_t whole = availableBlocks / unit;
    std::uint64_t rest = availableBlocks % unit;
    // Tested by division, before the multiplication that could overflow.
    if (blockSize != 0 && whole > most / blockSize) return std::numeric_limits<std::int64_t>::max();
    std::uint64_t units = whole * blockSize;
    if (blockSize > std::numeric_limits<std::uint64_t>::max() / unit) {
        // A block size this large is not real; keep the arithmetic safe anyway.
        units += rest * (blockSize / unit) + rest * (blockSize % unit) / unit;
    } else {
        units += rest * blockSize / unit;
    }
    // The sum cannot wrap: the first part is at most 2^63 - 1 and the second is below blockSize,
    // which is itself within that bound unless whole is 0.
    return units > most ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(units);
}

std::int64_t freeDiskUnits(const std::string& path) {
    std::string probe = path.empty() ? "." : path;
    while (true) {
        struct statvfs info {};
        if (::statvfs(probe.c_str(), &info) == 0) {
            // f_bavail counts the blocks open to unprivileged users, in units of f_frsize and not
            // of f_bsize.
            return freeUnitsFromBlocks(static_cast<std::uint64_t>(info.f_bavail),
                                       static_cast<std::uint64_t>(info.f_frsize));
        }
        // Only a missing level, or a file where a directory should be, is a reason to climb; other
        // errors end the query.
        if (errno != ENOENT && errno != ENOTDIR) return -1;
        // The nearest existing parent: drop trailing separators, then the last component.
        while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
        std::size_t slash = probe.rfind('/');
        if (slash == std::string::npos) {
            // A relative path ends its climb at "." and an absolute one at "/". If even that fails
            // the answer is -1, so the loop comes to an end.
            if (probe == ".") return -1;
            probe = ".";
        } else if (slash == 0) {
            if (probe == "/") return -1;
            probe = "/";
        } else {
            probe.resize(slash);
        }
    }
}

bool fileExists(const std::string& path) {
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool directoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

}  // namespace arv
