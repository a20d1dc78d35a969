// The entry editor's quick filters: six presets that set an entry's levels, directory and site
// rules, patterns and file classes at once, and "Customize", which leaves them to the user.
// The Qt entry editor and the CLI's --preset both apply them through applyQuickFilter.
#pragma once

#include <optional>
#include <string_view>

#include "project/project.h"

namespace arv {

// The item text of the editor's drop-down list ("Page (Text / Images)", ...).
std::string_view quickFilterCaption(QuickFilter filter);
// The CLI name ("customize", "page-text", "page-all", "dir-text", "dir-all", "site-text",
// "site-all").
std::string_view quickFilterName(QuickFilter filter);
// The preset of a CLI name (exact, lower case); nullopt for anything else.
std::optional<QuickFilter> parseQuickFilter(std::string_view name);

// Sets Preset, and for every preset but Customize: MaxLevel (2 for the page presets, 99 for the
// others), SameDirectory (on for the directory presets), ExternalLinks off, both pattern lists
// emptied, images on and the six other file classes on for the "All" presets, off otherwise.
// Customize changes nothing but Preset. A value outside 0..6 changes nothing at all.
void applyQuickFilter(ProjectEntry& entry, QuickFilter filter);

}  // namespace arv
