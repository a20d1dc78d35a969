// The quick view over a link table saved on disk: the listing and its two modes (kept for the
// whole run), a table that cannot be read, and opening the chosen page's local copy.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <tuple>

#include "app/help.h"
#include "app/quick_view_dialog.h"
#include "app_test_support.h"
#include "crawl/store/link_table.h"
#include "crawl/store/storage_layout.h"
#include "platform/config_directory.h"
#include "platform/text_table.h"
#include "project/project.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::ScriptedPrompts;
using arv::testing::TempDir;
using arv::testing::whenModal;

// Gives each test its own directory and project, so tables and pages stored by one test are not
// found by the next. What the tests do share is the listing mode, which belongs to the class
// TFkrvbrow and is therefore set anew in SetUp.
class QuickViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        arv::testing::ensureApplication();
        // The mode outlasts a dialog, and some tests leave it on Addresses. Without this line the
        // result of a test would depend on which one ran before it.
        TFkrvbrow::setListingMode(ListingMode::Titles);
        project = createProject();
        project->BaseDirectory = dir.file("base");
        project->Mode = StorageMode::SiteDirectory;
        // Only a name: the tests pass it on to work out the paths of the table and the stored
        // pages, and write no project file under it.
        projectFile = dir.file("site.KRV");
    }

    // Saves one fetched page for each (address, title, level) given, plus one image, where
    // quickView will look for the table. It returns void because the ASSERT macros need that.
    void saveTable(const std::vector<std::tuple<std::string, std::string, int>>& pages) {
        LinkTable table;
        for (const auto& [address, title, level] : pages) {
            LinkRecord* record = addRecord(table, address, address.substr(address.rfind('/') + 1));
            record->setTitle(table.Texts, title);
            record->Level = static_cast<std::uint8_t>(level);
            record->Status = StatusFetched;
        }
        // Fetched but binary, so it must not be listed. As every table saved here holds it, each
        // exact comparison of the lines also checks that it is left out.
        LinkRecord* image = addRecord(table, "http://a.example/i.gif", "i.gif");
        image->Status = StatusFetched;
        image->Binary = 1;
        // The base directory is made before the table is saved, and the table's path is worked out
        // from the same project file name and base directory that the tests give to quickView.
        ASSERT_TRUE(makeDirectoryPath(project->BaseDirectory, 0755));
        ASSERT_EQ(saveLinkTable(table, linkTablePath(projectFile, project->BaseDirectory)), 1);
    }
    // Takes the texts from top to bottom with their leading blanks, so a comparison covers order
    // and indentation together.
    static QStringList lines(QDialog* dialog) {
        QStringList out;
        auto* list = dialog->findChild<QListWidget*>("LBBrow");
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

    // Members are destroyed in reverse order, so the scripted prompts outlive the project and the
    // directory.
    ScriptedPrompts prompts;
    TempDir dir;
    std::unique_ptr<Project> project;
    std::string projectFile;
};

// Stands outside the test because the lambda below captures nothing, and EXPECT_EQ binds its
// arguments to references; a constant local to the test would have to be captured.
constexpr int LargeTablePages = 200000;

