/*
 * Lists the pages recorded in a project's link table and opens the local copy of the chosen one.
 * quickView loads the table and runs the dialog over it; fillList turns the table into list items
 * that each carry their record's index, and BViewClick follows that index back to the record and
 * its file. The dialog keeps references to the project and the table, so both must outlive it. The
 * listing mode is shared by all instances, and each change made in the dialog goes through
 * chooseMode, which rebuilds the list.
 */
#include "app/quick_view_dialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/window_texts.h"
#include "app/icons.h"
#include "app/prompts.h"
#include "crawl/store/link_table.h"
#include "crawl/store/storage_layout.h"
#include "platform/text_table.h"
#include "project/project.h"

namespace arv {

namespace {

// Outside the class so that the choice survives the dialog: the next quick view opens in the mode
// last used.
ListingMode currentMode = ListingMode::Titles;

// True for regular files only, so a directory at the path counts as missing. stat follows symbolic
// links, so a link to a file passes.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

QString cannotOpen(const std::string& path) { return qtText(fillPattern(text(TextCannotOpenFile), {path})); }

}  // namespace

ListingMode TFkrvbrow::listingMode() { return currentMode; }
// Only stores the mode; a dialog already open shows it at its next fillList.
void TFkrvbrow::setListingMode(ListingMode mode) { currentMode = mode; }

TFkrvbrow::TFkrvbrow(QWidget* parent, const Project& project, const std::string& projectFileName,
                     const LinkTable& table, const std::string& browserPath)
    : HelpDialog(parent),
      project_(project),
      projectFileName_(projectFileName),
      table_(table),
      browserPath_(browserPath) {
    setObjectName("Fkrvbrow");
    CBMode = new QComboBox(this);
    CBMode->setObjectName("CBMode");
    // The order of these two items matters: index 0 is titles and 1 addresses, both in the handler
    // below and in fillList.
    CBMode->addItem(tr("By title"));
    CBMode->addItem(tr("By address"));
    auto* modeLabel = new QLabel(tr("&List pages:"), this);
    modeLabel->setBuddy(CBMode);
    LBBrow = new QListWidget(this);
    LBBrow->setObjectName("LBBrow");
    LBBrow->setSelectionMode(QAbstractItemView::SingleSelection);
    LBBrow->setContextMenuPolicy(Qt::CustomContextMenu);
    // Every line is one line of text: the view need not measure each of a large site's lines.
    LBBrow->setUniformItemSizes(true);
    BView = new QPushButton(commandIcon(CommandIcon::View), tr("View"), this);
    BView->setObjectName("BView");
    BView->setDefault(true);
    BCancel = new QPushButton(tr("Close"), this);
    BCancel->setObjectName("BCancel");

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    QMenu* viewMode = PopupMenu1->addMenu(tr("&Listing Mode"));
    viewMode->setObjectName("ViewMode1");
    Titles1 = viewMode->addAction(tr("&Titles"));
    Titles1->setObjectName("Titles1");
    // Qt flips a checkable action's mark by itself on each click, so fillList sets both marks
    // again from currentMode.
    Titles1->setCheckable(true);
    Urls1 = viewMode->addAction(tr("&URLs"));
    Urls1->setObjectName("Urls1");
    Urls1->setCheckable(true);
    QAction* viewPage = PopupMenu1->addAction(tr("&View Page"));
    viewPage->setObjectName("ViewPage1");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BView);
    buttons->addWidget(BCancel);
    auto* mode = new QHBoxLayout;
    mode->addWidget(modeLabel);
    mode->addWidget(CBMode);
    mode->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(mode);
    layout->addWidget(LBBrow, 1);
    layout->addLayout(buttons);
    // activated comes only from the user's choice. The setCurrentIndex in fillList does not raise
    // it, so filling the list cannot start another fill.
    connect(CBMode, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { chooseMode(index == 1 ? ListingMode::Addresses : ListingMode::Titles); });

    connect(BView, &QPushButton::clicked, this, &TFkrvbrow::BViewClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(LBBrow, &QListWidget::itemDoubleClicked, this, &TFkrvbrow::LBBrowDblClick);
    connect(viewPage, &QAction::triggered, this, &TFkrvbrow::ViewPage1Click);
    connect(Titles1, &QAction::triggered, this, &TFkrvbrow::Titles1Click);
    connect(Urls1, &QAction::triggered, this, &TFkrvbrow::Urls1Click);
    // For a scroll area such as this list the position is relative to the viewport, not to the
    // widget's frame.
    connect(LBBrow, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(LBBrow->viewport()->mapToGlobal(at)); });

