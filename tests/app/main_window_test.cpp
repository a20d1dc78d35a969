// The main window driven through its menu actions on the offscreen platform: the entry commands
// and their selection rules, the clipboard scan, the caption and summary, the project-file
// commands with their questions, viewing, the bar toggles and the start-up order.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QUrl>
#include <memory>

#include "app/core/entry_commands.h"
#include "app/core/window_texts.h"
#include "app/help.h"
#include "app_test_support.h"
#include "crawl/store/link_table.h"
#include "platform/text_table.h"
#include "project/preferences_file.h"
#include "project/project_file.h"
#include "project/project_summary.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;
using arv::testing::TempDir;
using arv::testing::whenModal;

// Expectations compare against the program's own text table instead of copied literals, so
// rewording a message doesn't break these tests. Captions spelled out as literals elsewhere in the
// file are checked for their exact wording.
QString textOf(TextId id) { return qtText(text(id)); }

// A crawl's link table holding one stored page of the first entry.
void writeStoredTable(const std::string& path) {
    LinkTable table;
    LinkRecord* record = addRecord(table, "http://a.example/", "index.htm");
    // ASSERT macros return from the enclosing function, which must therefore return void. A
    // failure here ends this helper, not the test that called it.
    ASSERT_NE(record, nullptr);
    record->Status = StatusFetched;
    ASSERT_TRUE(saveLinkTable(table, path));
}

// Each test gets a fresh window over scripted prompts and a temporary directory. Tests queue file
// names and answers in prompts before a command runs, then read back what was asked, shown or
// started. Commands that open a real dialog need a whenModal handler set up beforehand, because
// the dialog holds up the triggering call until it is closed.
class MainWindowTest : public ::testing::Test {
protected:
    // The order matters: the application object must exist before any widget, and the preferences
    // file must be written before the window is built, since the window takes its preferences from
    // it.
    void SetUp() override {
        arv::testing::ensureApplication();
        // Every window starts from the same preferences: no about box, no last project.
        Preferences preferences;
        // The defaults are filled in first and the override follows; the other way round the
        // defaults would replace the about-box setting.
        setDefaultPreferences(preferences);
        preferences.ShowAboutAtStart = 0;
        ASSERT_TRUE(savePreferences(preferences));  // the extra preferences too
        window = std::make_unique<TFMain>();
    }

