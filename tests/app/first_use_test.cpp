// The main window and its dialogs as a new user meets them: the main action labelled, the empty
// list saying how to start, the address column taking the room, the modified mark following undo,
// the days setting explained and the certificate file picked with a button.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <memory>

#include "app/entry_editor.h"
#include "app/help.h"
#include "app/local_options_dialog.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "app_test_support.h"
#include "platform/text_table.h"
#include "project/preferences_file.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;
using arv::testing::TempDir;
using arv::testing::whenModal;

// Members are destroyed in reverse order of declaration, so the window goes first, while the
// scripted prompts and the temporary directory still exist. Keep the window declared last.
class FirstUse : public ::testing::Test {
protected:
    void SetUp() override {
        arv::testing::ensureApplication();
        Preferences preferences;
        setDefaultPreferences(preferences);
        // The defaults are stored before the window is built, so the window starts from them and
        // not from settings an earlier test saved. A failure here also makes gtest skip the test
        // body, which would otherwise dereference a null window.
        ASSERT_TRUE(savePreferences(preferences));
        window = std::make_unique<TFMain>();
    }
    ScriptedPrompts prompts;
    TempDir dir;
    std::unique_ptr<TFMain> window;
};

TEST_F(FirstUse, TheMainActionIsLabelledAndTheEmptyListSaysHowToStart) {
    auto* primary = window->findChild<QToolButton*>("BUpdate");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(), "Download");
    EXPECT_EQ(primary->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    const QString hint = window->findChild<QLabel*>("EmptyHint")->text();
    EXPECT_TRUE(hint.contains("Add Entry")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("Download")) << hint.toStdString();
    // A new user is not greeted by the about box.
    EXPECT_EQ(window->preferences().ShowAboutAtStart, 0);
}

TEST_F(FirstUse, TheAddressColumnTakesTheRoomAndEachEntryShowsItsCopy) {
    auto* list = window->findChild<QTreeWidget*>("ListView1");
    EXPECT_EQ(list->header()->sectionResizeMode(2), QHeaderView::Stretch);
    EXPECT_EQ(list->header()->sectionResizeMode(3), QHeaderView::Interactive);
    // Stretching the last section would let the last column compete with the address column for
    // the spare width.
    EXPECT_FALSE(list->header()->stretchLastSection());
    EXPECT_EQ(list->headerItem()->text(4), "Last Copy");
    EXPECT_EQ(list->headerItem()->text(5), "Pages Stored");
    // Qt holds back resize events for a hidden widget, so the window is shown before column widths
    // are measured.
    window->show();
    window->resize(1000, 500);
    EXPECT_GT(list->header()->sectionSize(2), list->header()->sectionSize(3));
    window->resize(1200, 500);
    EXPECT_GT(list->header()->sectionSize(2), 400);
}

TEST_F(FirstUse, UndoBackToTheSavedStateClearsTheModifiedMark) {
    // This append goes straight into the project and not through the undo stack, so the list has
    // to be rebuilt by hand before row 0 can be selected below.
    window->project().Entries.append(createEntryForAddress("http://a.example/"));
    window->showProject();
    // The answer is queued first because the save asks for its file name before it returns.
    prompts.files = {qtText(dir.file("train.krv"))};
    ASSERT_TRUE(window->saveAs());
    ASSERT_FALSE(window->modified());
    // Saved for the first time, the project took a folder of its own.
    EXPECT_TRUE(window->project().BaseDirectory.ends_with("/train")) << window->project().BaseDirectory;

    // The delete action works on the selected rows, so a row must be selected before it is
    // triggered.
    window->findChild<QTreeWidget*>("ListView1")->topLevelItem(0)->setSelected(true);
    window->findChild<QAction*>("DeleteEntry1")->trigger();
    EXPECT_TRUE(window->modified());
    EXPECT_TRUE(window->isWindowModified());
    // The delete is one step past the saved state: undo returns to it and clears the mark, redo
    // leaves it and sets the mark again.
    window->undoStack()->undo();
    EXPECT_FALSE(window->modified());
    EXPECT_FALSE(window->isWindowModified());
    window->undoStack()->redo();
    EXPECT_TRUE(window->modified());
    window->undoStack()->undo();
    EXPECT_FALSE(window->modified());

    // A change outside the undo stack (the project options) keeps the mark through an undo.
    whenModal([](QDialog* dialog) {
        // This runs while the options dialog is open. It is registered before the action is
        // triggered because the trigger does not return until a button closes the dialog.
        dialog->findChild<QLineEdit*>("EdDesc")->setText("Python tutorial");
        dialog->findChild<QPushButton*>("Button4")->click();
    });
    window->findChild<QAction*>("EditDescription1")->trigger();
    // Delete and undo bring the stack back to where it stood at the save, yet the mark must stay,
    // since the new description is not a step on that stack.
    window->findChild<QTreeWidget*>("ListView1")->topLevelItem(0)->setSelected(true);
    window->findChild<QAction*>("DeleteEntry1")->trigger();
    window->undoStack()->undo();
    EXPECT_TRUE(window->modified());

    // The save question names the project.
    prompts.answers = {PromptAnswer::Cancel};
    // Cancel refuses the close event, so close() returns false and the window stays open.
    EXPECT_FALSE(window->close());
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_TRUE(prompts.shown.back().text.contains("train.krv")) << prompts.shown.back().text.toStdString();
}

