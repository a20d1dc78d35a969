/*
 * Puts message boxes, file dialogs and program starts behind one replaceable object. Callers go
 * through prompts(), which yields the installed Prompts or else a default whose methods show Qt
 * dialogs or pass the call on to the platform functions. The dialog methods block until the user
 * is done and turn Qt's results into the program's own answers. The conversions between the
 * program's UTF-8 bytes and QString are here too.
 */
#include "app/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/browser.h"
#include "platform/text_table.h"

namespace arv {

namespace {

// Built on first use, so it is ready even for a caller that runs during static initialisation.
Prompts& defaultPrompts() {
    static Prompts instance;
    return instance;
}

// Null means the default is in force. The pointer is not owned, so an installed object must be
// uninstalled before it is destroyed.
Prompts* installed = nullptr;

QMessageBox::Icon boxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Exclamation:
            return QMessageBox::Warning;
        case PromptIcon::Stop:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

PromptAnswer Prompts::message(QWidget* parent, const PromptRequest& request) {
    QMessageBox box(boxIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, parent);
    switch (request.buttons) {
        case PromptButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case PromptButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case PromptButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            break;
    }
    // button() gives null for a button the box does not have, so a yesText on an Ok box is
    // ignored. The standard buttons must be set before this point, since only then do they exist
    // to be renamed.
    if (!request.yesText.isEmpty() && box.button(QMessageBox::Yes))
        box.button(QMessageBox::Yes)->setText(request.yesText);
    if (!request.noText.isEmpty() && box.button(QMessageBox::No))
        box.button(QMessageBox::No)->setText(request.noText);
    // Must follow the switch, which has already made Yes the default.
    if (request.noIsDefault && box.button(QMessageBox::No)) box.setDefaultButton(QMessageBox::No);
    if (!request.details.isEmpty()) box.setDetailedText(request.details);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        default:
            // Reached by Cancel and by a box that ends without a button, as when
            // StopOnSignals::onSignal rejects it. A YesNo caller then gets No, so it never sees an
            // answer it did not offer; an Ok box gives Cancel.
            return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    }
}

std::optional<QString> Prompts::fileName(QWidget* parent, const FileRequest& request) {
    if (request.directory) {
        // Here presetName is the folder the dialog starts in; save, filter and defaultSuffix play
        // no part.
        const QString chosen = QFileDialog::getExistingDirectory(parent, request.title, request.presetName);
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    }
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Saving asks its own overwrite question, so the dialog must not ask first.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.presetName.isEmpty()) dialog.selectFile(request.presetName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

bool Prompts::openWithShell(const std::string& pathOrAddress) {
    return openWithDefaultHandler(pathOrAddress);
}

bool Prompts::runBrowser(const std::string& program, const std::string& argument) {
    // The arv:: is needed: unqualified, the name would find this method again and recurse without
    // end.
    return arv::runBrowser(program, argument);
}

bool Prompts::openWithRegisteredBrowser(const std::string& argument) {
    return arv::openWithRegisteredBrowser(argument);
}

Prompts& prompts() { return installed ? *installed : defaultPrompts(); }

void installPrompts(Prompts* prompts) { installed = prompts; }

PromptAnswer showMessage(QWidget* parent, const QString& text, PromptIcon icon, PromptButtons buttons) {
    // The parameter text hides the function of that name, hence arv::text.
    return prompts().message(parent, PromptRequest{qtText(arv::text(TextProgramName)), text, icon, buttons});
}

QString qtText(TextId id) { return qtText(arv::text(id)); }

QString qtText(std::string_view bytes) {
    // The length is passed because a string_view need not end in a null byte.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string bytesOf(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace arv
