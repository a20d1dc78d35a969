/*
 * Checks the project and entry records in memory: the values they start with, the cutting of long
 * addresses, copying, lookup by address and the size limit of the entry list. Projects and entries
 * come from the create functions, and entries are handed over to the project's list by append().
 * No file is written here.
 */
#include "project/project.h"

#include <gtest/gtest.h>

#include "entry_at.h"
#include "platform/text_table.h"
#include "testing/env_guard.h"

namespace arv {
namespace {

TEST(Project, NewProjectHasTheDefaults) {
    auto project = createProject();
    EXPECT_EQ(project->Entries.count(), 0);
    EXPECT_EQ(project->SelectedEntry, 0);
    EXPECT_EQ(project->Description, "");
    EXPECT_EQ(project->BaseDirectory, "");
    EXPECT_EQ(project->DaysUpdate, 10);
    EXPECT_EQ(project->ExtractEmail, 0);
    EXPECT_EQ(project->Mode, StorageMode::SiteDirectory);
    EXPECT_EQ(project->RemoveUnused, 0);
    EXPECT_EQ(project->WebArchive, 0);
    EXPECT_EQ(project->KeepCookies, 0);
    EXPECT_EQ(project->ReservedWord2, 0);
}

TEST(Project, NewProjectStateUsesTheDefaultBaseDirectory) {
    testing::EnvGuard env;
    // The base directory is built from HOME, so the variable is fixed to make the expected path
    // the same on every machine.
    env.set("HOME", "/home/someone");
    EXPECT_EQ(createNewProjectState()->BaseDirectory, "/home/someone/" + text(TextDefaultFolder));
}

TEST(ProjectEntry, NewEntryHasTheDefaults) {
    auto entry = createEntry();
    EXPECT_EQ(entry->Enabled, 1);
    EXPECT_EQ(entry->MaxLevel, 1);
    EXPECT_EQ(entry->Preset, QuickFilter::Customize);
    // One loop covers all the flags that must start at 0; Enabled, checked above, is the one that
    // starts at 1.
    for (auto flag : {entry->IncludeImages, entry->IncludeAudio, entry->IncludeVideo, entry->IncludeJava,
                      entry->IncludeActiveX, entry->IncludePlugins, entry->IncludeOther, entry->ExternalLinks,
                      entry->SameDirectory, entry->ReservedFlag, entry->ReservedFlag2}) {
        EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(entry->Url, "");
    EXPECT_EQ(entry->ReservedBlock, (std::array<std::uint8_t, 11>{}));
    EXPECT_EQ(entry->Render, 0);
    EXPECT_EQ(entry->KeepScripts, 0);
    EXPECT_EQ(entry->RenderTabs, 0);
}

TEST(ProjectEntry, EntryForAddressKeepsAtMost254Bytes) {
    EXPECT_EQ(createEntryForAddress("http://h/")->Url, "http://h/");
    std::string longAddress = "http://h/" + std::string(300, 'a');
    auto entry = createEntryForAddress(longAddress);
    EXPECT_EQ(entry->Url, longAddress.substr(0, 254));
    EXPECT_EQ(entry->Enabled, 1);
    EXPECT_EQ(entry->MaxLevel, 1);
}

TEST(ProjectEntry, CopyKeepsEveryStoredFieldButTheEffectiveHost) {
    ProjectEntry entry;
    entry.Url = "http://h/";
    entry.Password = "pw";
    entry.MaxLevel = 7;
    // Index 10 is the last of the 11 bytes, so a block copied short would show.
    entry.ReservedBlock[10] = 9;
    entry.Render = 1;
    entry.RenderTabs = 6;
    entry.Preset = QuickFilter::SiteAll;
    entry.EffectiveHost = "other.host";
    auto copy = copyEntry(entry);
    EXPECT_EQ(copy->EffectiveHost, "");
    // The copy drops the host on purpose. It is set by hand here so that the comparison below can
    // fail only over the other fields.
    copy->EffectiveHost = entry.EffectiveHost;
    EXPECT_EQ(*copy, entry);

    ProjectEntry empty;
    auto emptyCopy = copyEntry(empty);
    EXPECT_EQ(*emptyCopy, empty);
    // Changing the copy must not reach the original: the two share no text.
    emptyCopy->Url = "changed";
    EXPECT_EQ(empty.Url, "");
}

TEST(FindEntryByUrl, ComparesWithoutCaseAndOneTrailingSlash) {
    auto project = createProject();
    // The fourth address equals the first apart from its slash, to show that the lowest index
    // wins.
    for (const char* url : {"http://a.com/x", "HTTP://B.COM", "http://c.com//", "http://a.com/x/"}) {
        project->Entries.append(createEntryForAddress(url));
    }
    struct Case {
        const char* address;
        int expected;
    };
    const Case cases[] = {
        {"http://a.com/x", 0}, {"http://A.COM/X/", 0},                          // first of the two that match
        {"http://b.com/", 1},  {"http://b.com", 1},     {"http://c.com//", 2},  // one "/" off each side
        {"http://c.com/", -1}, {"http://c.com///", -1}, {"http://a.com", -1},  {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(findEntryByUrl(*project, c.address), c.expected) << c.address;
    EXPECT_EQ(entryAt(*project, 1).Url, "HTTP://B.COM");  // entries unchanged
    EXPECT_EQ(findEntryByUrl(*createProject(), "http://a.com/x"), -1);
}

TEST(Project, HoldsAtMost16380Entries) {
    auto project = createProject();
    // append() answers the index of the new entry, which is the old count, and -1 once the list is
    // full. The refused entry leaves the count as it was.
    for (int i = 0; i < 16380; ++i) ASSERT_EQ(project->Entries.append(createEntry()), i);
    EXPECT_EQ(project->Entries.append(createEntry()), -1);
    EXPECT_EQ(project->Entries.count(), 16380);
}

}  // namespace
}  // namespace arv