    // Finds the command by object name and runs it as a menu click would. QAction::trigger() does
    // nothing on a disabled action, so tests that want the answer of a greyed-out command call the
    // window's Click method directly.
    void trigger(const char* action) {
        QAction* a = window->findChild<QAction*>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // Looked up afresh on each call because several tests replace the window, and a kept pointer
    // would then refer to a destroyed list.
    QTreeWidget* list() { return window->findChild<QTreeWidget*>("ListView1"); }
    // Appends straight to the project and redraws, bypassing the editor and the commands. The
    // project therefore stays unmodified and no Undo step appears; a test that needs unsaved
    // changes has to add an entry through AddEntry1 afterwards.
    void addEntries(std::initializer_list<const char*> urls) {
        for (const char* url : urls) window->project().Entries.append(createEntryForAddress(url));
        window->showProject();
    }
    // A negative row leaves nothing selected. Clearing first ensures that one row at most is
    // selected afterwards, whatever was selected before.
    void select(int row) {
        list()->clearSelection();
        if (row >= 0) list()->topLevelItem(row)->setSelected(true);
    }
    // The addresses in project order, copied out so that a whole list can be compared in one
    // expectation.
    std::vector<std::string> urls() {
        std::vector<std::string> out;
        for (const auto& entry : window->project().Entries) out.push_back(entry->Url);
        return out;
    }
    // The entry editor answers OK with this address.
    static void acceptEditorWith(const QString& url) {
        // The address is captured by value because the handler runs later, when the dialog opens,
        // and by then this function has returned.
        whenModal([url](QDialog* dialog) {
            dialog->findChild<QLineEdit*>("EdURL")->setText(url);
            dialog->findChild<QPushButton*>("BOK")->click();
        });
    }

    ScriptedPrompts prompts;
    TempDir dir;
    // Declared last and so destroyed first: the window writes its state when it ends, and the
    // prompts and the directory are still there at that point.
    std::unique_ptr<TFMain> window;
};

TEST_F(MainWindowTest, StartsOnAnEmptyUntitledProject) {
    // The "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it unexpanded,
    // whether or not the window is modified, so the modified state needs its own check.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("(untitled)[*] \u2014 Arvenstow"));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // An empty list says how to begin; what needs an entry, a selection or a crawl is greyed out.
    EXPECT_FALSE(window->findChild<QLabel*>("EmptyHint")->isHidden());
    for (const char* name : {"EditEntry1", "DeleteEntry1", "UpdatePages1", "Download1", "BrowseProject1",
                             "ViewPages1", "ViewEntrywithbrowser1"})
        EXPECT_FALSE(window->findChild<QAction*>(name)->isEnabled()) << name;
    EXPECT_TRUE(window->findChild<QAction*>("AddEntry1")->isEnabled());
    // The panel is held to the same function that builds the summary, so this checks that the
    // window shows it from the start, not what it says.
    EXPECT_EQ(window->findChild<QLabel*>("LBDesc")->text(), qtText(projectSummaryText(window->project())));
    EXPECT_EQ(window->findChild<QStatusBar*>("StatusBar1")->currentMessage(), textOf(TextReady));
    EXPECT_FALSE(window->modified());
    // Even an untitled project has a base directory, although no project file has given it one.
    EXPECT_FALSE(window->project().BaseDirectory.empty());
}

TEST_F(MainWindowTest, AddEntryInsertsAfterTheSelectionAndSelectsIt) {
    struct Case {
        int existing;
        int selected;  // -1: none
        int expected;
    };
    // With three entries and no selected row the new one lands at index 1, after the first entry,
    // just as it does with row 0 selected. With row 2 selected it goes to index 3, the end, and in
    // an empty list to index 0.
    const Case cases[] = {{0, -1, 0}, {3, -1, 1}, {3, 2, 3}, {3, 0, 1}};
    for (const Case& c : cases) {
        // A new window for each case keeps the entries, the selection and the modified mark of the
        // case before out of this one.
        window = std::make_unique<TFMain>();
        const char* all[] = {"http://a.example", "http://b.example", "http://c.example"};
        for (int i = 0; i < c.existing; ++i) window->project().Entries.append(createEntryForAddress(all[i]));
        window->showProject();
        select(c.selected);
        acceptEditorWith("http://new.example");
        trigger("AddEntry1");
        ASSERT_EQ(window->project().Entries.count(), c.existing + 1);
        EXPECT_EQ(window->project().Entries.at(c.expected)->Url, "http://new.example");
        // The row in the list, the row kept in the project and the address column must all agree.
        // An insertion that updated the project but not the list, or the reverse, would fail one
        // of these.
        EXPECT_EQ(window->selectedRow(), c.expected);
        EXPECT_EQ(window->project().SelectedEntry, c.expected);
        EXPECT_EQ(list()->topLevelItem(c.expected)->text(2), "http://new.example");
        EXPECT_TRUE(window->modified());
    }
}

TEST_F(MainWindowTest, AddEntryCancelledChangesNothing) {
    // The handler is registered before the trigger because the dialog blocks inside it; nothing
    // after the trigger could run to close it.
    whenModal([](QDialog* dialog) { dialog->findChild<QPushButton*>("BCancel")->click(); });
    trigger("AddEntry1");
    EXPECT_EQ(window->project().Entries.count(), 0);
    EXPECT_FALSE(window->modified());
}

TEST_F(MainWindowTest, EditAndDeleteWithoutSelectionAreGreyedAndOnlyTellTheUser) {
    addEntries({"http://a.example"});
    // Entries exist but none is selected, which separates the two conditions: editing and deleting
    // need a selection, while updating pages needs just an entry.
    select(-1);
    EXPECT_FALSE(window->findChild<QAction*>("EditEntry1")->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>("DeleteEntry1")->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>("UpdatePages1")->isEnabled());
    EXPECT_TRUE(window->findChild<QLabel*>("EmptyHint")->isHidden());
    select(0);
    EXPECT_TRUE(window->findChild<QAction*>("EditEntry1")->isEnabled());
    select(-1);
    // Called directly because both actions are disabled here and trigger() would have no effect.
    // The methods must check the selection themselves and not rely on the greyed-out menu.
    window->EditEntry1Click();
    window->DeleteEntry1Click();
    // One message for each of the two calls, so neither command failed silently and neither went
    // on to open a dialog.
    ASSERT_EQ(prompts.shown.size(), 2u);
    for (const PromptRequest& shown : prompts.shown) {
        EXPECT_EQ(shown.text, textOf(TextNoEntrySelected));
        EXPECT_EQ(shown.icon, PromptIcon::Information);
        EXPECT_EQ(shown.caption, textOf(TextProgramName));
    }
    EXPECT_EQ(window->project().Entries.count(), 1);
    EXPECT_FALSE(window->modified());
}

TEST_F(MainWindowTest, EditEntryShowsTheEntryAndWritesOnlyOnOk) {
    addEntries({"http://a.example", "http://b.example"});
    // Set directly so that the 4 found in the dialog must have come from the entry.
    window->project().Entries.at(1)->MaxLevel = 4;
    select(1);

    // Cancel after stepping the levels: the entry keeps its value.
    whenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>("EdURL")->text(), "http://b.example");
        auto* levels = dialog->findChild<QSpinBox*>("EdMaxLevels");
        EXPECT_EQ(levels->value(), 4);
        // Two steps make 6 in the dialog. Had the dialog worked on the entry itself, Cancel would
        // leave 6 there instead of 4.
        levels->stepUp();
        levels->stepUp();
        dialog->findChild<QPushButton*>("BCancel")->click();
    });
    trigger("EditEntry1");
    EXPECT_EQ(window->project().Entries.at(1)->MaxLevel, 4);
    EXPECT_FALSE(window->modified());

    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("EdDec")->setText("Bee");
        // One step from the kept value of 4 gives the 5 expected below; starting from a leaked 6
        // it would give 7.
        dialog->findChild<QSpinBox*>("EdMaxLevels")->stepUp();
        dialog->findChild<QPushButton*>("BOK")->click();
    });
    trigger("EditEntry1");
    EXPECT_EQ(window->project().Entries.at(1)->Description, "Bee");
    EXPECT_EQ(window->project().Entries.at(1)->MaxLevel, 5);
    // Column 3 shows the description and column 1 the levels. Checking the list as well as the
    // project shows that OK also redraws the row.
    EXPECT_EQ(list()->topLevelItem(1)->text(3), "Bee");
    EXPECT_EQ(list()->topLevelItem(1)->text(1), "5");
    EXPECT_TRUE(window->modified());
}

TEST_F(MainWindowTest, DeleteEntryKeepsASelectionInsideTheList) {
    addEntries(
        {"http://1.example", "http://2.example", "http://3.example", "http://4.example", "http://5.example"});
    // Row 4 is the last of five. Deleting it leaves rows 0 to 3, so the selection has to move back
    // to 3 instead of pointing past the end.
    select(4);
    trigger("DeleteEntry1");
    EXPECT_EQ(window->project().Entries.count(), 4);
    EXPECT_EQ(window->selectedRow(), 3);
    EXPECT_EQ(window->project().SelectedEntry, 3);
    EXPECT_TRUE(window->modified());

    window = std::make_unique<TFMain>();
    addEntries({"http://only.example"});
    select(0);
    trigger("DeleteEntry1");
    EXPECT_EQ(window->project().Entries.count(), 0);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // An empty project keeps 0 as its selected entry, not -1, so code that uses this index must
    // check the entry count first.
    EXPECT_EQ(window->project().SelectedEntry, 0);
    // The prompts belong to the fixture and outlive the first window, so this covers both
    // deletions.
    EXPECT_TRUE(prompts.shown.empty());  // no confirmation
}

