#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/core/entry_commands.h"
#include "app/core/window_texts.h"
#include "app/crawl_progress_dialog.h"
#include "app/entry_editor.h"
#include "app/help.h"
#include "app/icons.h"
#include "app/local_options_dialog.h"
#include "app/preferences_dialog.h"
#include "app/prompts.h"
#include "app/quick_view_dialog.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "platform/browser.h"
#include "platform/config_directory.h"
#include "project/preferences_file.h"
#include "project/project_summary.h"
#include "url/web_address.h"

namespace arv {

namespace {

QString textOf(TextId id) { return qtText(text(id)); }

bool hostCacheCreated = false;

std::string hostCachePath() { return configFilePath(text(TextHostCacheFileName)); }

// Entries of the list: Enter and a double-click anywhere in the list (on a row or below the
// rows) edit the selected entry.
class ListKeys : public QObject {
public:
    ListKeys(QObject* parent, TFMain* window) : QObject(parent), window_(window) {}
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

TFMain::TFMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FMain");
    setWindowTitle(QStringLiteral("Arvenstow"));
    setWindowIcon(programIcon());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    BB = new QFrame(central);
    BB->setObjectName("BB");
    BB->setFrameShape(QFrame::StyledPanel);
    buildToolBar();

    PDesc = new QFrame(central);
    PDesc->setObjectName("PDesc");
    PDesc->setFrameShape(QFrame::StyledPanel);
    PDesc->setMinimumHeight(44);
    LBDesc = new QLabel(PDesc);
    LBDesc->setObjectName("LBDesc");
    LBDesc->setWordWrap(true);
    LBDesc->setTextFormat(Qt::PlainText);
    LBDesc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LBDesc->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* descLayout = new QVBoxLayout(PDesc);
    descLayout->setContentsMargins(6, 2, 6, 2);
    descLayout->addWidget(LBDesc);
    PDesc->installEventFilter(this);
    LBDesc->installEventFilter(this);

    ListView1 = new QTreeWidget(central);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({tr("Enabled"), tr("Levels"), tr("URL"), tr("Description")});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->header()->resizeSection(0, 65);
    ListView1->header()->resizeSection(2, 200);
    ListView1->header()->resizeSection(3, 500);
    auto* listKeys = new ListKeys(ListView1, this);
    ListView1->installEventFilter(listKeys);
    ListView1->viewport()->installEventFilter(listKeys);

    layout->addWidget(BB);
    layout->addWidget(PDesc);
    layout->addWidget(ListView1, 1);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    setStatusBar(StatusBar1);

    buildMenus();
    resize(460, 316);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    FormCreate();
}

TFMain::~TFMain() { FormDestroy(); }

void TFMain::buildToolBar() {
    auto* barLayout = new QHBoxLayout(BB);
    barLayout->setContentsMargins(4, 2, 4, 2);
    barLayout->setSpacing(3);
    struct Button {
        const char* name;
        CommandIcon icon;
        const char* text;
        const char* hint;
        void (TFMain::*command)();
    };
    const Button buttons[] = {
        {"BNew", CommandIcon::New, "New", "New Project", &TFMain::New1Click},
        {"BOpen", CommandIcon::Open, "Open", "Open Project", &TFMain::Open1Click},
        {"BSave", CommandIcon::Save, "Save", "Save Project", nullptr},
        {"BLocal", CommandIcon::LocalOptions, "Local", "Local Options", &TFMain::EditDescription1Click},
        {"BOptions", CommandIcon::Preferences, "Prefs", "Preferences", &TFMain::Preferences1Click},
        {"BUpdate", CommandIcon::Update, "Update", "Update Pages", &TFMain::UpdatePages1Click},
        {"BView", CommandIcon::ViewPages, "View", "View web pages with browser", &TFMain::ViewPages1Click},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(BB);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(tr(b.text));
        button->setToolTip(tr(b.hint));
        button->setAutoRaise(true);
        const QIcon icon = commandIcon(b.icon);
        if (!icon.isNull()) {
            button->setIcon(icon);
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setFixedSize(25, 25);
        } else {
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setFixedHeight(25);
        }
        if (b.command)
            connect(button, &QToolButton::clicked, this, b.command);
        else
            connect(button, &QToolButton::clicked, this, [this] { save(); });
        barLayout->addWidget(button);
    }
    barLayout->addStretch();
}

void TFMain::buildMenus() {
    auto action = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                         auto slot) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");

