// Shared pieces of the desktop program's tests: the one QApplication on the offscreen platform
// (with a private configuration directory, so no test touches the user's files), a scripted
// Prompts that answers message boxes and file dialogs and records what would have been shown or
// started, and a helper that acts on the next modal dialog once it is open.
#pragma once

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/prompts.h"

namespace arv::testing {

// Creates the application on first use.
void ensureApplication();
// The configuration directory of the test run.
const std::string& testConfigDirectory();

class ScriptedPrompts : public Prompts {
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;

    PromptAnswer message(QWidget* parent, const PromptRequest& request) override;
    std::optional<QString> fileName(QWidget* parent, const FileRequest& request) override;
    bool openWithShell(const std::string& pathOrAddress) override;
    bool runBrowser(const std::string& program, const std::string& argument) override;
    bool openWithRegisteredBrowser(const std::string& argument) override;

    // Answers of the next questions in order; when empty, Ok for a plain message and Cancel (or
    // No for Yes/No) for a question.
    std::deque<PromptAnswer> answers;
    std::vector<PromptRequest> shown;
    // Answers of the next file dialogs (an empty text: cancelled); when none is left, cancelled.
    std::deque<QString> files;
    std::vector<FileRequest> fileRequests;

    bool shellSucceeds = false;
    bool browserSucceeds = false;
    bool registeredSucceeds = false;
    std::vector<std::string> shellOpened;
    std::vector<std::string> browserRuns;  // "program|argument"
    std::vector<std::string> registeredOpened;

    // The texts of the messages shown, in order.
    std::vector<QString> texts() const;
};

// Runs action on the next modal dialog as soon as it is the active modal widget; the action must
// close it (accept or reject).
void whenModal(std::function<void(QDialog*)> action);

}  // namespace arv::testing
