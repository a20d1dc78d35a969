// The preferences dialog TFOption: the program-wide Preferences on four pages (general options,
// connections, the budgets of every crawl, advanced: proxy and default HTTP credentials). Works on the
// controls only; the preferences change on OK. Numbers sit in spin boxes that keep them inside their range.
// Opened by the main window's Preferences, which writes the file after OK.
#pragma once

#include <string>
#include <string_view>

#include "app/help.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace arv {

struct Preferences;

inline constexpr int MinConnections = 1;
inline constexpr int MaxConnectionsSetting = 100;
inline constexpr int MinTimeOut = 5;
inline constexpr int MaxTimeOut = 120;
inline constexpr int TimeOutStep = 5;
inline constexpr int MinRetriesSetting = 1;
inline constexpr int MaxRetriesSetting = 20;

class TFOption : public HelpDialog {
    Q_OBJECT
public:
    explicit TFOption(QWidget* parent = nullptr);
    bool editPreferences(Preferences& preferences, int helpContext);

    void CBProxyClick();
    void BDetectClick();
    void BGetBrowserClick();
    void BCaFileClick();
    void OKClick();

private:
    // A budget field as the preference's decimal bytes ("0" when empty); a text no preference takes
    // when the field holds no size.
    static std::string budgetValue(const QLineEdit* edit);
    // Why the budget preference key does not take the field's text.
    static std::string budgetProblem(const QLineEdit* edit, std::string_view key);

    QTabWidget* PageControl1;
    QLineEdit* EdWebBrowser;
    QPushButton* BGetBrowser;
    QPushButton* BDetect;
    QSpinBox* EdMinDisk;
    QCheckBox* CBAbout;
    QSpinBox* EdCnx;
    QSpinBox* EdTimeOut;
    QSpinBox* EdMaxRe;
    QSpinBox* EdPerHost;     // connections to one host at once
    QDoubleSpinBox* EdWait;  // seconds between two requests to one host
    QCheckBox* CBRandomWait;
    QLineEdit* EdUserAgent;  // empty: the program's own name and version
    QCheckBox* CBProxy;
    QLineEdit* EdProxyAdd;
    QSpinBox* EdProxyPort;
    QLineEdit* EdUser;
    QLineEdit* EdPass;
    QLineEdit* EdCaFile;
    QPushButton* BCaFile;
    QCheckBox* CBCheckCertificate;
    QWidget* TabAdvanced;
    QWidget* TabBudgets;
    QLineEdit* EdMaxBytes;    // bytes one crawl may receive, with K, M or G; empty or 0: none
    QSpinBox* EdMaxDuration;  // seconds one crawl may run; 0: none
    QLineEdit* EdLimitRate;   // bytes a second all connections share; empty or 0: none
    QPushButton* Button4;
    QPushButton* Button5;
};

bool editPreferences(QWidget* parent, Preferences& preferences, int helpContext);

}  // namespace arv