    QMenu* file = bar->addMenu(tr("&File"));
    file->setObjectName("File1");
    action(file, "New1", tr("&New"), {}, [this] { New1Click(); });
    action(file, "Open1", tr("&Open"), QKeySequence(Qt::Key_F3), [this] { Open1Click(); });
    action(file, "Save1", tr("&Save"), QKeySequence(Qt::Key_F2), [this] { save(); });
    action(file, "SaveAs1", tr("Save &As"), {}, [this] { saveAs(); });
    file->addSeparator();
    action(file, "UpdatePages1", tr("&Update Pages"), QKeySequence(Qt::Key_F4),
           [this] { UpdatePages1Click(); });
    action(file, "Download1", tr("&Rebuild Pages"), QKeySequence(Qt::SHIFT | Qt::Key_F4),
           [this] { Download1Click(); });
    file->addSeparator();
    action(file, "BrowseProject1", tr("&Quick View"), QKeySequence(Qt::Key_F7),
           [this] { BrowseProject1Click(); });
    action(file, "ViewPages1", tr("&View Pages"), QKeySequence(Qt::Key_F9), [this] { ViewPages1Click(); });
    file->addSeparator();
    action(file, "Exit1", tr("&Exit"), QKeySequence(Qt::ALT | Qt::Key_F4), [this] { close(); });

    QMenu* edit = bar->addMenu(tr("&Edit"));
    edit->setObjectName("Edit1");
    action(edit, "EditDescription1", tr("&Local Options"), QKeySequence(Qt::Key_F6),
           [this] { EditDescription1Click(); });
    edit->addSeparator();
    action(edit, "AddEntry1", tr("&Add Entry"), QKeySequence(Qt::Key_Insert), [this] { AddEntry1Click(); });
    action(edit, "EditEntry1", tr("Edit Entry"), QKeySequence(Qt::Key_F5), [this] { EditEntry1Click(); });
    action(edit, "DeleteEntry1", tr("&Delete Entry"), QKeySequence(Qt::Key_Delete),
           [this] { DeleteEntry1Click(); });
    edit->addSeparator();
    action(edit, "ScanURLfromclipboard1", tr("&Scan URLs from clipboard"), {},
           [this] { ScanURLfromclipboard1Click(); });

