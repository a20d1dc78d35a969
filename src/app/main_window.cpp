#include "app/main_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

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
#include "crawl/reports/reports.h"
#include "crawl/store/link_table.h"
#include "crawl/store/storage_layout.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "platform/browser.h"
#include "platform/config_directory.h"
#include "project/preferences_file.h"
#include "project/project_summary.h"
#include "project/quick_filter.h"
#include "url/web_address.h"

namespace arv {

namespace {

QString textOf(TextId id) { return qtText(text(id)); }

bool hostCacheCreated = false;

std::string hostCachePath() { return configFilePath(text(TextHostCacheFileName)); }

constexpr int RecentFilesMax = 8;

// Window placement, column widths and the recent files live in the program's settings beside
// the preferences file (whose layout is fixed).
QSettings windowSettings() { return QSettings(qtText(configFilePath("window.ini")), QSettings::IniFormat); }

// What the system said about the last failed call, or that it said nothing.
std::string systemReason(int error) {
    return error != 0 ? std::string(std::strerror(error)) : text(TextUnknownFileError);
}

// Why a project file could not be written: the system's reason when the failing call left one,
// else what a look at the place tells (a folder in the way, a folder that takes no files).
std::string saveFailureReason(const std::string& path, int error) {
    if (error != 0) return systemReason(error);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return systemReason(EISDIR);
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (::access(directory.c_str(), W_OK) != 0) return systemReason(errno);
    return systemReason(0);
}

// Why a project file cannot be read: the system's reason when it cannot even be opened, else it
// is not a project.
std::string openFailureReason(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemReason(errno);
    ::close(fd);
    return text(TextNotProjectReason);
}

// One change of the entry list: the whole list before and after, with the selected row.
class EntriesChange : public QUndoCommand {
public:
    EntriesChange(TFMain* window, std::vector<std::unique_ptr<ProjectEntry>> before, int selectedBefore,
                  const QString& caption)
        : QUndoCommand(caption),
          window_(window),
          before_(std::move(before)),
          selectedBefore_(selectedBefore),
          after_(window->entriesSnapshot()),
          selectedAfter_(window->selectedRow()) {}
    void undo() override { window_->restoreEntries(before_, selectedBefore_); }
    void redo() override {
        // The change itself was made before it was recorded: the first redo has nothing to do.
        if (first_) {
            first_ = false;
            return;
        }
        window_->restoreEntries(after_, selectedAfter_);
    }

private:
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
    ListView1->header()->resizeSection(0, 70);
    ListView1->header()->resizeSection(1, 60);
    ListView1->header()->resizeSection(2, 300);
    ListView1->header()->setStretchLastSection(true);
    // An empty list says how to begin.
    emptyHint_ =
        new QLabel(tr("No entries yet.\nAdd the address of a site to copy with Edit > Add Entry (Insert)."),
                   ListView1->viewport());
    emptyHint_->setObjectName("EmptyHint");
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setEnabled(false);
    auto* hintLayout = new QVBoxLayout(ListView1->viewport());
    hintLayout->addWidget(emptyHint_, 0, Qt::AlignCenter);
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

