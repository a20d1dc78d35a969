// The local options dialog TFLocal: the current project's own options (description, base
// download directory, storage mode, days update, removal of unused files, e-mail extraction, the web archive
// beside the copy, the cookies kept for the next crawl). Works on the controls only; the project changes on
// OK and not at all on Cancel. Opened by the main window's Local Options.
#pragma once

#include "app/help.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace arv {

struct Project;

inline constexpr int MinDaysUpdate = 0;
inline constexpr int MaxDaysUpdate = 100;

class TFLocal : public HelpDialog {
    Q_OBJECT
public:
    explicit TFLocal(QWidget* parent = nullptr);
    bool editLocalOptions(Project& project, const QString& caption, int helpContext);

private:
    void BBrowseDirClick();
    // Only the checked mode button takes Tab focus.
    void keepModeTabStop();
    QLineEdit* EdDDir;
    QPushButton* BBrowseDir;  // picks the base directory with a folder dialog
    QGroupBox* RGMode;
    QButtonGroup* modeButtons;
    QCheckBox* CBRemove;
    QLineEdit* EdDesc;
    QSpinBox* EdDaysUpdate;
    QLabel* LDaysHint;
    QCheckBox* CBfemail;
    QCheckBox* CBWarc;
    QComboBox* CBCookies;  // which cookies stay beside the project (CookieKeeping)
    QLabel* LCookiesHint;
    QPushButton* Button4;
    QPushButton* Button5;
};

bool editLocalOptions(QWidget* parent, Project& project, const QString& caption, int helpContext);

}  // namespace arv
