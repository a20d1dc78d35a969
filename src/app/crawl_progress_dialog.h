// The crawl window TFKrvpp and the processing window TTFPro. TFKrvpp is the desktop's front end of
// a crawl (crawl/reports/crawl_front_end.h): one row per busy connection, the times and counts, a progress
// bar, the connection count the user may change and Cancel, which asks first. The crawl runs as a
// loop on the user-interface thread and lets this window handle its input once per pass; when the
// crawl has nothing to do the window sleeps in the event loop until a socket of the crawl, the
// user or the crawl's time-out wakes it. Once the crawl has ended the window stays, no longer
// modal, with the summary and one row per failed address, and offers Close, Open Copy (the
// project's index page) and Show Log. TTFPro shows the removal of unused files.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/crawl_window_texts.h"
#include "app/help.h"
#include "crawl/reports/crawl_front_end.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace arv {

class TTFPro : public QDialog, public ProcessingView {
    Q_OBJECT
public:
    explicit TTFPro(QWidget* parent = nullptr);

    void setCaption(std::string_view text) override;
    void setLabel(std::string_view text) override;
    void setProgress(int percent) override;

private:
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QProgressBar* PBar;
};

class TFKrvpp : public HelpDialog, public CrawlFrontEnd {
    Q_OBJECT
public:
    explicit TFKrvpp(QWidget* parent = nullptr);

    // CrawlFrontEnd.
    void begin(std::string_view caption, int connections) override;
    void pump(CrawlControl& control, CrawlWait& wait) override;
    void showDisplay(const CrawlDisplay& display) override;
    void appendRow(std::string_view location, std::string_view status) override;
    void setRow(int row, std::string_view location, std::string_view status) override;
    void removeLastRow() override;
    void clearRows() override;
    bool askYesNo(std::string_view caption, std::string_view question) override;
    bool askRemoveFiles(std::string_view caption, std::string_view question,
                        const std::vector<std::string>& files) override;
    void noteFailure(std::string_view address, std::string_view reason) override;
    void showMessage(std::string_view caption, std::string_view text, MessageKind kind) override;
    void showSummary(std::string_view caption, std::string_view text) override;
    int runWithProgress(const std::function<int(ProcessingView&)>& work) override;
    void end() override;

    // What Open Copy and Show Log open once the crawl has ended; either may be empty (the
    // button is then disabled).
    void setFinishActions(std::function<void()> openCopy, QString logPath);
    bool finished() const { return finished_; }
    bool crawling() const { return running_; }
    // Stops the crawl as Stop does, without asking (a signal to the program): at once while the
    // crawl waits in this window, else at its next pass.
    void stopWithoutAsking();
    // Once the crawl has ended: the title says Finished, or Stopped for a crawl that ended early;
    // after a Stop the summary says what the next Update does.
    void showOutcome(bool stopped);

signals:
    // end() has shown the summary: the table and the log are written.
    void crawlEnded();

public:
    // Handlers.
    void UDCnxClick(int value);
    void BCancelClick();
    void BShowLogClick();

protected:
    // Closing the window (Escape, the title bar) is a request to cancel.
    void reject() override;

private:
    QWidget* messageParent();

    CrawlControl* control_ = nullptr;  // set only while pump runs
    bool running_ = false;
    bool finished_ = false;
    bool stopWithoutAsking_ = false;
    bool cancelledByUser_ = false;
    QString caption_;
    RemainingEstimate remaining_;
    std::vector<std::pair<QString, QString>> failures_;  // address, reason
    std::function<void()> openCopy_;
    QString logPath_;
    QLabel* LSummary;
    QPushButton* BClose;
    QPushButton* BOpenCopy;
    QPushButton* BShowLog;
    QTreeWidget* ListView1;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* LTransfer;  // bytes received and the crawl's speed
    QProgressBar* PBar;
    QLabel* Label2;
    QSpinBox* EdCnx;
    QPushButton* BCancel;
};

}  // namespace arv
