// The window logic that needs no toolkit: caption and row texts, the entry-list rules, the
// clipboard scan, the quick-view listing, the preferences at start and the document's file
// operations. No Qt here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/core/crawl_window_texts.h"
#include "app/core/entry_commands.h"
#include "app/core/project_document.h"
#include "app/core/window_texts.h"
#include "crawl/reports/crawl_front_end.h"
#include "crawl/reports/quick_view_listing.h"
#include "crawl/store/link_table.h"
#include "platform/browser.h"
#include "platform/text_table.h"
#include "project/preferences_file.h"
#include "project/project_file.h"
#include "testing/temp_dir.h"
#include "url/text_address.h"

namespace arv {
namespace {

using arv::testing::TempDir;

TEST(WindowTexts, CaptionNamesTheFileWithoutItsDirectory) {
    // "[*]" is Qt's placeholder in a window title: Qt shows an asterisk there while the window is
    // marked modified and nothing otherwise. It must therefore stay in each caption, also the
    // untitled one.
    EXPECT_EQ(captionText(""), "(untitled)[*] \u2014 Arvenstow");
    EXPECT_EQ(captionText("/home/u/sites/news.KRV"), "news.KRV[*] \u2014 Arvenstow");
    EXPECT_EQ(captionText("plain.krv"), "plain.krv[*] \u2014 Arvenstow");
}

TEST(WindowTexts, EntryRowShowsEnabledWordLevelsAddressAndDescription) {
    ProjectEntry entry;
    entry.Enabled = 0;
    entry.MaxLevel = 7;
    entry.Url = "http://a.example/";
    entry.Description = "A";
    EntryRowTexts row = entryRowTexts(entry);
    // Compared with the text table and not with a literal, so the test holds whatever words the
    // table has for yes and no.
    EXPECT_EQ(row.enabled, text(TextNo));
    EXPECT_EQ(row.levels, "7");
    EXPECT_EQ(row.url, "http://a.example/");
    EXPECT_EQ(row.description, "A");
    entry.Enabled = 1;
    EXPECT_EQ(entryRowTexts(entry).enabled, text(TextYes));
}

TEST(WindowTexts, FillPatternNeverReadsArgumentsAsPatterns) {
    // The inserted "a%s" keeps its "%s": filled-in text is not scanned again, so the 5 goes to
    // "%d". "%%" stands for one percent sign.
    EXPECT_EQ(fillPattern("%s and %d, 100%%", {"a%s", "5"}), "a%s and 5, 100%");
    // A placeholder without an argument becomes empty text.
    EXPECT_EQ(fillPattern("%s-%s", {"only"}), "only-");
}

TEST(WindowTexts, ReportPageSitsInTheBaseDirectory) {
    // Without a project file there is no report page. Otherwise the file's name gets the extension
    // .htm and moves to the base directory, and a slash already at the end of that directory is
    // not doubled.
    EXPECT_EQ(reportPagePath("", "/base"), "");
    EXPECT_EQ(reportPagePath("/p/news.KRV", "/base"), "/base/news.htm");
    EXPECT_EQ(reportPagePath("/p/news.KRV", "/base/"), "/base/news.htm");
}

TEST(WindowTexts, LocalPathsHandedToProgramsAreAbsolute) {
    char buffer[4096];
    // The expected paths are built from the directory the test runs in, so it may be started from
    // anywhere.
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    const std::string here(buffer);
    EXPECT_EQ(absoluteLocalPath("/base/x.htm"), "/base/x.htm");
    // A path that starts with a dash would look like an option to the program that receives it.
    // Made absolute, it starts with a slash.
    EXPECT_EQ(absoluteLocalPath("-x/site.htm"), here + "/-x/site.htm");
    EXPECT_EQ(absoluteLocalPath("./a.htm"), here + "/a.htm");
}

TEST(WindowTexts, CutUtf8NeverSplitsACharacter) {
    struct Case {
        std::string text;
        int max;
        std::string expected;
    };
    // The limit counts bytes, not characters. é takes two bytes, so "abé" has 4 and a limit of 3
    // falls inside it; the whole character goes. € takes three, so of two of them a limit of 5
    // keeps one, 3 bytes.
    const std::vector<Case> cases = {
        {"abcdef", 4, "abcd"},
        {"ab\xC3\xA9", 3, "ab"},  // é would be split
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // € €
        {"abc", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cutUtf8(c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(WindowTexts, ReadDecimalTakesTheLeadingNumberAfterBlanksAndSaturates) {
    struct Case {
        const char* text;
        int expected;
    };
    // Reading stops at the first character that is no digit, and text without a leading number
    // gives 0. A number too large for int becomes the largest int, 2147483647, and does not wrap
    // round.
    const Case cases[] = {{"abc", 0},
                          {"", 0},
                          {"  42", 42},
                          {"-7", -7},
                          {"+3x", 3},
                          {"12ab3", 12},
                          {"99999999999", 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(readDecimal(c.text), c.expected) << c.text;
}

TEST(EntryCommands, AddGoesAfterTheSelectionOrFirstIntoAnEmptyList) {
    struct Case {
        int count;
        int selected;
        int index;
    };
    // Nothing selected counts as row 0, so a new entry in a list of three goes second.
    const Case cases[] = {{0, 0, 0}, {3, 0, 1}, {3, 2, 3}, {5, 9, 5}};
    for (const Case& c : cases) {
        // A copy, because addEntryIndex takes the selection by reference and moves it to the new
        // row.
        int selected = c.selected;
        // In {3, 2, 3} the last of three rows is selected and the new one goes to the end. In {5,
        // 9, 5} the selection lies past the end, and the index is held to the number of rows.
        EXPECT_EQ(addEntryIndex(c.count, selected), c.index);
        EXPECT_EQ(selected, c.index);
    }
}

TEST(EntryCommands, DeleteKeepsTheSelectionInsideTheList) {
    // The first argument is the deleted row, the second the number of rows left. Deleting row 4 of
    // five leaves rows 0 to 3, so the selection moves to 3; elsewhere it stays and falls on the
    // row that moved up.
    EXPECT_EQ(selectionAfterDelete(4, 4), 3);  // the last of five
    EXPECT_EQ(selectionAfterDelete(0, 0), 0);  // the only one
    EXPECT_EQ(selectionAfterDelete(1, 4), 1);
}

TEST(EntryCommands, ClipboardScanAddsEachNewLowerCaseAddressOnce) {
    auto project = createProject();
    project->Entries.append(createEntryForAddress("http://known.example"));
    // Of the five addresses, the repeated one counts once, the one with the scheme in capitals is
    // not taken for an address, and KNOWN.example/ is the entry already there, despite its case
    // and slash. That leaves two to add.
    const std::string clip =
        "see http://a.example/x.htm, again http://a.example/x.htm and HTTP://B.EXAMPLE/ "
        "and http://KNOWN.example/ and http://c.example.";
    EXPECT_EQ(addAddressesFromText(*project, clip, 0).added, 2);
    ASSERT_EQ(project->Entries.count(), 3);
    EXPECT_EQ(project->Entries.at(0)->Url, "http://known.example");
    EXPECT_EQ(project->Entries.at(1)->Url, "http://a.example/x.htm");
    // The full stop that ends the sentence is not part of the address.
    EXPECT_EQ(project->Entries.at(2)->Url, "http://c.example");
    // Entries made by the scan are enabled and have one level.
    EXPECT_EQ(project->Entries.at(1)->MaxLevel, 1);
    EXPECT_EQ(project->Entries.at(1)->Enabled, 1);
    EXPECT_EQ(addAddressesFromText(*project, "nothing here", 0).added, 0);
}

// A scan into a project with two free places: the first two new addresses go after the selected
// row in text order, the others (each counted once) are left out and said so in words.
TEST(EntryCommands, ClipboardScanIntoANearlyFullProjectCountsWhatWasLeftOut) {
    auto project = createProject();
    for (int i = 0; i < MaxListElements - 2; ++i)
        ASSERT_GE(project->Entries.append(createEntryForAddress("http://h/" + std::to_string(i))), 0);
    // h/5/ is already an entry. n/a and n/b take the two free places. n/c and n/d are left out,
    // and the second n/c is not counted again. N/A equals n/a, which was just added, so it counts
    // neither way.
    const AddressScan scan = addAddressesFromText(
        *project, "http://h/5/ http://n/a http://n/b http://n/c http://N/A http://n/d http://n/c", 3);
    EXPECT_EQ(scan.added, 2);
    EXPECT_EQ(scan.leftOut, 2);
    ASSERT_EQ(project->Entries.count(), MaxListElements);
    // Row 3 was selected, so the new entries become rows 4 and 5, and the old row 4, h/4, moves to
    // 6. The selection itself stays at 3.
    EXPECT_EQ(project->Entries.at(4)->Url, "http://n/a");
    EXPECT_EQ(project->Entries.at(5)->Url, "http://n/b");
    EXPECT_EQ(project->Entries.at(6)->Url, "http://h/4");
    EXPECT_EQ(project->SelectedEntry, 3);
    EXPECT_EQ(scanProjectFullText(scan),
              "The project is full. Addresses added: 2. Left out: 2 (a project holds at most " +
                  std::to_string(MaxListElements) + " entries).");
    // The project is now full. n/b is already in it and so is not left out; only n/e is.
    const AddressScan none = addAddressesFromText(*project, "http://n/b http://n/e", 0);
    EXPECT_EQ(none.added, 0);
    EXPECT_EQ(none.leftOut, 1);
}

// The hash set must find exactly what the walk over the entries (findEntryByUrl) finds: case,
// one trailing "/", and addresses longer than an entry keeps (stored cut, so met again they no
// longer match the stored text and are added again).
TEST(EntryCommands, ClipboardScanFindsTheEntriesFindEntryByUrlFinds) {
    // 17 + 300 = 317 characters. longB is the same with one more at the end, so two addresses that
    // differ only past the cut are tested as well.
    const std::string longA = "http://l.example/" + std::string(300, 'a');
    const std::string longB = longA + "b";
    const std::vector<std::string> existing = {"http://e.example/", "http://E.example/x", longA};
    const std::string clip = "http://e.example http://e.example// http://e.example/X/ http://f.example/ " +
                             longA + " " + longB + " " + longB + " http://F.EXAMPLE http://f.example";
    // Two equal projects: one is filled through findEntryByUrl, the other by the scan, and the
    // first serves as the expected result for the second. The test thus needs no list of its own
    // of what counts as equal.
    auto walked = createProject();
    auto hashed = createProject();
    for (const std::string& url : existing) {
        walked->Entries.append(createEntryForAddress(url));
        hashed->Entries.append(createEntryForAddress(url));
    }
    int walkedAdded = 0;
    for (const std::string& address : webAddressesInText(clip)) {
        // Each new address is appended at once, so a repeat later in the text is compared with the
        // entries added before it, as stored.
        if (findEntryByUrl(*walked, address) >= 0) continue;
        walked->Entries.append(createEntryForAddress(address));
        ++walkedAdded;
    }
    // The last row is given as the selection, so the scan inserts at the end. That is where the
    // walk appends, and so the rows can be compared one by one.
    const AddressScan scan = addAddressesFromText(*hashed, clip, hashed->Entries.count() - 1);
    EXPECT_EQ(scan.added, walkedAdded);
    EXPECT_EQ(scan.leftOut, 0);
    ASSERT_EQ(hashed->Entries.count(), walked->Entries.count());
    for (int i = 0; i < walked->Entries.count(); ++i)
        EXPECT_EQ(hashed->Entries.at(i)->Url, walked->Entries.at(i)->Url) << i;
}

TEST(EntryCommands, ClipboardScanIntoAnEmptyProjectKeepsTextOrder) {
    auto project = createProject();
    // With no entries there is no row to insert after: the first address becomes row 0 and the
    // second follows it.
    EXPECT_EQ(addAddressesFromText(*project, "http://one.example http://two.example", 0).added, 2);
    EXPECT_EQ(project->Entries.at(0)->Url, "http://one.example");
    EXPECT_EQ(project->Entries.at(1)->Url, "http://two.example");
}

// Adds one record, by default a page that was fetched and is not binary, which is what the listing
// shows. The local name is the same for all, as these tests tell the pages apart by address and
// title.
LinkRecord* page(LinkTable& table, const std::string& address, const std::string& title, int level,
                 std::uint8_t status = StatusFetched, std::uint8_t binary = 0) {
    LinkRecord* record = addRecord(table, address, "x.htm");
    record->setTitle(table.Texts, title);
    record->Level = static_cast<std::uint8_t>(level);
    record->Status = status;
    record->Binary = binary;
    return record;
}

TEST(QuickViewListing, ShowsStoredPagesIndentedByDepth) {
    LinkTable table;
    // Only the first two qualify. The others fail for one reason each: the third was not fetched,
    // the fourth is binary and the fifth is still new.
    page(table, "http://a.example/1.htm", "One", 1);
    page(table, "http://a.example/2.htm", "", 3);
    page(table, "http://a.example/3.htm", "Failed", 1, StatusFailed);
    page(table, "http://a.example/4.gif", "Image", 2, StatusFetched, 1);
    page(table, "http://a.example/5.htm", "New", 2, StatusNew);

    std::vector<QuickViewLine> titles = quickViewLines(table, ListingMode::Titles);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].text, "One");
    EXPECT_EQ(titles[1].text, "    http://a.example/2.htm");  // no title: the address
    // The index leads from a line back to its record. The line's text could not, as it may be a
    // title or have blanks in front.
    EXPECT_EQ(table.Records.at(titles[1].recordIndex)->address(), "http://a.example/2.htm");

    std::vector<QuickViewLine> addresses = quickViewLines(table, ListingMode::Addresses);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].text, "http://a.example/1.htm");
}

TEST(QuickViewListing, TextThatDoesNotFitLeavesTheBlanksAlone) {
    LinkTable table;
    // 17 + 103 = 120 bytes, over the limit, while the second address has 17 + 81 = 98 and just
    // fits. Both are at level 1, so they have no blanks in front and the first line is empty.
    const std::string longAddress = "http://a.example/" + std::string(103, 'p');  // 120 bytes
    page(table, longAddress, "", 1);
    page(table, "http://b.example/" + std::string(81, 'q'), "", 1);  // 98 bytes: fits exactly
    std::vector<QuickViewLine> lines = quickViewLines(table, ListingMode::Addresses);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "");
    // The page whose text was dropped still has its line and its index, so it can still be chosen.
    EXPECT_EQ(table.Records.at(lines[0].recordIndex)->address(), longAddress);
    EXPECT_EQ(lines[1].text.size(), 98u);
}

TEST(QuickViewListing, EmptyWhenNothingWasStored) {
    LinkTable table;
    page(table, "http://a.example/", "", 1, StatusFailed);
    EXPECT_TRUE(quickViewLines(table, ListingMode::Titles).empty());
}

TEST(StartupPreferences, DefaultsAndTheDetectedBrowserWithoutAFile) {
    TempDir dir;
    Preferences preferences;
    // A value other than the default, to show that loading without a file replaces what the object
    // held before.
    preferences.Connections = 55;
    // The last two arguments are functions that find a browser and say whether a command exists.
    // Passing them in keeps the result independent of the programs installed where the test runs.
    const bool read = loadStartupPreferences(
        preferences, dir.file("missing.prf"), [] { return std::string("detected"); },
        [](std::string_view) { return true; });
    EXPECT_FALSE(read);
    EXPECT_EQ(preferences.Connections, 7);
    EXPECT_EQ(preferences.BrowserPath, "detected");
}

TEST(StartupPreferences, AMissingBrowserIsDetectedAgain) {
    TempDir dir;
    Preferences stored;
    setDefaultPreferences(stored);
    // The stored command does not exist, so it must be replaced, while the other stored values,
    // here 12 connections, must stay.
    stored.BrowserPath = "/no/such/browser";
    stored.Connections = 12;
    ASSERT_TRUE(writePreferencesFile(stored, dir.file("p.prf")));

    // Both outcomes of the search are tried. When nothing is found, the path becomes empty and the
    // missing browser is not kept.
    for (const std::string detected : {"found-browser", ""}) {
        Preferences preferences;
        // The answer is true because the file was read; that the browser had to be looked for
        // again does not change it.
        ASSERT_TRUE(loadStartupPreferences(
            preferences, dir.file("p.prf"), [&] { return detected; }, browserCommandExists));
        EXPECT_EQ(preferences.Connections, 12);
        EXPECT_EQ(preferences.BrowserPath, detected);
    }
}

TEST(StartupPreferences, BrowserCommandExists) {
    // A bare name is looked up among the installed programs. In a command with arguments, as in
    // "/bin/sh -c", only the program counts, and an empty command is no program.
    EXPECT_TRUE(browserCommandExists("sh"));
    EXPECT_TRUE(browserCommandExists("/bin/sh -c"));
    EXPECT_FALSE(browserCommandExists("/no/such/program"));
    EXPECT_FALSE(browserCommandExists("arvenstow-no-such-program"));
    EXPECT_FALSE(browserCommandExists(""));
}

TEST(WindowTexts, AProgramPathStaysOneWordOfItsCommand) {
    // A plain path stays as it is. One with a blank or a quote is put in double quotes, and inside
    // them a double quote and a backslash each get a backslash in front.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/firefox", "/usr/bin/firefox"},
        {"/opt/My Browser/run", "\"/opt/My Browser/run\""},
        {"/opt/it's/run", "\"/opt/it's/run\""},
        {"/opt/a\"b\\c", "\"/opt/a\\\"b\\\\c\""},
    };
    for (const auto& [path, word] : cases) {
        EXPECT_EQ(programCommandWord(path), word) << path;
        // The two functions must fit together: a command built from the word and an argument has
        // to split into exactly the original path and that argument.
        EXPECT_EQ(splitCommandLine(programCommandWord(path) + " /tmp/x.htm"),
                  (std::vector<std::string>{path, "/tmp/x.htm"}))
            << path;
    }
}

TEST(ProjectDocument, OpeningAFileThatIsNoProjectLeavesAnEmptyProjectUnderItsName) {
    TempDir dir;
    arv::testing::writeWholeFile(dir.file("bad.KRV"), "not a project at all");
    ProjectDocument document;
    // The document starts with an entry, a set Modified flag and another LastProject, so that it
    // shows which of these a failed opening clears and which it leaves.
    document.project->Entries.append(createEntryForAddress("http://old.example"));
    document.Modified = true;
    document.ProjectFileName = dir.file("bad.KRV");
    Preferences preferences;
    preferences.LastProject = "/earlier.KRV";
    // The answer 0 says the file could not be read as a project. The document is empty and
    // unmodified afterwards but keeps the file's name, and LastProject still names the earlier
    // project.
    EXPECT_EQ(openProjectFile(document, preferences), 0);
    EXPECT_EQ(document.project->Entries.count(), 0);
    EXPECT_FALSE(document.Modified);
    EXPECT_EQ(document.ProjectFileName, dir.file("bad.KRV"));
    EXPECT_EQ(preferences.LastProject, "/earlier.KRV");
}

TEST(ProjectDocument, SaveAndOpenKeepLastProjectInStep) {
    TempDir dir;
    ProjectDocument document;
    document.project->Entries.append(createEntryForAddress("http://a.example"));
    document.Modified = true;
    Preferences preferences;
    // A save without a name fails and leaves Modified set, so the changes still count as unsaved.
    EXPECT_EQ(saveProjectFile(document, preferences), 0);  // no file name yet
    EXPECT_TRUE(document.Modified);

    document.ProjectFileName = dir.file("p.KRV");
    EXPECT_EQ(saveProjectFile(document, preferences), 1);
    EXPECT_FALSE(document.Modified);
    EXPECT_EQ(preferences.LastProject, dir.file("p.KRV"));

    // A second document with preferences of its own, so the entry and LastProject can come only
    // from opening the file.
    ProjectDocument reopened;
    reopened.ProjectFileName = dir.file("p.KRV");
    Preferences other;
    EXPECT_EQ(openProjectFile(reopened, other), 1);
    EXPECT_EQ(reopened.project->Entries.count(), 1);
    EXPECT_EQ(other.LastProject, dir.file("p.KRV"));
}

TEST(ProjectDocument, AFailedWriteKeepsModified) {
    ProjectDocument document;
    document.Modified = true;
    // The directory does not exist, so the write fails. Modified must stay set and LastProject
    // must not name a file that was never written.
    document.ProjectFileName = "/no/such/directory/p.KRV";
    Preferences preferences;
    EXPECT_EQ(saveProjectFile(document, preferences), 0);
    EXPECT_TRUE(document.Modified);
    EXPECT_EQ(preferences.LastProject, "");
}

TEST(ProjectDocument, ANameLongerThanLastProjectHoldsIsNotRemembered) {
    TempDir dir;
    // A directory name that takes the file's path past what LastProject holds.
    const std::string deep = dir.file(std::string(LastProjectMax, 'd').substr(0, 200));
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    const std::string longName = deep + "/" + std::string(80, 'p') + ".KRV";
    ASSERT_GT(longName.size(), static_cast<std::size_t>(LastProjectMax));
    ProjectDocument document;
    document.ProjectFileName = longName;
    Preferences preferences;
    preferences.LastProject = "/earlier.KRV";
    // The save itself succeeds. LastProject becomes empty: a cut path would name another file, and
    // the earlier value would name the wrong project.
    ASSERT_EQ(saveProjectFile(document, preferences), 1);
    EXPECT_FALSE(document.Modified);
    EXPECT_EQ(preferences.LastProject, "");
    // Set again, so that opening is tested by itself and does not pass merely because saving had
    // already emptied the value.
    preferences.LastProject = "/earlier.KRV";
    ASSERT_EQ(openProjectFile(document, preferences), 1);
    EXPECT_EQ(preferences.LastProject, "");
}

}  // namespace
}  // namespace arv

