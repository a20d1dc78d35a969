// The entry editor, the local options and the preferences dialogs on the offscreen platform:
// quick-filter presets, the refused inputs, spin boxes that keep numbers inside their range, and
// Cancel that changes nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>

#include "app/entry_editor.h"
#include "app/local_options_dialog.h"
#include "app/preferences_dialog.h"
#include "app_test_support.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "project/preferences.h"
#include "project/project.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;
using arv::testing::whenModal;

// Looks a widget up by its object name among the descendants of parent, so the names used in the
// tests must match those the dialogs set. A miss is recorded as a non-fatal failure and null is
// returned: callers that use the result at once would then crash, with the missing name already
// logged. Loops over mixed controls ask for QWidget, which matches check boxes, spin boxes and
// line edits alike.
template <class T>
T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Object names of the controls a quick filter locks and Customize frees. ChRequisites is left out
// on purpose, because no preset locks it; adding it here would break the preset tests.
const char* const filterControls[] = {"EdMaxLevels", "ChExternal", "ChSameDir", "CBImages",
                                      "CBAudio",     "CBVideo",    "CBJava",    "CBActiveX",
                                      "CBPlug",      "CBOther",    "EdInclude", "EdExclude"};
// The file classes a preset switches together. CBImages is not among them, since it stays checked
// under all six presets.
const char* const otherClasses[] = {"CBAudio", "CBVideo", "CBJava", "CBActiveX", "CBPlug", "CBOther"};

// Gives each test an application to create widgets in and scripted answers in place of message
// boxes and file dialogs, so that nothing waits for a user.
class DialogTest : public ::testing::Test {
protected:
    // Qt aborts when a widget is constructed without an application object, so this has to run
    // before a test body creates its dialogs.
    void SetUp() override { arv::testing::ensureApplication(); }

    // Opens the editor on entry, runs action on it, answers whether OK closed it.
    bool runEditor(ProjectEntry& entry, const std::function<void(TFEntry*)>& action) {
        // Registered before the editor opens, because editEntry does not return until the dialog
        // is closed. The action therefore has to end with a click that closes it, BOK with
        // accepted input or BCancel; otherwise the test would hang here.
        whenModal([action](QDialog* dialog) { action(static_cast<TFEntry*>(dialog)); });
        return editEntry(nullptr, entry, "Edit", 1202);
    }

    // Collects the messages in shown and the file dialogs in fileRequests, and hands out answers
    // and files. Entries pile up within a test, so tests that count messages over several rounds
    // clear the list first.
    ScriptedPrompts prompts;
};

