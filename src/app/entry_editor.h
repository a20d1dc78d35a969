// The entry editor TFEntry: one ProjectEntry's starting address, description, enabled flag, link
// filters (quick filter, levels, external links, same directory, file classes, include and
// exclude patterns) and HTTP credentials; on pages of their own its budgets and filters
// (app/entry_limits_page.h), its form login (app/entry_login_page.h) and how the crawl treats
// addresses and requests (app/entry_advanced.h). Works on the controls only; the entry is written on OK
// and nothing changes on Cancel. Numbers sit in spin boxes that keep them inside their range.
// Opened by the main window's Add Entry and Edit Entry.
#pragma once

#include "app/help.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace arv {

struct ProjectEntry;
class EntryAdvancedPage;
class EntryLimitsPage;
class EntryLoginPage;

inline constexpr int MinLevels = 1;
inline constexpr int MaxLevels = 99;

class TFEntry : public HelpDialog {
    Q_OBJECT
public:
    explicit TFEntry(QWidget* parent = nullptr);

    // Shows entry's values; writes them back to entry on OK (answering true).
    bool editEntry(ProjectEntry& entry, const QString& caption, int helpContext);

    // The handlers of the controls.
    void CBQuickChange(int index);
    void BOKClick();

    // The values of the controls written into entry (what OK stores).
    void storeControls(ProjectEntry& entry) const;

private:
    void showControls(const ProjectEntry& entry);
    void setFiltersEnabled(bool enabled);

    QLineEdit* EdURL;
    QLineEdit* EdDec;
    QCheckBox* ChEnabled;
    QComboBox* CBQuick;
    QSpinBox* EdMaxLevels;
    QCheckBox* ChExternal;
    QCheckBox* ChSameDir;
    QCheckBox* ChRequisites;  // not part of the presets: stays as the user left it
    QCheckBox* ChRobots;      // honour robots.txt (whatever the preset)
    QCheckBox* CBImages;
    QCheckBox* CBAudio;
    QCheckBox* CBVideo;
    QCheckBox* CBJava;
    QCheckBox* CBActiveX;
    QCheckBox* CBPlug;
    QCheckBox* CBOther;
    QLineEdit* EdInclude;
    QLineEdit* EdExclude;
    QLineEdit* EdUser;
    QLineEdit* EdPass;
    QPushButton* BOK;
    QPushButton* BCancel;
    EntryLimitsPage* limits;
    EntryLoginPage* login;
    EntryAdvancedPage* advanced;
};

// Opens the editor modally over parent; true when the user pressed OK (entry then holds the new
// values; on false it is unchanged).
bool editEntry(QWidget* parent, ProjectEntry& entry, const QString& caption, int helpContext);

}  // namespace arv
