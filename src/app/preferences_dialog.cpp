/*
 * Builds the preferences dialog, a set of tabs over one Preferences record, and moves values
 * between the record and the fields. The free editPreferences() creates a dialog for one call; its
 * member namesake fills the fields, runs the dialog modally and writes back only after it was
 * accepted. OK passes through OKClick(), which checks the password and the two typed budgets and
 * keeps the dialog open on the first problem. The write-back relies on those checks and on the
 * spin boxes' ranges, so it reports no errors itself.
 */
#include "app/preferences_dialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/core/window_texts.h"
#include "app/prompts.h"
#include "app/widget_names.h"
#include "crawl/polite/user_agent.h"
#include "crawl/reports/crawl_texts.h"
#include "platform/browser.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "project/extra_preferences.h"
#include "project/preferences.h"
#include "support/byte_size.h"

namespace arv {

namespace {

// Longest preset name the program picker is given.
constexpr int PickerPresetMax = 259;

// A budget's size as the field shows it: empty for none.
QString sizeField(std::int64_t bytes) { return bytes > 0 ? qtText(byteSizeText(bytes)) : QString(); }

// The range also guards the values loaded later: QSpinBox clamps what setValue() gets, so a stored
// number outside it is shown, and on OK saved, as the nearest limit.
QSpinBox* spinBox(QWidget* parent, const char* name, int low, int high, int step) {
    auto* box = named(new QSpinBox(parent), name);
    box->setRange(low, high);
    box->setSingleStep(step);
    return box;
}

}  // namespace

// Only builds and connects the widgets; the values arrive in editPreferences(). The pages are
// created without a parent and handed to the tab widget by addTab().
TFOption::TFOption(QWidget* parent) : HelpDialog(parent) {
    setObjectName("FOption");
    PageControl1 = named(new QTabWidget(this), "PageControl1");

    auto* general = named(new QWidget, "TabGeneral");
    auto* browserGroup = new QGroupBox(tr("Web Browser"), general);
    EdWebBrowser = named(new QLineEdit(browserGroup), "EdWebBrowser");
    EdWebBrowser->setPlaceholderText(tr("Empty: the desktop's default browser"));
    // Measured in characters of the current font, so the field stays wide enough at larger font
    // sizes.
    EdWebBrowser->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    BGetBrowser = named(new QPushButton(tr("&Browse…"), browserGroup), "BGetBrowser");
    BDetect = named(new QPushButton(tr("&Autodetect"), browserGroup), "BDetect");
    // The field takes the row's width, its buttons beside it.
    auto* browserLayout = new QHBoxLayout(browserGroup);
    browserLayout->addWidget(EdWebBrowser, 1);
    browserLayout->addWidget(BGetBrowser);
    browserLayout->addWidget(BDetect);
    // The upper limit is the largest value of the 16-bit field that editPreferences() writes this
    // back to.
    EdMinDisk = spinBox(general, "EdMinDisk", 0, 32767, 1);
    CBAbout = named(new QCheckBox(tr("Show About box at startup"), general), "CBAbout");
    auto* generalGroup = new QGroupBox(tr("General"), general);
    auto* generalForm = new QFormLayout(generalGroup);
    generalForm->addRow(browserGroup);
    generalForm->addRow(tr("Minimum Disk Space (MB)"), EdMinDisk);
    generalForm->addRow(CBAbout);
    (new QVBoxLayout(general))->addWidget(generalGroup);

    auto* connections = named(new QWidget, "TabConnections");
    auto* connectionsGroup = new QGroupBox(tr("Connections"), connections);
    EdCnx = spinBox(connectionsGroup, "EdCnx", MinConnections, MaxConnectionsSetting, 1);
    EdTimeOut = spinBox(connectionsGroup, "EdTimeOut", MinTimeOut, MaxTimeOut, TimeOutStep);
    EdMaxRe = spinBox(connectionsGroup, "EdMaxRe", MinRetriesSetting, MaxRetriesSetting, 1);
    auto* connectionsForm = new QFormLayout(connectionsGroup);
    connectionsForm->addRow(tr("Max Concurrent Connections:"), EdCnx);
    connectionsForm->addRow(tr("Timeout (seconds):"), EdTimeOut);
    connectionsForm->addRow(tr("Max Retries before error:"), EdMaxRe);
    // Politeness towards each server: the scheduler's limits and what the crawl calls itself.
    auto* politeGroup = new QGroupBox(tr("Each Server"), connections);
    EdPerHost = spinBox(politeGroup, "EdPerHost", 1, 100, 1);
    EdWait = named(new QDoubleSpinBox(politeGroup), "EdWait");
    EdWait->setRange(0, 3600);
    // One decimal means waits are shown and saved in tenths of a second: a stored 1240 ms appears
    // as 1.2 and is written back as 1200 ms.
    EdWait->setDecimals(1);
    EdWait->setSingleStep(0.5);
    CBRandomWait = named(new QCheckBox(tr("Vary each wait (0.5 to 1.5 times)"), politeGroup), "CBRandomWait");
    EdUserAgent = named(new QLineEdit(politeGroup), "EdUserAgent");
    // Shows what is sent while the field is empty, without storing that text as a preference.
    EdUserAgent->setPlaceholderText(qtText(defaultUserAgent()));
    auto* politeForm = new QFormLayout(politeGroup);
    politeForm->addRow(tr("Connections to one server:"), EdPerHost);
    politeForm->addRow(tr("Wait between requests (seconds):"), EdWait);
    politeForm->addRow(CBRandomWait);
    politeForm->addRow(tr("User-Agent:"), EdUserAgent);
    auto* connectionsLayout = new QVBoxLayout(connections);
    connectionsLayout->addWidget(connectionsGroup);
    connectionsLayout->addWidget(politeGroup);

    // What one crawl may spend: each budget stops it as Stop does, the copy kept for the next Update.
    auto* budgets = named(new QWidget, "TabBudgets");
    // Kept as a member so that OKClick() can bring this page to the front when a budget is
    // refused.
    TabBudgets = budgets;
    auto* budgetGroup = new QGroupBox(tr("Every Crawl, at Most"), budgets);
    // A text field rather than a spin box, so that sizes with a unit can be typed; the price is
    // that OKClick() has to check it.
    EdMaxBytes = named(new QLineEdit(budgetGroup), "EdMaxBytes");
    EdMaxBytes->setPlaceholderText(tr("no limit; for example 500M"));
    EdMaxBytes->setToolTip(
        tr("Once a crawl received this much it stops, incomplete, and the next Update goes on: bytes, "
           "or a number followed by K, M or G. Empty or 0: no limit."));
    // The limit is 365 days in seconds, and each step is one minute.
    EdMaxDuration = spinBox(budgetGroup, "EdMaxDuration", 0, 31536000, 60);
    // Qt shows this text in place of the minimum value, so 0 reads as "no limit".
    EdMaxDuration->setSpecialValueText(tr("no limit"));
    EdMaxDuration->setSuffix(tr(" seconds"));
    EdMaxDuration->setToolTip(
        tr("After this long a crawl stops, incomplete, and the next Update goes on. 0: no limit."));
    EdLimitRate = named(new QLineEdit(budgetGroup), "EdLimitRate");
    EdLimitRate->setPlaceholderText(tr("no limit; for example 200K"));
    EdLimitRate->setToolTip(
        tr("Bytes a second that all connections of a crawl share, at most, to leave room on a slow or "
           "metered line: bytes, or a number followed by K, M or G. Empty or 0: no limit."));
    auto* budgetForm = new QFormLayout(budgetGroup);
    budgetForm->addRow(tr("Data received:"), EdMaxBytes);
    budgetForm->addRow(tr("Running time:"), EdMaxDuration);
    budgetForm->addRow(tr("Speed (per second):"), EdLimitRate);
    auto* budgetHint = new QLabel(tr("A crawl that reaches one of these stops as Stop does, and the next "
                                     "Download or Update goes on where it stopped."),
                                  budgetGroup);
    budgetHint->setWordWrap(true);
    budgetHint->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 50);
    budgetForm->addRow(budgetHint);
    auto* budgetLayout = new QVBoxLayout(budgets);
    budgetLayout->addWidget(budgetGroup);
    budgetLayout->addStretch();

