/*
 * Checks how a project and its entries are written to and read from a binary .KRV file: signature,
 * project fields, entry count, the entries, then the remaining project fields. Expected bytes come
 * from a hand-made data file or are put together with Bytes, and round trips are compared through
 * expectSameProject(). Damaged, cut and overfull files test the reader's rules: without the whole
 * signature it answers 0 and changes nothing, and with it the answer is 1 and whatever is present
 * is taken. Failed writes must leave the earlier file as it was.
 */
#include "project/project_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "bytes.h"
#include "entry_at.h"
#include "platform/secrets.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::Bytes;

// The length is given, 1 byte 0x1A and 14 letters, and tests below use 15 as the offset of the
// first field.
const std::string Signature("\x1AQuillantorveth", 15);

class ProjectFile : public ::testing::Test {
protected:
    // Keeps whatever the code under test looks up in the configuration directory inside the
    // temporary one.
    void SetUp() override { env.set("ARVENSTOW_CONFIG_DIR", temp.file("config")); }
    std::string path(const std::string& name = "p.KRV") const { return temp.file(name); }
    testing::TempDir temp;
    testing::EnvGuard env;
};

// The project of tests/data/project/one_entry.KRV.
std::unique_ptr<Project> oneEntryProject() {
    auto project = createProject();
    project->Description = "Demo";
    project->BaseDirectory = "/srv/mirror";
    project->WebArchive = 0xAB;
    project->KeepCookies = 0x1234;
    project->ReservedWord2 = -2;
    project->DaysUpdate = 30;
    project->ExtractEmail = 1;
    project->Mode = StorageMode::SitePathDirectories;
    project->RemoveUnused = 1;
    auto entry = createEntry();
    entry->ReservedFlag = 0x11;
    entry->NoRequisites = 0x22;
    entry->ReservedWord = 0x4433;
    entry->SortQuery = 0x55;
    entry->IgnoreRobots = 0x66;
    entry->NoSitemaps = 0x77;
    // The block gets 1 to 11 and the three bytes after it 12 to 14, so a shift by even one byte
    // changes the file.
    for (int i = 0; i < 11; ++i)
        entry->ReservedBlock[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    // The rendering bytes follow the reserved block where it once held 14 bytes: the file's
    // layout is the same, and older files read them as 0.
    entry->Render = 12;
    entry->KeepScripts = 13;
    entry->RenderTabs = 14;
    entry->DropQueryParameters = "rt";
    entry->Url = "http://example.com/";
    entry->Description = "Example";
    entry->IncludePatterns = "*.htm";
    entry->ExcludePatterns = "*.zip";
    entry->UserName = "ann";
    entry->Enabled = 1;
    // Audio, Java and Plugins stay 0 between flags that are 1, so a flag written in another's
    // place is noticed.
    entry->IncludeImages = 1;
    entry->IncludeVideo = 1;
    entry->IncludeActiveX = 1;
    entry->IncludeOther = 1;
    entry->MaxLevel = 3;
    entry->ReservedFlag2 = 9;
    entry->ExternalLinks = 1;
    entry->Preset = QuickFilter::SiteTextImages;
    project->Entries.append(std::move(entry));
    return project;
}

// Each field has its own check, so a failure names the field that differs; entries are compared
// whole with their own operator.
void expectSameProject(const Project& a, const Project& b) {
    EXPECT_EQ(a.SelectedEntry, b.SelectedEntry);
    EXPECT_EQ(a.Description, b.Description);
    EXPECT_EQ(a.BaseDirectory, b.BaseDirectory);
    EXPECT_EQ(a.WebArchive, b.WebArchive);
    EXPECT_EQ(a.KeepCookies, b.KeepCookies);
    EXPECT_EQ(a.ReservedWord2, b.ReservedWord2);
    EXPECT_EQ(a.DaysUpdate, b.DaysUpdate);
    EXPECT_EQ(a.ExtractEmail, b.ExtractEmail);
    EXPECT_EQ(a.Mode, b.Mode);
    EXPECT_EQ(a.RemoveUnused, b.RemoveUnused);
    // ASSERT leaves this function when the counts differ, before the loop could ask b for an entry
    // it does not have. The calling test still runs on.
    ASSERT_EQ(a.Entries.count(), b.Entries.count());
    for (int i = 0; i < a.Entries.count(); ++i) EXPECT_EQ(entryAt(a, i), entryAt(b, i)) << "entry " << i;
}

// A minimal entry element: zero numbers, empty texts, the flags given.
Bytes& emptyEntry(Bytes& bytes, unsigned enabled = 1, unsigned levels = 1) {
    // The first 7 bytes are the flags and the word before the reserved block. The 14 are that
    // block of 11 and the three rendering bytes.
    bytes.zeros(7 + 14);
    // Seven empty texts, each only a 2-byte count of 0: query parameters, address, description,
    // both patterns, user name and password.
    for (int i = 0; i < 7; ++i) bytes.i16(0);
    // The 7 zeros are the Include flags from images to other, and the last byte is the preset.
    // With 21 bytes in front, 14 of counts and these 13, an empty entry takes 48 bytes.
    bytes.u8(enabled).zeros(7).u8(levels).zeros(3).u8(0);
    return bytes;
}

TEST_F(ProjectFile, NewProjectWritesTheExactLayout) {
    auto project = createProject();
    project->BaseDirectory = "/home/u/Arvenstow";
    ASSERT_EQ(writeProjectFile(path(), *project), 1);
    Bytes expected;
    expected.raw(Signature).i16(0).counted("").counted("/home/u/Arvenstow").i16(0);
    // These are the fields behind the entries, 10 bytes in all. The 10 is DaysUpdate and the 1 is
    // StorageMode::SiteDirectory.
    expected.u8(0).i16(0).i16(0).i16(10).u8(0).u8(1).u8(0);
    EXPECT_EQ(testing::readWholeFile(path()), expected.str());
}

TEST_F(ProjectFile, EntryLayoutMatchesTheHandMadeFile) {
    const std::string fixture = testing::readWholeFile(ARV_TEST_DATA_DIR "/project/one_entry.KRV");
    // 137 is 38 bytes up to and including the entry count, 89 for the entry and 10 for the fields
    // behind it. A wrong size here means that the data file was changed, not the writer.
    ASSERT_EQ(fixture.size(), 137u);
    ASSERT_EQ(writeProjectFile(path(), *oneEntryProject()), 1);
    EXPECT_EQ(testing::readWholeFile(path()), fixture);

    auto read = createProject();
    // Reads the data file and not the one just written, so the reader is checked independently of
    // the writer.
    ASSERT_EQ(readProjectFile(ARV_TEST_DATA_DIR "/project/one_entry.KRV", *read), 1);
    expectSameProject(*read, *oneEntryProject());
}

TEST_F(ProjectFile, RoundTripAtTheTextLimits) {
    auto project = createProject();
    project->SelectedEntry = -7;
    // The description holds one byte less than the other texts, 253 against 254.
    project->Description = std::string(253, 'd');
    project->BaseDirectory = std::string(254, 'b');
    project->Mode = static_cast<StorageMode>(5);  // kept as read
    project->DaysUpdate = -1;
    for (int i = 0; i < 3; ++i) {
        auto entry = createEntry();
        entry->DropQueryParameters = std::string(254, 'r');
        // The three addresses are filled with u, v and w, so entries read back in another order
        // would not compare equal.
        entry->Url = std::string(254, static_cast<char>('u' + i));
        entry->Description = std::string(254, 'e');
        entry->IncludePatterns = std::string(254, 'i');
        entry->ExcludePatterns = std::string(254, 'x');
        entry->UserName = std::string(254, 'n');
        entry->Password = std::string(static_cast<std::size_t>(maxProtectablePasswordLength()), 'p');
        // 255 is the largest value of the byte; it must not come back as a negative number.
        entry->MaxLevel = 255;
        entry->Enabled = 2;  // a flag byte is carried as it is
        // No check against the known presets takes place on the way, so an unknown value survives
        // a load and save.
        entry->Preset = static_cast<QuickFilter>(200);
        project->Entries.append(std::move(entry));
    }
    ASSERT_EQ(writeProjectFile(path(), *project), 1);
    auto read = createProject();
    ASSERT_EQ(readProjectFile(path(), *read), 1);
    expectSameProject(*read, *project);
}

TEST_F(ProjectFile, OverlongTextsAreCutSoTheFileReadsBackInStep) {
    auto project = createProject();
    project->Description = std::string(300, 'd');
    project->BaseDirectory = std::string(300, 'b');
    auto entry = createEntry();
    entry->Url = std::string(300, 'u');
    // The user name and the level are stored after the address, and DaysUpdate after the whole
    // entry. They come back right only if the cut address was written with a count of 254 and not
    // 300.
    entry->UserName = "after";
    entry->MaxLevel = 4;
    project->Entries.append(std::move(entry));
    project->DaysUpdate = 33;
    ASSERT_EQ(writeProjectFile(path(), *project), 1);
    auto read = createProject();
    ASSERT_EQ(readProjectFile(path(), *read), 1);
    EXPECT_EQ(read->Description, std::string(253, 'd'));
    EXPECT_EQ(read->BaseDirectory, std::string(254, 'b'));
    ASSERT_EQ(read->Entries.count(), 1);
    EXPECT_EQ(entryAt(*read, 0).Url, std::string(254, 'u'));
    EXPECT_EQ(entryAt(*read, 0).UserName, "after");
    EXPECT_EQ(entryAt(*read, 0).MaxLevel, 4);
    EXPECT_EQ(read->DaysUpdate, 33);
}

TEST_F(ProjectFile, PasswordsAreStoredProtected) {
    auto project = oneEntryProject();
    entryAt(*project, 0).Password = "correct horse battery";
    ASSERT_EQ(writeProjectFile(path(), *project), 1);
    std::string bytes = testing::readWholeFile(path());
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
    EXPECT_NE(bytes.find(ProtectedMarker), std::string::npos);
    // The marker stands at the very start of the password field: 3 bytes of "ann" and 2 of the
    // count give the distance of 5.
    EXPECT_EQ(bytes.find("ann"), bytes.find(ProtectedMarker) - 5);  // user name, then the field's count
    auto read = createProject();
    ASSERT_EQ(readProjectFile(path(), *read), 1);
    expectSameProject(*read, *project);
}

// The reader tells the two forms apart by the marker: a field without it is the password itself. A
// file with plain passwords therefore still loads.
TEST_F(ProjectFile, PlainPasswordFieldIsTakenAsThePassword) {
    Bytes file;
    file.raw(Signature).i16(0).counted("").counted("/b").i16(1);
    // The 21 zeros are the fixed bytes in front of an entry's texts, as in emptyEntry().
    file.zeros(21).counted("").counted("http://h/").counted("").counted("").counted("").counted("u");
    file.counted("plain secret").u8(1).zeros(7).u8(1).zeros(4);
    file.u8(0).i16(0).i16(0).i16(10).u8(0).u8(1).u8(0);
    testing::writeWholeFile(path(), file.str());
    auto read = createProject();
    ASSERT_EQ(readProjectFile(path(), *read), 1);
    ASSERT_EQ(read->Entries.count(), 1);
    EXPECT_EQ(entryAt(*read, 0).Password, "plain secret");
    EXPECT_EQ(entryAt(*read, 0).UserName, "u");
}

TEST_F(ProjectFile, PasswordTooLongToProtectFailsAndKeepsTheOldFile) {
    ASSERT_EQ(writeProjectFile(path(), *oneEntryProject()), 1);
    const std::string before = testing::readWholeFile(path());
    auto project = oneEntryProject();
    // One character over the limit is the shortest password to be refused; the round trip above
    // uses the limit itself.
    entryAt(*project, 0).Password =
        std::string(static_cast<std::size_t>(maxProtectablePasswordLength()) + 1, 'p');
    EXPECT_EQ(writeProjectFile(path(), *project), 0);
    EXPECT_EQ(testing::readWholeFile(path()), before);
    // With no earlier file, the failure must not leave an empty or partial one behind.
    EXPECT_EQ(writeProjectFile(path("never.KRV"), *project), 0);
    EXPECT_FALSE(testing::fileExists(path("never.KRV")));
}

TEST_F(ProjectFile, FailedWriteAnswers0AndKeepsTheOldFile) {
    ASSERT_EQ(writeProjectFile(path(), *oneEntryProject()), 1);
    const std::string before = testing::readWholeFile(path());
    auto big = oneEntryProject();
    // Each of these entries takes at least 200 bytes for its address, so the file would need over
    // 40000, far beyond the limit of 4096 set below.
    for (int i = 0; i < 200; ++i) big->Entries.append(createEntryForAddress(std::string(200, 'a')));

    // Writes beyond a file-size limit fail (EFBIG once SIGXFSZ is ignored), as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write call return an error that
    // writeProjectFile() can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here and checked after the restore. The limit holds for the whole
    // process, and a failing ASSERT at this point would leave it in force for later tests.
    int result = writeProjectFile(path(), *big);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(testing::readWholeFile(path()), before);
    // Directories missing from the path are not created; the write answers 0.
    EXPECT_EQ(writeProjectFile(temp.file("missing/dir/p.KRV"), *big), 0);
}

TEST_F(ProjectFile, AnythingButTheSignatureReadsAs0AndChangesNothing) {
    const std::string good = testing::readWholeFile(ARV_TEST_DATA_DIR "/project/one_entry.KRV");
    std::string otherText = good;
    // The letter changed lies inside the signature, so everything behind it is still a valid
    // project.
    otherText[5] = 'X';
    std::string lowerCase = good;
    // The signature is compared with regard to case.
    lowerCase[1] = 'q';
    const std::string files[] = {
        "",
        Signature.substr(0, 14),
        std::string(15, '\0'),
        otherText,
        lowerCase,
        good.substr(1),  // no leading 0x1A
        "\x1A"
        "QTV418RD7WELNPK5062" +
            std::string(20, '\0'),  // another of the program's files
    };
    for (const std::string& bytes : files) {
        testing::writeWholeFile(path(), bytes);
        auto project = createProject();
        // A value that differs from the default shows that the reader neither clears nor resets
        // the project before it has accepted the signature.
        project->BaseDirectory = "/kept";
        EXPECT_EQ(readProjectFile(path(), *project), 0) << bytes.size();
        EXPECT_EQ(project->BaseDirectory, "/kept");
        EXPECT_EQ(project->Entries.count(), 0);
        EXPECT_EQ(project->DaysUpdate, 10);
    }
    auto project = createProject();
    EXPECT_EQ(readProjectFile(path("absent.KRV"), *project), 0);
}

TEST_F(ProjectFile, TruncatedFilesReadWhatIsThereAndKeepTheRest) {
    const std::string good = testing::readWholeFile(ARV_TEST_DATA_DIR "/project/one_entry.KRV");
    // Every cut of the file reads without fault; with the signature whole it answers 1.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // Each cut is read into a new project, so no entry from an earlier round is counted.
        testing::writeWholeFile(path(), good.substr(0, n));
        auto project = createProject();
        EXPECT_EQ(readProjectFile(path(), *project), n >= 15 ? 1 : 0) << n;
        EXPECT_LE(project->Entries.count(), 1);
    }

    // Nothing follows the signature, which shows the two rules side by side: texts are emptied,
    // while numbers keep what the project had.
    testing::writeWholeFile(path(), Signature);
    auto project = createProject();
    project->BaseDirectory = "/default";
    ASSERT_EQ(readProjectFile(path(), *project), 1);
    EXPECT_EQ(project->Description, "");
    EXPECT_EQ(project->BaseDirectory, "");  // a missing text is empty
    EXPECT_EQ(project->DaysUpdate, 10);     // missing numbers keep their values
    EXPECT_EQ(project->Mode, StorageMode::SiteDirectory);
    EXPECT_EQ(project->Entries.count(), 0);

    // Cut inside the entry's flags: the entry is there, its missing numbers are zero.
    testing::writeWholeFile(path(), good.substr(0, 0x73));
    auto cut = createProject();
    ASSERT_EQ(readProjectFile(path(), *cut), 1);
    ASSERT_EQ(cut->Entries.count(), 1);
    const ProjectEntry& entry = entryAt(*cut, 0);
    EXPECT_EQ(entry.UserName, "ann");
    EXPECT_EQ(entry.Enabled, 1);
    EXPECT_EQ(entry.IncludeImages, 0);
    EXPECT_EQ(entry.MaxLevel, 0);
    EXPECT_EQ(entry.Preset, QuickFilter::Customize);
    EXPECT_EQ(cut->DaysUpdate, 10);
}

