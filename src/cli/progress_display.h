// The command line's crawl front end: a live progress display on standard error (times, counts,
// a bar and one line per busy connection), Ctrl-C as cancel, the removal question answered from
// the run options or on the terminal, and the summary on standard output. With quiet set, or
// when standard error is not a terminal, it shows nothing but the summary. Only the crawl
// commands (crawl_commands.h) use it.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crawl/reports/crawl_front_end.h"

namespace arv::cli {

struct ProgressOptions {
    bool quiet = false;
    // The answer to the removal question; unset: asked on a terminal, No otherwise.
    std::optional<bool> answer;
    FILE* progress = stderr;  // the display (shown only when it is a terminal and not quiet)
    FILE* summary = stdout;
    FILE* errors = stderr;
    int questionInput = 0;  // descriptor the question is read from when it is a terminal
};

// The bar of the display: width characters of '#' and '.', then the percentage.
std::string progressBar(int position, int maximum, int width);

// An address fitted to width columns: whole when it fits, else "..." and its end, where the
// addresses of one site differ (their scheme and host are the same).
std::string fitLocation(std::string_view address, std::size_t width);

class TerminalFrontEnd : public CrawlFrontEnd {
public:
    explicit TerminalFrontEnd(ProgressOptions options);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    void begin(std::string_view caption, int connections) override;
    void pump(CrawlControl& control, CrawlWait& wait) override;
    void showDisplay(const CrawlDisplay& display) override;
    void appendRow(std::string_view location, std::string_view status) override;
    void setRow(int row, std::string_view location, std::string_view status) override;
    void removeLastRow() override;
    void clearRows() override;
    bool askYesNo(std::string_view caption, std::string_view question) override;
    void showMessage(std::string_view caption, std::string_view text, MessageKind kind) override;
    void showSummary(std::string_view caption, std::string_view text) override;
    int runWithProgress(const std::function<int(ProcessingView&)>& work) override;
    void end() override;

    // The lines the display shows now (without terminal control codes).
    std::vector<std::string> frameLines() const;
    bool live() const { return live_; }

private:
    void render(bool force);
    void eraseFrame();

    ProgressOptions options_;
    int stopSignals_ = 0;  // stop signals taken during this crawl
    bool live_ = false;
    CrawlDisplay display_;
    std::vector<std::pair<std::string, std::string>> rows_;
    int drawnLines_ = 0;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point lastRender_{};
};

// Ctrl-C, SIGTERM or SIGHUP while a crawl runs: the first such signal sets a flag the front end
// turns into a cancel (drain, save, index, summary), a second one into a stop at once. Installed for the life
// of the guard; a descriptor becomes readable on an interrupt so a waiting poll() wakes at once.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    static int wakeDescriptor();  // -1 when no guard is installed
    static int takeInterrupts();  // the stop signals that came since the last call
};

}  // namespace arv::cli