    auto* advanced = named(new QWidget, "TabAdvanced");
    // Kept for OKClick(), which turns to this page when the password is refused.
    TabAdvanced = advanced;
    CBProxy = named(new QCheckBox(tr("Use HTTP proxy server"), advanced), "CBProxy");
    EdProxyAdd = named(new QLineEdit(advanced), "EdProxyAdd");
    // The whole range of ports is offered, although the preference is a signed 16-bit field; the
    // conversion both ways is in editPreferences().
    EdProxyPort = spinBox(advanced, "EdProxyPort", 0, 65535, 1);
    auto* authGroup = new QGroupBox(tr("HTTP Authentication"), advanced);
    EdUser = named(new QLineEdit(authGroup), "EdUser");
    EdPass = named(new QLineEdit(authGroup), "EdPass");
    EdPass->setEchoMode(QLineEdit::Password);
    auto* authForm = new QFormLayout(authGroup);
    authForm->addRow(tr("Username:"), EdUser);
    authForm->addRow(tr("Password:"), EdPass);
    auto* advancedForm = new QFormLayout(advanced);
    advancedForm->addRow(CBProxy);
    advancedForm->addRow(tr("Proxy Address:"), EdProxyAdd);
    advancedForm->addRow(tr("Proxy Port:"), EdProxyPort);
    advancedForm->addRow(authGroup);
    // https: whom to trust, and whether to check at all.
    auto* tlsGroup = new QGroupBox(tr("Secure Connections (HTTPS)"), advanced);
    EdCaFile = named(new QLineEdit(tlsGroup), "EdCaFile");
    EdCaFile->setPlaceholderText(tr("the system's trusted certificates"));
    EdCaFile->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30);
    BCaFile = named(new QPushButton(tr("B&rowse…"), tlsGroup), "BCaFile");
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(EdCaFile, 1);
    caRow->addWidget(BCaFile);
    CBCheckCertificate =
        named(new QCheckBox(tr("Check server certificates"), tlsGroup), "CBCheckCertificate");
    auto* tlsForm = new QFormLayout(tlsGroup);
    // The row's field is a layout, for which the form makes no buddy by itself. Setting it by hand
    // lets the label's shortcut move the focus to the file name.
    auto* caLabel = new QLabel(tr("CA certificate &file:"), tlsGroup);
    caLabel->setBuddy(EdCaFile);
    tlsForm->addRow(caLabel, caRow);
    tlsForm->addRow(CBCheckCertificate);
    advancedForm->addRow(tlsGroup);

    PageControl1->addTab(general, tr("General Options"));
    PageControl1->addTab(connections, tr("Connections"));
    PageControl1->addTab(budgets, tr("Budgets"));
    PageControl1->addTab(advanced, tr("Advanced"));

    Button4 = named(new QPushButton(tr("&OK"), this), "Button4");
    // Enter in a text field presses this button, and so runs the same checks as a click.
    Button4->setDefault(true);
    Button5 = named(new QPushButton(tr("&Cancel"), this), "Button5");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button4);
    buttons->addWidget(Button5);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    // toggled also fires when the program changes the box, but not when the value set equals the
    // current one. That is why editPreferences() calls CBProxyClick() once itself.
    connect(CBProxy, &QCheckBox::toggled, this, &TFOption::CBProxyClick);
    connect(BDetect, &QPushButton::clicked, this, &TFOption::BDetectClick);
    connect(BGetBrowser, &QPushButton::clicked, this, &TFOption::BGetBrowserClick);
    connect(BCaFile, &QPushButton::clicked, this, &TFOption::BCaFileClick);
    // OK goes to OKClick() and not straight to accept(), because closing has to wait for the
    // checks. Cancel needs none and rejects at once.
    connect(Button4, &QPushButton::clicked, this, &TFOption::OKClick);
    connect(Button5, &QPushButton::clicked, this, &QDialog::reject);
    resize(sizeHint().expandedTo(QSize(480, 300)));
}

