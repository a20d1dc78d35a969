// "Import Browser Cookies": the user's session in Firefox or Chromium taken into the project's
// cookie jar (kept beside the project file), so that the next crawl is signed in as the browser is.
// The user picks the browser and, where there are several, the profile; the result says how many
// cookies were taken and what was skipped, never a value. Opened from the Edit menu.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace arv {

class BrowserCookiesDialog : public QDialog {
    Q_OBJECT
public:
    // jarPath: the project's jar (crawl/store/cookie_file.h cookieJarPath).
    BrowserCookiesDialog(std::string jarPath, QWidget* parent = nullptr);

    // Reads the chosen browser's store into the jar and shows the outcome; the dialog closes when
    // cookies were taken.
    void importClicked();

private:
    std::string jarPath_;
    QComboBox* CBBrowser;
    QLineEdit* EdProfile;
    QLabel* LResult;
    QPushButton* BImport;
};

// Runs the dialog for the project saved as projectFile (a project never saved has no jar yet:
// the user is asked to save it first). True when cookies were taken.
bool importBrowserCookies(QWidget* parent, const std::string& projectFile, const std::string& baseDirectory);

}  // namespace arv