// Applies the six presets one after the other and checks three things: the values they put into
// the controls, which controls they lock, and what OK writes back to the entry.
TEST_F(DialogTest, QuickFilterPresetsFillAndLockTheFilters) {
    // In this table, sameDir is the expected state of ChSameDir and all tells whether the boxes in
    // otherClasses end up checked.
    struct Case {
        int preset;
        int levels;
        bool sameDir;
        bool all;
    };
    // The presets come in pairs: 1 and 2 stop at two levels, 3 and 4 stay in the start directory,
    // 5 and 6 do not. The even one of a pair takes all file classes, the odd one leaves those in
    // otherClasses out.
    const Case cases[] = {{1, 2, false, false}, {2, 2, false, true},   {3, 99, true, false},
                          {4, 99, true, true},  {5, 99, false, false}, {6, 99, false, true}};
    for (const Case& c : cases) {
        ProjectEntry entry;
        entry.Url = "http://a.example/";
        // The entry starts with the opposite of what the preset should set. For preset 4, which
        // wants the same directory and all classes, SameDirectory and IncludeAudio both start at
        // 0, so a control the preset forgot to touch fails the test.
        entry.ExternalLinks = 1;
        entry.IncludePatterns = "*.htm";
        entry.ExcludePatterns = "*.cgi";
        entry.SameDirectory = c.sameDir ? 0 : 1;
        entry.IncludeAudio = c.all ? 0 : 1;
        ProjectEntry stored;
        const bool ok = runEditor(entry, [&](TFEntry* editor) {
            // Setting the index from code does not emit activated, the signal a user's choice
            // sends, so the handler is called by hand on the next line.
            child<QComboBox>(editor, "CBQuick")->setCurrentIndex(c.preset);
            editor->CBQuickChange(c.preset);
            EXPECT_EQ(child<QSpinBox>(editor, "EdMaxLevels")->value(), c.levels);
            EXPECT_EQ(child<QCheckBox>(editor, "ChSameDir")->isChecked(), c.sameDir);
            EXPECT_FALSE(child<QCheckBox>(editor, "ChExternal")->isChecked());
            EXPECT_TRUE(child<QLineEdit>(editor, "EdInclude")->text().isEmpty());
            EXPECT_TRUE(child<QLineEdit>(editor, "EdExclude")->text().isEmpty());
            EXPECT_TRUE(child<QCheckBox>(editor, "CBImages")->isChecked());
            for (const char* name : otherClasses)
                EXPECT_EQ(child<QCheckBox>(editor, name)->isChecked(), c.all) << name;
            // A locked control still shows the preset's value; it just cannot be edited.
            for (const char* name : filterControls)
                EXPECT_FALSE(child<QWidget>(editor, name)->isEnabled()) << name;
            // A preset governs the filters alone: address, description, enabled state and
            // credentials remain editable, as does the preset box itself, which is the way back to
            // Customize.
            for (const char* name : {"CBQuick", "EdURL", "EdDec", "ChEnabled", "EdUser", "EdPass"})
                EXPECT_TRUE(child<QWidget>(editor, name)->isEnabled()) << name;
            child<QPushButton>(editor, "BOK")->click();
        });
        ASSERT_TRUE(ok) << c.preset;
        // OK stores the preset's number and also the values it stands for, so the entry's own
        // fields agree with the preset.
        EXPECT_EQ(static_cast<int>(entry.Preset), c.preset);
        EXPECT_EQ(entry.MaxLevel, c.levels);
        EXPECT_EQ(entry.SameDirectory, c.sameDir ? 1 : 0);
        EXPECT_EQ(entry.IncludeAudio, c.all ? 1 : 0);
        EXPECT_EQ(entry.IncludePatterns, "");
    }
}

// Going back to Customize must not reset anything: the values of the last preset stay as a
// starting point and merely become editable.
TEST_F(DialogTest, CustomizeUnlocksThePresetValues) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) {
        // Preset 4 puts in 99 levels and all file classes. These are the values expected to
        // survive the change to item 0 below.
        editor->CBQuickChange(4);
        child<QComboBox>(editor, "CBQuick")->setCurrentIndex(0);
        editor->CBQuickChange(0);
        for (const char* name : filterControls)
            EXPECT_TRUE(child<QWidget>(editor, name)->isEnabled()) << name;
        EXPECT_EQ(child<QSpinBox>(editor, "EdMaxLevels")->value(), 99);
        EXPECT_TRUE(child<QCheckBox>(editor, "CBOther")->isChecked());
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.Preset, QuickFilter::Customize);
    EXPECT_EQ(entry.MaxLevel, 99);
}

// Opening an entry must show what was stored, not apply the preset anew. Preset 5 by itself would
// give 99 levels and no Java, so the stored 3 levels and the checked Java box reveal whether it
// was applied.
TEST_F(DialogTest, AStoredPresetOpensLockedWithTheStoredValues) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    entry.Preset = QuickFilter::SiteTextImages;
    entry.MaxLevel = 3;
    entry.IncludeJava = 1;
    // BCancel closes the editor, so runEditor answers false here although the expectations inside
    // the action hold.
    EXPECT_FALSE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_EQ(child<QComboBox>(editor, "CBQuick")->currentIndex(), 5);
        EXPECT_EQ(child<QSpinBox>(editor, "EdMaxLevels")->value(), 3);
        EXPECT_TRUE(child<QCheckBox>(editor, "CBJava")->isChecked());
        for (const char* name : filterControls)
            EXPECT_FALSE(child<QWidget>(editor, name)->isEnabled()) << name;
        child<QPushButton>(editor, "BCancel")->click();
    }));
}

// Items 0 to 6 are Customize and the six presets, so 9 matches none. The editor falls back to item
// 0 with all filters unlocked, and OK replaces the 9 by Customize. The storage mode in the local
// options behaves differently: there an unknown number is kept.
TEST_F(DialogTest, APresetNumberWithoutAnItemOpensAsCustomizeAndEditable) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    entry.Preset = static_cast<QuickFilter>(9);  // from a file written elsewhere
    EXPECT_TRUE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_EQ(child<QComboBox>(editor, "CBQuick")->currentIndex(), 0);
        for (const char* name : filterControls)
            EXPECT_TRUE(child<QWidget>(editor, name)->isEnabled()) << name;
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.Preset, QuickFilter::Customize);
}

