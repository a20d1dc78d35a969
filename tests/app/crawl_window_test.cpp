// Crawls run from the main window's menu against a site served on 127.0.0.1 by the test: the
// crawl window shows its rows and labels, the site lands on disk, the list is refreshed, and
// Cancel (asked first) stops a crawl that waits on a stalled page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/core/window_texts.h"
#include "app/crawl_progress_dialog.h"
#include "app/help.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "crawl/reports/crawl_texts.h"
#include "crawl/store/link_table.h"
#include "platform/text_table.h"
#include "project/preferences_file.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::ok;
using arv::testing::readWholeFile;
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
        ASSERT_TRUE(savePreferences(preferences));  // the extra preferences too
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
        // Must be arranged before the action is triggered, because trigger returns only when the
        // crawl has ended. The window owns the timer, so a condition that never holds leaves
        // nothing behind.
        auto* timer = new QTimer(window.get());
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, condition, check] {
            auto* dialog = window->findChild<TFKrvpp*>();
            // The condition is asked last, only while a crawl window is visible, so a condition
            // that counts its calls counts passes of a running crawl.
            if (dialog == nullptr || !dialog->isVisible() || !condition()) return;
            // Stopped before the check runs, so a check that processes events is not entered a
            // second time.
            timer->stop();
            timer->deleteLater();
            check(dialog);
        });
        timer->start();
    }

    // Destruction runs from the last member up: the window goes first, while the prompts, the
    // directory and the server it may use still exist.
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
    // A project never copied offers Download; View Pages waits for something stored.
    auto* primary = window->findChild<QToolButton*>("BUpdate");
    EXPECT_EQ(primary->text(), "Download");
    EXPECT_FALSE(window->findChild<QAction*>("ViewPages1")->isEnabled());
    window->findChild<QAction*>("UpdatePages1")->trigger();

    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(primary->text(), "Update");
    EXPECT_TRUE(window->findChild<QAction*>("ViewPages1")->isEnabled());
    // Per entry the date of the last copy and the pages stored.
    EXPECT_FALSE(list->topLevelItem(0)->text(4).isEmpty());
    EXPECT_EQ(list->topLevelItem(0)->text(5), "3");
    EXPECT_EQ(server.requestCount(), 5);  // robots.txt, /sitemap.xml and three pages
    // The summary stays in the crawl window instead of a message box.
    EXPECT_TRUE(prompts.shown.empty());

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

    // The ended crawl's window stays, no longer modal, and offers what comes next.
    auto* dialog = window->findChild<TFKrvpp*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->finished());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(),
              qtText(fillPattern(text(TextCaptionFinished), {text(TextCrawlCaption)})));
    const QString summary = dialog->findChild<QLabel*>("LSummary")->text();
    EXPECT_TRUE(summary.startsWith("Finished in ")) << summary.toStdString();
    EXPECT_FALSE(summary.contains(qtText(text(TextStoppedNextUpdate))));
    EXPECT_TRUE(summary.contains("3 addresses: 3 stored.")) << summary.toStdString();
    EXPECT_TRUE(dialog->findChild<QPushButton*>("BCancel")->isHidden());
    for (const char* name : {"BClose", "BOpenCopy", "BShowLog"}) {
        auto* button = dialog->findChild<QPushButton*>(name);
        EXPECT_FALSE(button->isHidden()) << name;
        EXPECT_TRUE(button->isEnabled()) << name;
    }
    window->preferences().BrowserPath.clear();
    prompts.shellSucceeds = true;
    dialog->findChild<QPushButton*>("BOpenCopy")->click();
    ASSERT_EQ(prompts.shellOpened.size(), 1u);
    EXPECT_EQ(prompts.shellOpened[0], dir.file("base") + "/site.htm");
    dialog->findChild<QPushButton*>("BShowLog")->click();
    auto* log = dialog->findChild<QPlainTextEdit*>("LogText");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->toPlainText().contains("Finished in ")) << log->toPlainText().toStdString();
    dialog->findChild<QPushButton*>("BClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<TFKrvpp*>(), nullptr);
}

