// Crawls run from the main window's menu against a site served on 127.0.0.1 by the test: the
// crawl window shows its rows and labels, the site lands on disk, the list is refreshed, and
// Cancel (asked first) stops a crawl that waits on a stalled page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include "app/crawl_progress_dialog.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "crawl/link_table.h"
#include "platform/text_table.h"
#include "project/preferences_file.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::ok;
using arv::testing::ScriptedPrompts;
using arv::testing::TempDir;

class CrawlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        arv::testing::ensureApplication();
        Preferences preferences;
        setDefaultPreferences(preferences);
        preferences.ShowAboutAtStart = 0;
        preferences.Connections = 2;
        preferences.TimeOutSeconds = 5;
        preferences.MinDiskSpaceMB = 0;
        ASSERT_TRUE(writePreferencesFile(preferences, preferencesFilePath()));
        window = std::make_unique<TFMain>();

        server.route("/index.htm", ok("<html><head><title>Home</title></head><body>"
                                      "<a href=\"a.htm\">A</a> <a href=\"b.htm\">B</a></body></html>"));
        server.route("/a.htm", ok("<html><head><title>Page A</title></head><body>A</body></html>"));
        server.route("/b.htm", ok("<html><body>B</body></html>"));

        auto entry = createEntryForAddress(server.url("/index.htm"));
        entry->MaxLevel = 2;
        window->project().Entries.append(std::move(entry));
        window->project().BaseDirectory = dir.file("base");
        prompts.files = {qtText(dir.file("site.KRV"))};
        ASSERT_TRUE(window->saveAs());
        window->showProject();
        prompts.fileRequests.clear();
    }

    // Runs check on the crawl window once condition holds while the crawl runs.
    void duringCrawl(std::function<bool()> condition, std::function<void(TFKrvpp*)> check) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, condition, check] {
            auto* dialog = window->findChild<TFKrvpp*>();
            if (dialog == nullptr || !dialog->isVisible() || !condition()) return;
            timer->stop();
            timer->deleteLater();
            check(dialog);
        });
        timer->start();
    }

    ScriptedPrompts prompts;
    TempDir dir;
    LocalHttpServer server;
    std::unique_ptr<TFMain> window;
};

TEST_F(CrawlWindowTest, UpdatePagesStoresTheSiteAndRefreshesTheList) {
    auto* list = window->findChild<QTreeWidget*>("ListView1");
    list->topLevelItem(0)->setSelected(true);
    bool sawWindow = false;
    duringCrawl([] { return true; },
                [&](TFKrvpp* dialog) {
                    sawWindow = true;
                    EXPECT_EQ(dialog->windowTitle(), qtText(text(TextCrawlCaption)));
                    EXPECT_TRUE(dialog->isModal());
                });
    window->findChild<QAction*>("UpdatePages1")->trigger();

    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(server.requestCount(), 4);  // robots.txt and three pages
    ASSERT_FALSE(prompts.shown.empty());
    const PromptRequest& summary = prompts.shown.back();
    EXPECT_EQ(summary.icon, PromptIcon::Information);
    EXPECT_TRUE(summary.text.contains(" 3 ")) << summary.text.toStdString();

    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, linkTablePath(window->projectFileName(), window->project().BaseDirectory)),
              1);
    EXPECT_EQ(table.Records.count(), 3);
    EXPECT_TRUE(arv::testing::fileExists(dir.file("base") + "/site.htm"));

    // The entry's empty description came from its page's title; the crawl does not mark the
    // project as modified, and the row selected before is selected again.
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Home");
    EXPECT_FALSE(window->modified());
    EXPECT_EQ(window->selectedRow(), 0);
    EXPECT_FALSE(window->findChild<TFKrvpp*>()) << "the crawl window is gone once the crawl ended";
}