TEST_F(MainWindowTest, ClipboardScanAddsNewAddressesAfterTheSelection) {
    addEntries({"http://a.example", "http://b.example"});
    select(0);
    // One of the four addresses is added. The repeat of new.example/x is dropped and its comma is
    // not taken as part of it, the one with the upper-case scheme is not added, and b.example with
    // a trailing slash counts as the entry already there without one.
    QGuiApplication::clipboard()->setText(
        "http://new.example/x and http://new.example/x, HTTP://UPPER.example/ http://b.example/");
    trigger("ScanURLfromclipboard1");
    // The new address stands between the two old ones because row 0 was selected: a scan inserts
    // after the selection, as Add Entry does.
    EXPECT_EQ(urls(),
              (std::vector<std::string>{"http://a.example", "http://new.example/x", "http://b.example"}));
    EXPECT_EQ(list()->topLevelItemCount(), 3);
    EXPECT_TRUE(window->modified());
    EXPECT_TRUE(prompts.shown.empty());

    // An address without a scheme is not picked up, so this text gives the message for no address
    // found. The cleared clipboard further down gives a different one.
    QGuiApplication::clipboard()->setText("no address here, only www.example.org");
    trigger("ScanURLfromclipboard1");
    QGuiApplication::clipboard()->clear();
    trigger("ScanURLfromclipboard1");
    EXPECT_EQ(prompts.texts(),
              (std::vector<QString>{textOf(TextNoAddressFound), textOf(TextNoClipboardText)}));
    EXPECT_EQ(window->project().Entries.count(), 3);
}

// A scan that fills the project shows the new rows, is one Undo step, and says how many addresses
// were added and left out; on the full project it changes nothing and says so again.
TEST_F(MainWindowTest, ClipboardScanIntoAFullProjectSaysWhatWasLeftOut) {
    // Filling to one below the limit leaves room for a single address, so the scan of three below
    // adds one and leaves out two.
    for (int i = 0; i < MaxListElements - 1; ++i)
        window->project().Entries.append(createEntryForAddress("http://h.example/" + std::to_string(i)));
    window->showProject();
    QGuiApplication::clipboard()->setText("http://n.example/a http://n.example/b http://n.example/c");
    trigger("ScanURLfromclipboard1");
    EXPECT_EQ(window->project().Entries.count(), MaxListElements);
    EXPECT_EQ(list()->topLevelItemCount(), MaxListElements);
    // Index 1 is just after the first entry, the same place a single added entry takes when the
    // test has selected nothing.
    EXPECT_EQ(urls()[1], "http://n.example/a");
    EXPECT_TRUE(window->modified());
    ASSERT_EQ(prompts.texts().size(), 1u);
    // The scan result is written as added, then left out: the first address fitted, the other two
    // did not.
    EXPECT_EQ(prompts.texts()[0], qtText(scanProjectFullText(AddressScan{1, 2})));
    EXPECT_TRUE(window->undoStack()->canUndo());

    // Emptied so that canUndo() below tells whether the second scan pushed a step; the step of the
    // first scan would otherwise hide the answer.
    window->undoStack()->clear();
    trigger("ScanURLfromclipboard1");
    ASSERT_EQ(prompts.texts().size(), 2u);
    // The first address is now in the project and counts as known, so it is neither added nor left
    // out. That makes 0 and 2, not 0 and 3.
    EXPECT_EQ(prompts.texts()[1], qtText(scanProjectFullText(AddressScan{0, 2})));
    EXPECT_FALSE(window->undoStack()->canUndo());
    EXPECT_EQ(window->project().Entries.count(), MaxListElements);
}

TEST_F(MainWindowTest, LocalOptionsRefreshTheSummary) {
    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("EdDesc")->setText("My site");
        dialog->findChild<QPushButton*>("Button4")->click();
    });
    trigger("EditDescription1");
    EXPECT_EQ(window->project().Description, "My site");
    // Read from the label and not from the project, because the dialog's OK must also redraw the
    // panel.
    const QString summary = window->findChild<QLabel*>("LBDesc")->text();
    EXPECT_TRUE(summary.contains("My site")) << summary.toStdString();
    EXPECT_TRUE(window->modified());

    // Assigning the field redraws nothing by itself, so the summary is refreshed by hand before
    // the label is read.
    window->project().Mode = static_cast<StorageMode>(5);
    window->showProjectSummary();
    EXPECT_TRUE(window->findChild<QLabel*>("LBDesc")->text().contains(textOf(TextModePath)));
}

TEST_F(MainWindowTest, CloseAsksAboutUnsavedChanges) {
    // These entries leave the project unmodified, and closing would have nothing to ask about. The
    // entry added through the editor below supplies the unsaved change.
    addEntries({"http://a.example"});

    // A modified project: Cancel keeps the window open.
    acceptEditorWith("http://c.example");
    trigger("AddEntry1");
    ASSERT_TRUE(window->modified());
    // The answers are set again before each attempt, because each close() asks the question anew.
    prompts.answers = {PromptAnswer::Cancel};
    // close() returns false when the window refuses its close event, which is how the test sees
    // that the window stayed open.
    EXPECT_FALSE(window->close());
    // The question names the project.
    EXPECT_EQ(prompts.shown.back().text, qtText(fillPattern(text(TextAskSaveChangesOf), {text(TextNoFile)})));
    EXPECT_EQ(prompts.shown.back().buttons, PromptButtons::YesNoCancel);
    EXPECT_EQ(prompts.shown.back().yesText, "&Save");
    EXPECT_EQ(prompts.shown.back().noText, "&Discard");

    // Yes on an untitled project whose save dialog is cancelled keeps it open too.
    prompts.answers = {PromptAnswer::Yes};
    // An empty name stands for a cancelled save dialog. The project then remains unsaved, so going
    // on with the close would lose the changes the user asked to keep.
    prompts.files = {QString()};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(prompts.fileRequests.size(), 1u);

    // No discards.
    prompts.answers = {PromptAnswer::No};
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, SaveAsOntoAnExistingFileAsksFirst) {
    const std::string first = dir.file("first.KRV");
    const std::string existing = dir.file("existing.KRV");
    // Recognisable content that is not a project: if it is still there later, the file was not
    // touched, not even truncated, before the question was answered.
    arv::testing::writeWholeFile(existing, "keep me");
    addEntries({"http://a.example"});

    prompts.files = {qtText(first)};
    ASSERT_TRUE(window->saveAs());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("first.KRV[*] \u2014 Arvenstow"));
    EXPECT_FALSE(window->modified());
    // A successful save also makes the file the last project, the one the first activation of a
    // later window reopens.
    EXPECT_EQ(window->preferences().LastProject, first);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_TRUE(prompts.fileRequests[0].save);
    EXPECT_EQ(prompts.fileRequests[0].defaultSuffix, textOf(TextProjectExtension));

    // No and Cancel must come to the same: the save is off, the existing file is intact, and the
    // window keeps the name of its first save. Taking the new name too early would send the next
    // Save to the wrong file.
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Cancel}) {
        prompts.files = {qtText(existing)};
        prompts.answers = {answer};
        EXPECT_FALSE(window->saveAs());
        EXPECT_EQ(prompts.shown.back().text, textOf(TextAskOverwrite));
        EXPECT_EQ(arv::testing::readWholeFile(existing), "keep me");
        EXPECT_EQ(window->projectFileName(), first);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("first.KRV[*] \u2014 Arvenstow"));
    }

    prompts.files = {qtText(existing)};
    prompts.answers = {PromptAnswer::Yes};
    EXPECT_TRUE(window->saveAs());
    // Reading the file back into a separate project shows that the entry really reached the disk;
    // the window's own project would hold it either way.
    auto reread = createProject();
    ASSERT_EQ(readProjectFile(existing, *reread), 1);
    EXPECT_EQ(reread->Entries.count(), 1);
    EXPECT_EQ(window->projectFileName(), existing);
}

