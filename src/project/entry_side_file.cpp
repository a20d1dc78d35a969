/*
 * Names, reads and writes the numbered line files that sit beside a project file. The reader loads
 * the bytes, splits them into lines and hands each one with a valid entry number to the caller's
 * function; the meaning of the rest is the caller's matter. The writer takes the finished bytes
 * and either replaces the file or removes it.
 */
#include "project/entry_side_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "project/project_file.h"
#include "support/record_file_stream.h"
#include "support/strings.h"

namespace arv {

namespace {

constexpr std::size_t SideFileMax = 1 << 20;

// The entry number a line begins with (1 to count, at most 5 digits) and the blank after it.
int entryNumber(std::string_view line, int count, std::size_t& blank) {
    blank = line.find(' ');
    // blank is also the count of digits: five allow at most 99999, which an int holds. Zero stands
    // for no entry, since entries count from 1.
    if (blank == 0 || blank == std::string_view::npos || blank > 5) return 0;
    int number = 0;
    for (const char c : line.substr(0, blank)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= count ? number : 0;
}

}  // namespace

std::string entrySideFilePath(std::string_view projectFilePath, std::string_view extension) {
    std::string path(projectFilePath);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // The dot must belong to the file's name and not begin it after a slash: "sites.krv/a" gives
    // "sites.krv/a.headers", and "dir/.krv" gives "dir/.krv.headers".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
        equalNoCase(std::string_view(path).substr(dot), ProjectExtension))
        path.resize(dot);
    return path.append(extension);
}

bool readEntrySideFile(const std::string& path, int entryCount,
                       const std::function<void(int, std::string_view)>& line) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    std::string bytes;
    char block[4096];
    int n = 0;
    // At the size limit the loop ends with n above zero, which counts as read; a negative n is a
    // failure.
    while ((n = stream->readBlock(block, sizeof block)) > 0 && bytes.size() < SideFileMax)
        bytes.append(block, static_cast<std::size_t>(n));
    closeStream(std::move(stream));
    if (n < 0) return false;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // With no line break left, end is npos and substr takes all that remains, so a last line
        // without one still counts.
        std::string_view text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty() || text.front() == '#') continue;
        std::size_t blank = 0;
        if (const int number = entryNumber(text, entryCount, blank); number > 0)
            line(number - 1, text.substr(blank + 1));
    }
    return true;
}

bool writeEntrySideFile(const std::string& path, const std::string& bytes, bool hasLines, bool ownerOnly) {
    if (!hasLines) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    std::unique_ptr<RecordFileStream> stream =
        ownerOnly ? openStream(path, StreamMode::Write, LinkAtPath::Follow, FileAccess::Private)
                  : openStream(path, StreamMode::Write);
    if (!stream) return false;
    bool complete = true;
    for (std::size_t at = 0; at < bytes.size(); at += StreamBufferSize) {
        const int n = static_cast<int>(std::min<std::size_t>(StreamBufferSize, bytes.size() - at));
        complete = complete && stream->writeBlock(bytes.data() + at, n) == n;
    }
    // Left without closeStream: the stream's destructor then discards the new file.
    if (!complete) return false;
    return closeStream(std::move(stream));
}

}  // namespace arv
