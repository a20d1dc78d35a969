#include "app/main_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "app/about_box.h"
#include "app/core/window_texts.h"
#include "app/help.h"
#include "app/icons.h"
#include "app/local_options_dialog.h"
#include "app/preferences_dialog.h"
#include "app/prompts.h"
#include "crawl/engine/core_services.h"
#include "platform/browser.h"
#include "platform/config_directory.h"
#include "project/folder_owner.h"
#include "project/preferences_file.h"
#include "project/project_summary.h"

namespace arv {

namespace {

// Stays below ten because rebuildRecentMenu gives the files the single digits 1 to 8 as menu keys.
constexpr int RecentFilesMax = 8;

// Window placement, column widths and the recent files live in the program's settings beside
// the preferences file (whose layout is fixed).
QSettings windowSettings() { return QSettings(qtText(configFilePath("window.ini")), QSettings::IniFormat); }

// What the system said about the last failed call, or that it said nothing.
std::string systemReason(int error) {
    // An errno of 0 means that no call left a reason; strerror(0) would yield a text about
    // success, which makes no sense in a failure message.
    return error != 0 ? std::string(std::strerror(error)) : text(TextUnknownFileError);
}

// Why a project file could not be written: the system's reason when the failing call left one,
// else what a look at the place tells (a folder in the way, a folder that takes no files).
std::string saveFailureReason(const std::string& path, int error) {
    if (error != 0) return systemReason(error);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return systemReason(EISDIR);
    const std::size_t slash = path.find_last_of('/');
    // The slash is kept so that a file in the root still names a folder: "/a" gives "/" and
    // "work/a" gives "work/", while a bare "a" means the current folder.
    const std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (::access(directory.c_str(), W_OK) != 0) return systemReason(errno);
    return systemReason(0);
}

// Why a project file cannot be read: the system's reason when it cannot even be opened, else it
// is not a project.
std::string openFailureReason(const std::string& path) {
    // The open is a probe for errno, and the descriptor is closed at once. If it succeeds, access
    // was not the obstacle, so the answer is the fixed text about the content.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemReason(errno);
    ::close(fd);
    return text(TextNotProjectReason);
}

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

    buildEntryList(central);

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

// ---- Start-up and shut-down ----------------------------------------------------------------

void TFMain::FormCreate() {
    restoreTexts();
    document_ = ProjectDocument{};
    preferencesPath_ = preferencesFilePath();
    preferencesRead_ =
        loadStartupPreferences(preferences_, preferencesPath_, detectBrowser, browserCommandExists);
    document_.ProjectFileName.clear();
    setStatus(qtText(TextReady));
    ViewToolbar1->setChecked(true);
    ViewDescriptionPanel1->setChecked(true);
    ViewStatusbar1->setChecked(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setAllColumnsShowFocus(true);
    updateCaption();
    showProjectSummary();
    startCoreServices();
}

// A window can be shown more than once, for instance after being hidden, and two timers may be
// pending before the first one runs. FormActivate therefore checks the flag again and clears it
// before doing anything else.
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
        setStatus(qtText(TextLoading));
        // A file that no longer reads as a project is not adopted: a later Save would replace it.
        if (!openProjectFile(document_, preferences_))
            document_.ProjectFileName.clear();
        else
            rememberRecent(document_.ProjectFileName);
        setStatus(qtText(TextReady));
        updateCaption();
        showProject();
        if (!document_.ProjectFileName.empty()) offerToContinue();
    }
}

bool TFMain::FormCloseQuery() { return askSaveChanges(); }

void TFMain::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open. Quit goes through close() and so reaches the same
    // question; a failed save keeps the window open too.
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
    (void)savePreferences(preferences_);
    document_.project.reset();
    stopCoreServices();
}

// ---- Caption, window state, recent files, events -------------------------------------------

void TFMain::updateCaption() {
    setWindowTitle(qtText(captionText(document_.ProjectFileName)));
    // Qt draws the modified mark where the title contains the placeholder [*]; this call alone
    // adds no text to the title.
    setWindowModified(document_.Modified);
}

void TFMain::markModified() {
    // Sets the mark without looking at what changed. restoreEntries ends here as well, so undoing
    // back to the saved state also leaves the project marked as modified.
    document_.Modified = true;
    updateCaption();
    updateActions();
}

void TFMain::restoreWindowState() {
    QSettings settings = windowSettings();
    const QByteArray geometry = settings.value("main/geometry").toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QByteArray columns = settings.value("main/columns").toByteArray();
    if (!columns.isEmpty()) ListView1->header()->restoreState(columns);
    applyEntryColumnModes();  // a state saved by an older version let Description stretch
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
    // The list outlives the working directory, so a relative name could later point elsewhere.
    const QString absolute = QFileInfo(qtText(path)).absoluteFilePath();
    QStringList files = recentFiles();
    // Taking the path out before putting it in front moves a known file up instead of listing it
    // twice: a, b, c becomes c, a, b when c is opened. A ninth file pushes out the oldest.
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
        // The ampersand makes the digit the menu key, so the third file shows as "3 name" and
        // opens with 3. The full path goes into the tool tip and the lambda, as two files in
        // different folders can share a name.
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
    // Asked before the file is tried: after Discard the current project still stays open if the
    // file cannot be read, because openProjectPath replaces it after a successful read.
    if (!askSaveChanges()) return;
    openProjectPath(bytesOf(path));
}

