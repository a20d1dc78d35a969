/*
 * Keeps two crawls of one project apart with a locked file in the base directory, and names,
 * creates and removes a crawl's temporary files and directories. createCrawlTempDirectory and
 * removeCrawlLeftovers build on the same prefix, which is how a leftover is recognised. Leftovers
 * are judged by name and file type alone, so the project lock must be held before they are
 * removed, or a running crawl would lose its files.
 */
#include "crawl/store/crawl_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "crawl/store/link_table.h"
#include "support/file_modes.h"
#include "support/paths.h"

namespace arv {

namespace {

constexpr std::size_t StemInTempName = 100;
constexpr std::size_t RandomPart = 6;  // the XXXXXX of mkstemp and mkdtemp
// Longest base name the record stream keeps in its temporary names.
constexpr std::size_t StreamTempBase = 200;

bool isRandomPart(std::string_view text) {
    if (text.size() != RandomPart) return false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

// name is prefix followed by exactly the six characters of a temporary name.
bool isTempName(std::string_view name, std::string_view prefix) {
    // The exact length keeps projects apart: the prefix ending in "site-" does not match a
    // directory of project "site-two", whose name is four characters longer. It also keeps both
    // substr calls within the name.
    return name.size() == prefix.size() + RandomPart && name.substr(0, prefix.size()) == prefix &&
           isRandomPart(name.substr(prefix.size()));
}

// The files one directory level holds; none of its subdirectories (a crawl makes none there).
int removeTempDirectory(const std::string& directory) {
    int removed = 0;
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return 0;
    // On success the stream owns dirFd and closedir closes it; only the failure branch closes it
    // directly.
    if (DIR* dir = ::fdopendir(dirFd)) {
        // Names are gathered first, since removing entries while readdir runs leaves open which
        // ones it still returns.
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        for (const std::string& name : names)
            if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) ++removed;
        ::closedir(dir);
    } else {
        ::close(dirFd);
    }
    // Succeeds only on an empty directory, so one that holds a subdirectory stays. The directory
    // counts as well: three files and their directory give 4.
    if (::rmdir(directory.c_str()) == 0) ++removed;
    return removed;
}

}  // namespace

ProjectLock::~ProjectLock() { release(); }

namespace {

ProjectLock::Kind lockKindOf(mode_t mode) {
    if (S_ISREG(mode)) return ProjectLock::Kind::File;
    if (S_ISLNK(mode)) return ProjectLock::Kind::Link;
    if (S_ISDIR(mode)) return ProjectLock::Kind::Directory;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return ProjectLock::Kind::Device;
    return ProjectLock::Kind::Other;
}

}  // namespace

ProjectLock::Outcome ProjectLock::acquire(std::string_view baseDirectory, std::string_view projectFilePath) {
    release();
    kind_ = Kind::File;
    path_ = joinPath(baseDirectory, "." + projectFileStem(projectFilePath) + ".lock");
    // What is no plain file is refused before it is opened: opening a device or a named pipe may
    // itself do something, or wait.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        kind_ = lockKindOf(info.st_mode);
        return Outcome::NotAFile;
    }
    // O_NONBLOCK keeps a named pipe put there since the look from stalling the crawl. O_CLOEXEC
    // keeps started programs from inheriting the descriptor, which would hold the lock beyond
    // release.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 creationMode(FileAccess::Shared));
    if (fd_ < 0) {
        error_ = errno;
        if (error_ == ELOOP) {
            kind_ = Kind::Link;  // put there since the look
            return Outcome::NotAFile;
        }
        return Outcome::Failed;
    }
    // Looks again at what was really opened, as the name may have changed hands between lstat and
    // open.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        kind_ = lockKindOf(info.st_mode);
        ::close(fd_);
        fd_ = -1;
        return Outcome::NotAFile;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may set errno itself.
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return error_ == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    }
    return Outcome::Held;
}

void ProjectLock::release() {
    // The system does the same when the process dies, so a killed crawl leaves no lock. The file
    // itself stays: if it were removed, one crawl could hold the old file while another locked a
    // new one of the same name.
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
    fd_ = -1;
}

std::string crawlTempPrefix(std::string_view projectFilePath) {
    std::string stem = projectFileStem(projectFilePath);
    // Keeps the name short enough for the file system: with the fixed parts and the six random
    // characters it is at most 124 bytes.
    if (stem.size() > StemInTempName) stem.resize(StemInTempName);
    return ".arvenstow-crawl-" + stem + "-";
}

int removeCrawlLeftovers(const std::string& baseDirectory, std::string_view projectFilePath) {
    const std::string stem = projectFileStem(projectFilePath);
    const std::string tempPrefix = crawlTempPrefix(projectFilePath);
    std::vector<std::string> filePrefixes;
    for (const char* extension : {".log", ".htm", ".txt", ".b3"}) {
        std::string base = stem + extension;
        if (base.size() > StreamTempBase) base.resize(StreamTempBase);
        filePrefixes.push_back("." + base + ".");
    }
    std::vector<std::string> directories;
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(baseDirectory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (isTempName(name, tempPrefix)) {
                directories.push_back(name);
                continue;
            }
            // With a stem of 200 bytes or more the four prefixes are cut to the same text and a
            // file is listed four times; it still counts once, since lstat fails after the first
            // removal.
            for (const std::string& prefix : filePrefixes)
                if (isTempName(name, prefix)) files.push_back(name);
            if (name == stem + ".etag.new") files.push_back(name);  // the entity tags being written
        }
        ::closedir(dir);
    }
    int removed = 0;
    for (const std::string& name : directories) removed += removeTempDirectory(joinPath(baseDirectory, name));
    for (const std::string& name : files) {
        const std::string path = joinPath(baseDirectory, name);
        struct stat info {};
        // Only a plain file of that name: a link or a directory is not what a crawl leaves.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::string createCrawlTempDirectory(const std::string& baseDirectory, std::string_view projectFilePath) {
    std::string pattern = joinPath(baseDirectory, crawlTempPrefix(projectFilePath) + "XXXXXX");
    // mkdtemp replaces the X's in pattern itself, so pattern then holds the name of the directory
    // made.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void removeCrawlTempDirectory(const std::string& directory) {
    // Empty is what createCrawlTempDirectory returns on failure, so its result can be passed here
    // unchecked.
    if (directory.empty()) return;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            removeFile(joinPath(directory, name));
        }
        closedir(dir);
    }
    rmdir(directory.c_str());
}

}  // namespace arv
