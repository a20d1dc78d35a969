/*
 * Keeps the quick filters in one table and derives captions, command names and entry settings from
 * it. A filter's numeric value is its row number, so lookup is a checked index and parsing is a
 * search that turns the row back into a filter.
 */
#include "project/quick_filter.h"

#include <array>

namespace arv {

namespace {

// Rows must stand in the order of the QuickFilter values. Page and Site rows differ in levels
// alone, 2 against 99; Directory rows add sameDirectory.
struct Preset {
    std::string_view caption;
    std::string_view name;
    std::uint8_t levels;
    bool sameDirectory;
    bool allFiles;
};

// Row 0 (Customize) sets nothing; its numbers are unused.
constexpr std::array<Preset, QuickFilterCount> Presets{{
    {"Customize", "customize", 0, false, false},
    {"Page (Text / Images)", "page-text", 2, false, false},
    {"Page (All)", "page-all", 2, false, true},
    {"Directory (Text / Images)", "dir-text", 99, true, false},
    {"Directory (All)", "dir-all", 99, true, true},
    {"Site (Text / Images)", "site-text", 99, false, false},
    {"Site (All)", "site-all", 99, false, true},
}};

// Null for a value without a row, such as 7 read from a file, so callers test the result before
// use.
const Preset* presetOf(QuickFilter filter) {
    auto index = static_cast<std::size_t>(filter);
    return index < Presets.size() ? &Presets[index] : nullptr;
}

}  // namespace

std::string_view quickFilterCaption(QuickFilter filter) {
    const Preset* preset = presetOf(filter);
    return preset != nullptr ? preset->caption : std::string_view();
}

std::string_view quickFilterName(QuickFilter filter) {
    const Preset* preset = presetOf(filter);
    return preset != nullptr ? preset->name : std::string_view();
}

std::optional<QuickFilter> parseQuickFilter(std::string_view name) {
    for (std::size_t i = 0; i < Presets.size(); ++i) {
        if (Presets[i].name == name) return static_cast<QuickFilter>(i);
    }
    return std::nullopt;
}

void applyQuickFilter(ProjectEntry& entry, QuickFilter filter) {
    const Preset* preset = presetOf(filter);
    if (preset == nullptr) return;
    entry.Preset = filter;
    // Returns before the row is copied; otherwise row 0 would set MaxLevel to 0 and clear the
    // user's patterns.
    if (filter == QuickFilter::Customize) return;
    entry.MaxLevel = preset->levels;
    entry.SameDirectory = preset->sameDirectory ? 1 : 0;
    entry.ExternalLinks = 0;
    entry.IncludePatterns.clear();
    entry.ExcludePatterns.clear();
    entry.IncludeImages = 1;
    // One flag drives six file classes. DirectoryTextImages thus gives 99 levels, SameDirectory 1,
    // images 1 and these six 0.
    std::uint8_t others = preset->allFiles ? 1 : 0;
    entry.IncludeAudio = others;
    entry.IncludeVideo = others;
    entry.IncludeJava = others;
    entry.IncludeActiveX = others;
    entry.IncludePlugins = others;
    entry.IncludeOther = others;
}

}  // namespace arv