TEST_F(CrawlWindowTest, CancelAsksFirstAndStopsAStalledCrawl) {
    server.route("/b.htm", arv::testing::stall());
    prompts.answers = {PromptAnswer::No, PromptAnswer::Yes};  // the first cancel is taken back
    int rowsSeen = 0;
    QString counts;
    int passes = 0;
    int connectionsShown = 0;
    duringCrawl([&] { return server.requestCount() >= 3; },
                [&](TFKrvpp* dialog) {
                    rowsSeen = dialog->findChild<QTreeWidget*>("ListView1")->topLevelItemCount();
                    counts = dialog->findChild<QLabel*>("Label3")->text();
                    dialog->findChild<QSpinBox*>("EdCnx")->stepDown();    // 2 -> 1
                    dialog->findChild<QPushButton*>("BCancel")->click();  // No: the crawl goes on
                    // Some passes later the crawl still shows the count the user chose; then Yes.
                    duringCrawl([&] { return ++passes >= 10; },
                                [&](TFKrvpp* again) {
                                    connectionsShown = again->findChild<QSpinBox*>("EdCnx")->value();
                                    again->findChild<QPushButton*>("BCancel")->click();
                                });
                });
    window->findChild<QAction*>("Download1")->trigger();

    EXPECT_GE(rowsSeen, 1);
    EXPECT_EQ(connectionsShown, 1);
    EXPECT_FALSE(counts.isEmpty());
    ASSERT_GE(prompts.shown.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(prompts.shown[i].text, qtText(text(TextAskCancel)));
        EXPECT_EQ(prompts.shown[i].caption, qtText(text(TextCrawlCaption)));
        EXPECT_EQ(prompts.shown[i].buttons, PromptButtons::YesNo);
    }
    EXPECT_EQ(prompts.shown.back().icon, PromptIcon::Information);  // the summary

    // What was processed is saved; the stalled page did not make it.
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, linkTablePath(window->projectFileName(), window->project().BaseDirectory)),
              1);
    const LinkRecord* stalled = lookupRecord(table, server.url("/b.htm"));
    ASSERT_NE(stalled, nullptr);
    EXPECT_NE(stalled->Status, StatusFetched);
}

TEST_F(CrawlWindowTest, RemovalOfUnusedFilesRunsInTheProcessingWindow) {
    window->findChild<QAction*>("Download1")->trigger();
    const std::string dropped = dir.file("base") + "/127.0.0.1/b.htm";
    ASSERT_TRUE(arv::testing::fileExists(dropped));

    // The site no longer links to b.htm; an update fetches everything again.
    server.route("/index.htm", ok("<html><head><title>Home</title></head><body>"
                                  "<a href=\"a.htm\">A</a></body></html>"));
    window->project().RemoveUnused = 1;
    window->project().DaysUpdate = 0;
    prompts.shown.clear();
    prompts.answers = {PromptAnswer::Yes};
    window->findChild<QAction*>("UpdatePages1")->trigger();

    ASSERT_GE(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(prompts.shown[0].text.contains("1")) << prompts.shown[0].text.toStdString();
    EXPECT_FALSE(arv::testing::fileExists(dropped));
    EXPECT_TRUE(arv::testing::fileExists(dir.file("base") + "/127.0.0.1/a.htm"));
}

TEST(ProcessingWindow, ShowsTheWorkWhileItRunsAndAnswersItsResult) {
    arv::testing::ensureApplication();
    TFKrvpp crawlWindow;
    bool visible = false;
    QString label;
    int bar = -1;
    const int result = crawlWindow.runWithProgress([&](ProcessingView& view) {
        view.setCaption("Removing");
        view.setLabel("old/file.htm");
        view.setProgress(150);
        auto* processing = crawlWindow.findChild<TTFPro*>();
        if (processing == nullptr) return 0;
        visible = processing->isVisible() && processing->windowTitle() == "Removing";
        label = processing->findChild<QLabel*>("Label1")->text();
        bar = processing->findChild<QProgressBar*>("PBar")->value();
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(visible);
    EXPECT_EQ(label, "old/file.htm");
    EXPECT_EQ(bar, 100);
    EXPECT_EQ(crawlWindow.findChild<TTFPro*>(), nullptr);
}

}  // namespace
}  // namespace arv
