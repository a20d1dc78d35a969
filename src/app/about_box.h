// The about box TAboutB1: the program's name and a short description in a centred label, a raised
// bevel and one OK button. Shown from the Help menu and, when the preferences ask, at start.
#pragma once

#include "app/help.h"

namespace arv {

class TAboutB1 : public HelpDialog {
    Q_OBJECT
public:
    explicit TAboutB1(QWidget* parent = nullptr);
};

// Shows the about box modally over parent.
void showAboutBox(QWidget* parent);

}  // namespace arv
