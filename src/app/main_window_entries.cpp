// The entry list: its view (one row per entry, Enter and a double-click to edit, a hint while
// empty), the selection, and the commands that change the entries, each recorded for Undo as the
// whole list before and after.
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/entry_commands.h"
#include "app/core/window_texts.h"
#include "app/entry_editor.h"
#include "app/help.h"
#include "app/main_window.h"
#include "app/prompts.h"
#include "project/quick_filter.h"

namespace arv {

namespace {

// One change of the entry list: the whole list before and after, with the selected row.
class EntriesChange : public QUndoCommand {
public:
    // Takes the old list from the caller but photographs the new one itself, through
    // entriesSnapshot() and selectedRow(). It must therefore be built only after the change is
    // made and the selection has moved, or after_ would hold the wrong state.
    EntriesChange(TFMain* window, std::vector<std::unique_ptr<ProjectEntry>> before, int selectedBefore,
                  const QString& caption)
        : QUndoCommand(caption),
          window_(window),
          before_(std::move(before)),
          selectedBefore_(selectedBefore),
          after_(window->entriesSnapshot()),
          selectedAfter_(window->selectedRow()) {}
    // restoreEntries() copies out of the snapshot and leaves it whole, so the same change can be
    // undone and redone repeatedly.
    void undo() override { window_->restoreEntries(before_, selectedBefore_); }
    void redo() override {
        // The change itself was made before it was recorded: the first redo has nothing to do.
        if (first_) {
            // QUndoStack::push() calls redo() at once. Without this flag each command would
            // rebuild the whole list right after it had updated it.
            first_ = false;
            return;
        }
        window_->restoreEntries(after_, selectedAfter_);
    }

private:
    // Not owned; the commands call back into the window, so it has to outlive them.
    TFMain* window_;
    std::vector<std::unique_ptr<ProjectEntry>> before_;
    int selectedBefore_;
    std::vector<std::unique_ptr<ProjectEntry>> after_;
    int selectedAfter_;
    bool first_ = true;
};

// Entries of the list: Enter and a double-click anywhere in the list (on a row or below the
// rows) edit the selected entry.
class ListKeys : public QObject {
public:
    // The list is the parent, so the filter is destroyed together with it.
    ListKeys(QObject* parent, TFMain* window) : QObject(parent), window_(window) {}
    // Returning true ends the event here, so the tree widget does not act on the same key or
    // double-click as well. The click position is not looked at: EditEntry1Click() goes by the
    // selection, and shows its message when there is none.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            window_->EditEntry1Click();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                window_->EditEntry1Click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TFMain* window_;
};

}  // namespace

// ---- The view ------------------------------------------------------------------------------

void TFMain::buildEntryList(QWidget* parent) {
    ListView1 = new QTreeWidget(parent);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(6);
    ListView1->setHeaderLabels(
        {tr("Enabled"), tr("Levels"), tr("URL"), tr("Description"), tr("Last Copy"), tr("Pages Stored")});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->header()->resizeSection(0, 70);
    ListView1->header()->resizeSection(1, 60);
    ListView1->header()->resizeSection(3, 160);
    ListView1->header()->resizeSection(4, 150);
    ListView1->header()->resizeSection(5, 90);
    // The URL column got no width above because this call makes it stretch.
    applyEntryColumnModes();
    // An empty list says how to begin.
    emptyHint_ = new QLabel(tr("No entries yet.\nTo start, press Add Entry and type the address of a site "
                               "to copy, then press Download."),
                            ListView1->viewport());
    emptyHint_->setObjectName("EmptyHint");
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setEnabled(false);
    // The layout belongs to the viewport, so the hint stays centred over the empty list when the
    // window is resized.
    auto* hintLayout = new QVBoxLayout(ListView1->viewport());
    hintLayout->addWidget(emptyHint_, 0, Qt::AlignCenter);
    auto* listKeys = new ListKeys(ListView1, this);
    // Both objects need the filter: key presses reach the list itself, while mouse events are
    // delivered to its viewport.
    ListView1->installEventFilter(listKeys);
    ListView1->viewport()->installEventFilter(listKeys);
}

// Works on the columns that exist at the time, so it has to run after setColumnCount().
void TFMain::applyEntryColumnModes() {
    // The address is what tells entries apart: its column takes the room, the others keep theirs.
    ListView1->header()->setStretchLastSection(false);
    for (int column = 0; column < ListView1->columnCount(); ++column)
        ListView1->header()->setSectionResizeMode(
            column, column == 2 ? QHeaderView::Stretch : QHeaderView::Interactive);
}

// The row must already be in the list: its position there is taken as the entry's index for the
// stored counts. A row not yet inserted has index -1 and gets an empty date and page count.
void TFMain::showEntryItem(QTreeWidgetItem* row, const ProjectEntry& entry) {
    const EntryRowTexts texts = entryRowTexts(entry);
    row->setText(0, qtText(texts.enabled));
    row->setText(1, qtText(texts.levels));
    row->setText(2, qtText(texts.url));
    row->setToolTip(2, qtText(texts.url));
    row->setText(3, qtText(texts.description));
    // The last copy is the last crawl's: one table for the whole project.
    const int index = ListView1->indexOfTopLevelItem(row);
    // storedPagesOfEntry() also refreshes storedTableTime_, which is why it is called before the
    // time is read below.
    const int pages = index >= 0 ? storedPagesOfEntry(index) : 0;
    QString date;
    // Every row with pages shows the same date, the link table's file time; a row with none stays
    // blank even when other entries were fetched.
    if (pages > 0 && storedTableTime_ >= 0)
        date = QLocale().toString(QDateTime::fromMSecsSinceEpoch(storedTableTime_), QLocale::NarrowFormat);
    row->setText(4, date);
    row->setText(5, pages > 0 ? QString::number(pages) : QString());
    row->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
}

// Rebuilds every row from the project. Clearing the list loses the selection, so a caller that
// wants to keep it reads selectedRow() beforehand and calls selectRow() afterwards.
void TFMain::showProject() {
    readStoredCounts();
    ListView1->clear();
    for (const auto& entry : project().Entries) showEntryItem(new QTreeWidgetItem(ListView1), *entry);
    showProjectSummary();
    updateActions();
}

// Returns -1 when nothing is selected; the commands test for that before they use the row as an
// index.
int TFMain::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty()) return -1;
    return ListView1->indexOfTopLevelItem(selected.front());
}