TEST_F(DialogTest, ThePageRequisitesBoxIsStoredInvertedAndNoPresetLocksIt) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    // The box says the opposite of the field: NoRequisites 1 opens it unchecked, and checking it
    // stores 0.
    entry.NoRequisites = 1;
    EXPECT_TRUE(runEditor(entry, [](TFEntry* editor) {
        auto* box = child<QCheckBox>(editor, "ChRequisites");
        EXPECT_FALSE(box->isChecked());
        auto* quick = child<QComboBox>(editor, "CBQuick");
        quick->setCurrentIndex(static_cast<int>(QuickFilter::SiteAll));
        // Sends the signal a user's choice would send, so this goes through the editor's own
        // connection instead of calling CBQuickChange directly as the tests above do.
        emit quick->activated(quick->currentIndex());
        EXPECT_TRUE(box->isEnabled());
        box->click();
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.NoRequisites, 0);
    // The second round starts from the 0 just stored, so the box opens checked. Clicking it off
    // stores 1 again, which covers the inversion in both directions.
    EXPECT_TRUE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_TRUE(child<QCheckBox>(editor, "ChRequisites")->isChecked());
        child<QCheckBox>(editor, "ChRequisites")->click();
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.NoRequisites, 1);
}

// Refused input leaves the editor open after one exclamation message; accepted input closes it and
// is stored as typed.
TEST_F(DialogTest, OkRefusesAnythingButAWebAddress) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // The scheme may be missing or in capitals, but a scheme without a host is refused, as is a
    // scheme other than http or https.
    const Case cases[] = {
        {"www.example.org", true}, {"HTTP://A.EXAMPLE/", true}, {"https://secure.example/a/", true},
        {"https://", false},       {"ftp://a.example/", false}, {"", false},
        {"http://", false}};
    for (const Case& c : cases) {
        // The list is shared by all rounds of the loop; without this the count of one message
        // would fail from the second refusal on.
        prompts.shown.clear();
        ProjectEntry entry;
        bool stayedOpen = false;
        const bool ok = runEditor(entry, [&](TFEntry* editor) {
            child<QLineEdit>(editor, "EdURL")->setText(c.url);
            child<QPushButton>(editor, "BOK")->click();
            // The click runs the OK handler before it returns, so the dialog's state can be read
            // right here. A refused editor must then be cancelled, or runEditor would not return.
            stayedOpen = editor->isVisible() && editor->result() != QDialog::Accepted;
            if (stayedOpen) child<QPushButton>(editor, "BCancel")->click();
        });
        EXPECT_EQ(ok, c.accepted) << c.url;
        EXPECT_EQ(stayedOpen, !c.accepted) << c.url;
        if (!c.accepted) {
            ASSERT_EQ(prompts.shown.size(), 1u) << c.url;
            EXPECT_EQ(prompts.shown[0].text, qtText(text(TextInvalidAddress)));
            EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Exclamation);
        } else {
            EXPECT_EQ(entry.Url, c.url);
        }
    }
}

// Tests both sides of the limit in one editor: limit + 1 characters are refused and leave it open,
// exactly limit characters are accepted and close it.
TEST_F(DialogTest, APasswordTooLongToProtectIsRefused) {
    ProjectEntry entry;
    // The limit is asked for rather than written down, so the test follows whatever the password
    // protection allows. It has to be above zero for the two strings to make sense.
    const int limit = maxProtectablePasswordLength();
    ASSERT_GT(limit, 0);
    const QString tooLong(limit + 1, QChar('p'));
    const QString longest(limit, QChar('q'));
    ASSERT_TRUE(runEditor(entry, [&](TFEntry* editor) {
        child<QLineEdit>(editor, "EdURL")->setText("http://a.example/");
        child<QLineEdit>(editor, "EdPass")->setText(tooLong);
        child<QPushButton>(editor, "BOK")->click();
        EXPECT_TRUE(editor->isVisible());
        child<QLineEdit>(editor, "EdPass")->setText(longest);
        child<QPushButton>(editor, "BOK")->click();
    }));
    // The single message belongs to the first OK; the second must not add one. It has to name the
    // limit, so that the user knows how far to shorten the password.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].text.contains(QString::number(limit)))
        << prompts.shown[0].text.toStdString();
    EXPECT_EQ(entry.Password, longest.toStdString());
}