TEST_F(MainWindowTest, OpenReplacesTheProjectAndListsIt) {
    auto stored = createProject();
    stored->Entries.append(createEntryForAddress("http://one.example"));
    stored->Entries.append(createEntryForAddress("http://two.example"));
    stored->Description = "Stored";
    ASSERT_EQ(writeProjectFile(dir.file("s.KRV"), *stored), 1);
    // The hex escape ends after 1A because "n" is not a hex digit, so the file starts with that
    // one control byte followed by plain text.
    arv::testing::writeWholeFile(dir.file("bad.KRV"), "\x1Anot the signature");

    prompts.files = {qtText(dir.file("s.KRV"))};
    trigger("Open1");
    EXPECT_EQ(urls(), (std::vector<std::string>{"http://one.example", "http://two.example"}));
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("s.KRV[*] \u2014 Arvenstow"));
    EXPECT_EQ(window->preferences().LastProject, dir.file("s.KRV"));

    // A file that is not a project, or that cannot be read, is told about with the reason and
    // never adopted: the current project stays open, and a Save goes on writing it.
    const std::pair<std::string, const char*> failures[] = {
        {dir.file("bad.KRV"), "it is not an Arvenstow project file"},
        {dir.file("missing.KRV"), "No such file or directory"},
    };
    for (const auto& [path, reason] : failures) {
        SCOPED_TRACE(path);
        // Emptied in each round so that the count of one below belongs to this failure alone.
        prompts.shown.clear();
        // Opening has to read the file before it replaces anything. The checks below look at the
        // entries, the title and the last project, since adopting any one of them early would
        // leave the window half switched.
        prompts.files = {qtText(path)};
        trigger("Open1");
        EXPECT_EQ(window->project().Entries.count(), 2);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("s.KRV[*] \u2014 Arvenstow"));
        EXPECT_EQ(window->preferences().LastProject, dir.file("s.KRV"));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_TRUE(prompts.shown[0].text.contains(qtText(path))) << prompts.shown[0].text.toStdString();
        EXPECT_TRUE(prompts.shown[0].text.contains(QString::fromLatin1(reason)))
            << prompts.shown[0].text.toStdString();
    }
    // Save writes to s.KRV without asking. If a failed open had left its name behind, this would
    // overwrite bad.KRV, which the check of its bytes below would show.
    trigger("Save1");
    EXPECT_EQ(prompts.fileRequests.size(), 3u);  // the three Opens: Save asked for no name
    EXPECT_EQ(arv::testing::readWholeFile(dir.file("bad.KRV")), "\x1Anot the signature");
    // The opened files are offered again under File > Open Recent, the latest first.
    ASSERT_FALSE(window->recentFiles().isEmpty());
    EXPECT_EQ(window->recentFiles().front(), qtText(dir.file("s.KRV")));
}

TEST_F(MainWindowTest, AFailedSaveIsToldAndKeepsTheChanges) {
    addEntries({"http://a.example"});
    acceptEditorWith("http://b.example");
    trigger("AddEntry1");
    ASSERT_TRUE(window->modified());
    // A directory stands where the file should go, so the save cannot replace it.
    ASSERT_EQ(::mkdir(dir.file("taken.KRV").c_str(), 0755), 0);
    prompts.files = {qtText(dir.file("taken.KRV"))};
    prompts.answers = {PromptAnswer::Yes};  // replace the existing "file"
    trigger("SaveAs1");
    // After a failed save the project must still count as modified, or closing the window would
    // drop the changes without a question.
    EXPECT_TRUE(window->modified());
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_TRUE(prompts.shown.back().text.contains(QStringLiteral("taken.KRV")));
    // The system's reason, and where to go instead.
    EXPECT_TRUE(prompts.shown.back().text.contains(QStringLiteral("Is a directory")))
        << prompts.shown.back().text.toStdString();
    EXPECT_TRUE(prompts.shown.back().text.contains(QStringLiteral("Save As")));
    EXPECT_EQ(prompts.shown.back().icon, PromptIcon::Stop);
    // The failed name is not taken: the window still shows the untitled project.
    EXPECT_EQ(window->projectFileName(), "");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("(untitled)[*] \u2014 Arvenstow"));
}

TEST_F(MainWindowTest, NewAfterNoDiscardsTheChanges) {
    addEntries({"http://a.example"});
    acceptEditorWith("http://b.example");
    trigger("AddEntry1");
    // The one question New asks is whether to save, and No lets it go on. The result is an
    // untitled, empty and unmodified project.
    prompts.answers = {PromptAnswer::No};
    trigger("New1");
    EXPECT_EQ(window->project().Entries.count(), 0);
    EXPECT_FALSE(window->modified());
    EXPECT_EQ(window->projectFileName(), "");
}