TEST_F(CrawlWindowTest, AnUnsavedProjectIsSavedAndDownloadedWhenTheUserAgrees) {
    window->New1Click();
    auto entry = createEntryForAddress(server.url("/index.htm"));
    entry->MaxLevel = 1;
    window->project().Entries.append(std::move(entry));
    window->project().BaseDirectory = dir.file("fresh");
    window->showProject();
    prompts.shown.clear();
    prompts.answers = {PromptAnswer::Yes};  // Save and Download
    prompts.files = {qtText(dir.file("fresh.krv"))};
    server.clearLog();
    window->findChild<QAction*>("UpdatePages1")->trigger();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown[0].text, qtText(text(TextAskSaveBeforeDownload)));
    EXPECT_EQ(window->projectFileName(), dir.file("fresh.krv"));
    EXPECT_TRUE(arv::testing::fileExists(dir.file("fresh.krv")));
    EXPECT_EQ(server.requestCount(), 3);  // robots.txt, /sitemap.xml and the page
    EXPECT_TRUE(arv::testing::fileExists(dir.file("fresh") + "/fresh.htm"));
}

TEST_F(CrawlWindowTest, FailuresEndAsRowsWithTheirReasonAndTheWholeAddress) {
    server.route("/b.htm", arv::testing::status(404));
    window->findChild<QAction*>("Download1")->trigger();
    auto* dialog = window->findChild<TFKrvpp*>();
    ASSERT_NE(dialog, nullptr);
    auto* rows = dialog->findChild<QTreeWidget*>("ListView1");
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->text(0), qtText(server.url("/b.htm")));
    EXPECT_EQ(rows->topLevelItem(0)->toolTip(0), qtText(server.url("/b.htm")));
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "Failed: HTTP 404");
    EXPECT_TRUE(dialog->findChild<QLabel*>("LSummary")->text().contains("2 stored, 1 failed"));
    // The address is elided by the widget in the middle; the reason takes the rest of the width
    // and is broken into lines, so that it is read whole.
    EXPECT_EQ(rows->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(rows->header()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(rows->topLevelItem(0)->toolTip(1), "Failed: HTTP 404");
    // The connection count takes typed numbers.
    EXPECT_FALSE(dialog->findChild<QSpinBox*>("EdCnx")->findChild<QLineEdit*>()->isReadOnly());
    EXPECT_EQ(dialog->helpContext(), HelpContextCrawl);
    EXPECT_NE(
        readWholeFile(dir.file("base") + "/site.log").find("Failed: " + server.url("/b.htm") + " (HTTP 404)"),
        std::string::npos);
}

// While the crawl runs the window shows the bytes of the bodies received so far and the crawl's
// speed; the summary takes their place at the end.
TEST_F(CrawlWindowTest, TheWindowShowsTheBytesReceivedAndTheSpeed) {
    const std::string index = "<html><body><a href=\"a.htm\">A</a> <a href=\"b.htm\">B</a>" +
                              std::string(3000, ' ') + "</body></html>";
    const std::string a = "<html><body>A" + std::string(2000, 'a') + "</body></html>";
    server.route("/index.htm", ok(index));
    server.route("/a.htm", ok(a));
    server.route("/b.htm", arv::testing::stall());
    prompts.answers = {PromptAnswer::Yes};
    const QString size = qtText(sizeText(static_cast<std::int64_t>(index.size() + a.size()))) + ", ";
    QString shown;
    auto transfer = [this] { return window->findChild<TFKrvpp*>()->findChild<QLabel*>("LTransfer"); };
    duringCrawl([&] { return server.requestCount() >= 4 && transfer()->text().startsWith(size); },
                [&](TFKrvpp* dialog) {
                    shown = transfer()->text();
                    dialog->findChild<QPushButton*>("BCancel")->click();
                });
    window->findChild<QAction*>("Download1")->trigger();

    EXPECT_TRUE(shown.startsWith(size)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/s")) << shown.toStdString();
    EXPECT_FALSE(transfer()->isVisible());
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
    ASSERT_GE(prompts.shown.size(), 2u);
    for (int i : {0, 1}) {
        EXPECT_EQ(prompts.shown[i].text, qtText(text(TextAskCancel)));
        EXPECT_EQ(prompts.shown[i].caption, qtText(text(TextCrawlCaption)));
        EXPECT_EQ(prompts.shown[i].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompts.shown[i].yesText, "&Stop");
        EXPECT_EQ(prompts.shown[i].noText, "C&ontinue");
    }
    // The stalled page was under way: not fetched, not a failure.
    const QString summary = window->findChild<TFKrvpp*>()->findChild<QLabel*>("LSummary")->text();
    EXPECT_TRUE(summary.startsWith("Stopped after ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("not fetched (cancelled)")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("failed")) << summary.toStdString();
    // After a Stop the window says so, and what the next Update does.
    EXPECT_EQ(window->findChild<TFKrvpp*>()->windowTitle(),
              qtText(fillPattern(text(TextCaptionStopped), {text(TextCrawlCaption)})));
    EXPECT_TRUE(summary.contains(qtText(text(TextStoppedNextUpdate)))) << summary.toStdString();

    // What was processed is saved; the stalled page did not make it.
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, linkTablePath(window->projectFileName(), window->project().BaseDirectory)),
              1);
    const LinkRecord* stalled = lookupRecord(table, server.url("/b.htm"));
    ASSERT_NE(stalled, nullptr);
    EXPECT_NE(stalled->Status, StatusFetched);

    // And so it is: the next Update fetches the page that was missing.
    server.route("/b.htm", ok("<html><body>B</body></html>"));
    window->findChild<QAction*>("UpdatePages1")->trigger();
    LinkTable after;
    ASSERT_EQ(loadLinkTable(after, linkTablePath(window->projectFileName(), window->project().BaseDirectory)),
              1);
    ASSERT_NE(lookupRecord(after, server.url("/b.htm")), nullptr);
    EXPECT_EQ(lookupRecord(after, server.url("/b.htm"))->Status, StatusFetched);
}

// Stop says "interrupted", in the command line's words; opening the project again offers to go
// on, and Yes continues the crawl from where it stopped. A copy whose crawl ended offers nothing.
TEST_F(CrawlWindowTest, AStoppedCopyIsOfferedToContinueWhenItsProjectIsOpened) {
    server.route("/b.htm", arv::testing::stall());
    prompts.answers = {PromptAnswer::Yes};  // Stop
    duringCrawl([&] { return server.requestCount() >= 3; },
                [&](TFKrvpp* dialog) { dialog->findChild<QPushButton*>("BCancel")->click(); });
    window->findChild<QAction*>("Download1")->trigger();
    const QString summary = window->findChild<TFKrvpp*>()->findChild<QLabel*>("LSummary")->text();
    const QString interrupted =
        qtText(fillPattern(text(TextSummaryStopped), {"", text(TextStopInterrupted)})).trimmed();
    EXPECT_TRUE(summary.contains(interrupted)) << summary.toStdString();
    EXPECT_FALSE(summary.contains(qtText(text(TextStopCancelled)))) << summary.toStdString();

    server.route("/b.htm", ok("<html><body>B</body></html>"));
    ASSERT_TRUE(window->save());
    const QString project = qtText(window->projectFileName());
    prompts.shown.clear();
    prompts.answers = {PromptAnswer::Yes};  // Continue
    server.clearLog();
    window->openRecent(project);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, qtText(text(TextAskContinueInterrupted)));
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::YesNo);
    // The crawl went on: the page it never fetched was asked for, and it is stored now.
    std::vector<std::string> asked;
    for (const auto& request : server.requests())
        if (request.Target != "/robots.txt" && request.Target != "/sitemap.xml")
            asked.push_back(request.Target);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/b.htm"), asked.end());
    // The start page was stored before the stop: not asked for again.
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "/index.htm"), asked.end());
    LinkTable table;
    ASSERT_EQ(loadLinkTable(table, linkTablePath(window->projectFileName(), window->project().BaseDirectory)),
              1);
    ASSERT_NE(lookupRecord(table, server.url("/b.htm")), nullptr);
    EXPECT_EQ(lookupRecord(table, server.url("/b.htm"))->Status, StatusFetched);

    // That crawl ended: opening the project again asks nothing.
    ASSERT_TRUE(window->save());
    prompts.shown.clear();
    window->openRecent(project);
    EXPECT_TRUE(prompts.shown.empty());
}

