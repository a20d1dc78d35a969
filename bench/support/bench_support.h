// Pieces every crawl benchmark shares: processor pinning for the server and the crawler, seconds of a
// timeval, and a front end that only waits. Benchmarks only; nothing in src/ uses it.
#pragma once

#include <sys/time.h>

#include <functional>
#include <string_view>

#include "crawl/reports/crawl_front_end.h"

namespace arv::bench {

// The processor for role 0 (the server) or 1 (the crawler) when there are two to choose from, else
// -1. On a mostly idle machine the scheduler otherwise runs a woken server on the crawler's
// processor, and every answer then preempts the crawler, whose own figures would carry the cost of
// those switches. ARV_BENCH_NO_PINNING=1 turns it off.
int processorForRole(int role);
// Keeps the calling thread on cpu; -1 leaves it where it is.
void pinTo(int cpu);

double seconds(const timeval& time);

// Shows nothing, answers No, and sleeps in one poll() when the crawl has nothing to do.
class QuietFrontEnd : public CrawlFrontEnd {
public:
    void begin(std::string_view, int) override {}
    void pump(CrawlControl&, CrawlWait& wait) override {
        if (wait.timeoutMs > 0) waitForActivity(wait);
    }
    void showDisplay(const CrawlDisplay&) override {}
    void appendRow(std::string_view, std::string_view) override {}
    void setRow(int, std::string_view, std::string_view) override {}
    void removeLastRow() override {}
    void clearRows() override {}
    bool askYesNo(std::string_view, std::string_view) override { return false; }
    void showMessage(std::string_view, std::string_view, MessageKind) override {}
    void showSummary(std::string_view, std::string_view) override {}
    int runWithProgress(const std::function<int(ProcessingView&)>&) override { return 0; }
    void end() override {}
};

}  // namespace arv::bench
