/*
 * Edits a project entry in a modal dialog: the values go from the entry into the controls, the
 * user changes them, and they are copied back after OK has passed its checks. Three further pages
 * take part in showing, checking and storing, each for its own fields. The quick filter is the one
 * control that rewrites others: choosing a preset sets the filter controls and locks them, while
 * choosing the first item unlocks them. Since storing checks nothing itself, BOKClick must accept
 * the values before storeControls writes them into the caller's entry.
 */
#include "app/entry_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/core/window_texts.h"
#include "app/entry_advanced.h"
#include "app/entry_limits_page.h"
#include "app/entry_login_page.h"
#include "app/prompts.h"
#include "app/widget_names.h"
#include "platform/secrets.h"
#include "platform/text_table.h"
#include "project/project.h"
#include "project/quick_filter.h"
#include "url/web_address.h"

namespace arv {

// Creates the controls and pages once; no entry is involved until editEntry. All widgets have the
// dialog as a direct or indirect parent, so Qt deletes them with it.
TFEntry::TFEntry(QWidget* parent) : HelpDialog(parent) {
    setObjectName("FEntry");

    auto* start = new QGroupBox(tr("Starting Address"), this);
    EdURL = named(new QLineEdit(start), "EdURL");
    EdDec = named(new QLineEdit(start), "EdDec");
    ChEnabled = named(new QCheckBox(tr("Enabled"), start), "ChEnabled");
    auto* startLayout = new QGridLayout(start);
    startLayout->addWidget(new QLabel(tr("URL (http:// or https://)"), start), 0, 0);
    startLayout->addWidget(EdURL, 0, 1, 1, 2);
    startLayout->addWidget(new QLabel(tr("Description:"), start), 1, 0);
    startLayout->addWidget(EdDec, 1, 1);
    startLayout->addWidget(ChEnabled, 1, 2);
    startLayout->setColumnStretch(1, 1);

    auto* filters = new QGroupBox(tr("Filters"), this);
    CBQuick = named(new QComboBox(filters), "CBQuick");
    // Items are added in the numeric order of QuickFilter, so an item's index is the preset's
    // number. showControls, storeControls and CBQuickChange convert between the two by a plain
    // cast; sorting the list or inserting a heading would make them pick the wrong preset.
    for (int i = 0; i < QuickFilterCount; ++i)
        CBQuick->addItem(qtText(quickFilterCaption(static_cast<QuickFilter>(i))));
    CBQuick->setMaxVisibleItems(QuickFilterCount);
    EdMaxLevels = named(new QSpinBox(filters), "EdMaxLevels");
    EdMaxLevels->setRange(MinLevels, MaxLevels);
    EdMaxLevels->setSingleStep(1);
    ChExternal = named(new QCheckBox(tr("Include external links"), filters), "ChExternal");
    ChSameDir = named(new QCheckBox(tr("Same Directory"), filters), "ChSameDir");
    ChRequisites = named(new QCheckBox(tr("Fetch what pages need to show"), filters), "ChRequisites");
    ChRequisites->setToolTip(
        tr("Images, style sheets, fonts, scripts and frames of every stored page, "
           "also at the last level and from other sites"));
    ChRobots = named(new QCheckBox(tr("Honour robots.txt"), filters), "ChRobots");
    auto* files = named(new QGroupBox(tr("Files to Include"), this), "GBFiles");
    CBImages = named(new QCheckBox(tr("Images"), files), "CBImages");
    CBAudio = named(new QCheckBox(tr("Audio"), files), "CBAudio");
    CBVideo = named(new QCheckBox(tr("Video"), files), "CBVideo");
    CBJava = named(new QCheckBox(tr("Java"), files), "CBJava");
    CBActiveX = named(new QCheckBox(tr("ActiveX"), files), "CBActiveX");
    CBPlug = named(new QCheckBox(tr("Plugins"), files), "CBPlug");
    CBOther = named(new QCheckBox(tr("Other"), files), "CBOther");
    auto* filesLayout = new QGridLayout(files);
    QCheckBox* boxes[] = {CBImages, CBAudio, CBVideo, CBJava, CBActiveX, CBPlug, CBOther};
    // Four boxes to a row: CBJava, at index 3, ends row 0, and CBActiveX, at index 4, starts row 1
    // at column 0. The count 7 must follow the array when a box is added.
    for (int i = 0; i < 7; ++i) filesLayout->addWidget(boxes[i], i / 4, i % 4);
    EdInclude = named(new QLineEdit(filters), "EdInclude");
    EdExclude = named(new QLineEdit(filters), "EdExclude");
    // The pattern syntax, by example: * any text, ? one character, patterns separated by spaces.
    EdInclude->setPlaceholderText(tr("for example */tutorial/*"));
    EdExclude->setPlaceholderText(tr("for example *.zip *.pdf"));
    const QString patternHelp =
        tr("Patterns the whole address must match: * is any text, ? one character; "
           "separate several patterns with spaces.");
    EdInclude->setToolTip(patternHelp);
    EdExclude->setToolTip(patternHelp);
    auto* filtersLayout = new QFormLayout(filters);
    filtersLayout->addRow(tr("Quick Filter:"), CBQuick);
    filtersLayout->addRow(tr("Levels (1-99):"), EdMaxLevels);
    filtersLayout->addRow(QString(), ChExternal);
    filtersLayout->addRow(QString(), ChSameDir);
    filtersLayout->addRow(QString(), ChRequisites);
    filtersLayout->addRow(QString(), ChRobots);
    filtersLayout->addRow(tr("Include Links:"), EdInclude);
    filtersLayout->addRow(tr("Exclude Links:"), EdExclude);

    auto* auth = new QGroupBox(tr("HTTP Authentication"), this);
    EdUser = named(new QLineEdit(auth), "EdUser");
    EdPass = named(new QLineEdit(auth), "EdPass");
    EdPass->setEchoMode(QLineEdit::Password);
    auto* authLayout = new QFormLayout(auth);
    authLayout->addRow(tr("Username:"), EdUser);
    authLayout->addRow(tr("Password:"), EdPass);

    BOK = named(new QPushButton(tr("&OK"), this), "BOK");
    // Enter in a text field then acts as OK and goes through the same checks.
    BOK->setDefault(true);
    BCancel = named(new QPushButton(tr("&Cancel"), this), "BCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);

    // The address across the whole width (addresses are long); below it two columns, so the
    // dialog fits a screen at a large scale factor too: the credentials on the left, the filters on
    // the right.
    auto* left = new QVBoxLayout;
    left->addWidget(files);
    left->addWidget(auth);
    left->addStretch();
    auto* basics = new QWidget(this);
    auto* columns = new QHBoxLayout(basics);
    columns->addLayout(left, 1);
    columns->addWidget(filters, 1);
    // What most entries never change waits on a page of its own.
    limits = new EntryLimitsPage(this);
    login = new EntryLoginPage(this);
    advanced = new EntryAdvancedPage(this);
    // BOKClick finds the tab widget again by the name "Pages", so the two strings must stay equal;
    // otherwise a fault on another page would be reported without that page coming to the front.
    auto* pages = named(new QTabWidget(this), "Pages");
    pages->addTab(basics, tr("&Filters and Files"));
    pages->addTab(limits, tr("&Limits"));
    pages->addTab(login, tr("Log&in"));
    pages->addTab(advanced, tr("&Advanced"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(start);
    layout->addWidget(pages);
    layout->addLayout(buttons);

    // activated comes from a choice by the user and not from setCurrentIndex. With
    // currentIndexChanged, merely showing an entry would run the handler and put the preset's
    // values over the stored ones.
    connect(CBQuick, qOverload<int>(&QComboBox::activated), this, &TFEntry::CBQuickChange);
    connect(BOK, &QPushButton::clicked, this, &TFEntry::BOKClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    EdURL->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    resize(sizeHint());
}

// Covers the controls CBQuickChange fills from a preset. ChRequisites and ChRobots are left out
// because presets do not change them, so they stay editable under a locked preset. A control added
// to the presets belongs both here and in that handler.
void TFEntry::setFiltersEnabled(bool enabled) {
    QWidget* controls[] = {EdMaxLevels, ChExternal, ChSameDir, CBImages, CBAudio,   CBVideo,
                           CBJava,      CBActiveX,  CBPlug,    CBOther,  EdInclude, EdExclude};
    for (QWidget* control : controls) control->setEnabled(enabled);
}

void TFEntry::showControls(const ProjectEntry& entry) {
    // The number comes from stored data and may lie outside the list. Below 0, or from
    // QuickFilterCount upwards, it selects item 0; passing it on unchecked could leave the combo
    // box with no selection and an index of -1.
    int preset = static_cast<int>(entry.Preset);
    CBQuick->setCurrentIndex(preset >= 0 && preset < QuickFilterCount ? preset : 0);
    EdURL->setText(qtText(entry.Url));
    EdDec->setText(qtText(entry.Description));
    ChEnabled->setChecked(entry.Enabled != 0);
    EdMaxLevels->setValue(entry.MaxLevel);  // kept inside 1..99 by the spin box
    ChExternal->setChecked(entry.ExternalLinks != 0);
    ChSameDir->setChecked(entry.SameDirectory != 0);
    // This flag and IgnoreRobots are stored as negatives: 0 means the box is ticked. storeControls
    // turns both round again, so a change on one side needs the same on the other.
    ChRequisites->setChecked(entry.NoRequisites == 0);
    ChRobots->setChecked(entry.IgnoreRobots == 0);
    CBImages->setChecked(entry.IncludeImages != 0);
    CBAudio->setChecked(entry.IncludeAudio != 0);
    CBVideo->setChecked(entry.IncludeVideo != 0);
    CBJava->setChecked(entry.IncludeJava != 0);
    CBActiveX->setChecked(entry.IncludeActiveX != 0);
    CBPlug->setChecked(entry.IncludePlugins != 0);
    CBOther->setChecked(entry.IncludeOther != 0);
    EdInclude->setText(qtText(entry.IncludePatterns));
    EdExclude->setText(qtText(entry.ExcludePatterns));
    EdUser->setText(qtText(entry.UserName));
    EdPass->setText(qtText(entry.Password));
    // The pages fill their own controls from the same entry. Leaving one out would make a later OK
    // store that page's old or initial values over the entry's.
    limits->showEntry(entry);
    login->showEntry(entry);
    advanced->showEntry(entry);
}

// Serves both OK and CBQuickChange, which passes a scratch entry before anything has been checked,
// so it has to cope with unfinished input. Fields without a control keep what the entry already
// had. Text goes through cutUtf8 with the limit EntryTextMax; the address is trimmed, while blanks
// around the description, user name and password are kept.
void TFEntry::storeControls(ProjectEntry& entry) const {
    entry.Url = cutUtf8(bytesOf(EdURL->text().trimmed()), EntryTextMax);
    entry.Description = cutUtf8(bytesOf(EdDec->text()), EntryTextMax);
    entry.Enabled = ChEnabled->isChecked() ? 1 : 0;
    // The spin box holds MinLevels to MaxLevels, 1 to 99, so the value fits into one byte.
    entry.MaxLevel = static_cast<std::uint8_t>(EdMaxLevels->value());
    entry.ExternalLinks = ChExternal->isChecked() ? 1 : 0;
    entry.SameDirectory = ChSameDir->isChecked() ? 1 : 0;
    entry.NoRequisites = ChRequisites->isChecked() ? 0 : 1;
    entry.IgnoreRobots = ChRobots->isChecked() ? 0 : 1;
    entry.IncludeImages = CBImages->isChecked() ? 1 : 0;
    entry.IncludeAudio = CBAudio->isChecked() ? 1 : 0;
    entry.IncludeVideo = CBVideo->isChecked() ? 1 : 0;
    entry.IncludeJava = CBJava->isChecked() ? 1 : 0;
    entry.IncludeActiveX = CBActiveX->isChecked() ? 1 : 0;
    entry.IncludePlugins = CBPlug->isChecked() ? 1 : 0;
    entry.IncludeOther = CBOther->isChecked() ? 1 : 0;
    entry.IncludePatterns = cutUtf8(bytesOf(EdInclude->text()), EntryTextMax);
    entry.ExcludePatterns = cutUtf8(bytesOf(EdExclude->text()), EntryTextMax);
    entry.UserName = cutUtf8(bytesOf(EdUser->text()), EntryTextMax);
    entry.Password = cutUtf8(bytesOf(EdPass->text()), EntryTextMax);
    entry.Preset = static_cast<QuickFilter>(CBQuick->currentIndex());
    limits->storeEntry(entry);
    login->storeEntry(entry);
    advanced->storeEntry(entry);
}

// The entry is read before exec and written after it, and only on acceptance, which is what leaves
// it unchanged on Cancel. The filters are locked after showControls, since the lock depends on the
// item selected there.
bool TFEntry::editEntry(ProjectEntry& entry, const QString& caption, int helpContext) {
    showControls(entry);
    setHelpContext(helpContext);
    setWindowTitle(caption);
    // A stored preset shows the stored values, locked. A preset number no item has shows as
    // "Customize" and, like it, leaves the filters editable.
    setFiltersEnabled(CBQuick->currentIndex() == static_cast<int>(QuickFilter::Customize));
    if (exec() != QDialog::Accepted) return false;
    storeControls(entry);
    return true;
}

// Runs the preset on a copy of what the controls hold now and shows the resulting filters. The
// entry being edited is not touched, so Cancel still discards the choice, and OK later stores the
// preset's values like typed ones.
void TFEntry::CBQuickChange(int index) {
    // Going from a preset back to the first item ends on the next line: the filters become
    // editable and keep the preset's values as a starting point.
    setFiltersEnabled(true);
    if (index <= 0 || index >= QuickFilterCount) return;
    ProjectEntry scratch;
    // Storing the current controls first means that a filter field the preset does not set comes
    // back with the value it had, and not with the default of a new ProjectEntry.
    storeControls(scratch);
    applyQuickFilter(scratch, static_cast<QuickFilter>(index));
    // Only the filter controls are copied back. The address, the credentials and the other pages
    // were written to the scratch entry too, but end with it.
    EdMaxLevels->setValue(scratch.MaxLevel);
    ChSameDir->setChecked(scratch.SameDirectory != 0);
    ChExternal->setChecked(scratch.ExternalLinks != 0);
    EdInclude->setText(qtText(scratch.IncludePatterns));
    EdExclude->setText(qtText(scratch.ExcludePatterns));
    CBImages->setChecked(scratch.IncludeImages != 0);
    CBAudio->setChecked(scratch.IncludeAudio != 0);
    CBVideo->setChecked(scratch.IncludeVideo != 0);
    CBJava->setChecked(scratch.IncludeJava != 0);
    CBActiveX->setChecked(scratch.IncludeActiveX != 0);
    CBPlug->setChecked(scratch.IncludePlugins != 0);
    CBOther->setChecked(scratch.IncludeOther != 0);
    setFiltersEnabled(false);
}

// Checks in a fixed order: address, password, then the three pages. The first fault is reported,
// its control gets the focus and the dialog stays open, so several faults appear one OK at a time.
void TFEntry::BOKClick() {
    // Blanks around a typed or pasted address are no part of it.
    EdURL->setText(EdURL->text().trimmed());
    if (!isWebAddress(bytesOf(EdURL->text()))) {
        showMessage(this, qtText(text(TextInvalidAddress)), PromptIcon::Exclamation);
        EdURL->setFocus();
        return;
    }
    // Cut exactly as storeControls cuts it, so the test applies to the password that would be
    // stored and not to a longer typed one.
    const std::string password = cutUtf8(bytesOf(EdPass->text()), EntryTextMax);
    if (!canProtectPassword(password)) {
        const std::string limit = std::to_string(maxProtectablePasswordLength());
        showMessage(this, qtText(fillPattern(text(TextPasswordTooLong), {limit})), PromptIcon::Exclamation);
        EdPass->setFocus();
        return;
    }
    // The first page with a value that cannot be stored comes to the front, its control focused.
    QWidget* atFault = nullptr;
    QWidget* page = limits;
    QString problem = limits->problem(&atFault);
    // A later page is asked only while no problem has been found, so page, problem and atFault
    // still belong together after the chain. With faults on both the limits and the advanced page,
    // the limits page is the one shown.
    if (problem.isEmpty()) {
        page = login;
        problem = login->problem(&atFault);
    }
    if (problem.isEmpty()) {
        page = advanced;
        problem = advanced->problem(&atFault);
    }
    if (!problem.isEmpty()) {
        // The page changes before the message appears, so the user can see the value it speaks of
        // behind it.
        if (auto* pages = findChild<QTabWidget*>("Pages")) pages->setCurrentWidget(page);
        showMessage(this, problem, PromptIcon::Exclamation);
        atFault->setFocus();
        return;
    }
    // Ends the exec call in editEntry, which then stores the controls.
    accept();
}

bool editEntry(QWidget* parent, ProjectEntry& entry, const QString& caption, int helpContext) {
    // The dialog lives for this one call, so nothing typed in it carries over to the next entry
    // edited.
    TFEntry dialog(parent);
    return dialog.editEntry(entry, caption, helpContext);
}

}  // namespace arv
