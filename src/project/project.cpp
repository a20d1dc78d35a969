#include "project/project.h"

#include <algorithm>
#include <unordered_set>

#include "platform/config_directory.h"
#include "support/strings.h"

namespace arv {

namespace {

// Removes a single slash: "a//" becomes "a/", and empty text stays empty.
std::string_view withoutOneTrailingSlash(std::string_view text) {
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

// What findEntryByUrl compares: two texts match exactly when their keys are equal.
std::string urlKey(std::string_view address) {
    std::string key(withoutOneTrailingSlash(address));
    for (char& c : key) c = foldLower(c);
    return key;
}

}  // namespace

std::unique_ptr<Project> createProject() { return std::make_unique<Project>(); }

std::unique_ptr<Project> createNewProjectState() {
    auto project = createProject();
    copyMax(project->BaseDirectory, defaultBaseDirectory(), BaseDirectoryMax);
    // A new project checks every page at each update (a 304 costs little); skipping recent copies
    // is the user's choice. Files keep the value they were saved with.
    project->DaysUpdate = 0;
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

AddressScan addEntriesForAddresses(Project& project, const std::vector<std::string>& addresses, int at) {
    // Keys of the entries' stored addresses: a new entry's is that of its address cut to
    // EntryTextMax (createEntryForAddress), as findEntryByUrl would meet it.
    std::unordered_set<std::string> known;
    known.reserve(static_cast<std::size_t>(project.Entries.count()) + addresses.size());
    for (const auto& entry : project.Entries) known.insert(urlKey(entry->Url));
    std::vector<const std::string*> fresh;
    for (const std::string& address : addresses) {
        if (known.count(urlKey(address)) > 0) continue;
        known.insert(urlKey(std::string_view(address).substr(0, EntryTextMax)));
        fresh.push_back(&address);
    }
    AddressScan scan;
    const int room = std::max(0, MaxListElements - project.Entries.count());
    const int fitting = std::min(room, static_cast<int>(fresh.size()));
    // One growth for the whole scan, not one per few entries.
    project.Entries.setCapacity(project.Entries.count() + fitting + 1);
    for (int i = 0; i < fitting; ++i) {
        if (project.Entries.insertAt(at + i, createEntryForAddress(*fresh[static_cast<std::size_t>(i)])) < 0)
            break;
        ++scan.added;
    }
    scan.leftOut = static_cast<int>(fresh.size()) - scan.added;
    return scan;
}

}  // namespace arv
