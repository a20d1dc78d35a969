// Small file-system operations on plain "/"-separated paths for the crawl: joining a directory
// and a name, creating a directory path level by level, removing emptied directories upward
// within a limit, copying a file with its modification time, a file's size and the free space of
// the file system that holds a path. Failures are answered by the result; nothing is shown or
// logged. Binary files of the program's formats are written through support/record_file_stream.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arv {

// Unit of freeDiskUnits: 1,024,000 bytes (not 1,048,576).
inline constexpr std::int64_t FreeDiskUnitBytes = 1024000;
// Block size of copyFile.
inline constexpr int CopyBlockSize = 60000;

// The directory, a "/" unless it already ends with one, the name. An empty directory gives the
// name alone (the name stays relative).
std::string joinPath(std::string_view directory, std::string_view name);

// 0 when every level exists or was created; non-zero when a level cannot be created (or the path
// is empty). An absolute path is built from "/" down: /a/b/c as /a, /a/b, /a/b/c; a relative
// path a/b as a, a/b. A trailing "/" is harmless.
int createDirectories(const std::string& path);

// Removes path and then its parents while they are empty, but never stayWithin itself, anything
// above it or anything outside it (paths are compared after resolving symbolic links). With an
// empty stayWithin the walk stops below "/". Always 1: nothing is reported.
int removeEmptyDirectories(const std::string& path, const std::string& stayWithin);

// 1 when the copy is complete, 0 otherwise. Refuses (0, nothing touched) when source and
// destination are the same file: the same path, or the same device and inode. The destination
// gets the source's modification time; a failed copy deletes the destination. A symbolic link at
// the destination is never written through (0).
int copyFile(const std::string& destination, const std::string& source);

// Writes all n bytes to the descriptor, going on after short writes and interruptions; false
// when a write fails or writes nothing.
bool writeAllBytes(int fd, const void* bytes, std::size_t n);

// The size in bytes; 0 when the file cannot be opened.
std::int64_t fileSize(const std::string& path);

// Free space available to the program on the file system that holds path (or its nearest
// existing parent), in whole units of FreeDiskUnitBytes; -1 when it cannot be queried.
std::int64_t freeDiskUnits(const std::string& path);
// The arithmetic of freeDiskUnits: availableBlocks x blockSize bytes in whole units, computed
// without overflow (saturating at the largest 64-bit value).
std::int64_t freeUnitsFromBlocks(std::uint64_t availableBlocks, std::uint64_t blockSize);

bool fileExists(const std::string& path);       // anything at path (after symbolic links)
bool directoryExists(const std::string& path);  // a directory at path
// True when the file was deleted (never a directory).
bool removeFile(const std::string& path);

}  // namespace arv
