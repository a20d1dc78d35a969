/*
 * Builds projects and entries as owned heap records and finds an entry by its address. Texts that
 * come from outside the record are cut to the record's maxima as they are copied in, so later code
 * can count on those lengths.
 */
#include "project/project.h"

#include "platform/config_directory.h"
#include "support/strings.h"

namespace arv {

namespace {

// Removes a single slash: "a//" becomes "a/", and empty text stays empty.
std::string_view withoutOneTrailingSlash(std::string_view text) {
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace

std::unique_ptr<Project> createProject() { return std::make_unique<Project>(); }

std::unique_ptr<Project> createNewProjectState() {
    auto project = createProject();
    copyMax(project->BaseDirectory, defaultBaseDirectory(), BaseDirectoryMax);
    return project;
}

std::string storedBaseDirectory(const Project& project) {
    if (!project.BaseDirectory.empty()) return project.BaseDirectory;
    std::string base;
    // Same default and same cut as in createNewProjectState, so both give the same directory.
    copyMax(base, defaultBaseDirectory(), BaseDirectoryMax);
    return base;
}

std::unique_ptr<ProjectEntry> createEntry() { return std::make_unique<ProjectEntry>(); }

std::unique_ptr<ProjectEntry> createEntryForAddress(std::string_view address) {
    auto entry = createEntry();
    copyMax(entry->Url, address, EntryTextMax);
    return entry;
}

std::unique_ptr<ProjectEntry> copyEntry(const ProjectEntry& entry) {
    auto copy = std::make_unique<ProjectEntry>(entry);
    // The host found after a redirection belongs to one crawl, so the copy starts without it.
    copy->EffectiveHost.clear();
    return copy;
}

int findEntryByUrl(const Project& project, std::string_view address) {
    std::string_view wanted = withoutOneTrailingSlash(address);
    int index = 0;
    for (const auto& entry : project.Entries) {
        if (equalNoCase(withoutOneTrailingSlash(entry->Url), wanted)) return index;
        ++index;
    }
    return -1;
}

}  // namespace arv
