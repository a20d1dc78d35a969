#include "app/browser_cookies_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/prompts.h"
#include "cookie_import/browser_cookies.h"
#include "crawl/store/cookie_file.h"

namespace arv {

BrowserCookiesDialog::BrowserCookiesDialog(std::string jarPath, QWidget* parent)
    : QDialog(parent), jarPath_(std::move(jarPath)) {
    setObjectName("BrowserCookies");
    setWindowTitle(tr("Import Browser Cookies"));
    auto* intro = new QLabel(tr("The next crawl of this project goes out with the cookies of your "
                                "browser, as if you were signed in there. Close the browser first "
                                "for its newest cookies."),
                             this);
    intro->setWordWrap(true);
    CBBrowser = new QComboBox(this);
    CBBrowser->setObjectName("CBBrowser");
    CBBrowser->addItem(tr("Firefox"), QStringLiteral("firefox"));
    CBBrowser->addItem(tr("Chromium"), QStringLiteral("chromium"));
    EdProfile = new QLineEdit(this);
    EdProfile->setObjectName("EdProfile");
    EdProfile->setPlaceholderText(tr("the default profile"));
    LResult = new QLabel(this);
    LResult->setObjectName("LResult");
    LResult->setWordWrap(true);
    LResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(this);
    BImport = buttons->addButton(tr("&Import"), QDialogButtonBox::AcceptRole);
    BImport->setObjectName("BImport");
    buttons->addButton(QDialogButtonBox::Close);
    auto* form = new QFormLayout;
    form->addRow(tr("&Browser:"), CBBrowser);
    form->addRow(tr("&Profile:"), EdProfile);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(LResult);
    layout->addWidget(buttons);
    // Import stays open on a failure, so that another profile may be tried.
    connect(BImport, &QPushButton::clicked, this, &BrowserCookiesDialog::importClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(sizeHint().expandedTo(QSize(420, 0)));
}

void BrowserCookiesDialog::importClicked() {
    std::string wanted = bytesOf(CBBrowser->currentData().toString());
    const QString profile = EdProfile->text().trimmed();
    if (!profile.isEmpty()) wanted += ":" + bytesOf(profile);
    const std::optional<CookieSource> source = parseCookieSource(wanted);
    if (!source) return;
    const CookieImport import = importBrowserCookiesIntoFile(*source, jarPath_);
    QStringList lines;
    for (const std::string& note : import.notes) lines << qtText(note);
    if (!import.ok) {
        lines.prepend(qtText(import.error));
        LResult->setText(lines.join(QLatin1Char('\n')));
        EdProfile->setFocus();
        return;
    }
    lines.prepend(tr("%n cookie(s) taken from %1.", nullptr, static_cast<int>(import.imported))
                      .arg(CBBrowser->currentText()));
    showMessage(this, lines.join(QLatin1Char('\n')), PromptIcon::Information);
    accept();
}

bool importBrowserCookies(QWidget* parent, const std::string& projectFile, const std::string& baseDirectory) {
    if (projectFile.empty()) {
        showMessage(parent,
                    QObject::tr("Save the project first: its cookies are kept beside the project file."),
                    PromptIcon::Information);
        return false;
    }
    BrowserCookiesDialog dialog(cookieJarPath(projectFile, baseDirectory), parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace arv
