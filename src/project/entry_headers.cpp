#include "project/entry_headers.h"

#include "project/entry_side_file.h"

namespace arv {

std::string entryHeadersPath(std::string_view projectFilePath) {
    return entrySideFilePath(projectFilePath, ".headers");
}

bool readEntryHeaders(const std::string& path, Project& project) {
    for (auto& entry : project.Entries) entry->Headers.clear();
    return readEntrySideFile(path, project.Entries.count(), [&project](int index, std::string_view header) {
        if (!header.empty()) project.Entries.at(index)->Headers.emplace_back(header);
    });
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
    // A header may carry a token: the file is its owner's alone.
    return writeEntrySideFile(path, bytes, any, true);
}

}  // namespace arv
