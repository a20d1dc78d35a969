/*
 * Builds a fixed dialog entirely in its constructor and shows it from a short function that
 * returns once the dialog is closed. Widgets made with new get a Qt parent that deletes them,
 * while the dialog itself lives on the stack during exec(). The OK button ends exec() through
 * accept().
 */
#include "app/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/icons.h"
#include "app/prompts.h"
#include "platform/text_table.h"

namespace arv {

TAboutB1::TAboutB1(QWidget* parent) : HelpDialog(parent) {
    setObjectName("AboutB1");
    setWindowTitle(qtText(text(TextAboutCaption)));
    setHelpContext(HelpContextAbout);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::NoFrame);
    auto* panelLayout = new QVBoxLayout(panel);
    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setPixmap(programIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* body = new QLabel(qtText(text(TextAboutBody)), panel);
    body->setObjectName("Id1");
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setMinimumSize(289, 121);
#ifdef ARV_VERSION
    // ARV_VERSION must be a string literal, since QStringLiteral works on nothing else. The label
    // exists only under this condition, so the addWidget call for it needs the same one.
    auto* version = new QLabel(tr("Version %1").arg(QStringLiteral(ARV_VERSION)), panel);
    version->setObjectName("Version1");
    version->setAlignment(Qt::AlignCenter);
#endif
    panelLayout->addWidget(icon);
    panelLayout->addWidget(body);
#ifdef ARV_VERSION
    panelLayout->addWidget(version);
#endif

    auto* bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Raised);

    auto* ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName("OKButton");
    // As the default button, OK also answers the Enter key.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(bevel);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    resize(319, 256);
}

void showAboutBox(QWidget* parent) {
    TAboutB1 box(parent);
    box.exec();
}

}  // namespace arv
