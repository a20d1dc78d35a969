#include "app/crawl_progress_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "app/core/window_texts.h"
#include "app/icons.h"
#include "app/prompts.h"
#include "crawl/reports/crawl_texts.h"
#include "platform/text_table.h"

namespace arv {

namespace {

// The longest the window sleeps between two passes of a crawl that waits on the network: short
// enough that a pass is never late, long enough that an idle crawl costs no CPU.
constexpr int MaxPumpWaitMs = 50;

// A failure's row at the end, as the crawl wrote it while it ran.
std::string formatFailedRow(const std::string& reason) { return fillPattern(text(TextRowFailed), {reason}); }

// The switch has no default, so a compiler can warn about a kind that was added but not handled;
// the last return covers values outside the enumeration.
PromptIcon promptIcon(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return PromptIcon::Information;
        case MessageKind::Warning:
            return PromptIcon::Exclamation;
        case MessageKind::Error:
            return PromptIcon::Stop;
    }
    return PromptIcon::Information;
}

}  // namespace

// ---- TTFPro -------------------------------------------------------------------------------

TTFPro::TTFPro(QWidget* parent) : QDialog(parent) {
    setObjectName("TFPro");
    setWindowTitle(tr("Processing"));
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    Label3 = new QLabel(this);
    QLabel* labels[] = {Label1, Label2, Label3};
    const char* names[] = {"Label1", "Label2", "Label3"};
    for (int i = 0; i < 3; ++i) {
        labels[i]->setObjectName(QString::fromLatin1(names[i]));
        labels[i]->setAlignment(Qt::AlignCenter);
        // Plain text, since a label would otherwise guess the format and could render a text that
        // looks like markup.
        labels[i]->setTextFormat(Qt::PlainText);
    }
    PBar = new QProgressBar(this);
    PBar->setObjectName("PBar");
    PBar->setRange(0, 100);
    PBar->setValue(0);
    // No Cancel: the removal runs without letting events through, so nothing could stop it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addWidget(PBar);
    setMinimumWidth(320);
}

void TTFPro::setCaption(std::string_view text) { setWindowTitle(qtText(text)); }

void TTFPro::setLabel(std::string_view text) {
    Label1->setText(qtText(text));
    // The work does not let events through, so the label is painted at once.
    Label1->repaint();
}

// The bar ignores a value outside its range, so the percentage is clamped first: 120 shows as 100
// instead of leaving the old position. It is repainted at once for the same reason as the label.
void TTFPro::setProgress(int percent) {
    PBar->setValue(std::clamp(percent, 0, 100));
    PBar->repaint();
}

// ---- TFKrvpp ------------------------------------------------------------------------------