TEST_F(MainWindowTest, ViewPagesOpensTheReportPageOfACrawledProjectInTheChosenBrowser) {
    // Nothing to view yet: the command is greyed out, and says so when run all the same.
    EXPECT_FALSE(window->findChild<QAction*>("ViewPages1")->isEnabled());
    // Run directly because the action is disabled; the method has to do its own checks and give
    // its own message.
    window->ViewPages1Click();
    EXPECT_TRUE(prompts.shellOpened.empty());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, textOf(TextNoEntries));

    addEntries({"http://a.example"});
    // The project is saved first because the crawl's files take their names from the project file:
    // site.KRV goes with site.htm and site.b3 in the base directory.
    prompts.files = {qtText(dir.file("site.KRV"))};
    ASSERT_TRUE(window->saveAs());
    // Points at a directory that does not exist yet, so the project has an entry and a name but no
    // crawl. That gives a different message from the one for an empty project.
    window->project().BaseDirectory = dir.file("base");
    prompts.shown.clear();
    window->ViewPages1Click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, textOf(TextNoCrawlYet));
    EXPECT_TRUE(prompts.shellOpened.empty());

    // After a crawl (its link table and index page on disk) the page opens.
    const std::string page = dir.file("base") + "/site.htm";
    ASSERT_EQ(::mkdir(dir.file("base").c_str(), 0700), 0);
    arv::testing::writeWholeFile(page, "<html></html>");
    writeStoredTable(dir.file("base") + "/site.b3");
    // The crawl's files were put on disk behind the window's back. Redrawing the project makes the
    // window look again and enable the command.
    window->showProject();
    EXPECT_TRUE(window->findChild<QAction*>("ViewPages1")->isEnabled());

    // Without a browser in the preferences: the desktop's handler.
    window->preferences().BrowserPath.clear();
    prompts.shown.clear();
    prompts.shellSucceeds = true;
    trigger("ViewPages1");
    EXPECT_EQ(prompts.shellOpened, std::vector<std::string>{page});
    EXPECT_TRUE(prompts.browserRuns.empty());

    // With one: that browser, the handler only when it cannot be started.
    window->preferences().BrowserPath = "some-browser";
    prompts.shellOpened.clear();
    prompts.browserSucceeds = true;
    trigger("ViewPages1");
    // A browser run is recorded as the browser command, a bar and the target. The empty shell list
    // shows that the desktop's handler is a fallback and not a second opening.
    EXPECT_EQ(prompts.browserRuns, (std::vector<std::string>{"some-browser|" + page}));
    EXPECT_TRUE(prompts.shellOpened.empty());

    // Every way failed: the user is told.
    prompts.browserSucceeds = false;
    prompts.shellSucceeds = false;
    trigger("ViewPages1");
    // The messages were last cleared before the first successful view, so the count of one also
    // shows that neither success produced a message.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, textOf(TextNoBrowser));
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Stop);
}

TEST_F(MainWindowTest, ViewOriginalEntryStartsTheBrowserWithItsAddress) {
    addEntries({"http://a.example/start.htm"});
    // The preference may carry options after the program name. The record shows it passed on as
    // set, with the entry's address as the target.
    window->preferences().BrowserPath = "my-browser --new";
    prompts.browserSucceeds = true;
    select(0);
    trigger("ViewEntrywithbrowser1");
    EXPECT_EQ(prompts.browserRuns, (std::vector<std::string>{"my-browser --new|http://a.example/start.htm"}));
    EXPECT_TRUE(prompts.shellOpened.empty());
}

TEST_F(MainWindowTest, OnlyWebAddressesAndAbsolutePathsReachOtherPrograms) {
    // An entry may hold any text, and this one has the form of a command-line option. Handed to a
    // browser it would be read as an option and not as a page, so it must be refused before any
    // program starts.
    addEntries({"--new-instance"});
    prompts.browserSucceeds = true;
    select(0);
    trigger("ViewEntrywithbrowser1");
    EXPECT_TRUE(prompts.browserRuns.empty());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, textOf(TextInvalidAddress));

    prompts.files = {qtText(dir.file("site.KRV"))};
    ASSERT_TRUE(window->saveAs());
    // A base directory read from a project file, relative and looking like an option.
    TempDir work;
    // The working directory belongs to the whole process. It is remembered here and restored
    // before the results are checked, so that later tests find their relative paths unchanged.
    const std::string cwd = QDir::currentPath().toStdString();
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    ASSERT_EQ(::mkdir("-x", 0700), 0);
    arv::testing::writeWholeFile("-x/site.htm", "<html></html>");
    writeStoredTable("-x/site.b3");
    // Relative on purpose: it resolves against the temporary working directory, where the page and
    // the link table were just written.
    window->project().BaseDirectory = "-x";
    window->preferences().BrowserPath = "some-browser";
    window->showProject();
    trigger("ViewPages1");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_EQ(prompts.browserRuns.size(), 1u);
    // The target is the part after the bar. As an absolute path it starts with a slash, so a
    // directory named like an option cannot be taken for one.
    const std::string page = prompts.browserRuns[0].substr(prompts.browserRuns[0].find('|') + 1);
    EXPECT_EQ(page.front(), '/');
    EXPECT_NE(page.find("/-x/site.htm"), std::string::npos);
}

TEST_F(MainWindowTest, EnterInTheListEditsAndAClickOnTheSummaryOpensLocalOptions) {
    addEntries({"http://a.example"});
    select(0);
    // Captured by reference, which works because sendEvent() delivers the event at once: the
    // dialog has opened and closed before the call returns and the name is compared.
    QString opened;
    whenModal([&](QDialog* dialog) {
        opened = dialog->objectName();
        dialog->reject();
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list(), &enter);
    EXPECT_EQ(opened, "FEntry");

    // A double-click on the row edits it; one below the rows edits the selected entry too.
    window->resize(460, 316);
    for (const QPoint at : {list()->visualItemRect(list()->topLevelItem(0)).center(), QPoint(5, 200)}) {
        opened.clear();
        whenModal([&](QDialog* dialog) {
            opened = dialog->objectName();
            dialog->reject();
        });
        // Sent to the viewport, since that is the widget that receives the mouse in a Qt item
        // view; the position is in viewport coordinates.
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at),
                          list()->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &twice);
        EXPECT_EQ(opened, "FEntry") << at.y();
    }
    // With no row selected the same double-click has nothing to edit, so it ends in the message
    // and no dialog handler is needed.
    select(-1);
    QMouseEvent below(QEvent::MouseButtonDblClick, QPointF(5, 200),
                      list()->viewport()->mapToGlobal(QPointF(5, 200)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &below);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text, textOf(TextNoEntrySelected));

    opened.clear();
    whenModal([&](QDialog* dialog) {
        opened = dialog->objectName();
        dialog->reject();
    });
    auto* label = window->findChild<QLabel*>("LBDesc");
    // The panel reacts to the release of the button. The set of held buttons is empty because the
    // left one has just been let go.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &release);
    EXPECT_EQ(opened, "FLocal");
    EXPECT_FALSE(window->modified());
}