TEST_F(QuickViewTest, ATableOfTwoHundredThousandPagesIsListedWhole) {
    // The table is built here and not with saveTable, so there is no image in it and the number of
    // lines must equal the number of records exactly.
    LinkTable table;
    constexpr int N = LargeTablePages;
    for (int i = 0; i < N; ++i) {
        LinkRecord* record = addRecord(
            table, "http://a.example/s" + std::to_string(i % 100) + "/p" + std::to_string(i) + ".htm",
            "p" + std::to_string(i) + ".htm");
        record->setTitle(table.Texts, "Page " + std::to_string(i));
        record->Level = 2;
        record->Status = StatusFetched;
    }
    ASSERT_TRUE(makeDirectoryPath(project->BaseDirectory, 0755));
    ASSERT_EQ(saveLinkTable(table, linkTablePath(projectFile, project->BaseDirectory)), 1);
    whenModal([](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>("LBBrow");
        EXPECT_EQ(list->count(), LargeTablePages);
        // By title: alphabetical, without the indentation of the depth.
        EXPECT_EQ(list->item(0)->text(), "Page 0");
        EXPECT_EQ(list->item(1)->text(), "Page 1");
        dialog->findChild<QAction*>("Urls1")->trigger();
        EXPECT_EQ(list->count(), LargeTablePages);
        // s99 holds the pages whose number ends in 99. Compared as text, p99999 comes after
        // p199999, so it is last although its number is not the highest. Level 2 gives 2 * (2 - 1)
        // = 2 blanks.
        EXPECT_EQ(list->item(LargeTablePages - 1)->text(), "  http://a.example/s99/p99999.htm");
        dialog->reject();
    });
    quickView(nullptr, *project, projectFile, 10);
}

TEST_F(QuickViewTest, ListsStoredPagesAndKeepsTheModeForTheNextTime) {
    // The second page has no title, so its address stands in for it in the title listing. Its
    // level of 3 makes the indentation visible in the address listing.
    saveTable({{"http://a.example/index.htm", "Home", 1}, {"http://a.example/deep.htm", "", 3}});
    whenModal([](QDialog* dialog) {
        EXPECT_EQ(lines(dialog), (QStringList{"Home", "http://a.example/deep.htm"}));  // alphabetical
        dialog->findChild<QAction*>("Urls1")->trigger();
        // Sorted by address, deep.htm comes before index.htm. Level 3 gives 2 * (3 - 1) = 4
        // blanks, level 1 none.
        EXPECT_EQ(lines(dialog),
                  (QStringList{"    http://a.example/deep.htm", "http://a.example/index.htm"}));
        dialog->findChild<QPushButton*>("BCancel")->click();
    });
    quickView(nullptr, *project, projectFile, 10);
    // Read after the dialog has closed, which shows that the mode is not kept in the dialog
    // itself.
    EXPECT_EQ(TFkrvbrow::listingMode(), ListingMode::Addresses);

    whenModal([](QDialog* dialog) {
        // Nothing has been clicked in this second dialog yet: it opens in the mode chosen in the
        // first.
        EXPECT_EQ(lines(dialog),
                  (QStringList{"    http://a.example/deep.htm", "http://a.example/index.htm"}));
        dialog->findChild<QAction*>("Titles1")->trigger();
        EXPECT_EQ(lines(dialog).front(), "Home");
        dialog->reject();
    });
    quickView(nullptr, *project, projectFile, 10);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(QuickViewTest, TheListingModeIsAVisibleControlAndTheButtonIsClose) {
    saveTable({{"http://a.example/index.htm", "Home", 1}});
    whenModal([](QDialog* dialog) {
        auto* mode = dialog->findChild<QComboBox*>("CBMode");
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->currentIndex(), 0);
        mode->setCurrentIndex(1);
        // Qt emits activated only when the user picks an item, not for setCurrentIndex, so the
        // test sends the signal itself to stand for the user's choice.
        emit mode->activated(1);
        EXPECT_EQ(lines(dialog), QStringList{"http://a.example/index.htm"});
        // The menu action has to follow the combo box, since both show the same mode.
        EXPECT_TRUE(dialog->findChild<QAction*>("Urls1")->isChecked());
        EXPECT_EQ(dialog->findChild<QPushButton*>("BCancel")->text(), "Close");
        EXPECT_EQ(static_cast<HelpDialog*>(dialog)->helpContext(), HelpContextQuickView);
        dialog->reject();
    });
    quickView(nullptr, *project, projectFile, HelpContextQuickView);
    EXPECT_EQ(TFkrvbrow::listingMode(), ListingMode::Addresses);
}