// A row outside the list finds no item and leaves the selection as it is. Otherwise the list also
// takes the keyboard focus, so Enter edits the new selection.
void TFMain::selectRow(int row) {
    QTreeWidgetItem* item = ListView1->topLevelItem(row);
    if (item == nullptr) return;
    ListView1->clearSelection();
    ListView1->setCurrentItem(item);
    item->setSelected(true);
    ListView1->scrollToItem(item);
    ListView1->setFocus();
}

// ---- Entry commands ------------------------------------------------------------------------

std::vector<std::unique_ptr<ProjectEntry>> TFMain::entriesSnapshot() const {
    std::vector<std::unique_ptr<ProjectEntry>> copy;
    for (const auto& entry : document_.project->Entries) copy.push_back(copyEntry(*entry));
    return copy;
}

// Run by undo and redo, so it records nothing itself. Each entry is copied again on the way in:
// the project owns its list, and the snapshot must survive later edits.
void TFMain::restoreEntries(const std::vector<std::unique_ptr<ProjectEntry>>& entries, int selected) {
    project().Entries.clear();
    for (const auto& entry : entries) project().Entries.append(copyEntry(*entry));
    showProject();
    // An empty restored list, or a snapshot taken with no selection (-1), leaves nothing selected.
    if (selected >= 0 && selected < project().Entries.count()) selectRow(selected);
    markModified();
}

// The last step of every command, after the list and the selection are in their final state,
// because the recorded change takes its "after" snapshot here.
void TFMain::recordEntryChange(std::vector<std::unique_ptr<ProjectEntry>> before, int selectedBefore,
                               const QString& caption) {
    undo_->push(new EntriesChange(this, std::move(before), selectedBefore, caption));
}