TFKrvpp::TFKrvpp(QWidget* parent) : HelpDialog(parent) {
    setObjectName("FKrvpp");
    setHelpContext(HelpContextCrawl);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({tr("Location"), tr("Status")});
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::NoSelection);
    ListView1->setUniformRowHeights(true);
    // Addresses of one site differ at their end: the widget elides them in the middle, and the
    // Location column takes whatever width the window has.
    ListView1->setTextElideMode(Qt::ElideMiddle);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView1->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    ListView1->header()->resizeSection(1, fontMetrics().horizontalAdvance(QStringLiteral("M")) * 16);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    LTransfer = new QLabel(this);
    LTransfer->setObjectName("LTransfer");
    Label1->setTextFormat(Qt::PlainText);
    Label3->setTextFormat(Qt::PlainText);
    LTransfer->setTextFormat(Qt::PlainText);
    LSummary = new QLabel(this);
    LSummary->setObjectName("LSummary");
    LSummary->setTextFormat(Qt::PlainText);
    LSummary->setWordWrap(true);
    LSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LSummary->hide();
    PBar = new QProgressBar(this);
    PBar->setObjectName("PBar");
    Label2 = new QLabel(tr("C&onnections:"), this);
    Label2->setObjectName("Label2");
    EdCnx = new QSpinBox(this);
    EdCnx->setObjectName("EdCnx");
    EdCnx->setRange(1, MaxConnections);
    Label2->setBuddy(EdCnx);
    BCancel = new QPushButton(commandIcon(CommandIcon::Cancel), tr("&Cancel"), this);
    BCancel->setObjectName("BCancel");
    BCancel->setDefault(true);
    BShowLog = new QPushButton(tr("Show &Log"), this);
    BShowLog->setObjectName("BShowLog");
    BOpenCopy = new QPushButton(tr("&Open Copy"), this);
    BOpenCopy->setObjectName("BOpenCopy");
    BClose = new QPushButton(tr("Close"), this);
    BClose->setObjectName("BClose");
    for (QPushButton* button : {BShowLog, BOpenCopy, BClose}) button->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label2);
    bottom->addWidget(EdCnx);
    bottom->addStretch();
    bottom->addWidget(BShowLog);
    bottom->addWidget(BOpenCopy);
    bottom->addWidget(BClose);
    bottom->addWidget(BCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addWidget(Label1);
    layout->addWidget(Label3);
    layout->addWidget(LTransfer);
    layout->addWidget(LSummary);
    layout->addWidget(PBar);
    layout->addLayout(bottom);

    connect(EdCnx, qOverload<int>(&QSpinBox::valueChanged), this, &TFKrvpp::UDCnxClick);
    connect(BCancel, &QPushButton::clicked, this, &TFKrvpp::BCancelClick);
    connect(BClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(BOpenCopy, &QPushButton::clicked, this, [this] {
        if (openCopy_) openCopy_();
    });
    connect(BShowLog, &QPushButton::clicked, this, &TFKrvpp::BShowLogClick);
    resize(640, 360);
}

void TFKrvpp::begin(std::string_view caption, int connections) {
    running_ = true;
    finished_ = false;
    cancelledByUser_ = false;
    remaining_ = RemainingEstimate{};
    caption_ = qtText(caption);
    failures_.clear();
    for (QWidget* shown :
         {static_cast<QWidget*>(ListView1), static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label3),
          static_cast<QWidget*>(LTransfer), static_cast<QWidget*>(Label2), static_cast<QWidget*>(EdCnx),
          static_cast<QWidget*>(BCancel)})
        shown->show();
    setWindowTitle(qtText(caption));
    {
        const QSignalBlocker block(EdCnx);
        EdCnx->setValue(std::clamp(connections, 1, MaxConnections));
    }
    Label1->clear();
    LTransfer->clear();
    ListView1->clear();
    setWindowModality(Qt::ApplicationModal);
    show();
    QCoreApplication::processEvents();
}

void TFKrvpp::pump(CrawlControl& control, CrawlWait& wait) {
    control_ = &control;
    if (stopWithoutAsking_ && !control.cancelled()) control.interrupt();
    if (wait.timeoutMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        // Sleep in the event loop until a descriptor of the crawl is ready, the user does
        // something, or the wait is over.
        // One notifier per descriptor and direction: Qt refuses a second one on the same socket.
        std::map<int, short> wanted;
        for (const pollfd& descriptor : wait.descriptors) {
            if (descriptor.fd >= 0) wanted[descriptor.fd] |= descriptor.events;
        }
        std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
        for (const auto& [fd, events] : wanted) {
            if (events & POLLIN)
                notifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
            if (events & POLLOUT)
                notifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write));
        }
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::min(wait.timeoutMs, MaxPumpWaitMs));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Whatever woke the loop, let the rest of what is pending through too.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    control_ = nullptr;
}

void TFKrvpp::showDisplay(const CrawlDisplay& display) {
    // The crawl's estimate scales the time so far by the addresses known: shown only once no new
    // ones have come for a while.
    Label1->setText(qtText(timesText(display.elapsedMs, remaining_.update(display))));
    Label3->setText(qtText(display.counts));
    LTransfer->setText(qtText(transferText(display.bytesReceived, display.elapsedMs)));
    PBar->setRange(0, std::max(display.progressMaximum, 1));
    PBar->setValue(std::clamp(display.progressPosition, 0, std::max(display.progressMaximum, 1)));
    if (display.connections > 0 && display.connections != EdCnx->value()) {
        const QSignalBlocker block(EdCnx);
        EdCnx->setValue(display.connections);
    }
}

namespace {

void showRow(QTreeWidgetItem* row, const QString& location, const QString& status) {
    row->setText(0, location);
    row->setToolTip(0, location);  // the whole address, however narrow the column
    row->setText(1, status);
    row->setToolTip(1, status);
}

}  // namespace

void TFKrvpp::appendRow(std::string_view location, std::string_view status) {
    // Constructed with the tree as its parent, the item appends itself and belongs to the tree.
    showRow(new QTreeWidgetItem(ListView1), qtText(location), qtText(status));
}