    undo_ = new QUndoStack(this);
    buildMenus();
    // The first size shows every column; later ones are the user's.
    resize(760, 440);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Never larger than the screen (at a large scale factor the first size may not fit).
        const QRect available = screen->availableGeometry();
        resize(size().boundedTo(available.size() * 9 / 10));
        move(available.center() - rect().center());
    }
    FormCreate();
    restoreWindowState();
    updateActions();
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
        {"BAdd", CommandIcon::New, "Add Entry", "Add Entry", &TFMain::AddEntry1Click},
        {"BLocal", CommandIcon::LocalOptions, "Options", "Project Options", &TFMain::EditDescription1Click},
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
        // The keyboard reaches every command through the menus: the bar stays out of the Tab chain.
        button->setFocusPolicy(Qt::NoFocus);
        const QIcon icon = commandIcon(b.icon);
        if (std::string_view(b.name) == "BAdd") {
            // The first thing a new user does: a labelled button, not an icon to guess.
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setFixedHeight(25);
        } else if (!icon.isNull()) {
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

    // The desktop's standard keys first, then the program's own function keys beside them.
    auto keys = [](QKeySequence::StandardKey standard, QList<QKeySequence> own = {}) {
        QList<QKeySequence> all = QKeySequence::keyBindings(standard);
        for (const QKeySequence& key : own)
            if (!all.contains(key)) all << key;
        return all;
    };
    auto withKeys = [](QAction* a, const QList<QKeySequence>& list) {
        a->setShortcuts(list);
        return a;
    };

    QMenu* file = bar->addMenu(tr("&File"));
    file->setObjectName("File1");
    withKeys(action(file, "New1", tr("&New"), {}, [this] { New1Click(); }), keys(QKeySequence::New));
    withKeys(action(file, "Open1", tr("&Open…"), {}, [this] { Open1Click(); }),
             keys(QKeySequence::Open, {QKeySequence(Qt::Key_F3)}));
    recentMenu_ = file->addMenu(tr("Open &Recent"));
    recentMenu_->setObjectName("OpenRecent1");
    recentMenu_->menuAction()->setObjectName("OpenRecent1");
    withKeys(action(file, "Save1", tr("&Save"), {}, [this] { save(); }),
             keys(QKeySequence::Save, {QKeySequence(Qt::Key_F2)}));
    withKeys(action(file, "SaveAs1", tr("Save &As…"), {}, [this] { saveAs(); }),
             keys(QKeySequence::SaveAs, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}));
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
    withKeys(
        action(file, "Exit1", tr("&Quit"), {}, [this] { close(); }),
        keys(QKeySequence::Quit, {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::ALT | Qt::Key_F4)}));

    QMenu* edit = bar->addMenu(tr("&Edit"));
    edit->setObjectName("Edit1");
    QAction* undoAction = undo_->createUndoAction(this, tr("&Undo"));
    undoAction->setObjectName("Undo1");
    undoAction->setShortcuts(QKeySequence::Undo);
    edit->addAction(undoAction);
    QAction* redoAction = undo_->createRedoAction(this, tr("&Redo"));
    redoAction->setObjectName("Redo1");
    redoAction->setShortcuts(QKeySequence::Redo);
    edit->addAction(redoAction);
    edit->addSeparator();
    action(edit, "EditDescription1", tr("&Project Options…"), QKeySequence(Qt::Key_F6),
           [this] { EditDescription1Click(); });
    edit->addSeparator();
    action(edit, "AddEntry1", tr("&Add Entry…"), QKeySequence(Qt::Key_Insert), [this] { AddEntry1Click(); });
    action(edit, "EditEntry1", tr("&Edit Entry…"), QKeySequence(Qt::Key_F5), [this] { EditEntry1Click(); });
    action(edit, "DeleteEntry1", tr("&Delete Entry"), QKeySequence(Qt::Key_Delete),
           [this] { DeleteEntry1Click(); });
    edit->addSeparator();
    action(edit, "ScanURLfromclipboard1", tr("Add Addresses from &Clipboard"), {},
           [this] { ScanURLfromclipboard1Click(); });