// Where nothing answers: the reason whole with its next step, and no copy to open.
TEST_F(CrawlWindowTest, AFailureSaysWhatToDoNextAndNothingStoredOpensNothing) {
    window->project().Entries.at(0)->Url = "http://127.0.0.1:1/index.htm";
    window->findChild<QAction*>("Download1")->trigger();
    auto* dialog = window->findChild<TFKrvpp*>();
    ASSERT_NE(dialog, nullptr);
    const QString summary = dialog->findChild<QLabel*>("LSummary")->text();
    EXPECT_TRUE(summary.contains(qtText(text(TextNextStepRefused)))) << summary.toStdString();
    auto* rows = dialog->findChild<QTreeWidget*>("ListView1");
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->toolTip(1), "Failed: connection refused");
    EXPECT_FALSE(dialog->findChild<QPushButton*>("BOpenCopy")->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>("ViewPages1")->isEnabled());
    EXPECT_EQ(window->findChild<QToolButton*>("BUpdate")->text(), "Download");
}

// Crawls twice: the first run stores b.htm, then the start page loses its link, and the second run
// must offer the orphaned file for removal and delete it after a Yes.
TEST_F(CrawlWindowTest, RemovalOfUnusedFilesRunsInTheProcessingWindow) {
    window->findChild<QAction*>("Download1")->trigger();
    // The local directory is named after the host without its port.
    const std::string dropped = dir.file("base") + "/127.0.0.1/b.htm";
    ASSERT_TRUE(arv::testing::fileExists(dropped));

    // The site no longer links to b.htm; an update fetches everything again.
    server.route("/index.htm", ok("<html><head><title>Home</title></head><body>"
                                  "<a href=\"a.htm\">A</a></body></html>"));
    window->project().RemoveUnused = 1;
    window->project().DaysUpdate = 0;
    // Drops what the first crawl asked, so the count of one below covers the update only.
    prompts.shown.clear();
    prompts.answers = {PromptAnswer::Yes};
    window->findChild<QAction*>("UpdatePages1")->trigger();

    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(prompts.shown[0].text.startsWith("1 stored file belongs to a page the sites no longer link."))
        << prompts.shown[0].text.toStdString();
    // Verb buttons, Keep by default, and the file it would remove.
    EXPECT_EQ(prompts.shown[0].yesText, "&Remove 1 File");
    EXPECT_EQ(prompts.shown[0].noText, "&Keep");
    EXPECT_TRUE(prompts.shown[0].noIsDefault);
    EXPECT_EQ(prompts.shown[0].details, "127.0.0.1/b.htm");
    EXPECT_TRUE(window->findChild<TFKrvpp*>()->findChild<QLabel*>("LSummary")->text().contains("1 removed"));
    EXPECT_FALSE(arv::testing::fileExists(dropped));
    // a.htm is still linked, so the removal must leave it alone.
    EXPECT_TRUE(arv::testing::fileExists(dir.file("base") + "/127.0.0.1/a.htm"));
}