void TFKrvpp::setRow(int row, std::string_view location, std::string_view status) {
    // An index outside the list yields null, and the update is dropped.
    QTreeWidgetItem* item = ListView1->topLevelItem(row);
    if (item == nullptr) return;
    showRow(item, qtText(location), qtText(status));
}

void TFKrvpp::removeLastRow() {
    const int count = ListView1->topLevelItemCount();
    // takeTopLevelItem gives up the tree's ownership, so the item must be deleted here.
    if (count > 0) delete ListView1->takeTopLevelItem(count - 1);
}

void TFKrvpp::clearRows() { ListView1->clear(); }

// Prompts belong to this window while it is visible, and otherwise to its parent, so that they are
// not tied to a hidden window.
QWidget* TFKrvpp::messageParent() { return isVisible() ? static_cast<QWidget*>(this) : parentWidget(); }

// Only an explicit Yes counts; any other answer is a no.
bool TFKrvpp::askYesNo(std::string_view caption, std::string_view question) {
    return prompts().message(messageParent(), PromptRequest{qtText(caption), qtText(question),
                                                            PromptIcon::Question, PromptButtons::YesNo}) ==
           PromptAnswer::Yes;
}

bool TFKrvpp::askRemoveFiles(std::string_view caption, std::string_view question,
                             const std::vector<std::string>& files) {
    PromptRequest request{qtText(caption), qtText(question), PromptIcon::Question, PromptButtons::YesNo};
    const int count = static_cast<int>(files.size());
    // The button names the action and the amount: one file gives "Remove 1 File", five give
    // "Remove 5 Files".
    request.yesText = count == 1 ? tr("&Remove 1 File") : tr("&Remove %1 Files").arg(count);
    request.noText = tr("&Keep");
    // Removing cannot be undone: Enter keeps the files.
    request.noIsDefault = true;
    QStringList lines;
    for (const std::string& file : files) lines << qtText(file);
    request.details = lines.join('\n');
    return prompts().message(messageParent(), request) == PromptAnswer::Yes;
}

// Kept as text until end, because the rows shown during the crawl are cleared there.
void TFKrvpp::noteFailure(std::string_view address, std::string_view reason) {
    failures_.emplace_back(qtText(address), qtText(reason));
}

// The caption is unused, as the text goes into a label and not into a box with a title. end leaves
// this label visible.
void TFKrvpp::showSummary(std::string_view, std::string_view text) {
    // The summary stays in the window, beside the failures, instead of in a message box.
    LSummary->setText(qtText(text));
    LSummary->show();
}

void TFKrvpp::showMessage(std::string_view caption, std::string_view text, MessageKind kind) {
    prompts().message(messageParent(),
                      PromptRequest{qtText(caption), qtText(text), promptIcon(kind), PromptButtons::Ok});
}

// Runs the work synchronously on this thread and hands back its result unchanged. The processing
// window lives on the stack, so it is gone once this returns, even if the work throws.
int TFKrvpp::runWithProgress(const std::function<int(ProcessingView&)>& work) {
    TTFPro processing(this);
    processing.setWindowModality(Qt::ApplicationModal);
    processing.show();
    // Lets the new window appear before the work blocks the thread. User input is left out, so no
    // click is handled at this point.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const int result = work(processing);
    processing.hide();
    return result;
}

void TFKrvpp::end() {
    running_ = false;
    finished_ = true;
    control_ = nullptr;
    // What is left to read: one row per failed address with its whole reason, wrapped in a column
    // that takes the room the address does not need.
    ListView1->clear();
    ListView1->setUniformRowHeights(false);
    ListView1->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    ListView1->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    ListView1->header()->resizeSection(0, std::max(ListView1->viewport()->width() * 2 / 5, 120));
    // The reason column's width once the window has its final size: the dialog's less the address's.
    const QFontMetrics metrics(ListView1->font());
    const int reasonWidth = std::max(ListView1->viewport()->width() - ListView1->header()->sectionSize(0) -
                                         metrics.horizontalAdvance(QStringLiteral("MM")),
                                     metrics.horizontalAdvance(QString(24, QLatin1Char('x'))));
    const auto measure = [&metrics](std::string_view line) {
        return metrics.horizontalAdvance(qtText(line));
    };
    std::vector<std::string> reasons;
    for (const auto& [address, reason] : failures_) {
        const std::string row = formatFailedRow(bytesOf(reason));
        auto* item = new QTreeWidgetItem(ListView1);
        showRow(item, address, qtText(wrapAtBlanks(row, reasonWidth, measure)));
        item->setToolTip(1, qtText(row));
        reasons.push_back(bytesOf(reason));
    }
    // Where a failure has a next step (a certificate to trust, an address to check), it is said once.
    const std::vector<std::string> steps = failureNextSteps(reasons);
    if (!steps.empty()) {
        QString summary = LSummary->text();
        for (const std::string& step : steps) summary += QStringLiteral("\n") + qtText(step);
        LSummary->setText(summary);
        LSummary->show();
    }
    // The summary says what the times and counts said; a crawl without failures has no rows.
    ListView1->setVisible(!failures_.empty());
    Label1->hide();
    Label3->hide();
    LTransfer->hide();
    Label2->hide();
    EdCnx->hide();
    BCancel->hide();
    for (QPushButton* button : {BShowLog, BOpenCopy, BClose}) button->show();
    BClose->setDefault(true);
    BClose->setFocus();
    // The user may look at the main window while this one stays open.
    hide();
    setWindowModality(Qt::NonModal);
    if (failures_.empty()) resize(width(), sizeHint().height());
    show();
    emit crawlEnded();
}