    QMenu* options = bar->addMenu(tr("&Options"));
    options->setObjectName("Options1");
    withKeys(action(options, "Preferences1", tr("&Preferences…"), {}, [this] { Preferences1Click(); }),
             keys(QKeySequence::Preferences, {QKeySequence(Qt::CTRL | Qt::Key_Comma)}));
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
    ViewToolbar1 = toggle("ViewToolbar1", tr("Show &Tool Bar"), BB);
    ViewDescriptionPanel1 = toggle("ViewDescriptionPanel1", tr("Show &Description Panel"), PDesc);
    ViewStatusbar1 = toggle("ViewStatusbar1", tr("Show &Status Bar"), StatusBar1);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->setObjectName("Help1");
    action(help, "Index1", tr("&Contents"), QKeySequence(Qt::Key_F1), [this] { Index1Click(); });
    action(help, "HelponHelp1", tr("&Using Help"), {}, [this] { HelponHelp1Click(); });
    help->addSeparator();
    action(help, "About1", tr("&About Arvenstow"), {}, [this] { About1Click(); });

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
    popupItem(PopupMenu1, "LocalOptions2", tr("&Project Options…"), QKeySequence(Qt::Key_F6),
              [this] { EditDescription1Click(); });
    PopupMenu1->addSeparator();
    popupItem(PopupMenu1, "AddEntry2", tr("&Add Entry…"), QKeySequence(Qt::Key_Insert),
              [this] { AddEntry1Click(); });
    popupItem(PopupMenu1, "EditEntry2", tr("&Edit Entry…"), QKeySequence(Qt::Key_F5),
              [this] { EditEntry1Click(); });
    popupItem(PopupMenu1, "DeleteEntry2", tr("&Delete Entry"), QKeySequence(Qt::Key_Delete),
              [this] { DeleteEntry1Click(); });
    PopupMenu1->addSeparator();
    popupItem(PopupMenu1, "ScanURLfromClipboard2", tr("Add Addresses from &Clipboard"), {},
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
    popupItem(PopupOptions, "LocalOptions3", tr("&Project Options…"), QKeySequence(Qt::Key_F6),
              [this] { EditDescription1Click(); });
    popupItem(PopupOptions, "Preferences2", tr("&Preferences…"), {}, [this] { Preferences1Click(); });
    connect(LBDesc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupOptions->popup(LBDesc->mapToGlobal(at)); });

