/*
 * Keeps a status frame redrawn in place on a terminal and turns stop signals into a crawl's end.
 * The callbacks that change the display or its rows store the new state and set dirty_; pump then
 * waits, takes the pending signals and lets render draw, at most once in 100 ms. Whatever prints
 * other text erases the frame first, because erasing counts lines up from the cursor. The signal
 * handler shares a counter and a pipe with the rest through file-wide variables, so one
 * InterruptGuard may exist at a time.
 */
#include "cli/progress_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

#include "crawl/reports/crawl_texts.h"
#include "support/strings.h"

namespace arv::cli {

namespace {

constexpr int BarWidth = 40;
constexpr auto RenderInterval = std::chrono::milliseconds(100);
constexpr std::size_t LocationColumn = 48;

// Read end, then write end; -1 while no guard is installed. The bytes carry no count, they just
// make a waiting poll() return.
int interruptPipe[2] = {-1, -1};
std::atomic<int> interrupted{0};  // stop signals not yet taken
// A closed terminal (SIGHUP) and a polite kill (SIGTERM) stop the crawl as Ctrl-C does: the table,
// log and summary are written and the temporary folder removed, where the default action would
// leave them half done.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What each signal did before the guard, in the order of StopSignals; the destructor puts it back.
struct sigaction previousActions[std::size(StopSignals)]{};

// Counts before it writes, so a poll() woken by the byte finds the count already raised. The
// result of write can be ignored: when the pipe is full it is readable anyway.
extern "C" void onInterrupt(int) {
    interrupted.fetch_add(1);
    if (interruptPipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(interruptPipe[1], &byte, 1);
    }
}

// Control characters of page-supplied texts (addresses, host names) would move the cursor.
// Addresses and titles come from outside: no control byte of theirs reaches the terminal.
std::string printable(std::string_view text) { return escapeControlBytes(text); }

class TerminalProcessingView : public ProcessingView {
public:
    void setCaption(std::string_view) override {}
    void setLabel(std::string_view) override {}
    void setProgress(int) override {}
};

}  // namespace

// Widths are bytes. For 60 bytes and width 48, start is 60 - 45 = 15, giving "..." and the last 45
// bytes; skipping UTF-8 continuation bytes may make it shorter. A width of 3 or less has no room
// for text after the dots, so the beginning is taken.
std::string fitLocation(std::string_view address, std::size_t width) {
    constexpr std::string_view Dots = "...";
    if (address.size() <= width) return std::string(address);
    if (width <= Dots.size()) return std::string(address.substr(0, width));
    std::size_t start = address.size() - (width - Dots.size());
    // Never begin inside a UTF-8 sequence.
    while (start < address.size() && (static_cast<unsigned char>(address[start]) & 0xC0) == 0x80) ++start;
    return std::string(Dots) + std::string(address.substr(start));
}

// Both divisions round down, so 100% appears only when position reaches maximum: 1 of 3 at width
// 40 gives 13 '#', 27 '.' and 33%. The products are long long because byte-sized counts times 100
// could overflow an int. A maximum of 0 or less counts as 1.
std::string progressBar(int position, int maximum, int width) {
    if (maximum <= 0) maximum = 1;
    position = std::clamp(position, 0, maximum);
    int filled = static_cast<int>(static_cast<long long>(position) * width / maximum);
    int percent = static_cast<int>(static_cast<long long>(position) * 100 / maximum);
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    bar += "] " + std::to_string(percent) + "%";
    return bar;
}

TerminalFrontEnd::TerminalFrontEnd(ProgressOptions options) : options_(options) {
    live_ = !options_.quiet && options_.progress && isatty(fileno(options_.progress));
}

TerminalFrontEnd::~TerminalFrontEnd() = default;

// The stop count starts again, so a signal that ended an earlier crawl does not make the first one
// here a stop at once.
void TerminalFrontEnd::begin(std::string_view, int connections) {
    display_.connections = connections;
    stopSignals_ = 0;
    dirty_ = true;
}

void TerminalFrontEnd::pump(CrawlControl& control, CrawlWait& wait) {
    // Called every few kilobytes of a page scan too: nothing to wait for means no poll at all.
    if (wait.timeoutMs > 0 || !wait.descriptors.empty()) {
        std::vector<pollfd> extra;
        int wake = InterruptGuard::wakeDescriptor();
        if (wake >= 0) extra.push_back(pollfd{wake, POLLIN, 0});
        waitForActivity(wait, &extra);
    }
    // The first stop signal stops the crawl cleanly; one more while it stops (two that came
    // together included) ends it at once.
    if (const int taken = InterruptGuard::takeInterrupts(); taken > 0) {
        // A crawl cancelled in another way is not interrupted again, but the signal still counts,
        // so the next one ends it at once.
        if (stopSignals_ == 0 && !control.cancelled()) control.interrupt();
        stopSignals_ += taken;
        if (stopSignals_ > 1) control.stopAtOnce();
    }
    display_.connections = control.connections();
    render(false);
}

void TerminalFrontEnd::showDisplay(const CrawlDisplay& display) {
    display_ = display;
    dirty_ = true;
}

void TerminalFrontEnd::appendRow(std::string_view location, std::string_view status) {
    // Escaped on the way in, so the widths frameLines works out already include the escapes.
    rows_.emplace_back(printable(location), printable(status));
    dirty_ = true;
}

void TerminalFrontEnd::setRow(int row, std::string_view location, std::string_view status) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<std::size_t>(row)] = {printable(location), printable(status)};
    dirty_ = true;
}

