/*
 * Decides whether a project may store into a base folder by keeping a one-line mark file there,
 * and picks folders for new projects. claimFolder makes the project path absolute, then reads the
 * mark and compares owners, or creates the mark when there is none. The helpers report through
 * errno, which claimFolder tests, so they must keep it intact through their cleanup.
 */
#include "project/folder_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/config_directory.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/strings.h"

namespace arv {

namespace {

// A mark is one path; anything longer is not a mark this program wrote.
constexpr std::size_t MarkSizeMax = 8192;

// The project file's absolute path, links resolved when it exists.
std::string absoluteProjectPath(const std::string& path) {
    // realpath allocates its result, which must be freed here. It fails for a project file not
    // saved yet; the path is then made absolute by text alone.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string absolute = resolved;
        std::free(resolved);
        return absolute;
    }
    if (!path.empty() && path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return joinPath(cwd, path);
}

bool sameFile(const std::string& a, const std::string& b) {
    // Equal texts need no disk access, so an unsaved project still matches its own mark, where
    // stat would fail.
    if (a == b) return true;
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The path the mark names: nullopt-like false when there is no mark (ENOENT) or it cannot be read.
bool readMark(const std::string& markPath, std::string& owner) {
    // O_NOFOLLOW makes open fail on a symbolic link with an error other than ENOENT, so
    // claimFolder stops there.
    const int fd = ::open(markPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[MarkSizeMax];
    std::size_t size = 0;
    ssize_t n = 0;
    while (size < sizeof buffer && (n = ::read(fd, buffer + size, sizeof buffer - size)) > 0)
        size += static_cast<std::size_t>(n);
    // close may change errno, which claimFolder examines.
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        errno = error;
        return false;
    }
    owner.assign(buffer, size);
    while (!owner.empty() && (owner.back() == '\n' || owner.back() == '\r')) owner.pop_back();
    return true;
}

// Creates the mark; only one of two projects adopting the folder at once succeeds (O_EXCL).
bool writeMark(const std::string& markPath, const std::string& owner) {
    const int fd = ::open(markPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const std::string line = owner + "\n";
    const bool written = writeAllBytes(fd, line.data(), line.size());
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    // A partial mark must go, or a later claim would read its cut path as another owner.
    const int error = errno;
    ::unlink(markPath.c_str());
    errno = error;
    return false;
}

}  // namespace

FolderOwnership claimFolder(const std::string& baseDirectory, const std::string& projectFilePath) {
    FolderOwnership out;
    out.markPath = joinPath(baseDirectory, FolderOwnerFileName);
    const std::string self = absoluteProjectPath(projectFilePath);
    // The second pass serves one race: the read finds no mark, another process creates it, and
    // writeMark fails with EEXIST. Reading again finds that owner.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (readMark(out.markPath, out.owner)) {
            out.claim = sameFile(out.owner, self) ? FolderClaim::Ours : FolderClaim::Other;
            return out;
        }
        // Only a missing mark allows adoption; after another error the claim keeps its initial
        // Failed.
        if (errno != ENOENT) return out;
        if (writeMark(out.markPath, self)) {
            out.owner = self;
            out.claim = FolderClaim::Adopted;
            return out;
        }
        if (errno != EEXIST) return out;
        // Another project marked the folder meanwhile: read its mark.
    }
    return out;
}

std::string ownBaseDirectory(std::string_view projectFilePath) {
    const std::size_t slash = projectFilePath.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? projectFilePath : projectFilePath.substr(slash + 1);
    // Only the last extension goes: "/a/site.v2.prj" gives "site.v2". A leading dot belongs to the
    // name, so ".site" stays whole.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return joinPath(defaultBaseDirectory(), name);
}

bool takeOwnBaseDirectory(Project& project, std::string_view projectFilePath) {
    std::string shared;
    // Cut as createNewProjectState cuts it, so a long default still equals the stored text.
    copyMax(shared, defaultBaseDirectory(), BaseDirectoryMax);
    if (!project.BaseDirectory.empty() && project.BaseDirectory != shared &&
        project.BaseDirectory != shared + "/")
        return false;
    std::string own;
    copyMax(own, ownBaseDirectory(projectFilePath), BaseDirectoryMax);
    if (own == project.BaseDirectory) return false;
    project.BaseDirectory = own;
    return true;
}

}  // namespace arv