// The advanced page shows the entry's sitemap, query and header settings and stores them; a
// header line the program would refuse to send is refused on OK with its reason, on that page.
TEST_F(DialogTest, TheAdvancedPageKeepsSitemapsQueriesAndHeaderLines) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    entry.DropQueryParameters = "utm_*";
    entry.Headers = {"X-Team: docs"};
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_TRUE(child<QCheckBox>(editor, "ChSitemaps")->isChecked());
        EXPECT_EQ(child<QLineEdit>(editor, "EdDropQuery")->text(), "utm_*");
        EXPECT_EQ(child<QPlainTextEdit>(editor, "EdHeaders")->toPlainText(), "X-Team: docs");
        child<QCheckBox>(editor, "ChSitemaps")->setChecked(false);
        child<QCheckBox>(editor, "ChSortQuery")->setChecked(true);
        child<QLineEdit>(editor, "EdDropQuery")->setText("utm_* sid");
        // Host is the line that gets refused. The valid line before it and the empty line between
        // them must not hide it from the check.
        child<QPlainTextEdit>(editor, "EdHeaders")->setPlainText("X-Team: docs\n\n  Host: elsewhere  ");
        child<QPushButton>(editor, "BOK")->click();
        EXPECT_TRUE(editor->isVisible());
        // Same layout with an acceptable header. The empty line is dropped and the blanks around
        // the last line are trimmed, which leaves the two entries compared at the end.
        child<QPlainTextEdit>(editor, "EdHeaders")->setPlainText("X-Team: docs\n\n  Accept-Language: de  ");
        child<QPushButton>(editor, "BOK")->click();
    }));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].text.contains("Host")) << prompts.shown[0].text.toStdString();
    // ChSitemaps is stored inverted, so unchecking it gives NoSitemaps 1, while ChSortQuery maps
    // directly to its field.
    EXPECT_EQ(entry.NoSitemaps, 1);
    EXPECT_EQ(entry.SortQuery, 1);
    EXPECT_EQ(entry.DropQueryParameters, "utm_* sid");
    EXPECT_EQ(entry.Headers, (std::vector<std::string>{"X-Team: docs", "Accept-Language: de"}));
}

// Rendering through a browser: its two refinements only count, and can only be changed, with it.
TEST_F(DialogTest, TheAdvancedPageKeepsTheRenderingSettings) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_FALSE(child<QCheckBox>(editor, "ChRender")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(editor, "ChKeepScripts")->isEnabled());
        EXPECT_FALSE(child<QSpinBox>(editor, "EdRenderTabs")->isEnabled());
        // Unlike setCurrentIndex with activated, setChecked does emit toggled, so the dependent
        // controls are expected to unlock without a further call.
        child<QCheckBox>(editor, "ChRender")->setChecked(true);
        EXPECT_TRUE(child<QSpinBox>(editor, "EdRenderTabs")->isEnabled());
        child<QSpinBox>(editor, "EdRenderTabs")->setValue(8);
        child<QCheckBox>(editor, "ChKeepScripts")->setChecked(true);
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.Render, 1);
    EXPECT_EQ(entry.KeepScripts, 1);
    EXPECT_EQ(entry.RenderTabs, 8);
    // The second round opens with Render already 1: the dependent controls must be enabled from
    // the start, without a toggle, and show the stored 8 tabs.
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_TRUE(child<QCheckBox>(editor, "ChKeepScripts")->isEnabled());
        EXPECT_EQ(child<QSpinBox>(editor, "EdRenderTabs")->value(), 8);
        child<QCheckBox>(editor, "ChRender")->setChecked(false);
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.Render, 0);
}

// The limit counts bytes, not characters, and the cut must fall between characters.
TEST_F(DialogTest, TextsAreKeptAsUtf8AndCutAtTheirLimit) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    entry.Description = "caf\xC3\xA9";  // shown as one character
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) {
        EXPECT_EQ(child<QLineEdit>(editor, "EdDec")->text(), QString::fromUtf8("caf\xC3\xA9"));
        // 300 characters of two bytes each make 600 bytes, well above the limit.
        child<QLineEdit>(editor, "EdDec")->setText(QString(300, QChar(0x00E9)));
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.Description.size(), 254u);  // 127 two-byte characters, none split
    // Decoding the stored bytes checks the cut from the other side: half a character at the end
    // would decode to an extra replacement character, and the count would not be 127.
    EXPECT_EQ(QString::fromUtf8(entry.Description.c_str()).size(), 127);
}

