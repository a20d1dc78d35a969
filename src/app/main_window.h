// The main window TFMain: the one current project, its file name, the modified flag and the
// program's preferences for the whole run; the menus, tool bar, entry list, description panel
// and status bar; and every command of the window (project files, entries, options, crawls,
// viewing, help). Start-up, first activation and shut-down run in a fixed order (see FormCreate),
// and start and stop the core's services (crawl/engine/core_services.h).
// main_window.cpp holds the window, its document and files; main_window_actions.cpp the tool bar,
// menus and which commands apply; main_window_entries.cpp the entry list and its commands;
// main_window_crawl.cpp the crawl hand-off and the views of the stored copy.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/core/project_document.h"
#include "crawl/reports/crawl_front_end.h"
#include "platform/text_table.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUndoStack;

namespace arv {

class TFKrvpp;

class TFMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFMain(QWidget* parent = nullptr);
    ~TFMain() override;

    // Start-up and shut-down.
    void FormCreate();
    void FormActivate();
    bool FormCloseQuery();
    void FormDestroy();

    // Display.
    void updateCaption();
    void showProject();
    void showProjectSummary();
    void showEntryItem(QTreeWidgetItem* row, const ProjectEntry& entry);
    void setStatus(const QString& status);
    // Greys out the commands that cannot apply now (no selection, no entries, no crawl yet).
    void updateActions();

    // Project files.
    bool askSaveChanges();
    bool save();
    bool saveAs();
    // The file that could not be written and the errno of the failure.
    void tellSaveFailed(const std::string& path, int error);
    void New1Click();
    void Open1Click();

    // Commands.
    void AddEntry1Click();
    void EditEntry1Click();
    void DeleteEntry1Click();
    void ScanURLfromclipboard1Click();
    void EditDescription1Click();
    void Preferences1Click();
    void UpdatePages1Click();
    void Download1Click();
    void BrowseProject1Click();
    void ViewPages1Click();
    void ViewEntrywithbrowser1Click();
    void Index1Click();
    void HelponHelp1Click();
    void About1Click();
    void openRecent(const QString& path);

    // The recently used project files, most recent first (kept in the program's settings).
    QStringList recentFiles() const;

    // State, for the program's tests and the crawl.
    Project& project() { return *document_.project; }
    const std::string& projectFileName() const { return document_.ProjectFileName; }
    bool modified() const { return document_.Modified; }
    Preferences& preferences() { return preferences_; }
    const std::string& preferencesPath() const { return preferencesPath_; }
    // Index of the selected row, or -1.
    int selectedRow() const;
    QUndoStack* undoStack() const { return undo_; }
    // Whether the project's pages were downloaded: its link table exists.
    bool hasCrawl() const;
    // Pages and files stored by the project's crawls (its link table's fetched records), in all and
    // per entry; read again when the table file changed.
    int storedPages() const;
    int storedPagesOfEntry(int entry) const;
    // The entries as they are now, and putting such a copy back (undo and redo of entry edits).
    std::vector<std::unique_ptr<ProjectEntry>> entriesSnapshot() const;
    void restoreEntries(const std::vector<std::unique_ptr<ProjectEntry>>& entries, int selected);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildEntryList(QWidget* parent);
    void applyEntryColumnModes();
    void selectRow(int row);
    void runCrawlFromWindow(CrawlMode mode);
    void offerToContinue();
    bool openInBrowser(const std::string& argument, bool shellFirst);
    bool openStoredFile(const std::string& path);
    void openProjectPath(const std::string& path);
    void markModified();
    // After a successful save: the recent files, and the undo stack's clean state.
    void savedNow();
    // Records an entry change for Undo: before is the list as it was, caption names the change.
    void recordEntryChange(std::vector<std::unique_ptr<ProjectEntry>> before, int selectedBefore,
                           const QString& caption);
    void rememberRecent(const std::string& path);
    void rebuildRecentMenu();
    void restoreWindowState();
    void saveWindowState();
    bool needsEntries();
    bool needsCrawl();

    ProjectDocument document_;
    Preferences preferences_;
    std::string preferencesPath_;
    bool firstActivation_ = true;
    bool destroyed_ = false;
    bool preferencesRead_ = false;  // false: a new preferences file, a first start
    // Changes outside the undo stack (the project options) since the last save.
    bool optionsChanged_ = false;
    // What the link table said, and the table file's time when it was read.
    mutable std::vector<int> storedPerEntry_;
    mutable int storedTotal_ = 0;
    mutable std::string storedTablePath_;
    mutable qint64 storedTableTime_ = -1;
    void readStoredCounts() const;
    QUndoStack* undo_ = nullptr;
    QPointer<TFKrvpp> crawlWindow_;
    QMenu* recentMenu_ = nullptr;
    QLabel* emptyHint_ = nullptr;

    QFrame* BB = nullptr;
    QFrame* PDesc = nullptr;
    QLabel* LBDesc = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupOptions = nullptr;
    QAction* ViewToolbar1 = nullptr;
    QAction* ViewDescriptionPanel1 = nullptr;
    QAction* ViewStatusbar1 = nullptr;
};

}  // namespace arv
