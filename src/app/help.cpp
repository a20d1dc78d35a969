/*
 * Finds the help pages, builds a file address whose fragment is the context number, and hands it
 * to a browser. The directory is looked up again on each call, so no state is kept between calls.
 * An empty directory gives an empty address, which showHelp reports as a file it cannot open
 * before trying a browser.
 */
#include "app/help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QUrl>

#include "app/prompts.h"
#include "platform/text_table.h"

namespace arv {

QString helpDirectory() {
    // A program in /usr/bin looks in /usr/bin/../share/arvenstow/help, which canonicalPath then
    // shortens to /usr/share/arvenstow/help.
    const QString installed = QCoreApplication::applicationDirPath() + "/../share/arvenstow/help";
    if (QFileInfo(installed).isDir()) return QDir(installed).canonicalPath();
#ifdef ARV_SOURCE_SHARE_DIR
    const QString source = QStringLiteral(ARV_SOURCE_SHARE_DIR "/help");
    if (QFileInfo(source).isDir()) return source;
#endif
    return {};
}

QString helpAddress(int context) {
    const QString directory = helpDirectory();
    if (directory.isEmpty()) return {};
    QUrl url = QUrl::fromLocalFile(directory + "/" + qtText(text(TextHelpFileName)));
    if (context > 0) url.setFragment(QStringLiteral("context-%1").arg(context));
    return url.toString(QUrl::FullyEncoded);
}

void showHelp(QWidget* parent, int context) {
    const QString address = helpAddress(context);
    if (address.isEmpty()) {
        showMessage(parent, qtText(text(TextCannotOpenFile)).replace("%s", qtText(text(TextHelpFileName))),
                    PromptIcon::Stop);
        return;
    }
    const std::string bytes = bytesOf(address);
    // A browser keeps the anchor of a file address; the desktop's handler may not, so it comes second.
    if (prompts().openWithRegisteredBrowser(bytes)) return;
    if (prompts().openWithShell(bytes)) return;
    showMessage(parent, qtText(text(TextNoBrowser)), PromptIcon::Stop);
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // The context is read when F1 is pressed, so a later setHelpContext takes effect.
    connect(f1, &QShortcut::activated, this, [this] { showHelp(this, helpContext_); });
}

}  // namespace arv
