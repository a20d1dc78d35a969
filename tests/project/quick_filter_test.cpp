/*
 * Checks how a preset rewrites an entry's filter settings, and how presets map to names and
 * captions. Each case starts from the same customized entry, whose values differ from what the
 * presets set, then applies one filter and looks at the changed fields as well as those that must
 * stay.
 */
#include "project/quick_filter.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

ProjectEntry customized() {
    ProjectEntry entry;
    entry.Url = "http://h/";
    entry.MaxLevel = 7;
    // These settings are what a preset has to overwrite. Audio and other start at 1 while video
    // and Java start at 0, so both the clearing and the setting presets have something to change.
    entry.SameDirectory = 1;
    entry.ExternalLinks = 1;
    entry.IncludePatterns = "*.htm";
    entry.ExcludePatterns = "*.zip";
    entry.IncludeImages = 0;
    entry.IncludeAudio = 1;
    entry.IncludeOther = 1;
    entry.UserName = "u";
    return entry;
}

TEST(QuickFilter, PresetsSetTheirRow) {
    struct Case {
        QuickFilter filter;
        int levels;
        int sameDirectory;
        int others;  // audio, video, Java, ActiveX, plug-ins, other
    };
    // Page presets go 2 levels deep, directory and site ones 99. Directory and site differ just in
    // the same-directory flag.
    const Case cases[] = {
        {QuickFilter::PageTextImages, 2, 0, 0},       {QuickFilter::PageAll, 2, 0, 1},
        {QuickFilter::DirectoryTextImages, 99, 1, 0}, {QuickFilter::DirectoryAll, 99, 1, 1},
        {QuickFilter::SiteTextImages, 99, 0, 0},      {QuickFilter::SiteAll, 99, 0, 1},
    };
    for (const Case& c : cases) {
        // Adds the preset's name to failure messages, as the checks below don't say which row they
        // belong to.
        SCOPED_TRACE(quickFilterName(c.filter));
        ProjectEntry entry = customized();
        applyQuickFilter(entry, c.filter);
        EXPECT_EQ(entry.Preset, c.filter);
        EXPECT_EQ(entry.MaxLevel, c.levels);
        EXPECT_EQ(entry.SameDirectory, c.sameDirectory);
        EXPECT_EQ(entry.ExternalLinks, 0);
        EXPECT_EQ(entry.IncludePatterns, "");
        EXPECT_EQ(entry.ExcludePatterns, "");
        EXPECT_EQ(entry.IncludeImages, 1);
        for (auto flag : {entry.IncludeAudio, entry.IncludeVideo, entry.IncludeJava, entry.IncludeActiveX,
                          entry.IncludePlugins, entry.IncludeOther}) {
            EXPECT_EQ(flag, c.others);
        }
        // Address, credentials and the rest are not the preset's.
        EXPECT_EQ(entry.Url, "http://h/");
        EXPECT_EQ(entry.UserName, "u");
        EXPECT_EQ(entry.Enabled, 1);
    }
}

TEST(QuickFilter, CustomizeChangesOnlyThePreset) {
    ProjectEntry entry = customized();
    entry.Preset = QuickFilter::SiteAll;
    applyQuickFilter(entry, QuickFilter::Customize);
    // A fresh entry already has the Customize preset, so equality here means that the preset
    // changed from SiteAll and the other fields stayed.
    ProjectEntry expected = customized();
    EXPECT_EQ(entry, expected);

    ProjectEntry untouched = customized();
    // 7 lies just past the last preset, 6, and must leave the entry alone.
    applyQuickFilter(untouched, static_cast<QuickFilter>(7));
    EXPECT_EQ(untouched, customized());
}

TEST(QuickFilter, NamesAndCaptions) {
    // Indexed by the preset's numeric value, so the order here must follow the enumeration.
    const char* names[] = {"customize", "page-text", "page-all", "dir-text",
                           "dir-all",   "site-text", "site-all"};
    for (int i = 0; i < QuickFilterCount; ++i) {
        auto filter = static_cast<QuickFilter>(i);
        EXPECT_EQ(quickFilterName(filter), names[i]);
        EXPECT_EQ(parseQuickFilter(names[i]), filter);
        EXPECT_FALSE(quickFilterCaption(filter).empty());
    }
    EXPECT_EQ(quickFilterCaption(QuickFilter::DirectoryAll), "Directory (All)");
    EXPECT_EQ(quickFilterCaption(QuickFilter::PageTextImages), "Page (Text / Images)");
    // Names are matched with their case, and a text that fits none gives an empty result, not
    // Customize.
    EXPECT_FALSE(parseQuickFilter("Site-All"));
    EXPECT_FALSE(parseQuickFilter(""));
    EXPECT_EQ(quickFilterName(static_cast<QuickFilter>(9)), "");
}

}  // namespace
}  // namespace arv