void TFKrvpp::showOutcome(bool stopped) {
    setWindowTitle(
        qtText(fillPattern(text(stopped ? TextCaptionStopped : TextCaptionFinished), {bytesOf(caption_)})));
    // An Update after a Stop walks the site again, keeps what is stored and fetches what is not.
    if (cancelledByUser_) {
        LSummary->setText(LSummary->text() + QStringLiteral("\n") + qtText(text(TextStoppedNextUpdate)));
        LSummary->show();
    }
}

void TFKrvpp::setFinishActions(std::function<void()> openCopy, QString logPath) {
    openCopy_ = std::move(openCopy);
    logPath_ = std::move(logPath);
    BOpenCopy->setEnabled(static_cast<bool>(openCopy_));
    // Tested once, at this call. A log that disappears later is caught when BShowLogClick opens
    // it.
    BShowLog->setEnabled(!logPath_.isEmpty() && QFileInfo(logPath_).isFile());
}

void TFKrvpp::BShowLogClick() {
    QFile file(logPath_);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage(text(TextProgramName), fillPattern(text(TextCannotOpenFile), {bytesOf(logPath_)}),
                    MessageKind::Error);
        return;
    }
    auto* view = new QDialog(this);
    view->setObjectName("LogView");
    // The viewer is shown without waiting, so nobody here can delete it; it frees itself when
    // closed, or goes with this window as its child.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QFileInfo(logPath_).fileName());
    auto* textView = new QPlainTextEdit(view);
    textView->setObjectName("LogText");
    textView->setReadOnly(true);
    textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The file is read once and whole, so the viewer does not follow later changes. Bytes that are
    // not valid UTF-8 appear as replacement characters.
    textView->setPlainText(QString::fromUtf8(file.readAll()));
    auto* close = new QPushButton(tr("Close"), view);
    connect(close, &QPushButton::clicked, view, &QDialog::accept);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(textView, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    view->resize(640, 360);
    view->show();
}

// Passes the new count on at once; outside pump there is no crawl control to tell.
void TFKrvpp::UDCnxClick(int value) {
    if (control_ != nullptr) control_->setConnections(value);
}

void TFKrvpp::BCancelClick() {
    if (control_ == nullptr || control_->cancelled()) return;
    CrawlControl* control = control_;
    PromptRequest request{qtText(text(TextCrawlCaption)), qtText(text(TextAskCancel)), PromptIcon::Question,
                          PromptButtons::YesNo};
    request.yesText = tr("&Stop");
    request.noText = tr("C&ontinue");
    // The time the question waits is not crawl time.
    control->pauseClock();
    const bool stop = prompts().message(messageParent(), request) == PromptAnswer::Yes;
    control->resumeClock();
    if (stop) {
        cancelledByUser_ = true;
        // A stop the user asked for: the copy says "interrupted", as after a stop signal, and the
        // next crawl goes on from it.
        control->interrupt();
    }
}

void TFKrvpp::stopWithoutAsking() {
    stopWithoutAsking_ = true;
    if (control_ != nullptr && !control_->cancelled()) control_->interrupt();
}

// While the crawl runs, the window stays open even after the user agrees to stop; end later brings
// it to its finished state. Otherwise the dialog closes in the normal way.
void TFKrvpp::reject() {
    if (running_)
        BCancelClick();
    else
        QDialog::reject();
}

}  // namespace arv