TEST_F(DialogTest, SpinBoxesKeepNumbersInsideTheirRange) {
    struct Case {
        const char* name;
        int minimum;
        int maximum;
        int step;
    };
    // The dialogs are only constructed, not opened, since ranges and steps are set up without
    // showing them. They must outlive the table below, which holds pointers to them.
    TFEntry editor;
    TFLocal local;
    TFOption options;
    const std::pair<QWidget*, Case> cases[] = {
        {&editor, {"EdMaxLevels", 1, 99, 1}}, {&local, {"EdDaysUpdate", 0, 100, 1}},
        {&options, {"EdCnx", 1, 100, 1}},     {&options, {"EdTimeOut", 5, 120, 5}},
        {&options, {"EdMaxRe", 1, 20, 1}},
    };
    for (const auto& [dialog, c] : cases) {
        auto* box = child<QSpinBox>(dialog, c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->minimum(), c.minimum) << c.name;
        EXPECT_EQ(box->maximum(), c.maximum) << c.name;
        EXPECT_EQ(box->singleStep(), c.step) << c.name;
        // Numbers beyond the range are pulled to its edge, and a step at the edge stays there
        // instead of wrapping round. For EdTimeOut, 120 + 300 = 420 becomes 120, and 5 - 300 =
        // -295 becomes 5.
        box->setValue(c.maximum + 300);
        EXPECT_EQ(box->value(), c.maximum) << c.name;
        box->stepUp();
        EXPECT_EQ(box->value(), c.maximum) << c.name;
        box->setValue(c.minimum - 300);
        EXPECT_EQ(box->value(), c.minimum) << c.name;
        box->stepDown();
        EXPECT_EQ(box->value(), c.minimum) << c.name;
    }
}

// A spin box keeps its text in an inner line edit. If that were read-only, the arrows would still
// work but typing would not.
TEST_F(DialogTest, SpinBoxesTakeTypedNumbers) {
    TFEntry editor;
    TFLocal local;
    TFOption options;
    const std::pair<QWidget*, const char*> boxes[] = {
        {&editor, "EdMaxLevels"}, {&local, "EdDaysUpdate"}, {&options, "EdCnx"},
        {&options, "EdTimeOut"},  {&options, "EdMaxRe"},    {&options, "EdMinDisk"},
    };
    for (const auto& [dialog, name] : boxes) {
        auto* box = child<QSpinBox>(dialog, name);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->findChild<QLineEdit*>()->isReadOnly()) << name;
    }
}

// Blanks, tabs and line ends around the address are removed before it is judged, so OK stores it
// without a message.
TEST_F(DialogTest, AnAddressTypedOrPastedWithBlanksIsStoredWithout) {
    ProjectEntry entry;
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) {
        child<QLineEdit>(editor, "EdURL")->setText("  \thttp://a.example/start.htm \n");
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry.Url, "http://a.example/start.htm");
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(DialogTest, TheBaseDirectoryHasAFolderPickerAndTabGoesTopToBottom) {
    auto project = createProject();
    project->BaseDirectory = "/old";
    // Makes RGMode2 the checked button of the mode group, which is why that name appears in the
    // expected Tab order.
    project->Mode = StorageMode::SitePathDirectories;
    prompts.files = {"/chosen/folder"};
    QStringList focusChain;
    whenModal([&](QDialog* dialog) {
        child<QPushButton>(dialog, "BBrowseDir")->click();
        // From the directory field on, Tab visits the controls in their order on screen and
        // enters the mode group at its checked button.
        QWidget* at = child<QLineEdit>(dialog, "EdDDir");
        for (int i = 0; i < 6; ++i) {
            focusChain << at->objectName();
            at = at->nextInFocusChain();
            // Qt's focus chain also lists widgets where Tab does not stop: labels and frames,
            // disabled controls, the qt_ helpers such as the line edit inside a spin box, and the
            // unchecked buttons of a radio group. The chain is a ring, so the loop ends as long as
            // one widget qualifies.
            while (at->focusPolicy() == Qt::NoFocus || !at->isEnabled() ||
                   at->objectName().startsWith("qt_") ||
                   (qobject_cast<QRadioButton*>(at) && !static_cast<QRadioButton*>(at)->isChecked()))
                at = at->nextInFocusChain();
        }
        child<QPushButton>(dialog, "Button4")->click();
    });
    ASSERT_TRUE(editLocalOptions(nullptr, *project, "Project Options", 1206));
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_TRUE(prompts.fileRequests[0].directory);
    // The picker starts from the directory already in the field, and asks for a directory rather
    // than a file.
    EXPECT_EQ(prompts.fileRequests[0].presetName, "/old");
    EXPECT_EQ(project->BaseDirectory, "/chosen/folder");
    EXPECT_EQ(focusChain,
              (QStringList{"EdDDir", "BBrowseDir", "RGMode2", "EdDesc", "EdDaysUpdate", "CBRemove"}));
}

