/*
 * Keeps the bytes of interrupted transfers in one folder, as a part file and an info file per
 * address, so that a later transfer can continue them. The folder is listed once by open, and the
 * set of stems built there lets find and drop answer for other addresses without touching the
 * disk; keep and drop hold that set in step with the folder. What find returns has passed the
 * checks on both files, since the set alone proves only that a part was listed or kept. Call open
 * first: with no folder set, find returns nothing and keep deletes the file it is given.
 */
#include "crawl/store/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "crawl/store/link_table.h"
#include "support/file_modes.h"
#include "support/paths.h"
#include "url/address_parser.h"

namespace arv {
namespace {

constexpr std::string_view InfoHeader = "arvenstow partial 1";
constexpr std::string_view PartSuffix = ".part";
constexpr std::string_view InfoSuffix = ".info";
constexpr std::size_t InfoMaxBytes = 8192;

// FNV-1a, 64 bits: a name of fixed length for any address. Two addresses that meet in one name
// only lose the continuation: the info file names its address.
std::string hashText(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits, padded with zeros, and the terminating NUL fill the 17 bytes exactly.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

bool readSmallFile(const std::string& path, std::string& text) {
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name; fstat then turns away
    // whatever is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) <= InfoMaxBytes;
    if (ok) {
        text.resize(static_cast<std::size_t>(info.st_size));
        // A short read counts as failure, so a truncated text never reaches parseInfo.
        ok = ::read(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    ::close(fd);
    return ok;
}

// Written beside and renamed into place: a crawl killed meanwhile leaves the old info or none.
bool writeSmallFile(const std::string& path, std::string_view text) {
    const std::string beside = path + ".new";
    const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          creationMode(FileAccess::Shared));
    if (fd < 0) return false;
    bool ok = writeAllBytes(fd, text.data(), text.size());
    // close stands first so that it runs even after a failed write, and its own error also stops
    // the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(beside.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(beside.c_str());
    return ok;
}

// The lines of an info file: header, address, validator, complete length.
bool parseInfo(std::string_view text, std::string& address, std::string& validator, std::int64_t& length) {
    std::string lines[4];
    // Each of the four lines must end in a newline, so an info cut off in its last line is
    // refused.
    for (std::string& line : lines) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        line.assign(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines[0] != InfoHeader || lines[2].empty()) return false;
    address = lines[1];
    validator = lines[2];
    char* end = nullptr;
    length = std::strtoll(lines[3].c_str(), &end, 10);
    // strtoll stops at the first character that is no digit, so "12x" fails here; an empty line
    // would also leave end at the NUL and needs its own test.
    return end != nullptr && *end == '\0' && !lines[3].empty();
}

// The folder itself, never a symbolic link planted in its place (that would lead the writes out
// of the base directory).
bool realFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Base "/data" and stem "site" give "/data/.site.partial"; an empty base gives a relative path.
std::string partialFolderPath(std::string_view projectFilePath, std::string_view baseDirectory) {
    std::string path(baseDirectory);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "." + projectFileStem(projectFilePath) + ".partial";
}

std::string rangeValidator(std::string_view entityTag, std::string_view lastModified) {
    // A weak tag starts with W/ and not with the quote, so it falls through to the date.
    if (!entityTag.empty() && entityTag.front() == '"') return std::string(entityTag);
    return std::string(lastModified);
}

void PartialFiles::open(std::string folder) {
    // Set even when the folder does not exist yet: keep creates it on first need.
    folder_ = std::move(folder);
    present_.clear();
    if (!realFolder(folder_)) return;
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() > PartSuffix.size() && name.ends_with(PartSuffix))
            present_.emplace(name.substr(0, name.size() - PartSuffix.size()));
    }
    ::closedir(dir);
}

std::string PartialFiles::stemFor(std::string_view address) const {
    // User info is left out of the hash, as it is of the address in the info file, so one address
    // with different credentials has one partial file.
    return hashText(withoutUserinfo(address));
}

std::string PartialFiles::partPath(std::string_view address) const {
    return folder_ + "/" + stemFor(address) + std::string(PartSuffix);
}

std::optional<PartialFile> PartialFiles::find(std::string_view address) const {
    if (folder_.empty() || present_.empty()) return std::nullopt;
    const std::string stem = stemFor(address);
    if (!present_.contains(stem)) return std::nullopt;
    std::string text;
    PartialFile partial;
    std::string named;
    if (!readSmallFile(folder_ + "/" + stem + std::string(InfoSuffix), text) ||
        !parseInfo(text, named, partial.Validator, partial.CompleteLength) ||
        named != withoutUserinfo(address))
        return std::nullopt;
    partial.Path = folder_ + "/" + stem + std::string(PartSuffix);
    struct stat info {};
    if (::lstat(partial.Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return std::nullopt;
    // With a known length of 1000, a part of 999 bytes is continued and one of 1000 is refused; -1
    // skips the comparison.
    partial.Size = static_cast<std::int64_t>(info.st_size);
    // Bytes beyond the whole file's length are no part of it.
    if (partial.CompleteLength >= 0 && partial.Size >= partial.CompleteLength) return std::nullopt;
    return partial;
}

bool PartialFiles::keep(std::string_view address, const std::string& from, std::string_view validator,
                        std::int64_t completeLength) {
    // A newline in the validator would shift the lines that parseInfo reads back.
    if (folder_.empty() || validator.empty() || validator.find('\n') != std::string_view::npos) {
        removeFile(from);
        return false;
    }
    // EEXIST may also mean a file or a link of that name, which realFolder rules out next.
    if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
        removeFile(from);
        return false;
    }
    if (!realFolder(folder_)) {
        removeFile(from);
        return false;
    }
    const std::string stem = stemFor(address);
    const std::string part = folder_ + "/" + stem + std::string(PartSuffix);
    const std::string plain = withoutUserinfo(address);
    std::string info;
    info.append(InfoHeader).append("\n").append(plain).append("\n").append(validator).append("\n");
    info.append(std::to_string(completeLength)).append("\n");
    // The info first: a part without its info is never continued, one with another's is refused.
    if (plain.find('\n') != std::string::npos ||
        !writeSmallFile(folder_ + "/" + stem + std::string(InfoSuffix), info) ||
        (from != part && ::rename(from.c_str(), part.c_str()) != 0)) {
        // After a failure here an older part could be left beside a new info, so both files go and
        // the stem with them.
        removeFile(from);
        removeFile(part);
        removeFile(folder_ + "/" + stem + std::string(InfoSuffix));
        present_.erase(stem);
        return false;
    }
    present_.insert(stem);
    return true;
}

void PartialFiles::drop(std::string_view address) {
    if (folder_.empty() || present_.empty()) return;
    const std::string stem = stemFor(address);
    if (present_.erase(stem) == 0) return;
    removeFile(folder_ + "/" + stem + std::string(PartSuffix));
    removeFile(folder_ + "/" + stem + std::string(InfoSuffix));
}

void PartialFiles::close() {
    // rmdir fails on a folder that still holds files, which is what keeps the remaining parts for
    // the next open.
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace arv