// Returns true when the dialog was accepted. On Cancel it returns false before the first
// assignment to the record, so the caller's preferences are unchanged.
bool TFOption::editPreferences(Preferences& preferences, int helpContext) {
    setHelpContext(helpContext);
    setWindowTitle(qtText(text(TextPreferencesCaption)));
    EdWebBrowser->setText(qtText(preferences.BrowserPath));
    EdMinDisk->setValue(preferences.MinDiskSpaceMB);
    EdCnx->setValue(preferences.Connections);
    EdTimeOut->setValue(preferences.TimeOutSeconds);
    EdMaxRe->setValue(preferences.MaxRetries);
    EdUser->setText(qtText(preferences.UserName));
    EdPass->setText(qtText(preferences.Password));
    CBProxy->setChecked(preferences.UseProxy != 0);
    EdProxyAdd->setText(qtText(preferences.ProxyAddress));
    // The field is 16 bits wide: a port above 32767 is kept as its bit pattern.
    EdProxyPort->setValue(static_cast<std::uint16_t>(preferences.ProxyPort));
    CBAbout->setChecked(preferences.ShowAboutAtStart != 0);
    EdCaFile->setText(qtText(preferences.Extra.CaCertificateFile));
    CBCheckCertificate->setChecked(preferences.Extra.CheckCertificate != 0);
    EdPerHost->setValue(preferences.Extra.PerHostConnections);
    // Stored in milliseconds, shown in seconds: 1500 becomes 1.5.
    EdWait->setValue(preferences.Extra.WaitMs / 1000.0);
    CBRandomWait->setChecked(preferences.Extra.RandomWait != 0);
    EdUserAgent->setText(qtText(preferences.Extra.UserAgent));
    EdMaxBytes->setText(sizeField(preferences.Extra.MaxBytes));
    EdMaxDuration->setValue(static_cast<int>(preferences.Extra.MaxDuration));
    EdLimitRate->setText(sizeField(preferences.Extra.LimitRate));
    // Brings the proxy fields in line with the box even if setChecked() above changed nothing and
    // so sent no signal.
    CBProxyClick();
    if (exec() != QDialog::Accepted) return false;

    // Texts are cut to the length a preference may hold. The password is cut in the same way in
    // OKClick(), so the text checked there is the text stored here.
    preferences.BrowserPath = cutUtf8(bytesOf(EdWebBrowser->text()), PreferencesTextMax);
    preferences.UserName = cutUtf8(bytesOf(EdUser->text()), PreferencesTextMax);
    preferences.Password = cutUtf8(bytesOf(EdPass->text()), PreferencesTextMax);
    preferences.ProxyAddress = cutUtf8(bytesOf(EdProxyAdd->text()), PreferencesTextMax);
    // The narrowing to 16 bits loses nothing here, as the spin box stops at 32767.
    preferences.MinDiskSpaceMB = static_cast<std::int16_t>(EdMinDisk->value());
    preferences.Connections = static_cast<std::int16_t>(EdCnx->value());
    preferences.TimeOutSeconds = static_cast<std::int16_t>(EdTimeOut->value());
    preferences.MaxRetries = static_cast<std::int16_t>(EdMaxRe->value());
    // Goes through the unsigned type to keep the bit pattern: port 50000 is stored as -15536, and
    // the cast to uint16_t at loading turns that into 50000 again.
    preferences.ProxyPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(EdProxyPort->value()));
    preferences.UseProxy = CBProxy->isChecked() ? 1 : 0;
    preferences.ShowAboutAtStart = CBAbout->isChecked() ? 1 : 0;
    // A file name beyond the preference's limit keeps the one before.
    (void)setExtraPreference(preferences.Extra, "ca-certificate", bytesOf(EdCaFile->text()));
    preferences.Extra.CheckCertificate = CBCheckCertificate->isChecked() ? 1 : 0;
    preferences.Extra.PerHostConnections = EdPerHost->value();
    // The cast drops the fraction, so half a millisecond is added to round to the nearest. A
    // product that floating point left just under 300 would otherwise be stored as 299.
    preferences.Extra.WaitMs = static_cast<std::int32_t>(EdWait->value() * 1000.0 + 0.5);
    preferences.Extra.RandomWait = CBRandomWait->isChecked() ? 1 : 0;
    // A text the preference cannot hold (too long) keeps the one before.
    (void)setExtraPreference(preferences.Extra, "user-agent", bytesOf(EdUserAgent->text().simplified()));
    // OKClick let only sizes within the preferences' ranges through.
    (void)setExtraPreference(preferences.Extra, "max-bytes", budgetValue(EdMaxBytes));
    (void)setExtraPreference(preferences.Extra, "max-duration", std::to_string(EdMaxDuration->value()));
    (void)setExtraPreference(preferences.Extra, "limit-rate", budgetValue(EdLimitRate));
    return true;
}