TEST_F(MainWindowTest, ViewTogglesHideAndShowTheirBars) {
    struct Case {
        const char* action;
        const char* bar;
    };
    const Case cases[] = {
        {"ViewToolbar1", "BB"}, {"ViewDescriptionPanel1", "PDesc"}, {"ViewStatusbar1", "StatusBar1"}};
    for (const Case& c : cases) {
        QAction* action = window->findChild<QAction*>(c.action);
        QWidget* bar = window->findChild<QWidget*>(c.bar);
        ASSERT_TRUE(action && bar) << c.action;
        EXPECT_TRUE(action->isChecked());
        action->trigger();
        EXPECT_FALSE(action->isChecked());
        // isHidden() tells whether the bar itself was hidden. isVisible() would be false in any
        // case, because this test does not show the window.
        EXPECT_TRUE(bar->isHidden()) << c.bar;
        action->trigger();
        EXPECT_TRUE(action->isChecked());
        EXPECT_FALSE(bar->isHidden()) << c.bar;
    }
}

TEST_F(MainWindowTest, FirstActivationShowsTheAboutBoxAndReopensTheLastProject) {
    auto stored = createProject();
    stored->Entries.append(createEntryForAddress("http://last.example"));
    ASSERT_EQ(writeProjectFile(dir.file("last.KRV"), *stored), 1);
    Preferences preferences;
    setDefaultPreferences(preferences);
    preferences.ShowAboutAtStart = 1;
    preferences.LastProject = dir.file("last.KRV");
    ASSERT_TRUE(writePreferencesFile(preferences, preferencesFilePath()));

    // The new window is built before the assignment destroys the old one. It therefore reads the
    // preferences written just above, and not those the old window writes as it ends.
    window = std::make_unique<TFMain>();
    bool aboutShown = false;
    whenModal([&](QDialog* dialog) {
        aboutShown = dialog->objectName() == "AboutB1";
        dialog->findChild<QPushButton*>("OKButton")->click();
    });
    // Activation is called by hand, since the window is not shown here. The about box runs inside
    // this call, so the handler must be in place before it.
    window->FormActivate();
    EXPECT_TRUE(aboutShown);
    EXPECT_EQ(urls(), (std::vector<std::string>{"http://last.example"}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("last.KRV[*] \u2014 Arvenstow"));
    EXPECT_FALSE(window->modified());
    // A window is activated again whenever the user comes back to it. Repeating the start-up work
    // would show the about box again and reload the project over the user's changes.
    window->FormActivate();  // later activations do nothing
    EXPECT_EQ(window->project().Entries.count(), 1);
}

TEST_F(MainWindowTest, AMissingLastProjectIsSkippedSilently) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    preferences.ShowAboutAtStart = 0;
    preferences.LastProject = dir.file("gone.KRV");
    ASSERT_TRUE(writePreferencesFile(preferences, preferencesFilePath()));
    window = std::make_unique<TFMain>();
    // A remembered project that has since disappeared is no error at start-up, unlike a missing
    // file the user picks in Open, which is reported.
    window->FormActivate();
    EXPECT_EQ(window->projectFileName(), "");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("(untitled)[*] \u2014 Arvenstow"));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(MainWindowTest, SizePositionAndColumnWidthsAreRememberedFromRunToRun) {
    window->show();
    window->resize(700, 420);
    window->move(40, 30);
    list()->header()->resizeSection(2, 333);
    const QRect placed = window->geometry();
    // The old window must end before the new one is built, because its state is written at that
    // moment. Plain assignment, as used in other tests, would build the new window first and let
    // it read the older state.
    window.reset();  // the window's end writes its state

    window = std::make_unique<TFMain>();
    EXPECT_EQ(window->size(), placed.size());
    EXPECT_EQ(list()->header()->sectionSize(2), 333);
}

TEST_F(MainWindowTest, AFirstStartShowsNoAboutBox) {
    // Removes the file that SetUp wrote, so that the window built next finds no preferences, as on
    // a first run.
    ASSERT_EQ(::unlink(preferencesFilePath().c_str()), 0);
    window = std::make_unique<TFMain>();
    // An about box would run its own event loop, where this timer closes it and tells.
    bool anyDialog = false;
    // A zero timer fires as soon as an event loop runs: that of an about box, if one opens, or the
    // processEvents() call below. Closing the box from here keeps a failing test from hanging.
    QTimer::singleShot(0, window.get(), [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            anyDialog = true;
            modal->close();
        }
    });
    window->FormActivate();
    // Lets the timer run while the flag it captured by reference still exists.
    QApplication::processEvents();
    EXPECT_FALSE(anyDialog);
}

TEST_F(MainWindowTest, PreferencesAreWrittenAtOnceOnOkAndAtTheEnd) {
    whenModal([](QDialog* dialog) {
        dialog->findChild<QSpinBox*>("EdCnx")->setValue(33);
        dialog->findChild<QPushButton*>("Button4")->click();
    });
    trigger("Preferences1");
    Preferences reread;
    // Read while the window is still alive, so the value must have been written by OK and not by
    // the window's end.
    ASSERT_TRUE(readPreferencesFile(reread, preferencesFilePath()));
    EXPECT_EQ(reread.Connections, 33);

    // Changed in memory without the dialog, so that only the write at the window's end can carry
    // it to the file.
    window->preferences().MaxRetries = 9;
    window.reset();
    ASSERT_TRUE(readPreferencesFile(reread, preferencesFilePath()));
    EXPECT_EQ(reread.MaxRetries, 9);
}