TEST_F(FirstUse, TheDaysSettingSaysWhatItDoesAndFocusEntersTheModeGroupAtItsChoice) {
    auto project = createNewProjectState();
    // The mode chosen here decides which radio button Tab must reach, RGMode2 at the end of the
    // test.
    project->Mode = StorageMode::SitePathDirectories;
    QString hint;
    QString zero;
    QString afterBrowse;
    // The texts are copied out while the dialog is open, and the expectations are checked once it
    // has closed.
    whenModal([&](QDialog* dialog) {
        hint = dialog->findChild<QLabel*>("LDaysHint")->text();
        // The spin box's text() is what the user sees, so at 0 it yields the explanatory words,
        // where value() would give only the number.
        zero = dialog->findChild<QSpinBox*>("EdDaysUpdate")->text();
        auto* browse = dialog->findChild<QPushButton*>("BBrowseDir");
        browse->setFocus(Qt::OtherFocusReason);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the new focus can be read on the next
        // line.
        QApplication::sendEvent(browse, &tab);
        // The dialog's own focusWidget() does not depend on the window being active, as the
        // application-wide one does. With no focus the name stays empty and the comparison fails
        // without a crash.
        afterBrowse = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
        dialog->findChild<QPushButton*>("Button5")->click();
    });
    // Button5 leaves the dialog without accepting it, hence false; Button4 in the preferences test
    // accepts and gives true.
    EXPECT_FALSE(editLocalOptions(nullptr, *project, "Project Options", 1206));
    EXPECT_TRUE(hint.contains("0:")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("without asking")) << hint.toStdString();
    EXPECT_EQ(zero, "0 (always check)");
    EXPECT_EQ(afterBrowse, "RGMode2");
}

TEST_F(FirstUse, TheCaCertificateFileHasABrowseButton) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    prompts.files = {QStringLiteral("/home/u/site-ca.pem")};
    whenModal([](QDialog* dialog) {
        dialog->findChild<QPushButton*>("BCaFile")->click();
        dialog->findChild<QPushButton*>("Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.Extra.CaCertificateFile, "/home/u/site-ca.pem");
    // Exactly one file request is asserted before element 0 is read.
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_TRUE(prompts.fileRequests[0].filter.contains("*.pem"));
}

// The entry editor and its help agree on what an address may begin with, and the filters show their
// pattern syntax by example.
TEST_F(FirstUse, TheEntryEditorAndTheHelpAgreeAndThePatternsHaveExamples) {
    TFEntry editor;
    auto* include = editor.findChild<QLineEdit*>("EdInclude");
    auto* exclude = editor.findChild<QLineEdit*>("EdExclude");
    EXPECT_TRUE(include->placeholderText().contains("*/")) << include->placeholderText().toStdString();
    EXPECT_TRUE(exclude->placeholderText().contains("*.zip")) << exclude->placeholderText().toStdString();
    EXPECT_TRUE(include->toolTip().contains("spaces"));
    auto* address = editor.findChild<QLineEdit*>("EdURL");
    // The minimum is measured as forty characters in the editor's own font, so it holds at any
    // font size.
    EXPECT_GE(address->minimumWidth(), editor.fontMetrics().horizontalAdvance(QString(40, 'x')));

    const std::string page =
        arv::testing::readWholeFile(bytesOf(helpDirectory()) + "/" + text(TextHelpFileName));
    EXPECT_EQ(page.find("must begin with <code>http://</code> or <code>www.</code>"), std::string::npos);
    EXPECT_NE(page.find("<code>https://</code> or <code>www.</code>"), std::string::npos);
    EXPECT_NE(text(TextInvalidAddress).find("https://"), std::string::npos);
    // The help's pattern syntax is the one the filters use: spaces between patterns.
    EXPECT_NE(page.find("separated by spaces"), std::string::npos);
    EXPECT_NE(page.find("<code>*/tutorial/*</code>"), std::string::npos);
}

}  // namespace
}  // namespace arv