// Turns a size field into the text setExtraPreference() takes. An empty or blank field gives "0",
// which means no limit; a readable size gives its count of bytes in digits; anything else gives
// "-", which holds no number, so that OKClick() can have it refused along with sizes out of range.
std::string TFOption::budgetValue(const QLineEdit* edit) {
    const std::string typed = bytesOf(edit->text().trimmed());
    if (typed.empty()) return "0";
    const std::optional<std::int64_t> bytes = parseByteSize(typed);
    return bytes ? std::to_string(*bytes) : std::string("-");
}

// Words the message for a field whose value was just refused. A text that parses as a size must
// have failed on its range, so the message names the highest value allowed for that key; a text
// that does not parse, or a key not in the table, gets the general message.
std::string TFOption::budgetProblem(const QLineEdit* edit, std::string_view key) {
    const std::string typed = bytesOf(edit->text().trimmed());
    if (parseByteSize(typed))
        for (const ExtraPreferenceKey& known : extraPreferenceKeys())
            if (key == known.Name)
                return formatText(TextByteSizeTooLarge, typed.c_str(), byteSizeText(known.High).c_str());
    return formatText(TextNoByteSize, typed.c_str());
}

// Only enables or disables the fields. An address typed before the box was cleared stays in place
// and is still saved, ready for when the proxy is switched on again.
void TFOption::CBProxyClick() {
    EdProxyAdd->setEnabled(CBProxy->isChecked());
    EdProxyPort->setEnabled(CBProxy->isChecked());
}