    QMenu* options = bar->addMenu(tr("&Options"));
    options->setObjectName("Options1");
    action(options, "Preferences1", tr("&Preferences"), QKeySequence(Qt::CTRL | Qt::Key_O),
           [this] { Preferences1Click(); });
    options->addSeparator();
    auto toggle = [this, options](const char* name, const QString& caption, QWidget* target) {
        QAction* a = options->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(true);
        // A checked item hides its bar when chosen, an unchecked one shows it again.
        connect(a, &QAction::toggled, target, &QWidget::setVisible);
        return a;
    };
    ViewToolbar1 = toggle("ViewToolbar1", tr("View &Toolbar"), BB);
    ViewDescriptionPanel1 = toggle("ViewDescriptionPanel1", tr("View &Description Panel"), PDesc);
    ViewStatusbar1 = toggle("ViewStatusbar1", tr("View &Status bar"), StatusBar1);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->setObjectName("Help1");
    action(help, "Index1", tr("&Index"), QKeySequence(Qt::Key_F1), [this] { Index1Click(); });
    action(help, "HelponHelp1", tr("&Help on Help"), {}, [this] { HelponHelp1Click(); });
    help->addSeparator();
    action(help, "Programhomepage1", tr("&Program home page"), {}, [this] { Programhomepage1Click(); });
    action(help, "Companyhomepage1", tr("&Company home page"), {}, [this] { Companyhomepage1Click(); });
    help->addSeparator();
    action(help, "About1", tr("&About"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { About1Click(); });

    // The pop-up menus have captions of their own ("...", other wording), so they hold their own
    // items. Their keys are shown and act only while the pop-up is open: the menu bar's items
    // carry the same keys for the window.
    auto popupItem = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                            auto slot) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    popupItem(PopupMenu1, "LocalOptions2", tr("&Local Options..."), QKeySequence(Qt::Key_F6),
              [this] { EditDescription1Click(); });
    PopupMenu1->addSeparator();
    popupItem(PopupMenu1, "AddEntry2", tr("&Add Entry..."), QKeySequence(Qt::Key_Insert),
              [this] { AddEntry1Click(); });
    popupItem(PopupMenu1, "EditEntry2", tr("&Edit Entry..."), QKeySequence(Qt::Key_F5),
              [this] { EditEntry1Click(); });
    popupItem(PopupMenu1, "DeleteEntry2", tr("&Delete Entry..."), QKeySequence(Qt::Key_Delete),
              [this] { DeleteEntry1Click(); });
    PopupMenu1->addSeparator();
    popupItem(PopupMenu1, "ScanURLfromClipboard2", tr("&Scan URL from Clipboard"), {},
              [this] { ScanURLfromclipboard1Click(); });
    PopupMenu1->addSeparator();
    popupItem(PopupMenu1, "ViewEntrywithbrowser1", tr("&View Original Entry with Browser"), {},
              [this] { ViewEntrywithbrowser1Click(); });
    PopupMenu1->addSeparator();
    popupItem(PopupMenu1, "QuickView2", tr("&Quick View"), QKeySequence(Qt::Key_F7),
              [this] { BrowseProject1Click(); });
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });

    PopupOptions = new QMenu(this);
    PopupOptions->setObjectName("PopupOptions");
    popupItem(PopupOptions, "LocalOptions3", tr("&Local Options..."), QKeySequence(Qt::Key_F6),
              [this] { EditDescription1Click(); });
    popupItem(PopupOptions, "Preferences2", tr("&Preferences"), QKeySequence(Qt::CTRL | Qt::Key_O),
              [this] { Preferences1Click(); });
    connect(LBDesc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupOptions->popup(LBDesc->mapToGlobal(at)); });

    // Every item of the menu bar and of the list's pop-up has the menus' help context: F1 on an
    // open menu shows it (outside a menu F1 is the Help menu's Index).
    for (QMenu* menu : findChildren<QMenu*>()) {
        if (menu != PopupOptions) menu->installEventFilter(this);
    }
}

// ---- Start-up and shut-down ----------------------------------------------------------------

void TFMain::FormCreate() {
    if (!hostCacheCreated) {
        createHostCache(HostCacheCapacity);
        hostCacheCreated = true;
    }
    restoreTexts();
    document_ = ProjectDocument{};
    preferencesPath_ = preferencesFilePath();
    loadStartupPreferences(preferences_, preferencesPath_, detectBrowser, browserCommandExists);
    document_.ProjectFileName.clear();
    setStatus(textOf(TextReady));
    ViewToolbar1->setChecked(true);
    ViewDescriptionPanel1->setChecked(true);
    ViewStatusbar1->setChecked(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setAllColumnsShowFocus(true);
    updateCaption();
    showProjectSummary();
    createSocketWindow();
    loadHostCache(hostCachePath(), text(TextHostCacheSignature));
}

void TFMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first activation runs once the window is on screen, outside the show itself.
    if (firstActivation_) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TFMain::FormActivate() {
    if (!firstActivation_) return;
    firstActivation_ = false;
    if (preferences_.ShowAboutAtStart) showAboutBox(this);
    const std::string& last = preferences_.LastProject;
    if (!last.empty() && QFileInfo(qtText(last)).isFile()) {
        document_.ProjectFileName = last;
        setStatus(textOf(TextLoading));
        // A file that no longer reads as a project is not adopted: a later Save would replace it.
        if (!openProjectFile(document_, preferences_)) document_.ProjectFileName.clear();
        setStatus(textOf(TextReady));
        updateCaption();
        showProject();
    }
}

bool TFMain::FormCloseQuery() { return askSaveChanges(); }

void TFMain::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TFMain::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    destroySocketWindow();
    if (ensureConfigDirectory()) (void)writePreferencesFile(preferences_, preferencesPath_);
    document_.project.reset();
    if (hostCacheCreated) {
        (void)saveHostCache(hostCachePath(), text(TextHostCacheSignature));
        freeHostCache();
        hostCacheCreated = false;
    }
}