// The processing window exists only while the callback runs, so its state is copied into locals
// there and tested afterwards.
TEST(ProcessingWindow, ShowsTheWorkWhileItRunsAndAnswersItsResult) {
    arv::testing::ensureApplication();
    TFKrvpp crawlWindow;
    bool visible = false;
    QString label;
    // Starts at a value the test does not accept, so a callback that never reads the bar cannot
    // pass.
    int bar = -1;
    const int result = crawlWindow.runWithProgress([&](ProcessingView& view) {
        view.setCaption("Removing");
        view.setLabel("old/file.htm");
        // Above the range on purpose: the bar must show 100.
        view.setProgress(150);
        auto* processing = crawlWindow.findChild<TTFPro*>();
        // Returning 0 makes the comparison with 7 fail, instead of following a null pointer.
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
    // The window must be gone once the work has returned.
    EXPECT_EQ(crawlWindow.findChild<TTFPro*>(), nullptr);
}

TEST(ProcessingWindow, OffersNoCancelThatCouldNotStopAnything) {
    arv::testing::ensureApplication();
    TTFPro processing;
    // The search covers children at every depth, so a button inside a nested layout widget would
    // be found too.
    EXPECT_TRUE(processing.findChildren<QPushButton*>().isEmpty());
}

}  // namespace
}  // namespace arv