    setWindowTitle(qtText(text(TextQuickViewCaption)));
    resize(520, 380);
    // Last, because fillList uses the combo box and both menu actions, which must exist by then.
    fillList();
}

// Rebuilds the whole list from the table and currentMode, then brings the combo box and the menu
// marks into line. Clearing the list also drops the selection.
void TFkrvbrow::fillList() {
    // Override cursors stack, so this call needs its restoreOverrideCursor at the end; a return
    // added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LBBrow->clear();
    // Text and record index travel as a pair, so sorting by title cannot part a line from its
    // record.
    std::vector<std::pair<QString, int>> shown;
    for (const QuickViewLine& line : quickViewLines(table_, currentMode))
        shown.emplace_back(qtText(line.text), line.recordIndex);
    if (currentMode == ListingMode::Titles) {
        // Titles are looked up by name: alphabetical, without the depth that orders addresses.
        for (auto& line : shown) line.first = line.first.trimmed();
        // Stable, so titles that differ only in case, such as "About" and "about", keep the order
        // quickViewLines gave them.
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
    }
    for (const auto& [lineText, recordIndex] : shown) {
        // Filled before it joins the list: a change to an item in a list makes the list search
        // for it, which over a large site's lines adds up to minutes.
        auto* item = new QListWidgetItem(lineText);
        // BViewClick reads this index back to find the record; the row number would not do once
        // titles are sorted.
        item->setData(Qt::UserRole, recordIndex);
        LBBrow->addItem(item);
    }
    CBMode->setCurrentIndex(currentMode == ListingMode::Addresses ? 1 : 0);
    Titles1->setChecked(currentMode == ListingMode::Titles);
    Urls1->setChecked(currentMode == ListingMode::Addresses);
    QApplication::restoreOverrideCursor();
}

void TFkrvbrow::chooseMode(ListingMode mode) {
    if (mode == currentMode) {
        fillList();  // only the check marks need putting back
        return;
    }
    currentMode = mode;
    fillList();
}

void TFkrvbrow::Titles1Click() { chooseMode(ListingMode::Titles); }
void TFkrvbrow::Urls1Click() { chooseMode(ListingMode::Addresses); }

void TFkrvbrow::BViewClick() {
    QListWidgetItem* item = LBBrow->currentItem();
    // A list can have a current item that is not selected; View then does nothing.
    if (item == nullptr || !item->isSelected()) return;
    const LinkRecord* record = table_.Records.at(item->data(Qt::UserRole).toInt());
    if (record == nullptr) return;
    // The path is worked out afresh from the record, the project's base directory and its mode,
    // not taken from the list's text, which may be a title.
    const std::string path =
        absoluteLocalPath(localFilePath(record->address(), record->localName(), storedBaseDirectory(project_),
                                        projectFileName_, project_.Mode));
    // Checked before anything is started, so a page whose file is gone gives a message with its
    // path instead of a browser's own error.
    if (!fileExists(path)) {
        showMessage(this, cannotOpen(path), PromptIcon::Stop);
        return;
    }
    // The browser the user chose comes first; without one, the desktop's handler.
    if (!browserPath_.empty() && prompts().runBrowser(browserPath_, path)) return;
    // Each way is tried only when the one before reports that it could not start; the message
    // below appears when all have failed.
    if (prompts().openWithShell(path)) return;
    if (prompts().openWithRegisteredBrowser(path)) return;
    showMessage(this, qtText(text(TextNoBrowser)), PromptIcon::Stop);
}

void quickView(QWidget* parent, const Project& project, const std::string& projectFileName, int helpContext,
               const std::string& browserPath) {
    // Declared before the dialog, which refers to it, so it is destroyed after it.
    LinkTable table;
    const std::string path = linkTablePath(projectFileName, storedBaseDirectory(project));
    if (!loadLinkTable(table, path)) {
        showMessage(parent, cannotOpen(path), PromptIcon::Stop);
        return;
    }
    TFkrvbrow dialog(parent, project, projectFileName, table, browserPath);
    dialog.setHelpContext(helpContext);
    // Blocks until the dialog closes, which keeps the table and the caller's project alive for as
    // long as they are in use.
    dialog.exec();
}

}  // namespace arv
