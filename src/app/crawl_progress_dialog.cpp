#include "app/crawl_progress_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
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

#include "app/icons.h"
#include "app/prompts.h"
#include "platform/text_table.h"

namespace arv {

namespace {

// The longest the window sleeps between two passes of a crawl that waits on the network: short
// enough that a pass is never late, long enough that an idle crawl costs no CPU.
constexpr int MaxPumpWaitMs = 50;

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
        labels[i]->setTextFormat(Qt::PlainText);
    }
    PBar = new QProgressBar(this);
    PBar->setObjectName("PBar");
    PBar->setRange(0, 100);
    PBar->setValue(0);
    BCancel = new QPushButton(commandIcon(CommandIcon::Cancel), tr("&Cancel"), this);
    BCancel->setObjectName("BCancel");
    // The removal has nothing to stop half-way; the button takes effect once the work returned.
    connect(BCancel, &QPushButton::clicked, this, &TTFPro::BCancelClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addWidget(PBar);
    layout->addWidget(BCancel, 0, Qt::AlignHCenter);
    setMinimumWidth(320);
}

void TTFPro::setCaption(std::string_view text) { setWindowTitle(qtText(text)); }

void TTFPro::setLabel(std::string_view text) {
    Label1->setText(qtText(text));
    // The work does not let events through, so the label is painted at once.
    Label1->repaint();
}

void TTFPro::setProgress(int percent) {
    PBar->setValue(std::clamp(percent, 0, 100));
    PBar->repaint();
}

void TTFPro::BCancelClick() { accept(); }

// ---- TFKrvpp ------------------------------------------------------------------------------

TFKrvpp::TFKrvpp(QWidget* parent) : QDialog(parent) {
    setObjectName("FKrvpp");
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({tr("Location"), tr("Status")});
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::NoSelection);
    ListView1->setUniformRowHeights(true);
    ListView1->header()->resizeSection(0, 170);
    ListView1->header()->resizeSection(1, 151);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    Label1->setTextFormat(Qt::PlainText);
    Label3->setTextFormat(Qt::PlainText);
    PBar = new QProgressBar(this);
    PBar->setObjectName("PBar");
    Label2 = new QLabel(tr("Connections:"), this);
    Label2->setObjectName("Label2");
    EdCnx = new QSpinBox(this);
    EdCnx->setObjectName("EdCnx");
    EdCnx->setRange(1, MaxConnections);
    EdCnx->findChild<QLineEdit*>()->setReadOnly(true);
    BCancel = new QPushButton(commandIcon(CommandIcon::Cancel), tr("&Cancel"), this);
    BCancel->setObjectName("BCancel");
    BCancel->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label2);
    bottom->addWidget(EdCnx);
    bottom->addStretch();
    bottom->addWidget(BCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addWidget(Label1);
    layout->addWidget(Label3);
    layout->addWidget(PBar);
    layout->addLayout(bottom);

    connect(EdCnx, qOverload<int>(&QSpinBox::valueChanged), this, &TFKrvpp::UDCnxClick);
    connect(BCancel, &QPushButton::clicked, this, &TFKrvpp::BCancelClick);
    resize(360, 300);
}

void TFKrvpp::begin(std::string_view caption, int connections) {
    running_ = true;
    setWindowTitle(qtText(caption));
    {
        const QSignalBlocker block(EdCnx);
        EdCnx->setValue(std::clamp(connections, 1, MaxConnections));
    }
    Label1->clear();
    ListView1->clear();
    setWindowModality(Qt::ApplicationModal);
    show();
    QCoreApplication::processEvents();
}

void TFKrvpp::pump(CrawlControl& control, CrawlWait& wait) {
    control_ = &control;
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
    Label1->setText(qtText(display.times));
    Label3->setText(qtText(display.counts));
    PBar->setRange(0, std::max(display.progressMaximum, 1));
    PBar->setValue(std::clamp(display.progressPosition, 0, std::max(display.progressMaximum, 1)));
    if (display.connections > 0 && display.connections != EdCnx->value()) {
        const QSignalBlocker block(EdCnx);
        EdCnx->setValue(display.connections);
    }
}

void TFKrvpp::appendRow(std::string_view location, std::string_view status) {
    auto* row = new QTreeWidgetItem(ListView1);
    row->setText(0, qtText(location));
    row->setText(1, qtText(status));
}

void TFKrvpp::setRow(int row, std::string_view location, std::string_view status) {
    QTreeWidgetItem* item = ListView1->topLevelItem(row);
    if (item == nullptr) return;
    item->setText(0, qtText(location));
    item->setText(1, qtText(status));
}

void TFKrvpp::removeLastRow() {
    const int count = ListView1->topLevelItemCount();
    if (count > 0) delete ListView1->takeTopLevelItem(count - 1);
}

void TFKrvpp::clearRows() { ListView1->clear(); }

QWidget* TFKrvpp::messageParent() { return isVisible() ? static_cast<QWidget*>(this) : parentWidget(); }

bool TFKrvpp::askYesNo(std::string_view caption, std::string_view question) {
    return prompts().message(messageParent(), PromptRequest{qtText(caption), qtText(question),
                                                            PromptIcon::Question, PromptButtons::YesNo}) ==
           PromptAnswer::Yes;
}

void TFKrvpp::showMessage(std::string_view caption, std::string_view text, MessageKind kind) {
    prompts().message(messageParent(),
                      PromptRequest{qtText(caption), qtText(text), promptIcon(kind), PromptButtons::Ok});
}

int TFKrvpp::runWithProgress(const std::function<int(ProcessingView&)>& work) {
    TTFPro processing(this);
    processing.setWindowModality(Qt::ApplicationModal);
    processing.show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const int result = work(processing);
    processing.hide();
    return result;
}

void TFKrvpp::end() {
    running_ = false;
    control_ = nullptr;
    hide();
}

void TFKrvpp::UDCnxClick(int value) {
    if (control_ != nullptr) control_->setConnections(value);
}

void TFKrvpp::BCancelClick() {
    if (control_ == nullptr || control_->cancelled()) return;
    CrawlControl* control = control_;
    if (askYesNo(text(TextCrawlCaption), text(TextAskCancel))) control->cancel();
}

void TFKrvpp::reject() {
    if (running_)
        BCancelClick();
    else
        QDialog::reject();
}

}  // namespace arv
