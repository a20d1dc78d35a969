#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cerrno>
#include <iterator>

#include "app/crawl_progress_dialog.h"
#include "app/main_window.h"

namespace arv {

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGHUP, SIGINT};

// One pipe for the process: a signal handler can reach only what is global.
int signalPipe[2] = {-1, -1};

void onStopSignal(int signo) {
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    // A full pipe already holds a wake-up: the byte may be lost.
    if (signalPipe[1] >= 0) (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopOnSignals::StopOnSignals(TFMain& window) : window_(window) {
    if (pipe(signalPipe) != 0) return;
    for (int fd : signalPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopOnSignals::onSignal);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(HandledSignals); ++i)
        sigaction(HandledSignals[i], &action, &previous_[i]);
}

StopOnSignals::~StopOnSignals() {
    if (notifier_ == nullptr) return;
    for (std::size_t i = 0; i < std::size(HandledSignals); ++i)
        sigaction(HandledSignals[i], &previous_[i], nullptr);
    delete notifier_;
    for (int& fd : signalPipe) {
        close(fd);
        fd = -1;
    }
}

void StopOnSignals::onSignal() {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (stopping_) return;
    stopping_ = true;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    for (TFKrvpp* crawl : window_.findChildren<TFKrvpp*>()) {
        if (!crawl->crawling()) continue;
        // Queued: the crawl is still returning through its window when it has ended.
        connect(crawl, &TFKrvpp::crawlEnded, this, &StopOnSignals::quitProgram, Qt::QueuedConnection);
        crawl->stopWithoutAsking();
        return;
    }
    quitProgram();
}

void StopOnSignals::quitProgram() {
    // Not quit(): that closes the windows first, and the main window's close asks to save.
    QCoreApplication::exit(0);
}

}  // namespace arv