// ---- Display ------------------------------------------------------------------------------

void TFMain::updateCaption() { setWindowTitle(qtText(captionText(document_.ProjectFileName))); }

void TFMain::showEntryItem(QTreeWidgetItem* row, const ProjectEntry& entry) {
    const EntryRowTexts texts = entryRowTexts(entry);
    row->setText(0, qtText(texts.enabled));
    row->setText(1, qtText(texts.levels));
    row->setText(2, qtText(texts.url));
    row->setText(3, qtText(texts.description));
}

void TFMain::showProject() {
    ListView1->clear();
    for (const auto& entry : project().Entries) showEntryItem(new QTreeWidgetItem(ListView1), *entry);
    showProjectSummary();
}

void TFMain::showProjectSummary() { LBDesc->setText(qtText(projectSummaryText(project()))); }

void TFMain::setStatus(const QString& status) {
    StatusBar1->showMessage(status);
    // Reading and writing a project do not return to the event loop: paint the text now.
    if (StatusBar1->isVisible()) StatusBar1->repaint();
}

int TFMain::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty()) return -1;
    return ListView1->indexOfTopLevelItem(selected.front());
}

void TFMain::selectRow(int row) {
    QTreeWidgetItem* item = ListView1->topLevelItem(row);
    if (item == nullptr) return;
    ListView1->clearSelection();
    ListView1->setCurrentItem(item);
    item->setSelected(true);
    ListView1->scrollToItem(item);
    ListView1->setFocus();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        qobject_cast<QMenu*>(watched) != nullptr) {
        static_cast<QMenu*>(watched)->close();
        showHelp(this, HelpContextMenus);
        return true;
    }
    const bool panel = watched == PDesc || watched == LBDesc;
    if (panel && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            EditDescription1Click();
            return true;
        }
    }
    if (panel && event->type() == QEvent::MouseButtonDblClick) return true;  // the release already ran it
    return QMainWindow::eventFilter(watched, event);
}

bool TFMain::event(QEvent* event) {
    // The status bar shows one text, set by the commands. Menu items have no status tips, and the
    // empty tip Qt sends while one is hovered would wipe that text.
    if (event->type() == QEvent::StatusTip) return true;
    return QMainWindow::event(event);
}

// ---- Project files ------------------------------------------------------------------------

bool TFMain::askSaveChanges() {
    if (!document_.Modified) return true;
    switch (showMessage(this, textOf(TextAskSaveChanges), PromptIcon::Question, PromptButtons::YesNoCancel)) {
        case PromptAnswer::No:
            return true;
        case PromptAnswer::Yes:
            return save();
        default:
            return false;
    }
}

bool TFMain::save() {
    bool result = false;
    if (document_.ProjectFileName.empty()) {
        result = saveAs();
    } else {
        setStatus(textOf(TextSaving));
        result = saveProjectFile(document_, preferences_) != 0;
        setStatus(textOf(TextReady));
        if (!result) tellSaveFailed();
    }
    updateCaption();
    return result;
}