    // Every item of the menu bar and of the list's pop-up has the menus' help context: F1 on an
    // open menu shows it (outside a menu F1 is the Help menu's Index).
    for (QMenu* menu : findChildren<QMenu*>()) {
        if (menu != PopupOptions) menu->installEventFilter(this);
    }
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { updateActions(); });
    connect(undo_, &QUndoStack::indexChanged, this, [this] { updateActions(); });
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
    preferencesRead_ =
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
    // A first start (no preferences file yet) goes straight to work, without the about box.
    if (preferences_.ShowAboutAtStart && preferencesRead_) showAboutBox(this);
    const std::string& last = preferences_.LastProject;
    if (!last.empty() && QFileInfo(qtText(last)).isFile()) {
        document_.ProjectFileName = last;
        setStatus(textOf(TextLoading));
        // A file that no longer reads as a project is not adopted: a later Save would replace it.
        if (!openProjectFile(document_, preferences_))
            document_.ProjectFileName.clear();
        else
            rememberRecent(document_.ProjectFileName);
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
    // The children outlive this object's own destructor: their signals must not reach it then.
    QObject::disconnect(undo_, nullptr, this, nullptr);
    QObject::disconnect(ListView1, nullptr, this, nullptr);
    saveWindowState();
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

void TFMain::updateCaption() {
    setWindowTitle(qtText(captionText(document_.ProjectFileName)));
    setWindowModified(document_.Modified);
}

void TFMain::markModified() {
    document_.Modified = true;
    updateCaption();
    updateActions();
}

bool TFMain::hasCrawl() const {
    if (document_.ProjectFileName.empty()) return false;
    return QFileInfo(
               qtText(linkTablePath(document_.ProjectFileName, storedBaseDirectory(*document_.project))))
        .isFile();
}

void TFMain::updateActions() {
    if (destroyed_ || !document_.project) return;  // signals of children being torn down
    const bool selected = selectedRow() >= 0;
    const bool entries = document_.project->Entries.count() > 0;
    auto enable = [this](const char* name, bool on) {
        for (QAction* a : findChildren<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
    };
    enable("EditEntry1", selected);
    enable("EditEntry2", selected);
    enable("DeleteEntry1", selected);
    enable("DeleteEntry2", selected);
    enable("ViewEntrywithbrowser1", selected);
    // Update on an unsaved project stays on: it offers to save first.
    enable("UpdatePages1", entries);
    enable("Download1", entries);
    const bool crawled = hasCrawl();
    enable("BrowseProject1", crawled);
    enable("QuickView2", crawled);
    enable("ViewPages1", crawled);
    if (auto* button = findChild<QToolButton*>("BUpdate")) button->setEnabled(entries);
    if (auto* button = findChild<QToolButton*>("BView")) button->setEnabled(crawled);
    if (emptyHint_) emptyHint_->setVisible(!entries);
}

void TFMain::restoreWindowState() {
    QSettings settings = windowSettings();
    const QByteArray geometry = settings.value("main/geometry").toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QByteArray columns = settings.value("main/columns").toByteArray();
    if (!columns.isEmpty()) ListView1->header()->restoreState(columns);
    rebuildRecentMenu();
}

void TFMain::saveWindowState() {
    if (!ensureConfigDirectory()) return;
    QSettings settings = windowSettings();
    settings.setValue("main/geometry", saveGeometry());
    settings.setValue("main/columns", ListView1->header()->saveState());
}

QStringList TFMain::recentFiles() const { return windowSettings().value("recent/files").toStringList(); }

void TFMain::rememberRecent(const std::string& path) {
    if (path.empty() || !ensureConfigDirectory()) return;
    const QString absolute = QFileInfo(qtText(path)).absoluteFilePath();
    QStringList files = recentFiles();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > RecentFilesMax) files.removeLast();
    QSettings settings = windowSettings();
    settings.setValue("recent/files", files);
    rebuildRecentMenu();
}

void TFMain::rebuildRecentMenu() {
    if (recentMenu_ == nullptr) return;
    recentMenu_->clear();
    const QStringList files = recentFiles();
    int n = 0;
    for (const QString& path : files) {
        ++n;
        const QString label = QStringLiteral("&%1 %2").arg(n).arg(QFileInfo(path).fileName());
        QAction* a = recentMenu_->addAction(label);
        a->setObjectName(QStringLiteral("Recent%1").arg(n));
        a->setToolTip(path);
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    recentMenu_->setEnabled(!files.isEmpty());
}

void TFMain::openRecent(const QString& path) {
    if (!askSaveChanges()) return;
    openProjectPath(bytesOf(path));
}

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
    updateActions();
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
    PromptRequest request{textOf(TextProgramName), textOf(TextAskSaveChanges), PromptIcon::Question,
                          PromptButtons::YesNoCancel};
    request.yesText = tr("&Save");
    request.noText = tr("&Discard");
    switch (prompts().message(this, request)) {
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
        errno = 0;
        result = saveProjectFile(document_, preferences_) != 0;
        const int error = errno;
        setStatus(textOf(TextReady));
        if (!result)
            tellSaveFailed(document_.ProjectFileName, error);
        else
            rememberRecent(document_.ProjectFileName);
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
    if (QFileInfo::exists(*chosen)) {
        PromptRequest replace{textOf(TextProgramName), textOf(TextAskOverwrite), PromptIcon::Question,
                              PromptButtons::YesNo};
        replace.yesText = tr("&Replace");
        replace.noText = tr("Cancel");
        replace.noIsDefault = true;
        if (prompts().message(this, replace) != PromptAnswer::Yes) return false;
    }
    // The new name is adopted only once the file is written: a failed Save As keeps the old one.
    const std::string previous = document_.ProjectFileName;
    document_.ProjectFileName = bytesOf(*chosen);
    setStatus(textOf(TextSaving));
    errno = 0;
    const bool result = saveProjectFile(document_, preferences_) != 0;
    const int error = errno;
    setStatus(textOf(TextReady));
    if (!result) {
        const std::string failed = document_.ProjectFileName;
        document_.ProjectFileName = previous;
        tellSaveFailed(failed, error);
    } else {
        rememberRecent(document_.ProjectFileName);
    }
    updateCaption();
    updateActions();
    return result;
}

void TFMain::tellSaveFailed(const std::string& path, int error) {
    showMessage(this,
                qtText(fillPattern(text(TextCannotSaveProject), {path, saveFailureReason(path, error)})),
                PromptIcon::Stop);
}

void TFMain::New1Click() {
    if (!askSaveChanges()) return;
    document_.ProjectFileName.clear();
    setStatus(textOf(TextLoading));
    openProjectFile(document_, preferences_);
    setStatus(textOf(TextReady));
    undo_->clear();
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
    openProjectPath(bytesOf(*chosen));
}

void TFMain::openProjectPath(const std::string& path) {
    // Read into a document of its own: a file that cannot be read leaves the current project open.
    ProjectDocument opened;
    opened.ProjectFileName = path;
    Preferences preferences = preferences_;
    setStatus(textOf(TextLoading));
    const bool ok = openProjectFile(opened, preferences) != 0;
    setStatus(textOf(TextReady));
    if (!ok) {
        showMessage(this, qtText(fillPattern(text(TextNotAProject), {path, openFailureReason(path)})),
                    PromptIcon::Exclamation);
        return;
    }
    document_ = std::move(opened);
    preferences_.LastProject = preferences.LastProject;
    undo_->clear();
    rememberRecent(path);
    updateCaption();
    showProject();
}

// ---- Entries ------------------------------------------------------------------------------

std::vector<std::unique_ptr<ProjectEntry>> TFMain::entriesSnapshot() const {
    std::vector<std::unique_ptr<ProjectEntry>> copy;
    for (const auto& entry : document_.project->Entries) copy.push_back(copyEntry(*entry));
    return copy;
}

void TFMain::restoreEntries(const std::vector<std::unique_ptr<ProjectEntry>>& entries, int selected) {
    project().Entries.clear();
    for (const auto& entry : entries) project().Entries.append(copyEntry(*entry));
    showProject();
    if (selected >= 0 && selected < project().Entries.count()) selectRow(selected);
    markModified();
}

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
    if (!editEntry(this, *edited, textOf(TextAddEntryCaption), HelpContextAddEntry)) return;
    auto before = entriesSnapshot();
    const int selectedBefore = selectedRow();
    const int index = addEntryIndex(project().Entries.count(), selected);
    if (project().Entries.insertAt(index, copyEntry(*edited)) < 0) return;  // the list is full
    project().SelectedEntry = static_cast<std::int16_t>(selected);
    auto* row = new QTreeWidgetItem;
    ListView1->insertTopLevelItem(index, row);
    showEntryItem(row, *project().Entries.at(index));
    selectRow(index);
    markModified();
    recordEntryChange(std::move(before), selectedBefore, tr("Add Entry"));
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
    auto before = entriesSnapshot();
    project().Entries.replaceAt(row, copyEntry(*work));
    showEntryItem(ListView1->topLevelItem(row), *project().Entries.at(row));
    markModified();
    recordEntryChange(std::move(before), row, tr("Edit Entry"));
}

void TFMain::DeleteEntry1Click() {
    const int row = selectedRow();
    if (row < 0) {
        showMessage(this, textOf(TextNoEntrySelected), PromptIcon::Information);
        return;
    }
    if (row >= project().Entries.count()) return;
    auto before = entriesSnapshot();
    project().Entries.removeAt(row);
    delete ListView1->takeTopLevelItem(row);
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
        showMessage(this, textOf(TextNoClipboardText), PromptIcon::Information);
        return;
    }
    const std::string copy = bytesOf(clip);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto before = entriesSnapshot();
    const int selectedBefore = selectedRow();
    const int selected = std::max(selectedRow(), 0);
    const int added = addAddressesFromText(project(), copy, selected);
    QApplication::restoreOverrideCursor();
    if (added == 0) {
        showMessage(this, textOf(TextNoAddressFound), PromptIcon::Information);
        return;
    }
    showProject();
    markModified();
    recordEntryChange(std::move(before), selectedBefore, tr("Add Addresses"));
}