void TerminalFrontEnd::removeLastRow() {
    if (!rows_.empty()) rows_.pop_back();
    dirty_ = true;
}

void TerminalFrontEnd::clearRows() {
    rows_.clear();
    dirty_ = true;
}

std::vector<std::string> TerminalFrontEnd::frameLines() const {
    std::vector<std::string> lines;
    lines.push_back(display_.times);
    lines.push_back(display_.counts + "   Connections: " + std::to_string(display_.connections));
    lines.push_back(progressBar(display_.progressPosition, display_.progressMaximum, BarWidth) + "   " +
                    transferText(display_.bytesReceived, display_.elapsedMs));
    for (const auto& [location, status] : rows_) {
        std::string line = fitLocation(location, LocationColumn);
        // Padding lines the statuses up: a 30-byte address gets 18 spaces.
        if (line.size() < LocationColumn) line.append(LocationColumn - line.size(), ' ');
        lines.push_back(line + " " + status);
    }
    return lines;
}

// Moves the cursor up to the frame's first line and clears from there down, which needs the cursor
// on the line just below the frame. Resetting drawnLines_ keeps a second call from erasing text
// above it.
void TerminalFrontEnd::eraseFrame() {
    if (drawnLines_ > 0) std::fprintf(options_.progress, "\x1b[%dF\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

void TerminalFrontEnd::render(bool force) {
    if (!live_ || (!dirty_ && !force)) return;
    auto now = std::chrono::steady_clock::now();
    // Too early: dirty_ stays set, so a later pump draws the change.
    if (!force && now - lastRender_ < RenderInterval) return;
    lastRender_ = now;
    dirty_ = false;
    eraseFrame();
    std::vector<std::string> lines = frameLines();
    // A line that wraps would throw the cursor-up count off: cut each one to the terminal.
    winsize size{};
    // 0 means the width is unknown and nothing is cut. Otherwise one column stays free, 79 of 80.
    std::size_t columns = 0;
    if (ioctl(fileno(options_.progress), TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        columns = size.ws_col - 1u;
    // Nor may the frame be taller than the terminal: the connections that do not fit are counted.
    if (size.ws_row > 5 && lines.size() > static_cast<std::size_t>(size.ws_row - 1)) {
        // With 24 rows and 30 lines, 22 are kept and 8 counted, which makes 23 lines and leaves
        // the last row to the cursor. More than 5 rows means at least 4 lines kept, so the three
        // head lines stay and what is hidden is connections.
        std::size_t keep = static_cast<std::size_t>(size.ws_row - 2);
        std::size_t hidden = lines.size() - keep;
        lines.resize(keep);
        lines.push_back("... and " + std::to_string(hidden) + " more connections");
    }
    for (std::string& line : lines) {
        if (columns > 0 && line.size() > columns) line.resize(columns);
        std::fprintf(options_.progress, "%s\x1b[K\n", line.c_str());
    }
    drawnLines_ = static_cast<int>(lines.size());
    std::fflush(options_.progress);
}

// A preset answer wins; without one, both input and error output must be terminals, else the
// answer is No. Only the first character typed decides: "yes" is Yes, an empty line is No.
bool TerminalFrontEnd::askYesNo(std::string_view, std::string_view question) {
    if (options_.answer) return *options_.answer;
    if (!isatty(options_.questionInput) || !options_.errors || !isatty(fileno(options_.errors))) return false;
    if (live_) eraseFrame();
    std::fprintf(options_.errors, "%s [y/N] ", printable(question).c_str());
    std::fflush(options_.errors);
    std::string line;
    char c = 0;
    while (true) {
        // Ctrl-C while the question waits answers No.
        pollfd fds[2] = {{options_.questionInput, POLLIN, 0}, {InterruptGuard::wakeDescriptor(), POLLIN, 0}};
        if (poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Taking the signal here uses it up: it answers the question and pump does not see it.
        if (InterruptGuard::takeInterrupts() > 0) {
            std::fprintf(options_.errors, "\n");
            return false;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(options_.questionInput, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

void TerminalFrontEnd::showMessage(std::string_view, std::string_view text, MessageKind) {
    if (live_) eraseFrame();
    std::fprintf(options_.errors, "arvenstow-cli: %s\n", printable(text).c_str());
}

void TerminalFrontEnd::showSummary(std::string_view, std::string_view text) {
    if (live_) eraseFrame();
    // The summary's own lines stay lines; any other control byte inside one is shown escaped.
    std::size_t start = 0;
    // A final newline yields one more, empty line. On the last piece end is npos, and substr cuts
    // the oversized length to what is left.
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::fprintf(options_.summary, "%s\n", printable(text.substr(start, end - start)).c_str());
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::fflush(options_.summary);
}

int TerminalFrontEnd::runWithProgress(const std::function<int(ProcessingView&)>& work) {
    TerminalProcessingView view;
    return work(view);
}

void TerminalFrontEnd::end() {
    if (live_) eraseFrame();
    // eraseFrame leaves its codes in the stream's buffer; this sends them out.
    std::fflush(options_.progress);
}

// The counter is cleared and the pipe made before the handlers go in, so the first signal finds
// both ready. Non-blocking ends keep the handler from hanging on a full pipe and let the draining
// loop in takeInterrupts finish.
InterruptGuard::InterruptGuard() {
    interrupted.store(0);
    if (pipe(interruptPipe) == 0) {
        for (int fd : interruptPipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        sigaction(StopSignals[i], &action, &previousActions[i]);
}

InterruptGuard::~InterruptGuard() {
    // The old actions return before the pipe closes, so the handler cannot write to a closed or
    // reused descriptor.
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        sigaction(StopSignals[i], &previousActions[i], nullptr);
    for (int& fd : interruptPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int InterruptGuard::wakeDescriptor() { return interruptPipe[0]; }

int InterruptGuard::takeInterrupts() {
    const int taken = interrupted.exchange(0);
    if (taken == 0) return 0;
    if (interruptPipe[0] >= 0) {
        char buffer[16];
        // Emptied, or the pipe would stay readable and each later poll() would return at once.
        while (read(interruptPipe[0], buffer, sizeof buffer) > 0) {
        }
    }
    return taken;
}

}  // namespace arv::cli
