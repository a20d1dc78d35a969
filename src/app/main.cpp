// arvenstow: the desktop program. The command line is not read (Qt's own options aside): the
// program reopens the project it used last.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/icons.h"
#include "app/main_window.h"
#include "app/stop_signals.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Arvenstow"));
    QApplication::setOrganizationName(QStringLiteral("Arvenstow"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.arvenstow.Arvenstow"));
    QApplication::setWindowIcon(arv::programIcon());
    try {
        arv::TFMain window;
        const arv::StopOnSignals stopOnSignals(window);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Arvenstow"), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Arvenstow"), QStringLiteral("Unexpected error."));
    }
    return 0;
}
