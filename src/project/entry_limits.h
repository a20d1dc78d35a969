// The entries' budgets and filters (the largest answer stored, address patterns in RE2, media
// types accepted and refused, trap detection off), kept in a small text file beside the project
// file (entryLimitsPath) so that the project file stays byte for byte as it was: old project files
// read as they always did, and a project whose entries keep every default has no such file. Each
// line is "<entry number> <key> <value>", entries counted from 1 in the project's order; '#'
// starts a comment line; a key this version does not know is dropped. The project file's reader
// and writer call these, so every front end keeps the settings with the entries.
// Not here: what the settings do (crawl/links/regex_filter.h, crawl/links/trap_watch.h,
// crawl/passes/answer_filter.h).
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

// "site.krv" gives "site.limits" (any other name: the name followed by ".limits").
std::string entryLimitsPath(std::string_view projectFilePath);

// Gives each entry the settings the file holds for it (the others keep their defaults). True also
// when there is no file; false when it cannot be read.
[[nodiscard]] bool readEntryLimits(const std::string& path, Project& project);

// Writes every entry's settings that differ from the default, beside the old file and renamed into
// place; removes the file when none does. False when it could not be written or removed.
[[nodiscard]] bool writeEntryLimits(const std::string& path, const Project& project);

// Whether the entry keeps every budget and filter at its default.
[[nodiscard]] bool entryLimitsAtDefault(const ProjectEntry& entry);

}  // namespace arv
