// The main window TFMain: the one current project, its file name, the modified flag and the
// program's preferences for the whole run; the menus, tool bar, entry list, description panel
// and status bar; and every command of the window (project files, entries, options, crawls,
// viewing, help). Start-up, first activation and shut-down run in a fixed order (see FormCreate).
#pragma once

#include <QMainWindow>
#include <string>

#include "app/core/project_document.h"
#include "crawl/crawl_front_end.h"
#include "platform/text_table.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace arv {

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

    // Project files.
    bool askSaveChanges();
    bool save();
    bool saveAs();
    void tellSaveFailed();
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
    void Programhomepage1Click();
    void Companyhomepage1Click();
    void About1Click();

    // State, for the program's tests and the crawl.
    Project& project() { return *document_.project; }
    const std::string& projectFileName() const { return document_.ProjectFileName; }
    bool modified() const { return document_.Modified; }
    Preferences& preferences() { return preferences_; }
    const std::string& preferencesPath() const { return preferencesPath_; }
    // Index of the selected row, or -1.
    int selectedRow() const;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void selectRow(int row);
    void runCrawlFromWindow(CrawlMode mode);
    bool openInBrowser(const std::string& argument, bool shellFirst);
    void openHomePage(TextId address, TextId failure);

    ProjectDocument document_;
    Preferences preferences_;
    std::string preferencesPath_;
    bool firstActivation_ = true;
    bool destroyed_ = false;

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
