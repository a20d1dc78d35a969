// The one seam between the desktop program and what it asks of the desktop outside its own
// windows: message boxes, file dialogs, and starting the shell's handler or a browser. The
// program's forms call the free functions below; the default Prompts shows Qt's standard dialogs
// and starts programs through platform/browser.h (never a shell). Tests install their own
// Prompts to answer questions and record what would have been shown or started.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_table.h"

class QWidget;

namespace arv {

enum class PromptIcon { Information, Question, Exclamation, Stop };
enum class PromptButtons { Ok, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Yes, No, Cancel };

struct PromptRequest {
    QString caption;
    QString text;
    PromptIcon icon = PromptIcon::Information;
    PromptButtons buttons = PromptButtons::Ok;
    // Verbs on the Yes and No buttons ("Save" / "Discard", "Stop" / "Continue"); empty keeps the
    // standard words. A question reads better when its buttons say what they do.
    QString yesText{};
    QString noText{};
    bool noIsDefault = false;  // Enter answers No (a question whose Yes cannot be undone)
    QString details{};         // shown on request below the text (the files a question concerns)
};

struct FileRequest {
    bool save = false;  // a save dialog (else an open dialog)
    QString title;
    QString filter;          // Qt filter text, e.g. "Projects (*.KRV)"
    QString defaultSuffix;   // without its point; empty for none
    QString presetName;      // the file name (or path) the dialog starts with
    bool directory = false;  // picks an existing folder instead of a file
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual PromptAnswer message(QWidget* parent, const PromptRequest& request);
    // The chosen path, or nullopt when the user cancelled.
    virtual std::optional<QString> fileName(QWidget* parent, const FileRequest& request);
    // The desktop's handler for a file or address (xdg-open); true when it could be started.
    virtual bool openWithShell(const std::string& pathOrAddress);
    // The browser command with argument; true when it could be started.
    virtual bool runBrowser(const std::string& program, const std::string& argument);
    // The registered browser with argument; true when it could be started.
    virtual bool openWithRegisteredBrowser(const std::string& argument);
};

// The Prompts in force; the default one unless a test installed another.
Prompts& prompts();
// Installs prompts (null restores the default); the caller keeps ownership.
void installPrompts(Prompts* prompts);

// A message box with the program's name as caption.
PromptAnswer showMessage(QWidget* parent, const QString& text, PromptIcon icon,
                         PromptButtons buttons = PromptButtons::Ok);

// Bytes of the program (UTF-8) shown by Qt, invalid sequences as replacement characters; and
// what the user typed as UTF-8 bytes.
QString qtText(std::string_view bytes);
std::string bytesOf(const QString& text);
// A text of the text table, shown by Qt.
QString qtText(TextId id);

}  // namespace arv