// ---- Options ------------------------------------------------------------------------------

void TFMain::EditDescription1Click() {
    if (!editLocalOptions(this, project(), textOf(TextLocalOptionsCaption), HelpContextLocalOptions)) return;
    showProjectSummary();
    markModified();
}

void TFMain::Preferences1Click() {
    if (!editPreferences(this, preferences_, HelpContextPreferences)) return;
    if (ensureConfigDirectory()) (void)writePreferencesFile(preferences_, preferencesPath_);
}

// ---- Crawls -------------------------------------------------------------------------------

bool TFMain::needsEntries() {
    if (project().Entries.count() > 0) return true;
    showMessage(this, textOf(TextNoEntries), PromptIcon::Information);
    return false;
}

bool TFMain::needsCrawl() {
    if (hasCrawl()) return true;
    showMessage(this, textOf(project().Entries.count() > 0 ? TextNoCrawlYet : TextNoEntries),
                PromptIcon::Information);
    return false;
}

void TFMain::runCrawlFromWindow(CrawlMode mode) {
    if (!needsEntries()) return;
    if (document_.ProjectFileName.empty()) {
        // The crawl's files are named after the project file: offer to save it first.
        PromptRequest request{textOf(TextProgramName), textOf(TextAskSaveBeforeDownload),
                              PromptIcon::Question, PromptButtons::YesNo};
        request.yesText = tr("&Save and Download");
        request.noText = tr("Cancel");
        if (prompts().message(this, request) != PromptAnswer::Yes || !saveAs()) return;
    }
    const int selected = selectedRow();
    if (crawlWindow_) delete crawlWindow_.data();  // the last crawl's window
    auto* dialog = new TFKrvpp(this);
    crawlWindow_ = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    (void)runCrawl(project(), preferences_, document_.ProjectFileName, mode, *dialog);
    const std::string base = storedBaseDirectory(project());
    const std::string index = reportPagePath(document_.ProjectFileName, base);
    const std::string log = crawlFilePath(document_.ProjectFileName, base, ".log");
    std::function<void()> openCopy;
    if (QFileInfo(qtText(index)).isFile())
        openCopy = [this, index] { openStoredFile(absoluteLocalPath(index)); };
    dialog->setFinishActions(openCopy, dialog->finished() ? qtText(log) : QString());
    if (!dialog->finished()) delete dialog;  // refused: nothing to show
    showProject();
    if (selected >= 0) selectRow(selected);
}

