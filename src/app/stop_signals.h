// The desktop program's answer to SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal or
// ssh session, Ctrl-C in the terminal it was started from). While a crawl runs, the crawl stops as
// its Stop button stops it but without asking, so that the table, the log and the summary are
// written and the temporary folder removed; then the program quits. Without a crawl the program
// quits at once, as the Quit command does but without asking to save the project (nobody may be
// there to answer). A question open at that moment gets its safe answer (No, Keep, Cancel).
// The signal handler only writes the signal's number into a pipe; a socket notifier on the
// other end brings it into the event loop, where all of the above happens.
#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace arv {

class TFMain;

class StopOnSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers, for as long as this object lives (the earlier ones come back then).
    explicit StopOnSignals(TFMain& window);
    ~StopOnSignals() override;

    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    void onSignal();
    static void quitProgram();

    TFMain& window_;
    QSocketNotifier* notifier_ = nullptr;
    bool stopping_ = false;
    struct sigaction previous_[3]{};
};

}  // namespace arv
