#include "app/icons.h"

namespace arv {

namespace {

QIcon themed(const char* themeName, const char* bundled) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), QIcon(QString::fromLatin1(bundled)));
}

}  // namespace

QIcon commandIcon(CommandIcon which) {
    switch (which) {
        case CommandIcon::New:
            return themed("document-new", ":/icons/new.svg");
        case CommandIcon::Open:
            return themed("document-open", ":/icons/open.svg");
        case CommandIcon::Save:
            return themed("document-save", ":/icons/save.svg");
        case CommandIcon::LocalOptions:
            return themed("document-properties", ":/icons/local.svg");
        case CommandIcon::Preferences:
            return themed("preferences-system", ":/icons/options.svg");
        case CommandIcon::Update:
            return themed("view-refresh", ":/icons/update.svg");
        case CommandIcon::ViewPages:
            return themed("internet-web-browser", ":/icons/view.svg");
        case CommandIcon::View:
            return themed("document-open", ":/icons/view.svg");
        case CommandIcon::Cancel:
            return themed("dialog-cancel", ":/icons/cancel.svg");
        case CommandIcon::Ok:
            return themed("dialog-ok", ":/icons/ok.svg");
    }
    return {};
}

QIcon programIcon() { return themed("arvenstow", ":/icons/arvenstow.svg"); }

}  // namespace arv
