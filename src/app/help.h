// Help for the desktop program: the HTML help pages installed with it (share/arvenstow/help, found
// relative to the executable, or in the source tree when run from the build directory), opened in
// the user's browser at the anchor of a help context ("#context-1201"). HelpDialog is the base of
// the program's dialogs: it keeps the help context its caller gives and opens it on F1.
#pragma once

#include <QDialog>
#include <QString>

namespace arv {

// Help contexts of the program's windows.
inline constexpr int HelpContextUsingHelp = 1;  // how to read these pages (Help on Help)
inline constexpr int HelpContextMenus = 10;
inline constexpr int HelpContextAddEntry = 1201;
inline constexpr int HelpContextEditEntry = 1202;
inline constexpr int HelpContextLocalOptions = 1206;
inline constexpr int HelpContextPreferences = 1300;
inline constexpr int HelpContextAbout = 1401;
inline constexpr int HelpContextQuickView = 1500;
inline constexpr int HelpContextCrawl = 1600;

// The directory holding the help pages; empty when none is found.
QString helpDirectory();
// The address of the help start page at context (0: its top); empty without help pages.
QString helpAddress(int context);
// Opens the help at context in the browser; a message when no browser could be started.
void showHelp(QWidget* parent, int context);

class HelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent = nullptr);
    void setHelpContext(int context) { helpContext_ = context; }
    int helpContext() const { return helpContext_; }

private:
    int helpContext_ = 0;
};

}  // namespace arv
