// Opening a file the program reads (the project, the link table, the entity tags, the log, the
// host cache, the preferences, a CA certificate file): only a regular file is opened, and the
// answer comes at once. The open is non-blocking, so that a FIFO or a device at the name never
// waits for a writer; fstat then refuses anything but a regular file, and the descriptor blocks
// again for its reads. readRegularFile reads it too. Called by the record file stream, the readers
// of the crawl's text files, the TLS context and the front ends' messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace arv {

// The error of a name that holds something other than a regular file (a FIFO, a directory, a
// device or a socket); below zero, so that it never meets an errno value.
inline constexpr int NotRegularFile = -1;

struct OpenedForReading {
    int fd = -1;    // the open file, or -1
    int error = 0;  // fd < 0: errno of the open, or NotRegularFile
};

// O_RDONLY | O_CLOEXEC | extraFlags (O_NOFOLLOW, say). The caller closes fd.
[[nodiscard]] OpenedForReading openRegularFile(const std::string& path, int extraFlags = 0);

// The reason for error in a few words: "not a regular file", or the system's text.
std::string readFailureReason(int error);

// Why path cannot be opened for reading ("not a regular file", "No such file or directory"), or
// empty when it can: for a message that names the file.
std::string unreadableReason(const std::string& path);

// The bytes of the regular file at path (opened as openRegularFile does): at most maxBytes of them
// from its start. whole: nullopt also when the file holds more than maxBytes, which is then not
// read. nullopt when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                                         bool whole, int extraFlags = 0);

}  // namespace arv
