// Widgets given object names as they are made: the names the GUI tests and the screenshot pass
// find them by ("EdURL", "ChRobots"), kept in one helper for every dialog.
#pragma once

#include <QString>

namespace arv {

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace arv