TEST_F(ProjectFile, ACountBeyondTheEntriesThereAddsNoBlankEntries) {
    struct Case {
        int claimed;
        int present;
    };
    // 32767 is the largest count a signed 2-byte number can hold. The files end right after the
    // entries present, so DaysUpdate is missing too and stays 10.
    for (Case c : {Case{3, 0}, Case{5, 1}, Case{32767, 2}}) {
        Bytes file;
        file.raw(Signature).i16(0).counted("").counted("/b").i16(c.claimed);
        for (int i = 0; i < c.present; ++i) emptyEntry(file, 1, 5);
        testing::writeWholeFile(path(), file.str());
        auto project = createProject();
        ASSERT_EQ(readProjectFile(path(), *project), 1);
        EXPECT_EQ(project->Entries.count(), c.present) << c.claimed;
        EXPECT_EQ(project->DaysUpdate, 10);
    }
}

TEST_F(ProjectFile, DamagedBytesAfterTheSignatureReadInBounds) {
    const std::string good = testing::readWholeFile(ARV_TEST_DATA_DIR "/project/one_entry.KRV");
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int round = 0; round < 100; ++round) {
        std::string damaged = good;
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips) {
            // Offsets begin at 15 to keep the signature, and so the answer 1, in every round.
            damaged[15 + next() % (damaged.size() - 15)] = static_cast<char>(next());
        }
        // About one round in three is cut as well. The new length lies between 15 and 136, so the
        // signature stays whole here too.
        if (next() % 3 == 0) damaged.resize(15 + next() % (damaged.size() - 15));
        testing::writeWholeFile(path(), damaged);
        auto project = createProject();
        EXPECT_EQ(readProjectFile(path(), *project), 1) << round;
        // A damaged entry count may claim thousands, so only the upper bounds are certain and no
        // exact values are checked.
        EXPECT_LE(project->Entries.count(), MaxListElements);
        for (const auto& entry : project->Entries) EXPECT_LE(entry->Url.size(), 254u);
    }
}

