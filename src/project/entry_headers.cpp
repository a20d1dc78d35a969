#include "project/entry_headers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "project/project_file.h"
#include "support/record_file_stream.h"
#include "support/strings.h"

namespace arv {

namespace {

// A header file larger than this is damaged: what fits is read.
constexpr std::size_t HeadersFileMax = 1 << 20;

}  // namespace

std::string entryHeadersPath(std::string_view projectFilePath) {
    std::string path(projectFilePath);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
        equalNoCase(std::string_view(path).substr(dot), ProjectExtension))
        path.resize(dot);
    return path + ".headers";
}

bool readEntryHeaders(const std::string& path, Project& project) {
    for (auto& entry : project.Entries) entry->Headers.clear();
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    std::string bytes;
    char block[4096];
    int n = 0;
    while ((n = stream->readBlock(block, sizeof block)) > 0 && bytes.size() < HeadersFileMax)
        bytes.append(block, static_cast<std::size_t>(n));
    closeStream(std::move(stream));
    if (n < 0) return false;

    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        int number = 0;
        bool digits = blank > 0 && blank <= 5;
        for (const char c : line.substr(0, blank)) {
            if (c < '0' || c > '9') digits = false;
            if (digits) number = number * 10 + (c - '0');
        }
        if (!digits || number < 1 || number > project.Entries.count()) continue;
        const std::string_view header = line.substr(blank + 1);
        if (header.empty()) continue;
        project.Entries.at(number - 1)->Headers.emplace_back(header);
    }
    return true;
}

bool writeEntryHeaders(const std::string& path, const Project& project) {
    std::string bytes =
        "# Header lines Arvenstow sends with an entry's requests: the entry's number, then the line.\n";
    bool any = false;
    int number = 0;
    for (const auto& entry : project.Entries) {
        ++number;
        for (const std::string& header : entry->Headers) {
            // A line break would make a line of another entry, or another header.
            if (header.empty() || header.find_first_of("\r\n") != std::string::npos) continue;
            bytes += std::to_string(number) + ' ' + header + '\n';
            any = true;
        }
    }
    if (!any) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // A header may carry a token: the file is its owner's alone.
    std::unique_ptr<RecordFileStream> stream =
        openStream(path, StreamMode::Write, LinkAtPath::Follow, FileAccess::Private);
    if (!stream) return false;
    bool complete = true;
    for (std::size_t at = 0; at < bytes.size(); at += StreamBufferSize) {
        const int n = static_cast<int>(std::min<std::size_t>(StreamBufferSize, bytes.size() - at));
        complete = complete && stream->writeBlock(bytes.data() + at, n) == n;
    }
    if (!complete) return false;
    return closeStream(std::move(stream));
}

}  // namespace arv
