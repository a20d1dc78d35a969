// SIGTERM, SIGHUP and SIGINT sent to the desktop program itself: during a crawl of a site whose
// last page never comes, the crawl stops as Stop stops it but asks nothing, leaves its table, log
// and summary and no temporary folder, and the program quits; without a crawl the program quits
// at once without the save question.
#include "app/stop_signals.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <string>

#include "app/crawl_progress_dialog.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "crawl/reports/reports.h"
#include "crawl/store/crawl_lock.h"
#include "crawl/store/link_table.h"
#include "project/preferences_file.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using arv::testing::LocalHttpServer;
using arv::testing::ok;
using arv::testing::ScriptedPrompts;
using arv::testing::TempDir;

// Runs the event loop as the program's main does; answers -1 when the program did not quit
// within a minute (a hang, not a slow run).
int runUntilQuit() {
    // Tells a hang from an ordinary exit. The watchdog has to end the loop through exit(1), but
    // the program could quit with 1 as well, so the flag decides and gives -1.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&hung] {
        hung = true;
        QCoreApplication::exit(1);
    });
    // The timer starts before exec, which blocks until something quits the loop. It is a local
    // object, so it is gone when the function returns and cannot end a later loop.
    watchdog.start(60000);
    const int status = QCoreApplication::exec();
    return hung ? -1 : status;
}

int requestsFor(const LocalHttpServer& server, const std::string& target) {
    int n = 0;
    // Each comparison adds 0 or 1. The target must match exactly, so "/b.htm" with a query would
    // not count.
    for (const auto& request : server.requests()) n += request.Target == target;
    return n;
}

// Looks at the names directly in the directory, not below it. A directory that cannot be opened
// answers false, like one without a match.
bool holdsEntryStartingWith(const std::string& directory, const std::string& prefix) {
    bool found = false;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) found |= std::string(entry->d_name).starts_with(prefix);
        closedir(dir);
    }
    return found;
}

// Sets up a saved project whose crawl cannot finish by itself: index.htm links to a.htm, which is
// answered, and to b.htm, which stalls. A signal therefore surely meets a crawl still under way.
class StopSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        arv::testing::ensureApplication();
        Preferences preferences;
        setDefaultPreferences(preferences);
        // These values are written to the preferences file before the window is created, so that
        // the window starts with them.
        preferences.ShowAboutAtStart = 0;
        // With two connections, the stalled page can hold one while the other goes on fetching.
        preferences.Connections = 2;
        preferences.TimeOutSeconds = 30;
        preferences.MinDiskSpaceMB = 0;
        ASSERT_TRUE(writePreferencesFile(preferences, preferencesFilePath()));
        window = std::make_unique<TFMain>();

        server.route("/index.htm", ok("<html><a href=\"a.htm\">A</a> <a href=\"b.htm\">B</a></html>"));
        server.route("/a.htm", ok("<html>A</html>"));
        server.route("/b.htm", arv::testing::stall());
        auto entry = createEntryForAddress(server.url("/index.htm"));
        // Two levels take in the start page and the pages it links to; b.htm has to be within
        // reach for the crawl to stall.
        entry->MaxLevel = 2;
        window->project().Entries.append(std::move(entry));
        window->project().BaseDirectory = dir.file("base");
        // The answer to the file question is laid ready before saveAs asks for it.
        prompts.files = {qtText(dir.file("site.krv"))};
        ASSERT_TRUE(window->saveAs());
        window->showProject();
        window->show();
        // Forgets what was shown during the setup, so the tests can demand that the list is empty.
        prompts.shown.clear();
    }

    // The window is declared last and so destroyed first, while the server, the directory and the
    // prompts it may still use exist.
    ScriptedPrompts prompts;
    TempDir dir;
    LocalHttpServer server;
    std::unique_ptr<TFMain> window;
};

TEST_F(StopSignalsTest, ASignalDuringACrawlStopsItCleanlyAndQuits) {
    // All three signals are sent to the same window and project, so each round first clears what
    // the one before left behind.
    for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signo);
        const std::string base = window->project().BaseDirectory;
        const std::string table = linkTablePath(window->projectFileName(), base);
        // Without this the table loaded at the end could be the one saved in the previous round.
        std::remove(table.c_str());
        // The sender waits for a request for b.htm; one left in the log from the last round would
        // make it raise the signal too early.
        server.clearLog();
        // Must exist before the signal is raised, as the default action of these signals ends the
        // process. Being local to the loop, it is set up anew for each signal.
        StopOnSignals stopOnSignals(*window);
        // The signal comes once the crawl waits on the page that never comes.
        QTimer sender;
        sender.setInterval(5);
        QObject::connect(&sender, &QTimer::timeout, [&] {
            if (requestsFor(server, "/b.htm") == 0) return;
            // Stopped before raising, so that exactly one signal is sent in a round.
            sender.stop();
            std::raise(signo);
        });
        sender.start();
        // Delayed until the event loop runs, so the crawl starts inside runUntilQuit and under its
        // watchdog.
        QTimer::singleShot(0, window.get(), [this] { window->findChild<QAction*>("Download1")->trigger(); });
        ASSERT_EQ(runUntilQuit(), 0);

        // The text after << is evaluated only on failure, that is when the list has a front
        // element.
        EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front().text.toStdString();
        auto* crawl = window->findChild<TFKrvpp*>();
        ASSERT_NE(crawl, nullptr);
        EXPECT_TRUE(crawl->finished());
        const QString summary = crawl->findChild<QLabel*>("LSummary")->text();
        EXPECT_TRUE(summary.startsWith("Stopped after ")) << summary.toStdString();
        LinkTable saved;
        ASSERT_EQ(loadLinkTable(saved, table), 1);
        const LinkRecord* index = lookupRecord(saved, server.url("/index.htm"));
        ASSERT_NE(index, nullptr);
        // The page fetched before the signal must be in the saved table: stopping keeps what was
        // done.
        EXPECT_EQ(index->Status, StatusFetched);
        const std::string log =
            arv::testing::readWholeFile(crawlFilePath(window->projectFileName(), base, ".log"));
        EXPECT_NE(log.find("Stopped after "), std::string::npos) << log;
        EXPECT_NE(log.find("Not fetched (cancelled): " + server.url("/b.htm")), std::string::npos) << log;
        // The temporary folder's name starts with a prefix made from the project file name, so the
        // search needs no full name.
        EXPECT_FALSE(holdsEntryStartingWith(base, crawlTempPrefix(window->projectFileName())));
    }
}

TEST_F(StopSignalsTest, WithoutACrawlASignalQuitsWithoutTheSaveQuestion) {
    // Adding an entry leaves the project modified, which is the state in which closing would
    // normally ask about saving.
    arv::testing::whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("EdURL")->setText("http://new.example");
        dialog->findChild<QPushButton*>("BOK")->click();
    });
    window->findChild<QAction*>("AddEntry1")->trigger();
    ASSERT_TRUE(window->modified());
    StopOnSignals stopOnSignals(*window);
    // Raised from inside the running loop. Raised before exec, the signal would be tested against
    // a program that is not yet waiting for events.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    ASSERT_EQ(runUntilQuit(), 0);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(window->findChild<TFKrvpp*>(), nullptr);
}

}  // namespace
}  // namespace arv
