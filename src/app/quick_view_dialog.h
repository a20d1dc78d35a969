// The quick view TFkrvbrow: the pages the last crawl stored for the project, by title or by
// address, indented by link depth, and the chosen page's local copy opened in the browser chosen in
// the preferences (else with the desktop's handler). The
// link table is read from disk each time the view opens. The listing mode is one value for the
// whole run of the program. Opened by the main window's Quick View.
#pragma once

#include <memory>
#include <string>

#include "app/help.h"
#include "crawl/reports/quick_view_listing.h"

class QAction;
class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;

namespace arv {

struct LinkTable;
struct Project;

class TFkrvbrow : public HelpDialog {
    Q_OBJECT
public:
    TFkrvbrow(QWidget* parent, const Project& project, const std::string& projectFileName,
              const LinkTable& table, const std::string& browserPath = {});

    static ListingMode listingMode();
    static void setListingMode(ListingMode mode);

    void fillList();
    void BViewClick();
    void LBBrowDblClick() { BViewClick(); }
    void ViewPage1Click() { BViewClick(); }
    void Titles1Click();
    void Urls1Click();

private:
    void chooseMode(ListingMode mode);

    const Project& project_;
    const std::string projectFileName_;
    const LinkTable& table_;
    const std::string browserPath_;  // the preferences' browser; empty: the desktop's handler
    QComboBox* CBMode;               // the listing mode, also on the list's pop-up menu
    QListWidget* LBBrow;
    QPushButton* BView;
    QPushButton* BCancel;
    QMenu* PopupMenu1;
    QAction* Titles1;
    QAction* Urls1;
};

// Shows the quick view over the project's link table, or a message naming the table's path when
// it cannot be read. A page opens in browserPath when it is set, else with the desktop's handler.
void quickView(QWidget* parent, const Project& project, const std::string& projectFileName, int helpContext,
               const std::string& browserPath = {});

}  // namespace arv
