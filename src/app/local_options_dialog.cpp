#include "app/local_options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/core/window_texts.h"
#include "app/prompts.h"
#include "project/project.h"

namespace arv {

TFLocal::TFLocal(QWidget* parent) : HelpDialog(parent) {
    setObjectName("FLocal");
    EdDDir = new QLineEdit(this);
    EdDDir->setObjectName("EdDDir");
    BBrowseDir = new QPushButton(tr("&Browse…"), this);
    BBrowseDir->setObjectName("BBrowseDir");

    RGMode = new QGroupBox(tr("Storage Mode"), this);
    RGMode->setObjectName("RGMode");
    modeButtons = new QButtonGroup(this);
    auto* modeLayout = new QVBoxLayout(RGMode);
    const char* items[] = {"Build Single Directory for all the project. ( \"base/project\")",
                           "Build Short Directory for each Site ( \"base/site.com\" )",
                           "Build Long Directories for any Site ( \"base/site.com/d1/d2/...\" )"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(tr(items[i]), RGMode);
        button->setObjectName(QStringLiteral("RGMode%1").arg(i));
        modeButtons->addButton(button, i);
        modeLayout->addWidget(button);
    }

    CBRemove = new QCheckBox(tr("Remove Unused Files when Update"), this);
    CBRemove->setObjectName("CBRemove");
    EdDesc = new QLineEdit(this);
    EdDesc->setObjectName("EdDesc");
    EdDaysUpdate = new QSpinBox(this);
    EdDaysUpdate->setObjectName("EdDaysUpdate");
    EdDaysUpdate->setRange(MinDaysUpdate, MaxDaysUpdate);
    EdDaysUpdate->setSpecialValueText(tr("0 (always check)"));
    EdDaysUpdate->setSuffix(tr(" days"));
    LDaysHint = new QLabel(tr("0: an update asks the server about every page and fetches only what changed "
                              "(a page that did not change costs little). A number of days: pages copied "
                              "less than that many days ago are kept without asking."),
                           this);
    LDaysHint->setObjectName("LDaysHint");
    LDaysHint->setWordWrap(true);
    // Wrapped at the dialog's width, not at the narrow width a label picks for itself, so the hints
    // take few lines and the dialog fits a screen at a large scale factor.
    LDaysHint->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
    CBfemail = new QCheckBox(tr("Extract email addresses"), this);
    CBfemail->setObjectName("CBfemail");
    CBWarc = new QCheckBox(tr("Also write a web archive (WARC) of each crawl"), this);
    CBWarc->setObjectName("CBWarc");
    CBWarc->setToolTip(
        tr("NAME-YYYYMMDDhhmmss.warc.gz and its .cdxj index in the project's folder, "
           "for replay tools and archives"));
    // In the order of CookieKeeping.
    CBCookies = new QComboBox(this);
    CBCookies->setObjectName("CBCookies");
    CBCookies->addItem(tr("All (a login stays valid)"));
    CBCookies->addItem(tr("Persistent only (not those that end with the session)"));
    CBCookies->addItem(tr("None (every copy starts without cookies)"));
    CBCookies->setToolTip(tr("The cookie file beside the project file is readable by you alone"));
    LCookiesHint = new QLabel(tr("The cookies a site sets during a copy are sent again by the next "
                                 "Download or Update, so a session or a login carries over."),
                              this);
    LCookiesHint->setObjectName("LCookiesHint");
    LCookiesHint->setWordWrap(true);
    LCookiesHint->setMinimumWidth(LDaysHint->minimumWidth());
    Button4 = new QPushButton(tr("&OK"), this);
    Button4->setObjectName("Button4");
    Button4->setDefault(true);
    Button5 = new QPushButton(tr("&Cancel"), this);
    Button5->setObjectName("Button5");

    auto* form = new QFormLayout;
    form->addRow(tr("Project Description:"), EdDesc);
    auto* daysLabel = new QLabel(tr("Skip pages copied &within:"), this);
    daysLabel->setBuddy(EdDaysUpdate);
    form->addRow(daysLabel, EdDaysUpdate);
    form->addRow(QString(), LDaysHint);
    // Two short boxes share a row: the dialog must fit a screen at a large scale factor.
    auto* boxesRow = new QHBoxLayout;
    boxesRow->addWidget(CBRemove);
    boxesRow->addWidget(CBfemail);
    boxesRow->addStretch();
    form->addRow(QString(), boxesRow);
    form->addRow(QString(), CBWarc);
    auto* cookiesLabel = new QLabel(tr("&Keep cookies for the next copy:"), this);
    cookiesLabel->setBuddy(CBCookies);
    form->addRow(cookiesLabel, CBCookies);
    form->addRow(QString(), LCookiesHint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button4);
    buttons->addWidget(Button5);
    auto* layout = new QVBoxLayout(this);
    auto* directoryLabel = new QLabel(tr("Base &download directory:"), this);
    directoryLabel->setBuddy(EdDDir);
    layout->addWidget(directoryLabel);
    auto* directoryRow = new QHBoxLayout;
    directoryRow->addWidget(EdDDir, 1);
    directoryRow->addWidget(BBrowseDir);
    layout->addLayout(directoryRow);
    layout->addWidget(RGMode);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(Button4, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button5, &QPushButton::clicked, this, &QDialog::reject);
    connect(BBrowseDir, &QPushButton::clicked, this, &TFLocal::BBrowseDirClick);
    // Tab goes top to bottom as the controls are laid out; into the mode group it lands on the
    // checked button (the group's buttons are exclusive siblings).
    QWidget* order[] = {EdDDir,
                        BBrowseDir,
                        modeButtons->button(0),
                        modeButtons->button(1),
                        modeButtons->button(2),
                        EdDesc,
                        EdDaysUpdate,
                        CBRemove,
                        CBfemail,
                        CBWarc,
                        CBCookies,
                        Button4,
                        Button5};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // Tab reaches the group at its checked button alone (arrows move between the buttons).
    connect(modeButtons, &QButtonGroup::buttonToggled, this, [this] { keepModeTabStop(); });
    resize(sizeHint().expandedTo(QSize(480, 320)));
}

bool TFLocal::editLocalOptions(Project& project, const QString& caption, int helpContext) {
    EdDesc->setText(qtText(project.Description));
    EdDDir->setText(qtText(project.BaseDirectory));
    CBRemove->setChecked(project.RemoveUnused != 0);
    CBfemail->setChecked(project.ExtractEmail != 0);
    CBWarc->setChecked(project.WebArchive != 0);
    const int mode = static_cast<int>(project.Mode);
    if (QAbstractButton* button = modeButtons->button(mode)) button->setChecked(true);
    EdDaysUpdate->setValue(project.DaysUpdate);
    const bool knownKeeping = project.KeepCookies >= KeepAllCookies && project.KeepCookies <= KeepNoCookies;
    CBCookies->setCurrentIndex(knownKeeping ? project.KeepCookies : int{KeepAllCookies});
    keepModeTabStop();
    EdDDir->setFocus();
    setHelpContext(helpContext);
    setWindowTitle(caption);
    if (exec() != QDialog::Accepted) return false;

    project.Description = cutUtf8(bytesOf(EdDesc->text()), ProjectDescriptionMax);
    project.BaseDirectory = cutUtf8(bytesOf(EdDDir->text()), BaseDirectoryMax);
    project.DaysUpdate = static_cast<std::int16_t>(EdDaysUpdate->value());
    project.ExtractEmail = CBfemail->isChecked() ? 1 : 0;
    // A value other than 1 read from the file counts as on and is kept while the box stays checked.
    if (!CBWarc->isChecked())
        project.WebArchive = 0;
    else if (project.WebArchive == 0)
        project.WebArchive = 1;
    project.RemoveUnused = CBRemove->isChecked() ? 1 : 0;
    // A value read from the file outside the three counts as "all" and is kept while that stays chosen.
    if (knownKeeping || CBCookies->currentIndex() != KeepAllCookies)
        project.KeepCookies = static_cast<std::int16_t>(CBCookies->currentIndex());
    // A mode read from a file outside the three items selects none and is kept as it was.
    if (modeButtons->checkedId() >= 0) project.Mode = static_cast<StorageMode>(modeButtons->checkedId());
    return true;
}

void TFLocal::keepModeTabStop() {
    const bool anyChecked = modeButtons->checkedButton() != nullptr;
    for (QAbstractButton* button : modeButtons->buttons())
        button->setFocusPolicy(button->isChecked() || !anyChecked ? Qt::StrongFocus : Qt::ClickFocus);
}

void TFLocal::BBrowseDirClick() {
    FileRequest request;
    request.directory = true;
    request.title = tr("Choose the Base Download Directory");
    request.presetName = EdDDir->text();
    // A cancelled folder dialog gives no value and leaves the field as it was.
    if (auto chosen = prompts().fileName(this, request)) EdDDir->setText(*chosen);
}

bool editLocalOptions(QWidget* parent, Project& project, const QString& caption, int helpContext) {
    TFLocal dialog(parent);
    return dialog.editLocalOptions(project, caption, helpContext);
}

}  // namespace arv
