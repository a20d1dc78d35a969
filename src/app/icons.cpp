#include "app/icons.h"

// The icons are compiled into a static library, whose resources are registered only when asked
// for by name; this must happen outside any namespace.
static void registerIconResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace arv {

namespace {

// The theme's icon, else the bundled one; a null icon when neither can be drawn (the bundled SVGs
// need Qt's SVG plug-in), so that buttons fall back to their text.
QIcon themed(const char* themeName, const char* bundled) {
    registerIconResources();
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (!icon.isNull()) return icon;
    icon = QIcon(QString::fromLatin1(bundled));
    if (icon.pixmap(24, 24).isNull()) return QIcon();
    return icon;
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
