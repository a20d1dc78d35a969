/*
 * Turns each entry's size budget, filter lists and trap switch into key and value lines of a side
 * file, and back. The reader first puts every entry at its defaults and then applies the file's
 * lines, so nothing held before the read remains. The writer leaves out what is at its default.
 */
#include "project/entry_limits.h"

#include <charconv>

#include "project/entry_side_file.h"

namespace arv {

namespace {

// Ties a key in the file to the list it fills, so that clearing, reading, writing and the default
// test all loop over one table.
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
        // from_chars stops at the first character it cannot use, so end must reach the end of the
        // value: "10MB" stops after 10 and is dropped, as is a size too large for 64 bits.
        // MaxFileSize then stays as it was.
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
    return entrySideFilePath(projectFilePath, ".limits");
}

bool entryLimitsAtDefault(const ProjectEntry& entry) {
    for (const ListKey& key : ListKeys)
        if (!(entry.*key.field).empty()) return false;
    return entry.MaxFileSize == 0 && entry.NoTrapDetection == 0;
}

bool readEntryLimits(const std::string& path, Project& project) {
    for (auto& entry : project.Entries) clearLimits(*entry);
    return readEntrySideFile(path, project.Entries.count(), [&project](int index, std::string_view line) {
        // The first blank ends the key, so a value may hold blanks itself: "include-regex a b"
        // gives the pattern "a b".
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos)
            applyLine(*project.Entries.at(index), line.substr(0, blank), line.substr(blank + 1));
    });
}

bool writeEntryLimits(const std::string& path, const Project& project) {
    std::string bytes =
        "# The budgets and filters of a project's entries: the entry's number, a key and its value.\n";
    bool any = false;
    int number = 0;
    for (const auto& entry : project.Entries) {
        // Counted before anything is skipped, so an entry at its defaults still uses up its number
        // and later entries keep theirs.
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
    return writeEntrySideFile(path, bytes, any, false);
}

}  // namespace arv