TEST_F(DialogTest, TheBrowserFieldTakesTheRowWithABrowseButton) {
    TFOption options;
    auto* browse = child<QPushButton>(&options, "BGetBrowser");
    EXPECT_EQ(browse->text(), QStringLiteral("&Browse\u2026"));
    auto* field = child<QLineEdit>(&options, "EdWebBrowser");
    // The layout hands out the final widths when the dialog is shown; before that the comparison
    // below would measure default sizes.
    options.show();
    EXPECT_GT(field->width(), 2 * browse->width());
}

// At QT_SCALE_FACTOR=2 a dialog takes twice its size: each must fit half of a 1440x900 screen.
TEST_F(DialogTest, EveryDialogFitsAScreenAtScaleTwo) {
    TFEntry editor;
    TFLocal local;
    TFOption options;
    for (QWidget* dialog : std::initializer_list<QWidget*>{&editor, &local, &options}) {
        // Takes the larger of the wanted and the current size in each direction, since a dialog
        // given a size of its own may be bigger than its hint. Half of 1440x900 is 720x450.
        const QSize size = dialog->sizeHint().expandedTo(dialog->size());
        EXPECT_LE(size.width(), 720) << dialog->objectName().toStdString();
        EXPECT_LE(size.height(), 450) << dialog->objectName().toStdString();
    }
}

// The box cannot hold 200 and shows 99, so pressing OK without any edit is enough to bring the
// stored level into range.
TEST_F(DialogTest, AnEntryLevelOutsideTheRangeIsStoredInsideIt) {
    ProjectEntry entry;
    entry.Url = "http://a.example/";
    entry.MaxLevel = 200;
    ASSERT_TRUE(runEditor(entry, [](TFEntry* editor) { child<QPushButton>(editor, "BOK")->click(); }));
    EXPECT_EQ(entry.MaxLevel, 99);
}

