/*
 * Turns a project's options into display text by filling a pattern from the text table. Wording
 * stays in the table, while the code here picks which text fits each value.
 */
#include "project/project_summary.h"

#include <cstdio>
#include <vector>

#include "platform/text_table.h"

namespace arv {

namespace {
// Bytes without the terminator; the buffer is one larger, and snprintf cuts a longer summary.
constexpr int SummaryMax = 1023;
}

const std::string& storageModeName(StorageMode mode) {
    switch (mode) {
        case StorageMode::SingleDirectory:
            return text(TextModeSingle);
        case StorageMode::SiteDirectory:
            return text(TextModeSite);
        // Takes SitePathDirectories and also any stray byte that a project file left in Mode.
        default:
            return text(TextModePath);
    }
}

const std::string& enabledText(const ProjectEntry& entry) { return text(entry.Enabled ? TextYes : TextNo); }

std::string projectSummaryText(const Project& project) {
    const std::string& description =
        project.Description.empty() ? text(TextNoDescription) : project.Description;
    std::vector<char> buffer(SummaryMax + 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The pattern must take four strings in this order: description, base directory, mode name,
    // yes or no.
    std::snprintf(buffer.data(), buffer.size(), text(TextProjectSummary).c_str(), description.c_str(),
                  project.BaseDirectory.c_str(), storageModeName(project.Mode).c_str(),
                  text(project.ExtractEmail ? TextYes : TextNo).c_str());
#pragma GCC diagnostic pop
    return buffer.data();
}

}  // namespace arv