TEST_F(MainWindowTest, MenuCommandsCarryTheDesktopsKeysBesideTheirOwn) {
    struct Case {
        const char* action;
        QList<QKeySequence> keys;  // each must be among the action's shortcuts
    };
    // The bindings depend on the platform and can be several or none. With none, the loop below
    // checks just the keys added to the list by hand.
    auto standard = [](QKeySequence::StandardKey key) { return QKeySequence::keyBindings(key); };
    const Case cases[] = {
        {"New1", standard(QKeySequence::New)},
        {"Open1", standard(QKeySequence::Open) << QKeySequence(Qt::Key_F3)},
        {"Save1", standard(QKeySequence::Save) << QKeySequence(Qt::Key_F2)},
        {"SaveAs1", standard(QKeySequence::SaveAs)},
        {"Exit1", standard(QKeySequence::Quit) << QKeySequence(Qt::ALT | Qt::Key_F4)},
        {"Undo1", standard(QKeySequence::Undo)},
        {"Redo1", standard(QKeySequence::Redo)},
        {"Preferences1", standard(QKeySequence::Preferences) << QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"UpdatePages1", {QKeySequence(Qt::Key_F4)}},
        {"Download1", {QKeySequence(Qt::SHIFT | Qt::Key_F4)}},
        {"BrowseProject1", {QKeySequence(Qt::Key_F7)}},
        {"ViewPages1", {QKeySequence(Qt::Key_F9)}},
        {"EditDescription1", {QKeySequence(Qt::Key_F6)}},
        {"AddEntry1", {QKeySequence(Qt::Key_Insert)}},
        {"EditEntry1", {QKeySequence(Qt::Key_F5)}},
        {"DeleteEntry1", {QKeySequence(Qt::Key_Delete)}},
        {"Index1", {QKeySequence(Qt::Key_F1)}},
    };
    for (const Case& c : cases) {
        QAction* action = window->findChild<QAction*>(c.action);
        ASSERT_NE(action, nullptr) << c.action;
        // Each expected key must be among the shortcuts; further ones are allowed, so a platform
        // with extra bindings still passes.
        for (const QKeySequence& key : c.keys)
            EXPECT_TRUE(action->shortcuts().contains(key)) << c.action << " " << key.toString().toStdString();
    }
    // Ctrl+A belongs to selecting, not to the about box; Ctrl+O to Open.
    EXPECT_TRUE(window->findChild<QAction*>("About1")->shortcuts().isEmpty());
    EXPECT_FALSE(window->findChild<QAction*>("Preferences1")
                     ->shortcuts()
                     .contains(QKeySequence(Qt::CTRL | Qt::Key_O)));
    for (const char* button : {"BNew", "BOpen", "BSave", "BAdd", "BLocal", "BOptions", "BUpdate", "BView"})
        EXPECT_NE(window->findChild<QWidget*>(button), nullptr) << button;
}

TEST_F(MainWindowTest, UndoAndRedoTakeBackAddingEditingAndDeletingEntries) {
    addEntries({"http://a.example"});
    // Selecting the first entry places the added one after it. The list then goes from a to a and
    // b, to a and c after the edit, and to c alone after deleting row 0.
    select(0);
    acceptEditorWith("http://b.example");
    trigger("AddEntry1");
    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("EdURL")->setText("http://c.example");
        dialog->findChild<QPushButton*>("BOK")->click();
    });
    trigger("EditEntry1");  // the added entry is selected
    select(0);
    trigger("DeleteEntry1");
    EXPECT_EQ(urls(), (std::vector<std::string>{"http://c.example"}));
    using Urls = std::vector<std::string>;
    // The states passed through in reverse: undoing the deletion, then the edit, then the
    // addition. The row count is compared too, because Undo must redraw the list as well as change
    // the project.
    const Urls steps[] = {{"http://a.example", "http://c.example"},
                          {"http://a.example", "http://b.example"},
                          {"http://a.example"}};
    for (const Urls& expected : steps) {
        trigger("Undo1");
        EXPECT_EQ(urls(), expected);
        EXPECT_EQ(list()->topLevelItemCount(), static_cast<int>(expected.size()));
    }
    // The first entry was put in without a command, so nothing is left to undo although the list
    // is not empty.
    EXPECT_FALSE(window->findChild<QAction*>("Undo1")->isEnabled());
    trigger("Redo1");
    trigger("Redo1");
    trigger("Redo1");
    EXPECT_EQ(urls(), (std::vector<std::string>{"http://c.example"}));
    EXPECT_TRUE(window->modified());
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(MainWindowTest, ACrawlOfAnEmptyProjectSaysSoAndAnUnsavedOneOffersToSaveFirst) {
    // Called directly because the action is disabled while there are no entries.
    window->UpdatePages1Click();  // no entries
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, textOf(TextNoEntries));

    // Gives the project an entry while it still has no file name, the state in which a download
    // offers to save first. The loopback address keeps other machines out of the test.
    addEntries({"http://127.0.0.1:1/"});
    prompts.shown.clear();
    trigger("Download1");  // the question is declined: nothing is saved or fetched
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, textOf(TextAskSaveBeforeDownload));
    EXPECT_EQ(prompts.shown[0].yesText, QStringLiteral("&Save and Download"));
    EXPECT_TRUE(prompts.fileRequests.empty());
    EXPECT_EQ(window->projectFileName(), "");
}

TEST_F(MainWindowTest, TheHelpMenuPointsOnlyAtTheLocalHelp) {
    // Searching by object name and finding nothing shows that the window has no such action in any
    // menu.
    EXPECT_EQ(window->findChild<QAction*>("Programhomepage1"), nullptr);
    EXPECT_EQ(window->findChild<QAction*>("Companyhomepage1"), nullptr);
    prompts.registeredSucceeds = true;
    trigger("Index1");
    ASSERT_EQ(prompts.registeredOpened.size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // prefix and keeps the page on the local disk.
    EXPECT_EQ(prompts.registeredOpened[0].rfind("file://", 0), 0u) << prompts.registeredOpened[0];
}

// Each menu as "objectName caption [shortcut]" lines, "-" for a separator.
std::vector<std::string> menuLines(const QMenu* menu) {
    std::vector<std::string> lines;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            lines.push_back("-");
            continue;
        }
        std::string line = bytesOf(a->objectName()) + " " + bytesOf(a->text());
        // shortcut() gives just the first of an action's keys, so Save is listed with Ctrl+S
        // although F2 works too. toString() uses the portable form, which does not vary with the
        // user's language.
        if (!a->shortcut().isEmpty()) line += " [" + bytesOf(a->shortcut().toString()) + "]";
        if (a->isCheckable()) line += a->isChecked() ? " (checked)" : " (unchecked)";
        lines.push_back(line);
    }
    return lines;
}