// Button5 cancels and Button4 accepts. The two rounds share one project, so the second also shows
// that nothing of the cancelled edit lingers.
TEST_F(DialogTest, LocalOptionsChangeTheProjectOnlyOnOk) {
    auto project = createProject();
    project->Description = "Old";
    project->DaysUpdate = 10;
    project->Mode = StorageMode::SiteDirectory;

    whenModal([](QDialog* dialog) {
        child<QSpinBox>(dialog, "EdDaysUpdate")->stepUp();
        child<QSpinBox>(dialog, "EdDaysUpdate")->stepUp();
        child<QLineEdit>(dialog, "EdDesc")->setText("New");
        child<QPushButton>(dialog, "Button5")->click();
    });
    EXPECT_FALSE(editLocalOptions(nullptr, *project, "Local", 1206));
    EXPECT_EQ(project->DaysUpdate, 10);
    EXPECT_EQ(project->Description, "Old");

    whenModal([](QDialog* dialog) {
        EXPECT_TRUE(child<QRadioButton>(dialog, "RGMode1")->isChecked());
        // One step from the project's untouched 10 gives the 11 expected below; had the cancelled
        // 12 been kept, it would be 13.
        child<QSpinBox>(dialog, "EdDaysUpdate")->stepUp();
        child<QRadioButton>(dialog, "RGMode2")->setChecked(true);
        child<QCheckBox>(dialog, "CBfemail")->setChecked(true);
        child<QCheckBox>(dialog, "CBRemove")->setChecked(true);
        EXPECT_FALSE(child<QCheckBox>(dialog, "CBWarc")->isChecked());
        child<QCheckBox>(dialog, "CBWarc")->setChecked(true);
        child<QLineEdit>(dialog, "EdDDir")->setText("/data/sites");
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editLocalOptions(nullptr, *project, "Local", 1206));
    EXPECT_EQ(project->WebArchive, 1);
    EXPECT_EQ(project->DaysUpdate, 11);
    EXPECT_EQ(project->Mode, StorageMode::SitePathDirectories);
    EXPECT_EQ(project->ExtractEmail, 1);
    EXPECT_EQ(project->RemoveUnused, 1);
    EXPECT_EQ(project->BaseDirectory, "/data/sites");
}

// No radio button stands for mode 5. OK without a choice must leave the number alone rather than
// replace it by the first item.
TEST_F(DialogTest, LocalOptionsKeepAModeOutsideTheItems) {
    auto project = createProject();
    project->Mode = static_cast<StorageMode>(5);
    whenModal([](QDialog* dialog) { child<QPushButton>(dialog, "Button4")->click(); });
    EXPECT_TRUE(editLocalOptions(nullptr, *project, "Local", 1206));
    EXPECT_EQ(static_cast<int>(project->Mode), 5);
}

TEST_F(DialogTest, PreferencesProxyFieldsFollowTheirBox) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    // The port is kept in a signed 16-bit field, where 60000 is held as 60000 - 65536 = -5536. The
    // dialog has to read it as unsigned to show 60000, and the check at the end casts it back the
    // same way.
    preferences.ProxyPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(60000));
    whenModal([](QDialog* dialog) {
        auto* proxy = child<QCheckBox>(dialog, "CBProxy");
        EXPECT_FALSE(proxy->isChecked());
        EXPECT_FALSE(child<QWidget>(dialog, "EdProxyAdd")->isEnabled());
        EXPECT_FALSE(child<QWidget>(dialog, "EdProxyPort")->isEnabled());
        // The click enables both proxy fields at once, and the port stored while the proxy was off
        // is still there.
        proxy->click();
        EXPECT_TRUE(child<QWidget>(dialog, "EdProxyAdd")->isEnabled());
        EXPECT_TRUE(child<QWidget>(dialog, "EdProxyPort")->isEnabled());
        EXPECT_EQ(child<QSpinBox>(dialog, "EdProxyPort")->value(), 60000);
        EXPECT_EQ(child<QLineEdit>(dialog, "EdPass")->echoMode(), QLineEdit::Password);
        child<QLineEdit>(dialog, "EdProxyAdd")->setText("proxy.example");
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.UseProxy, 1);
    EXPECT_EQ(preferences.ProxyAddress, "proxy.example");
    EXPECT_EQ(static_cast<std::uint16_t>(preferences.ProxyPort), 60000);
}

TEST_F(DialogTest, PreferencesShowAndKeepTheCertificateSettings) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    preferences.Extra.CaCertificateFile = "/etc/site-ca.pem";
    whenModal([](QDialog* dialog) {
        auto* file = child<QLineEdit>(dialog, "EdCaFile");
        auto* check = child<QCheckBox>(dialog, "CBCheckCertificate");
        EXPECT_EQ(file->text(), "/etc/site-ca.pem");
        // Checking is on by default, and the box maps straight to CheckCertificate, without the
        // inversion some entry settings have.
        EXPECT_TRUE(check->isChecked());
        file->setText("/home/u/other-ca.pem");
        check->click();
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.Extra.CaCertificateFile, "/home/u/other-ca.pem");
    EXPECT_EQ(preferences.Extra.CheckCertificate, 0);
}

TEST_F(DialogTest, PreferencesShowAndKeepThePolitenessSettings) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    // The wait is stored in milliseconds but edited in seconds: 1500 shows as 1.5, and the 0.5
    // entered below is stored as 500.
    preferences.Extra.WaitMs = 1500;
    whenModal([](QDialog* dialog) {
        auto* perHost = child<QSpinBox>(dialog, "EdPerHost");
        auto* wait = child<QDoubleSpinBox>(dialog, "EdWait");
        auto* agent = child<QLineEdit>(dialog, "EdUserAgent");
        EXPECT_EQ(perHost->value(), 4);
        EXPECT_DOUBLE_EQ(wait->value(), 1.5);
        EXPECT_FALSE(child<QCheckBox>(dialog, "CBRandomWait")->isChecked());
        // An empty field stands for the program's own name, which appears just as placeholder text
        // and is not stored as a setting.
        EXPECT_TRUE(agent->text().isEmpty());
        EXPECT_TRUE(agent->placeholderText().startsWith("Arvenstow/"));
        perHost->setValue(2);
        wait->setValue(0.5);
        child<QCheckBox>(dialog, "CBRandomWait")->click();
        agent->setText("Mozilla/3.0b4Gold (WinNT; I)");
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.Extra.PerHostConnections, 2);
    EXPECT_EQ(preferences.Extra.WaitMs, 500);
    EXPECT_EQ(preferences.Extra.RandomWait, 1);
    EXPECT_EQ(preferences.Extra.UserAgent, "Mozilla/3.0b4Gold (WinNT; I)");
}