void TFOption::BDetectClick() {
    const std::string found = detectBrowser();
    // When no browser is found the field keeps what the user had.
    if (!found.empty()) EdWebBrowser->setText(qtText(found));
}

void TFOption::BGetBrowserClick() {
    FileRequest request;
    request.title = qtText(text(TextPickProgramTitle));
    request.filter = qtText(text(TextProgramFilter));
    // Starts from the text in the field, cut to the picker's limit. Cancelling the picker yields
    // no name and leaves the field alone.
    request.presetName = qtText(cutUtf8(bytesOf(EdWebBrowser->text()), PickerPresetMax));
    // The field holds a command line: a path with blanks is quoted to stay one word.
    if (auto chosen = prompts().fileName(this, request))
        EdWebBrowser->setText(qtText(programCommandWord(bytesOf(*chosen))));
}

void TFOption::BCaFileClick() {
    FileRequest request;
    request.title = tr("Choose CA Certificate File");
    request.filter = tr("Certificates (*.pem *.crt *.cer);;All files (*)");
    // This field holds a plain file name and not a command line, so the chosen path goes back in
    // without the quoting used for the browser.
    request.presetName = EdCaFile->text();
    if (auto chosen = prompts().fileName(this, request)) EdCaFile->setText(*chosen);
}

// The dialog closes only if every check passes. On the first failure it shows a message, turns to
// the page with the field, puts the focus there and returns, with everything typed still in place.
void TFOption::OKClick() {
    // Cut first, so that the check applies to the text that would be saved and not to a longer
    // one.
    const std::string password = cutUtf8(bytesOf(EdPass->text()), PreferencesTextMax);
    if (!canProtectPassword(password)) {
        const std::string limit = std::to_string(maxProtectablePasswordLength());
        showMessage(this, qtText(fillPattern(text(TextPasswordTooLong), {limit})), PromptIcon::Exclamation);
        PageControl1->setCurrentWidget(TabAdvanced);
        EdPass->setFocus();
        return;
    }
    // Each field is paired with the preference key it is saved under, so the check and the later
    // write-back apply the same rule.
    for (auto [edit, key] : {std::pair{EdMaxBytes, "max-bytes"}, std::pair{EdLimitRate, "limit-rate"}}) {
        // The value is tried on a scratch record. The caller's preferences must not change yet,
        // since a later field may still fail or the user may cancel.
        ExtraPreferences probe;
        if (setExtraPreference(probe, key, budgetValue(edit))) continue;
        showMessage(this, qtText(budgetProblem(edit, key)), PromptIcon::Exclamation);
        PageControl1->setCurrentWidget(TabBudgets);
        edit->setFocus();
        return;
    }
    // Ends exec() in editPreferences() with Accepted, and the write-back starts from there.
    accept();
}

// The entry point for callers: the dialog lives on the stack for this one call, and each call
// starts with fresh fields.
bool editPreferences(QWidget* parent, Preferences& preferences, int helpContext) {
    TFOption dialog(parent);
    return dialog.editPreferences(preferences, helpContext);
}

}  // namespace arv