namespace arv {
namespace {

// The time remaining is told only once the known addresses held still for a while.
TEST(CrawlWindowTexts, RemainingIsToldOnlyOnceTheKnownAddressesHoldStill) {
    // One object takes all the steps, as it has to remember since when the number of known
    // addresses has not changed. The steps must therefore run in this order.
    RemainingEstimate estimate;
    // Fills in just the three values that the steps vary; the rest of the display keeps its
    // initial values.
    auto display = [](std::uint32_t elapsed, int known, std::int64_t remaining) {
        CrawlDisplay d;
        d.elapsedMs = elapsed;
        d.totalQueued = known;
        d.remainingMs = remaining;
        return d;
    };
    struct Step {
        std::uint32_t elapsed;
        int known;
        std::int64_t remaining;
        std::int64_t shown;
    };
    // The count becomes 10 at 1000 ms, so at 6000 it has held still for 5000 and the 400 is told.
    // At 7000 it rises to 12 and the wait starts again, until 12000. -1 means that no time is
    // shown.
    const Step steps[] = {
        {0, 1, -1, -1},        // nothing processed
        {1000, 10, 0, -1},     // 72 % and pages still being found: no 00:00:00
        {3000, 10, 500, -1},   // still for 2 s only
        {6000, 10, 400, 400},  // still for 5 s: told
        {7000, 12, 300, -1},   // new addresses: hidden again
        {12000, 12, 200, 200},
    };
    for (const Step& step : steps)
        EXPECT_EQ(estimate.update(display(step.elapsed, step.known, step.remaining)), step.shown)
            << step.elapsed;
}

TEST(CrawlWindowTexts, AReasonIsBrokenAtBlanksToTheWidth) {
    // The width is measured by a function from the caller, so the wrapping needs no font. Here one
    // byte counts as one unit, and the widths below are numbers of characters.
    const auto chars = [](std::string_view line) { return static_cast<int>(line.size()); };
    struct Case {
        const char* text;
        int width;
        const char* wrapped;
    };
    // At width 20, "Failed: TLS" has 11 characters and " handshake" would make 21, so the line
    // breaks there. The blank at a break is replaced by the line break. A word wider than the line
    // is not split but gets a line of its own.
    const Case cases[] = {
        {"Failed: connection refused", 40, "Failed: connection refused"},
        {"Failed: TLS handshake failed: the server does not speak TLS", 20,
         "Failed: TLS\nhandshake failed:\nthe server does not\nspeak TLS"},
        {"Failed: averyveryverylongword end", 10, "Failed:\naveryveryverylongword\nend"},
        {"", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapAtBlanks(c.text, c.width, chars), c.wrapped) << c.text;
}

TEST(CrawlWindowTexts, EachKindOfFailureWithANextStepIsNamedOnce) {
    const std::string certificate = "certificate not accepted: self-signed certificate";
    const std::string refused = text(TextFailureRefused);
    // A failure without a known next step adds nothing, so the list can be empty although
    // something failed.
    EXPECT_TRUE(failureNextSteps({"HTTP 404"}).empty());
    EXPECT_EQ(failureNextSteps({certificate, "HTTP 404", certificate}),
              std::vector<std::string>{text(TextNextStepCertificate)});
    // The refused connection comes first in the input, yet the certificate step comes first in the
    // result: the steps have an order of their own. Each appears once, however often its failure
    // occurred.
    EXPECT_EQ(failureNextSteps({refused, certificate, refused, text(TextFailureNameNotFound)}),
              (std::vector<std::string>{text(TextNextStepCertificate), text(TextNextStepRefused),
                                        text(TextNextStepNameNotFound)}));
    // The certificate step names the preference to set.
    EXPECT_NE(text(TextNextStepCertificate).find("CA certificate file"), std::string::npos);
}

}  // namespace
}  // namespace arv