void TFMain::AddEntry1Click() {
    int selected = std::max(selectedRow(), 0);
    std::unique_ptr<ProjectEntry> edited = createEntry();
    // A new entry starts on the preset most sites want: the whole site, text and images.
    edited->Preset = QuickFilter::SiteTextImages;
    applyQuickFilter(*edited, QuickFilter::SiteTextImages);
    // The dialog works on an entry outside the project, so Cancel leaves the list, the modified
    // mark and the undo stack untouched.
    if (!editEntry(this, *edited, qtText(TextAddEntryCaption), HelpContextAddEntry)) return;
    auto before = entriesSnapshot();
    const int selectedBefore = selectedRow();
    const int index = addEntryIndex(project().Entries.count(), selected);
    if (project().Entries.insertAt(index, copyEntry(*edited)) < 0) return;  // the list is full
    project().SelectedEntry = static_cast<std::int16_t>(selected);
    auto* row = new QTreeWidgetItem;
    // Inserted before it is filled, since showEntryItem() looks up the row's position.
    ListView1->insertTopLevelItem(index, row);
    readStoredCounts();
    showEntryItem(row, *project().Entries.at(index));
    selectRow(index);
    markModified();
    recordEntryChange(std::move(before), selectedBefore, tr("Add Entry"));
}

void TFMain::EditEntry1Click() {
    const int row = selectedRow();
    if (row < 0) {
        showMessage(this, qtText(TextNoEntrySelected), PromptIcon::Information);
        return;
    }
    project().SelectedEntry = static_cast<std::int16_t>(row);
    const ProjectEntry* entry = project().Entries.at(row);
    if (entry == nullptr) return;
    // The dialog edits a copy, so Cancel drops the changes by simply returning.
    std::unique_ptr<ProjectEntry> work = copyEntry(*entry);
    if (!editEntry(this, *work, qtText(TextEditEntryCaption), HelpContextEditEntry)) return;
    // Taken after the dialog is accepted but before the replacement, so it still holds the old
    // entry.
    auto before = entriesSnapshot();
    project().Entries.replaceAt(row, copyEntry(*work));
    showEntryItem(ListView1->topLevelItem(row), *project().Entries.at(row));
    markModified();
    recordEntryChange(std::move(before), row, tr("Edit Entry"));
}

void TFMain::DeleteEntry1Click() {
    const int row = selectedRow();
    if (row < 0) {
        showMessage(this, qtText(TextNoEntrySelected), PromptIcon::Information);
        return;
    }
    if (row >= project().Entries.count()) return;
    auto before = entriesSnapshot();
    project().Entries.removeAt(row);
    // takeTopLevelItem() hands the item over to the caller, so it has to be deleted here.
    delete ListView1->takeTopLevelItem(row);
    // The count is the one after the removal, so a deleted last row must lead to an earlier one.
    const int next = selectionAfterDelete(row, project().Entries.count());
    project().SelectedEntry = static_cast<std::int16_t>(next);
    if (project().Entries.count() > 0) selectRow(next);
    markModified();
    recordEntryChange(std::move(before), row, tr("Delete Entry"));
}

void TFMain::ScanURLfromclipboard1Click() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    const QString clip = mime && mime->hasText() ? clipboard->text() : QString();
    if (clip.isEmpty()) {
        showMessage(this, qtText(TextNoClipboardText), PromptIcon::Information);
        return;
    }
    const std::string copy = bytesOf(clip);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Taken before the scan, because addAddressesFromText() changes the project directly.
    auto before = entriesSnapshot();
    const int selectedBefore = selectedRow();
    const int selected = std::max(selectedRow(), 0);
    const AddressScan scan = addAddressesFromText(project(), copy, selected);
    QApplication::restoreOverrideCursor();
    // Addresses found but left out are not "none found". With 5 added and 2 left out, the list is
    // refreshed, one undo step is recorded and the message follows; with 0 added and 2 left out,
    // only the message appears.
    if (scan.added == 0 && scan.leftOut == 0) {
        showMessage(this, qtText(TextNoAddressFound), PromptIcon::Information);
        return;
    }
    if (scan.added > 0) {
        showProject();
        markModified();
        recordEntryChange(std::move(before), selectedBefore, tr("Add Addresses"));
    }
    // After the list shows what was added, so that the message stands over the new rows.
    if (scan.leftOut > 0) showMessage(this, qtText(scanProjectFullText(scan)), PromptIcon::Exclamation);
}

}  // namespace arv
