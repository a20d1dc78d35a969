// The crawl window TFKrvpp and the processing window TTFPro. TFKrvpp is the desktop's front end of
// a crawl (crawl/crawl_front_end.h): one row per busy connection, the times and counts, a progress
// bar, the connection count the user may change and Cancel, which asks first. The crawl runs as a
// loop on the user-interface thread and lets this window handle its input once per pass; when the
// crawl has nothing to do the window sleeps in the event loop until a socket of the crawl, the
// user or the crawl's time-out wakes it. TTFPro shows the removal of unused files.
#pragma once

#include <QDialog>

#include "crawl/crawl_front_end.h"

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

    void BCancelClick();

private:
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QProgressBar* PBar;
    QPushButton* BCancel;
};

class TFKrvpp : public QDialog, public CrawlFrontEnd {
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
    void showMessage(std::string_view caption, std::string_view text, MessageKind kind) override;
    int runWithProgress(const std::function<int(ProcessingView&)>& work) override;
    void end() override;

    // Handlers.
    void UDCnxClick(int value);
    void BCancelClick();

protected:
    // Closing the window (Escape, the title bar) is a request to cancel.
    void reject() override;

private:
    QWidget* messageParent();

    CrawlControl* control_ = nullptr;  // set only while pump runs
    bool running_ = false;
    QTreeWidget* ListView1;
    QLabel* Label1;
    QLabel* Label3;
    QProgressBar* PBar;
    QLabel* Label2;
    QSpinBox* EdCnx;
    QPushButton* BCancel;
};

}  // namespace arv