TEST_F(ProjectFile, OverlongCountedTextInAFileIsHandledInBounds) {
    // A description claiming 300 bytes is refused by the reader and its bytes are read as what
    // follows; a count beyond the end of the file reads what is there.
    for (int count : {300, 32767, -5}) {
        Bytes file;
        // Two of the z bytes taken as a number give 0x7A7A, or 31354. As an entry count that would
        // be above MaxListElements, hence the check on the count below.
        file.raw(Signature).i16(0).i16(count).raw(std::string(40, 'z'));
        testing::writeWholeFile(path(), file.str());
        auto project = createProject();
        EXPECT_EQ(readProjectFile(path(), *project), 1) << count;
        EXPECT_EQ(project->Description, "");
        EXPECT_LE(project->Entries.count(), MaxListElements);
    }
}

TEST_F(ProjectFile, ManyEntries) {
    auto project = createProject();
    // The list is filled to its limit, so the last index is 16379.
    for (int i = 0; i < MaxListElements; ++i) {
        auto entry = createEntryForAddress("http://h/" + std::to_string(i));
        project->Entries.append(std::move(entry));
    }
    ASSERT_EQ(writeProjectFile(path(), *project), 1);
    auto read = createProject();
    ASSERT_EQ(readProjectFile(path(), *read), 1);
    ASSERT_EQ(read->Entries.count(), MaxListElements);
    EXPECT_EQ(entryAt(*read, MaxListElements - 1).Url, "http://h/16379");

    // A file that claims one more keeps the first 16380 and still reads the fields after them.
    Bytes file;
    file.raw(Signature).i16(0).counted("").counted("/b").i16(MaxListElements + 1);
    // The level must fit in one byte, so it runs from 0 to 199 and starts again. It also marks the
    // entries: number 199 must come back with level 199.
    for (int i = 0; i < MaxListElements + 1; ++i) emptyEntry(file, 1, static_cast<unsigned>(i % 200));
    file.u8(0).i16(0).i16(0).i16(42).u8(1).u8(0).u8(1);
    testing::writeWholeFile(path(), file.str());
    auto over = createProject();
    ASSERT_EQ(readProjectFile(path(), *over), 1);
    EXPECT_EQ(over->Entries.count(), MaxListElements);
    EXPECT_EQ(entryAt(*over, 199).MaxLevel, 199);
    // This holds only if the entry that no longer fits was still read past. Had the reader stopped
    // at the limit, the 48 bytes of that entry would be taken for these fields.
    EXPECT_EQ(over->DaysUpdate, 42);
    EXPECT_EQ(over->Mode, StorageMode::SingleDirectory);
    EXPECT_EQ(over->RemoveUnused, 1);
}

}  // namespace
}  // namespace arv
