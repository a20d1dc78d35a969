#include "project/entry_limits.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "project/entry_headers.h"
#include "support/record_file_stream.h"

namespace arv {

namespace {

// A settings file larger than this is damaged: what fits is read.
constexpr std::size_t LimitsFileMax = 1 << 20;

struct ListKey {
    const char* name;
    std::vector<std::string> ProjectEntry::*field;
};
constexpr ListKey ListKeys[] = {
    {"include-regex", &ProjectEntry::IncludeRegex},
    {"exclude-regex", &ProjectEntry::ExcludeRegex},
    {"accept-type", &ProjectEntry::AcceptTypes},
    {"reject-type", &ProjectEntry::RejectTypes},
};

void clearLimits(ProjectEntry& entry) {
    entry.MaxFileSize = 0;
    for (const ListKey& key : ListKeys) (entry.*key.field).clear();
    entry.NoTrapDetection = 0;
}

void applyLine(ProjectEntry& entry, std::string_view key, std::string_view value) {
    if (key == "max-file-size") {
        std::int64_t size = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
        if (error == std::errc() && end == value.data() + value.size() && size >= 0) entry.MaxFileSize = size;
        return;
    }
    if (key == "trap-detection") {
        if (value == "off") entry.NoTrapDetection = 1;
        return;
    }
    for (const ListKey& list : ListKeys)
        if (key == list.name && !value.empty()) (entry.*list.field).emplace_back(value);
}

}  // namespace

std::string entryLimitsPath(std::string_view projectFilePath) {
    std::string path = entryHeadersPath(projectFilePath);
    path.resize(path.size() - std::string_view(".headers").size());
    return path + ".limits";
}

bool entryLimitsAtDefault(const ProjectEntry& entry) {
    for (const ListKey& key : ListKeys)
        if (!(entry.*key.field).empty()) return false;
    return entry.MaxFileSize == 0 && entry.NoTrapDetection == 0;
}

bool readEntryLimits(const std::string& path, Project& project) {
    for (auto& entry : project.Entries) clearLimits(*entry);
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    std::string bytes;
    char block[4096];
    int n = 0;
    while ((n = stream->readBlock(block, sizeof block)) > 0 && bytes.size() < LimitsFileMax)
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
        int number = 0;
        const auto [afterNumber, error] = std::from_chars(line.data(), line.data() + line.size(), number);
        if (error != std::errc() || afterNumber == line.data() + line.size() || *afterNumber != ' ') continue;
        if (number < 1 || number > project.Entries.count()) continue;
        line.remove_prefix(static_cast<std::size_t>(afterNumber - line.data()) + 1);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        applyLine(*project.Entries.at(number - 1), line.substr(0, blank), line.substr(blank + 1));
    }
    return true;
}

bool writeEntryLimits(const std::string& path, const Project& project) {
    std::string bytes =
        "# The budgets and filters of a project's entries: the entry's number, a key and its value.\n";
    bool any = false;
    int number = 0;
    for (const auto& entry : project.Entries) {
        ++number;
        const std::string prefix = std::to_string(number) + ' ';
        if (entry->MaxFileSize > 0) {
            bytes += prefix + "max-file-size " + std::to_string(entry->MaxFileSize) + '\n';
            any = true;
        }
        for (const ListKey& key : ListKeys)
            for (const std::string& value : (*entry).*key.field) {
                // A line break would make a line of another entry or key.
                if (value.empty() || value.find_first_of("\r\n") != std::string::npos) continue;
                bytes += prefix + key.name + ' ' + value + '\n';
                any = true;
            }
        if (entry->NoTrapDetection != 0) {
            bytes += prefix + "trap-detection off\n";
            any = true;
        }
    }
    if (!any) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Write);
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