bool TFMain::saveAs() {
    FileRequest request;
    request.save = true;
    request.title = textOf(TextSaveAsTitle);
    request.filter = textOf(TextProjectFilter);
    request.defaultSuffix = textOf(TextProjectExtension);
    request.presetName = qtText(document_.ProjectFileName);
    const std::optional<QString> chosen = prompts().fileName(this, request);
    if (!chosen) return false;
    if (QFileInfo::exists(*chosen) && showMessage(this, textOf(TextAskOverwrite), PromptIcon::Question,
                                                  PromptButtons::YesNoCancel) != PromptAnswer::Yes) {
        return false;
    }
    document_.ProjectFileName = bytesOf(*chosen);
    setStatus(textOf(TextSaving));
    const bool result = saveProjectFile(document_, preferences_) != 0;
    setStatus(textOf(TextReady));
    if (!result) tellSaveFailed();
    updateCaption();
    return result;
}

void TFMain::tellSaveFailed() {
    showMessage(this, qtText(fillPattern(text(TextCannotSaveProject), {document_.ProjectFileName})),
                PromptIcon::Stop);
}

void TFMain::New1Click() {
    if (!askSaveChanges()) return;
    document_.ProjectFileName.clear();
    setStatus(textOf(TextLoading));
    openProjectFile(document_, preferences_);
    setStatus(textOf(TextReady));
    updateCaption();
    showProject();
}

void TFMain::Open1Click() {
    FileRequest request;
    request.title = textOf(TextOpenTitle);
    request.filter = textOf(TextProjectFilter);
    request.defaultSuffix = textOf(TextProjectExtension);
    request.presetName = qtText(document_.ProjectFileName);
    const std::optional<QString> chosen = prompts().fileName(this, request);
    if (!chosen || !askSaveChanges()) return;
    document_.ProjectFileName = bytesOf(*chosen);
    setStatus(textOf(TextLoading));
    const bool opened = openProjectFile(document_, preferences_) != 0;
    setStatus(textOf(TextReady));
    if (!opened) {
        // The file is left alone: the window goes on with an untitled project, so that a Save cannot
        // overwrite what was chosen by mistake.
        showMessage(this, qtText(fillPattern(text(TextNotAProject), {document_.ProjectFileName})),
                    PromptIcon::Exclamation);
        document_.ProjectFileName.clear();
    }
    updateCaption();
    showProject();
}

// ---- Entries ------------------------------------------------------------------------------

void TFMain::AddEntry1Click() {
    int selected = std::max(selectedRow(), 0);
    std::unique_ptr<ProjectEntry> edited = createEntry();
    if (!editEntry(this, *edited, textOf(TextAddEntryCaption), HelpContextAddEntry)) return;
    const int index = addEntryIndex(project().Entries.count(), selected);
    if (project().Entries.insertAt(index, copyEntry(*edited)) < 0) return;  // the list is full
    project().SelectedEntry = static_cast<std::int16_t>(selected);
    auto* row = new QTreeWidgetItem;
    ListView1->insertTopLevelItem(index, row);
    showEntryItem(row, *project().Entries.at(index));
    selectRow(index);
    document_.Modified = true;
}

void TFMain::EditEntry1Click() {
    const int row = selectedRow();
    if (row < 0) {
        showMessage(this, textOf(TextNoEntrySelected), PromptIcon::Information);
        return;
    }
    project().SelectedEntry = static_cast<std::int16_t>(row);
    const ProjectEntry* entry = project().Entries.at(row);
    if (entry == nullptr) return;
    std::unique_ptr<ProjectEntry> work = copyEntry(*entry);
    if (!editEntry(this, *work, textOf(TextEditEntryCaption), HelpContextEditEntry)) return;
    project().Entries.replaceAt(row, copyEntry(*work));
    showEntryItem(ListView1->topLevelItem(row), *project().Entries.at(row));
    document_.Modified = true;
}

void TFMain::DeleteEntry1Click() {
    const int row = selectedRow();
    if (row < 0) {
        showMessage(this, textOf(TextNoEntrySelected), PromptIcon::Information);
        return;
    }
    if (row >= project().Entries.count()) return;
    project().Entries.removeAt(row);
    delete ListView1->takeTopLevelItem(row);
    const int next = selectionAfterDelete(row, project().Entries.count());
    project().SelectedEntry = static_cast<std::int16_t>(next);
    if (project().Entries.count() > 0) selectRow(next);
    document_.Modified = true;
}