void TFMain::showProjectSummary() { LBDesc->setText(qtText(projectSummaryText(project()))); }

void TFMain::setStatus(const QString& status) {
    StatusBar1->showMessage(status);
    // Reading and writing a project do not return to the event loop: paint the text now.
    if (StatusBar1->isVisible()) StatusBar1->repaint();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        qobject_cast<QMenu*>(watched) != nullptr) {
        // An open menu holds the keyboard and mouse, so it is closed before the help or its
        // message box appears.
        static_cast<QMenu*>(watched)->close();
        showHelp(this, HelpContextMenus);
        return true;
    }
    // The label nearly fills the frame, so both are watched and a click on either opens the
    // options. The release is used up here; it does not travel on from label to frame and open the
    // dialog twice.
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

// ---- Project files -------------------------------------------------------------------------

bool TFMain::askSaveChanges() {
    if (!document_.Modified) return true;
    const QString name = document_.ProjectFileName.empty()
                             ? qtText(TextNoFile)
                             : QFileInfo(qtText(document_.ProjectFileName)).fileName();
    PromptRequest request{qtText(TextProgramName),
                          qtText(fillPattern(text(TextAskSaveChangesOf), {bytesOf(name)})),
                          PromptIcon::Question, PromptButtons::YesNoCancel};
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
        setStatus(qtText(TextSaving));
        errno = 0;
        result = saveProjectFile(document_, preferences_) != 0;
        const int error = errno;
        setStatus(qtText(TextReady));
        if (!result)
            tellSaveFailed(document_.ProjectFileName, error);
        else
            savedNow();
    }
    updateCaption();
    return result;
}

bool TFMain::saveAs() {
    FileRequest request;
    request.save = true;
    request.title = qtText(TextSaveAsTitle);
    request.filter = qtText(TextProjectFilter);
    request.defaultSuffix = qtText(TextProjectExtension);
    request.presetName = qtText(document_.ProjectFileName);
    const std::optional<QString> chosen = prompts().fileName(this, request);
    if (!chosen) return false;
    if (QFileInfo::exists(*chosen)) {
        PromptRequest replace{qtText(TextProgramName), qtText(TextAskOverwrite), PromptIcon::Question,
                              PromptButtons::YesNo};
        replace.yesText = tr("&Replace");
        replace.noText = tr("Cancel");
        replace.noIsDefault = true;
        if (prompts().message(this, replace) != PromptAnswer::Yes) return false;
    }
    // The new name is adopted only once the file is written: a failed Save As keeps the old one.
    const std::string previous = document_.ProjectFileName;
    const std::string previousBase = project().BaseDirectory;
    document_.ProjectFileName = bytesOf(*chosen);
    // Saved for the first time, a project in the shared default folder takes one of its own, so
    // that no two projects store into one folder.
    if (previous.empty()) (void)takeOwnBaseDirectory(project(), document_.ProjectFileName);
    setStatus(qtText(TextSaving));
    errno = 0;
    const bool result = saveProjectFile(document_, preferences_) != 0;
    const int error = errno;
    setStatus(qtText(TextReady));
    if (!result) {
        const std::string failed = document_.ProjectFileName;
        document_.ProjectFileName = previous;
        project().BaseDirectory = previousBase;
        tellSaveFailed(failed, error);
    } else {
        savedNow();
    }
    updateCaption();
    updateActions();
    return result;
}

void TFMain::savedNow() {
    rememberRecent(document_.ProjectFileName);
    optionsChanged_ = false;
    undo_->setClean();
}

void TFMain::tellSaveFailed(const std::string& path, int error) {
    showMessage(this,
                qtText(fillPattern(text(TextCannotSaveProject), {path, saveFailureReason(path, error)})),
                PromptIcon::Stop);
}

void TFMain::New1Click() {
    if (!askSaveChanges()) return;
    document_.ProjectFileName.clear();
    setStatus(qtText(TextLoading));
    openProjectFile(document_, preferences_);
    setStatus(qtText(TextReady));
    optionsChanged_ = false;
    undo_->clear();
    updateCaption();
    showProject();
}

void TFMain::Open1Click() {
    FileRequest request;
    request.title = qtText(TextOpenTitle);
    request.filter = qtText(TextProjectFilter);
    request.defaultSuffix = qtText(TextProjectExtension);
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
    setStatus(qtText(TextLoading));
    const bool ok = openProjectFile(opened, preferences) != 0;
    setStatus(qtText(TextReady));
    if (!ok) {
        showMessage(this, qtText(fillPattern(text(TextNotAProject), {path, openFailureReason(path)})),
                    PromptIcon::Exclamation);
        return;
    }
    document_ = std::move(opened);
    preferences_.LastProject = preferences.LastProject;
    optionsChanged_ = false;
    undo_->clear();
    rememberRecent(path);
    updateCaption();
    showProject();
    offerToContinue();
}

// ---- Options -------------------------------------------------------------------------------

void TFMain::EditDescription1Click() {
    if (!editLocalOptions(this, project(), qtText(TextLocalOptionsCaption), HelpContextLocalOptions)) return;
    optionsChanged_ = true;
    showProjectSummary();
    markModified();
}

void TFMain::Preferences1Click() {
    if (!editPreferences(this, preferences_, HelpContextPreferences)) return;
    (void)savePreferences(preferences_);
}

}  // namespace arv