// IgnoreRobots is the inverse of the box. The second round presses OK without a click, to show
// that opening and storing does not flip the value again.
TEST_F(DialogTest, TheEntryEditorsRobotsSwitchIsTheEntrysByte) {
    auto entry = createEntry();
    entry->Url = "http://example.com/";
    EXPECT_TRUE(runEditor(*entry, [](TFEntry* editor) {
        auto* robots = child<QCheckBox>(editor, "ChRobots");
        EXPECT_TRUE(robots->isChecked());  // honoured unless the entry says not
        robots->click();
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry->IgnoreRobots, 1);
    EXPECT_TRUE(runEditor(*entry, [](TFEntry* editor) {
        EXPECT_FALSE(child<QCheckBox>(editor, "ChRobots")->isChecked());
        child<QPushButton>(editor, "BOK")->click();
    }));
    EXPECT_EQ(entry->IgnoreRobots, 1);
}

TEST_F(DialogTest, PreferencesCancelChangesNothing) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    // A copy taken before the dialog opens, so the comparison does not depend on what the defaults
    // are.
    const Preferences before = preferences;
    whenModal([](QDialog* dialog) {
        child<QSpinBox>(dialog, "EdCnx")->stepUp();
        child<QSpinBox>(dialog, "EdTimeOut")->setValue(7);
        child<QSpinBox>(dialog, "EdTimeOut")->stepDown();  // 7 - 5, kept at 5
        EXPECT_EQ(child<QSpinBox>(dialog, "EdTimeOut")->value(), 5);
        child<QPushButton>(dialog, "Button5")->click();
    });
    EXPECT_FALSE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.Connections, before.Connections);
    EXPECT_EQ(preferences.TimeOutSeconds, before.TimeOutSeconds);
}

// The same limit as in the entry editor applies to this password: the first OK gives one message
// and leaves the dialog open, and the short password then passes without another.
TEST_F(DialogTest, PreferencesRefuseAPasswordTooLongToProtect) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    const int limit = maxProtectablePasswordLength();
    whenModal([limit](QDialog* dialog) {
        child<QLineEdit>(dialog, "EdPass")->setText(QString(limit + 1, QChar('p')));
        child<QPushButton>(dialog, "Button4")->click();
        EXPECT_TRUE(dialog->isVisible());
        child<QLineEdit>(dialog, "EdPass")->setText("short");
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.Password, "short");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Exclamation);
}

TEST_F(DialogTest, PreferencesPickTheBrowserWithAFileDialog) {
    Preferences preferences;
    setDefaultPreferences(preferences);
    preferences.BrowserPath = "old-browser";
    prompts.files = {QStringLiteral("/usr/bin/picked")};
    whenModal([](QDialog* dialog) {
        child<QPushButton>(dialog, "BGetBrowser")->click();
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    EXPECT_EQ(preferences.BrowserPath, "/usr/bin/picked");
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_FALSE(prompts.fileRequests[0].save);
    // The picker is opened with the present browser path as its preset, and as a dialog for
    // opening, not saving.
    EXPECT_EQ(prompts.fileRequests[0].presetName, "old-browser");

    // A picked program whose path holds a blank stays one word of the command.
    prompts.files = {QStringLiteral("/opt/My Browser/run")};
    whenModal([](QDialog* dialog) {
        child<QPushButton>(dialog, "BGetBrowser")->click();
        child<QPushButton>(dialog, "Button4")->click();
    });
    EXPECT_TRUE(editPreferences(nullptr, preferences, 1300));
    // The stored value is a command, so a path with a blank is put in quotes; without them the
    // blank would end the program's name at "/opt/My". The path picked first has no blank and is
    // stored bare.
    EXPECT_EQ(preferences.BrowserPath, "\"/opt/My Browser/run\"");
}

}  // namespace
}  // namespace arv
