/*
 * Goes through the link table once, works out both spellings of each record's path and renames the
 * file where only the escaped one exists. A record that fails at any step is passed over and not
 * counted. Running it again is harmless, since a file already moved is found at its readable path.
 */
#include "crawl/store/escaped_copies.h"

#include <sys/stat.h>

#include <cstdio>

#include "crawl/store/storage_layout.h"
#include "support/paths.h"

namespace arv {
namespace {

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// lstat looks at the name itself, so a symbolic link does not count as a regular file.
bool isRegularFileNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int adoptEscapedCopies(const LinkTable& table, const std::string& baseDirectory,
                       const std::string& projectFile, StorageMode mode) {
    int moved = 0;
    for (const LinkRecord& record : table.Records) {
        if (record.localName().empty()) continue;
        // Only an escape can make the two spellings differ.
        if (record.localName().find('%') == std::string_view::npos &&
            record.address().find('%') == std::string_view::npos)
            continue;
        const std::string readable =
            localFilePath(record.address(), record.localName(), baseDirectory, projectFile, mode);
        const std::string escaped =
            escapedLocalFilePath(record.address(), record.localName(), baseDirectory, projectFile, mode);
        // rename would replace a file at the readable path, so that must be ruled out first.
        if (readable == escaped || fileExists(readable) || !isRegularFileNoFollow(escaped)) continue;
        if (createDirectories(parentOf(readable)) != 0) continue;
        if (std::rename(escaped.c_str(), readable.c_str()) != 0) continue;
        ++moved;
        (void)removeEmptyDirectories(parentOf(escaped), baseDirectory);
    }
    return moved;
}

}  // namespace arv