TEST_F(MainWindowTest, MenusHoldTheirItemsCaptionsAndSeparatorsInOrder) {
    using Lines = std::vector<std::string>;
    // Comparing whole lists catches an item that is missing, added, renamed or moved, as well as a
    // misplaced separator. A change to a menu has to be made here too.
    const std::pair<const char*, Lines> menus[] = {
        {"File1",
         {"New1 &New [Ctrl+N]", "Open1 &Open\u2026 [Ctrl+O]", "OpenRecent1 Open &Recent",
          "Save1 &Save [Ctrl+S]", "SaveAs1 Save &As\u2026 [Ctrl+Shift+S]", "-",
          "UpdatePages1 &Update Pages [F4]", "Download1 &Rebuild Pages [Shift+F4]", "-",
          "BrowseProject1 &Quick View [F7]", "ViewPages1 &View Pages [F9]", "-", "Exit1 &Quit [Ctrl+Q]"}},
        {"Edit1",
         {"Undo1 &Undo [Ctrl+Z]", "Redo1 &Redo [Ctrl+Y]", "-", "EditDescription1 &Project Options\u2026 [F6]",
          "ImportCookies1 Import Browser &Cookies\u2026", "-", "AddEntry1 &Add Entry\u2026 [Ins]",
          "EditEntry1 &Edit Entry\u2026 [F5]", "DeleteEntry1 &Delete Entry [Del]", "-",
          "ScanURLfromclipboard1 Add Addresses from &Clipboard"}},
        {"Options1",
         {"Preferences1 &Preferences\u2026 [Ctrl+,]", "-", "ViewToolbar1 Show &Tool Bar (checked)",
          "ViewDescriptionPanel1 Show &Description Panel (checked)",
          "ViewStatusbar1 Show &Status Bar (checked)"}},
        {"Help1", {"Index1 &Contents [F1]", "HelponHelp1 &Using Help", "-", "About1 &About Arvenstow"}},
        {"PopupMenu1",
         {"LocalOptions2 &Project Options\u2026 [F6]", "-", "AddEntry2 &Add Entry\u2026 [Ins]",
          "EditEntry2 &Edit Entry\u2026 [F5]", "DeleteEntry2 &Delete Entry [Del]", "-",
          "ScanURLfromClipboard2 Add Addresses from &Clipboard", "-",
          "ViewEntrywithbrowser1 &View Original Entry with Browser", "-", "QuickView2 &Quick View [F7]"}},
        {"PopupOptions", {"LocalOptions3 &Project Options\u2026 [F6]", "Preferences2 &Preferences\u2026"}},
    };
    for (const auto& [name, expected] : menus) {
        const QMenu* menu = window->findChild<QMenu*>(name);
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_EQ(menuLines(menu), expected) << name;
    }
    QStringList bar;
    for (const QAction* a : window->menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({"&File", "&Edit", "&Options", "&Help"}));
}

TEST_F(MainWindowTest, PopupItemsRunTheirCommandsAndTheirKeysActOnlyInThePopup) {
    // Without a selection they are greyed out like the menu bar's.
    EXPECT_FALSE(window->findChild<QAction*>("EditEntry2")->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>("DeleteEntry2")->isEnabled());
    addEntries({"http://a.example"});
    select(0);
    EXPECT_TRUE(window->findChild<QAction*>("DeleteEntry2")->isEnabled()) << window->selectedRow();
    trigger("DeleteEntry2");
    EXPECT_EQ(window->project().Entries.count(), 0);
    // Preferences2 is left out of this list because it shows no key in its menu. The others repeat
    // a key of the menu bar.
    for (const char* name :
         {"LocalOptions2", "AddEntry2", "EditEntry2", "DeleteEntry2", "QuickView2", "LocalOptions3"}) {
        // The window's own key is the menu bar's: a second window-wide one would be ambiguous.
        EXPECT_EQ(window->findChild<QAction*>(name)->shortcutContext(), Qt::WidgetShortcut) << name;
    }
}

TEST_F(MainWindowTest, ToolButtonsStandInOrderWithTheirHints) {
    const std::pair<const char*, const char*> buttons[] = {{"BNew", "New Project"},
                                                           {"BOpen", "Open Project"},
                                                           {"BSave", "Save Project"},
                                                           {"BAdd", "Add Entry"},
                                                           {"BLocal", "Project Options"},
                                                           {"BOptions", "Preferences"},
                                                           {"BUpdate", "Download the pages of the entries"},
                                                           {"BView", "View web pages with browser"}};
    // Shown so that the layout gives the buttons their positions; the comparison of the x values
    // below depends on it.
    window->show();
    // Starts below zero so that a first button at the very left edge still counts as further
    // right.
    int left = -1;
    for (const auto& [name, hint] : buttons) {
        const auto* button = window->findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), hint) << name;
        EXPECT_GT(button->x(), left) << name;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << name;  // out of the Tab chain
        left = button->x();
    }
}

TEST_F(MainWindowTest, TheStatusTextOutlivesHoveredMenuItems) {
    // An empty status tip is what Qt sends when the mouse leaves a menu item, and a main window
    // would by default clear its status bar on it. The braces keep this line from being read as a
    // function declaration.
    QStatusTipEvent hovered{QString()};
    QApplication::sendEvent(window.get(), &hovered);
    EXPECT_EQ(window->findChild<QStatusBar*>("StatusBar1")->currentMessage(), textOf(TextReady));
}

TEST_F(MainWindowTest, F1OnAnOpenMenuShowsTheMenusHelpAndHelpOnHelpItsOwnPage) {
    prompts.registeredSucceeds = true;
    for (const char* name : {"File1", "Edit1", "Help1", "PopupMenu1"}) {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // The key goes straight to the menu, so the menu need not be open. These four menus share
        // one help context.
        QApplication::sendEvent(window->findChild<QMenu*>(name), &f1);
        ASSERT_FALSE(prompts.registeredOpened.empty()) << name;
        EXPECT_EQ(QUrl(qtText(prompts.registeredOpened.back())).fragment(), "context-10") << name;
        // Emptied in each round so that a menu which opens no help cannot pass on the page of the
        // one before.
        prompts.registeredOpened.clear();
    }
    trigger("HelponHelp1");
    ASSERT_EQ(prompts.registeredOpened.size(), 1u);
    EXPECT_EQ(QUrl(qtText(prompts.registeredOpened[0])).fragment(),
              QStringLiteral("context-%1").arg(HelpContextUsingHelp));
    trigger("Index1");
    // Contents opens the help at its start, without a context. The last recorded page is taken
    // because the one from Using Help is still in the list.
    EXPECT_FALSE(QUrl(qtText(prompts.registeredOpened.back())).hasFragment());
}

}  // namespace
}  // namespace arv
