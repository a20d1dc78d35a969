// The window's commands as the user reaches them: the tool bar, the menu bar, the pop-up menus of
// the list and the description panel, which of them apply now, and the Help menu's commands.
#include <QAction>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>

#include "app/about_box.h"
#include "app/browser_cookies_dialog.h"
#include "app/help.h"
#include "app/icons.h"
#include "app/main_window.h"

namespace arv {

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
        {"BUpdate", CommandIcon::Update, "Download", "Download the pages of the entries",
         &TFMain::UpdatePages1Click},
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
        } else if (std::string_view(b.name) == "BUpdate") {
            // The main action, labelled: Download for a project never copied, Update after.
            button->setIcon(icon);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setFixedHeight(25);
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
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
    action(edit, "ImportCookies1", tr("Import Browser &Cookies…"), {},
           [this] { (void)importBrowserCookies(this, projectFileName(), storedBaseDirectory(project())); });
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
    // Undo back to the state last saved leaves nothing unsaved, unless the options changed too.
    connect(undo_, &QUndoStack::cleanChanged, this, [this](bool clean) {
        if (!clean || optionsChanged_) return;
        document_.Modified = false;
        updateCaption();
    });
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
    const bool copied = crawled && storedPages() > 0;
    enable("BrowseProject1", crawled);
    enable("QuickView2", crawled);
    // Nothing to look at before a page is stored.
    enable("ViewPages1", copied);
    if (auto* button = findChild<QToolButton*>("BUpdate")) {
        button->setEnabled(entries);
        button->setText(copied ? tr("Update") : tr("Download"));
        button->setToolTip(copied ? tr("Update Pages: fetch what changed since the last copy")
                                  : tr("Download the pages of the entries"));
    }
    if (auto* button = findChild<QToolButton*>("BView")) button->setEnabled(copied);
    if (emptyHint_) emptyHint_->setVisible(!entries);
}

// ---- Help ----------------------------------------------------------------------------------

void TFMain::Index1Click() { showHelp(this, 0); }
void TFMain::HelponHelp1Click() { showHelp(this, HelpContextUsingHelp); }

void TFMain::About1Click() { showAboutBox(this); }

}  // namespace arv