TEST_F(QuickViewTest, AStoredPageOpensInTheBrowserChosenInThePreferences) {
    saveTable({{"http://a.example/index.htm", "Home", 1}});
    const std::string stored = localFilePath("http://a.example/index.htm", "index.htm",
                                             project->BaseDirectory, projectFile, project->Mode);
    ASSERT_TRUE(makeDirectoryPath(stored.substr(0, stored.rfind('/')), 0755));
    arv::testing::writeWholeFile(stored, "<html></html>");
    // Both ways of opening would succeed, so the empty shellOpened below shows that the chosen
    // browser was preferred, not that the shell had failed.
    prompts.browserSucceeds = true;
    prompts.shellSucceeds = true;
    whenModal([](QDialog* dialog) {
        dialog->findChild<QListWidget*>("LBBrow")->setCurrentRow(0);
        dialog->findChild<QPushButton*>("BView")->click();
        dialog->reject();
    });
    quickView(nullptr, *project, projectFile, 10, "my-browser");
    // The scripted prompts note a run as the command, a bar and the path, so one comparison checks
    // both.
    EXPECT_EQ(prompts.browserRuns, std::vector<std::string>{"my-browser|" + stored});
    EXPECT_TRUE(prompts.shellOpened.empty());
}

TEST_F(QuickViewTest, ATableThatCannotBeReadIsNamedAndNoDialogOpens) {
    // No table was saved, so there is nothing to read. No whenModal is set up either, as no dialog
    // is expected; the message must name the path that was tried.
    quickView(nullptr, *project, projectFile, 10);
    ASSERT_EQ(prompts.shown.size(), 1u);
    const std::string path = linkTablePath(projectFile, project->BaseDirectory);
    EXPECT_TRUE(prompts.shown[0].text.contains(qtText(path))) << prompts.shown[0].text.toStdString();
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Stop);
}

TEST_F(QuickViewTest, ViewOpensTheLocalCopyOrSaysWhyNot) {
    saveTable({{"http://a.example/index.htm", "Home", 1}});
    const std::string stored = localFilePath("http://a.example/index.htm", "index.htm",
                                             project->BaseDirectory, projectFile, project->Mode);

    // Captures by reference, since the callback needs the prompts and the stored path. Both live
    // until quickView has returned. The steps inside build on each other, as the number of
    // messages shown is counted on from one to the next.
    whenModal([&](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>("LBBrow");
        auto* view = dialog->findChild<QPushButton*>("BView");
        view->click();  // nothing selected: nothing happens
        EXPECT_TRUE(prompts.shown.empty());

        list->setCurrentRow(0);
        view->click();  // the file is missing
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_TRUE(prompts.shown[0].text.contains(qtText(stored)));

        ASSERT_TRUE(makeDirectoryPath(stored.substr(0, stored.rfind('/')), 0755));
        arv::testing::writeWholeFile(stored, "<html></html>");
        view->click();  // neither the shell nor a browser can open it
        // One entry in each list shows that after the shell failed, the registered browser was
        // tried as well, each once and with the same path. Only then comes the second message.
        EXPECT_EQ(prompts.shellOpened, std::vector<std::string>{stored});
        EXPECT_EQ(prompts.registeredOpened, std::vector<std::string>{stored});
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[1].text, qtText(text(TextNoBrowser)));

        prompts.shellSucceeds = true;
        // The menu action goes the same way as the button. With the shell now succeeding, its list
        // grows to 2 while the messages stay at 2.
        dialog->findChild<QAction*>("ViewPage1")->trigger();
        EXPECT_EQ(prompts.shellOpened.size(), 2u);
        EXPECT_EQ(prompts.shown.size(), 2u);
        EXPECT_TRUE(dialog->isVisible());  // the view stays open after a page was opened
        dialog->reject();
    });
    quickView(nullptr, *project, projectFile, 10);
}

}  // namespace
}  // namespace arv