void TFMain::ScanURLfromclipboard1Click() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    const QString clip = mime && mime->hasText() ? clipboard->text() : QString();
    if (clip.isEmpty()) {
        showMessage(this, textOf(TextNoClipboardText), PromptIcon::Information);
        return;
    }
    const std::string copy = bytesOf(clip);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int selected = std::max(selectedRow(), 0);
    const int added = addAddressesFromText(project(), copy, selected);
    QApplication::restoreOverrideCursor();
    if (added == 0) {
        showMessage(this, textOf(TextNoAddressFound), PromptIcon::Information);
        return;
    }
    document_.Modified = true;
    showProject();
}

// ---- Options ------------------------------------------------------------------------------

void TFMain::EditDescription1Click() {
    if (!editLocalOptions(this, project(), textOf(TextLocalOptionsCaption), HelpContextLocalOptions)) return;
    showProjectSummary();
    document_.Modified = true;
}

void TFMain::Preferences1Click() {
    if (!editPreferences(this, preferences_, HelpContextPreferences)) return;
    if (ensureConfigDirectory()) (void)writePreferencesFile(preferences_, preferencesPath_);
}

// ---- Crawls -------------------------------------------------------------------------------

void TFMain::runCrawlFromWindow(CrawlMode mode) {
    const int selected = selectedRow();
    {
        TFKrvpp dialog(this);
        (void)runCrawl(project(), preferences_, document_.ProjectFileName, mode, dialog);
    }
    showProject();
    if (selected >= 0) selectRow(selected);
}

void TFMain::UpdatePages1Click() { runCrawlFromWindow(CrawlMode::Update); }
void TFMain::Download1Click() { runCrawlFromWindow(CrawlMode::Rebuild); }

// ---- Viewing ------------------------------------------------------------------------------

void TFMain::BrowseProject1Click() {
    quickView(this, project(), document_.ProjectFileName, HelpContextMenus);
}

bool TFMain::openInBrowser(const std::string& argument, bool shellFirst) {
    if (shellFirst && prompts().openWithShell(argument)) return true;
    if (prompts().runBrowser(preferences_.BrowserPath, argument)) return true;
    if (prompts().openWithRegisteredBrowser(argument)) return true;
    showMessage(this, textOf(TextNoBrowser), PromptIcon::Stop);
    return false;
}

void TFMain::ViewPages1Click() {
    if (document_.ProjectFileName.empty()) return;
    const std::string page =
        absoluteLocalPath(reportPagePath(document_.ProjectFileName, storedBaseDirectory(project())));
    // The desktop's handler is started in the background and reports a missing file to nobody;
    // before the first crawl the page goes straight to the browser, which says it is not there.
    openInBrowser(page, QFileInfo(qtText(page)).isFile());
}

void TFMain::ViewEntrywithbrowser1Click() {
    const int row = selectedRow();
    const ProjectEntry* entry = row >= 0 ? project().Entries.at(row) : nullptr;
    if (entry == nullptr) return;
    // Only a web address goes to the browser: a text from a project file could otherwise pass
    // itself off as one of the browser's options.
    if (!isWebAddress(entry->Url)) {
        showMessage(this, textOf(TextInvalidAddress), PromptIcon::Exclamation);
        return;
    }
    openInBrowser(entry->Url, false);
}

// ---- Help ---------------------------------------------------------------------------------

void TFMain::Index1Click() { showHelp(this, 0); }
void TFMain::HelponHelp1Click() { showHelp(this, HelpContextUsingHelp); }

void TFMain::openHomePage(TextId address, TextId failure) {
    if (!prompts().openWithRegisteredBrowser(text(address)))
        showMessage(this, textOf(failure), PromptIcon::Stop);
}

void TFMain::Programhomepage1Click() { openHomePage(TextProgramHomePage, TextProgramHomePageFailed); }
void TFMain::Companyhomepage1Click() { openHomePage(TextCompanyHomePage, TextCompanyHomePageFailed); }
void TFMain::About1Click() { showAboutBox(this); }

}  // namespace arv
