/*
 * Gives the desktop tests one shared application object and scripted substitutes for the user. The
 * object is built on first use and destroyed by a global test environment after the last test. A
 * ScriptedPrompts installs itself for its lifetime, records each request and then answers from its
 * queues or flags. whenModal covers dialogs that run their own event loop: it polls with a timer
 * and acts on the dialog from inside that loop.
 */
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "testing/temp_dir.h"

namespace arv::testing {

namespace {

struct Application {
    // The variables must be set before the QApplication is built, because Qt chooses its platform
    // plugin during construction.
    Application() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ARVENSTOW_CONFIG_DIR", config.path().c_str(), 1);
        // No test may reach the user's browser: the registered command is a program that does
        // not exist.
        setenv("BROWSER", "arvenstow-test-no-such-browser", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    TempDir config;
    // QApplication keeps references to argc and argv, so both must outlive it. Members are
    // destroyed in reverse order, so app goes first.
    int argc = 1;
    char name[16] = "app_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

Application& instance() {
    static Application application;
    return application;
}

}  // namespace

void ensureApplication() { (void)instance(); }

const std::string& testConfigDirectory() { return instance().config.path(); }

// The destructor installs null, not an earlier object, so two of these must not overlap.
ScriptedPrompts::ScriptedPrompts() { installPrompts(this); }
ScriptedPrompts::~ScriptedPrompts() { installPrompts(nullptr); }

PromptAnswer ScriptedPrompts::message(QWidget*, const PromptRequest& request) {
    // Recorded before an answer is chosen, so a test also sees the questions that got the default.
    shown.push_back(request);
    if (!answers.empty()) {
        PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    switch (request.buttons) {
        case PromptButtons::Ok:
            return PromptAnswer::Ok;
        case PromptButtons::YesNo:
            return PromptAnswer::No;
        case PromptButtons::YesNoCancel:
            return PromptAnswer::Cancel;
    }
    return PromptAnswer::Cancel;
}

std::optional<QString> ScriptedPrompts::fileName(QWidget*, const FileRequest& request) {
    fileRequests.push_back(request);
    if (files.empty()) return std::nullopt;
    const QString answer = files.front();
    files.pop_front();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

bool ScriptedPrompts::openWithShell(const std::string& pathOrAddress) {
    shellOpened.push_back(pathOrAddress);
    return shellSucceeds;
}

bool ScriptedPrompts::runBrowser(const std::string& program, const std::string& argument) {
    browserRuns.push_back(program + "|" + argument);
    return browserSucceeds;
}

bool ScriptedPrompts::openWithRegisteredBrowser(const std::string& argument) {
    registeredOpened.push_back(argument);
    return registeredSucceeds;
}

std::vector<QString> ScriptedPrompts::texts() const {
    std::vector<QString> out;
    for (const PromptRequest& request : shown) out.push_back(request.text);
    return out;
}

// Call this before opening the dialog, since a modal exec does not return until the dialog closes.
// The action runs once.
void whenModal(std::function<void(QDialog*)> action) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        // Stopped before the action, which may run events and would otherwise be entered again.
        // Deletion is deferred because the timer is still emitting its signal.
        timer->stop();
        timer->deleteLater();
        action(dialog);
        // A failed expectation inside the action must not leave the test waiting forever.
        if (dialog->isVisible()) dialog->reject();
    });
    timer->start();
}

// The application exists before any test runs, whatever the order of the files.
// It goes before the program's exit handlers run: Qt's own clean-up needs its libraries' statics.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ensureApplication(); }
    // Only the QApplication goes here; the configuration directory stays until the static object
    // is destroyed.
    void TearDown() override { instance().app.reset(); }
};
// Initialised before main runs, so the environment is registered in time. GoogleTest takes
// ownership of it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace arv::testing