void TFMain::UpdatePages1Click() { runCrawlFromWindow(CrawlMode::Update); }
void TFMain::Download1Click() { runCrawlFromWindow(CrawlMode::Rebuild); }

// ---- Viewing ------------------------------------------------------------------------------

void TFMain::BrowseProject1Click() {
    if (!needsCrawl()) return;
    quickView(this, project(), document_.ProjectFileName, HelpContextQuickView, preferences_.BrowserPath);
}

bool TFMain::openInBrowser(const std::string& argument, bool shellFirst) {
    if (shellFirst && prompts().openWithShell(argument)) return true;
    if (prompts().runBrowser(preferences_.BrowserPath, argument)) return true;
    if (prompts().openWithRegisteredBrowser(argument)) return true;
    showMessage(this, textOf(TextNoBrowser), PromptIcon::Stop);
    return false;
}

// A stored page opens in the browser chosen in the preferences when one is set, else with the
// desktop's handler.
bool TFMain::openStoredFile(const std::string& path) {
    if (!preferences_.BrowserPath.empty() && prompts().runBrowser(preferences_.BrowserPath, path))
        return true;
    if (prompts().openWithShell(path)) return true;
    if (prompts().openWithRegisteredBrowser(path)) return true;
    showMessage(this, textOf(TextNoBrowser), PromptIcon::Stop);
    return false;
}

void TFMain::ViewPages1Click() {
    if (document_.ProjectFileName.empty() || !needsCrawl()) {
        if (document_.ProjectFileName.empty()) needsCrawl();
        return;
    }
    const std::string page =
        absoluteLocalPath(reportPagePath(document_.ProjectFileName, storedBaseDirectory(project())));
    if (!QFileInfo(qtText(page)).isFile()) {
        showMessage(this, textOf(TextNoCrawlYet), PromptIcon::Information);
        return;
    }
    openStoredFile(page);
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

void TFMain::About1Click() { showAboutBox(this); }

}  // namespace arv
