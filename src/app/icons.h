// Icons of the desktop program: the desktop theme's icon when the theme has one, else the SVG
// bundled with the program (share/arvenstow/icons, compiled into the binary); a null icon when
// neither can be drawn, and the control then shows its text.
#pragma once

#include <QIcon>

namespace arv {

enum class CommandIcon { New, Open, Save, LocalOptions, Preferences, Update, ViewPages, View, Cancel, Ok };

QIcon commandIcon(CommandIcon which);
QIcon programIcon();

}  // namespace arv
