// A scripted crawl front end for the crawl tests: records every row change, display and
// question, answers questions from its script and runs a hook at every pump (where a test
// cancels or changes the connection count, as a user would between two passes).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crawl/reports/crawl_front_end.h"

namespace arv::testing {

// A test sets the script fields before a crawl and reads the record fields afterwards, all of them
// public. Nothing resets the record, not even begin, so a second crawl through the same object
// adds to what the first left.
class FakeFrontEnd : public CrawlFrontEnd {
public:
    // For 'a' the row is the index of the new row, for 'r' that of the row just taken away, for
    // 's' the index asked for, even when out of range. Appending a third row gives {'a', 2, 3, n};
    // removing it again gives {'r', 2, 2, n}.
    struct RowEvent {
        char kind;  // 'a' append, 's' set, 'r' remove last, 'c' clear
        int row;
        int rowsAfter;
        int connections;
    };

    void begin(std::string_view title, int connections) override {
        caption = title;
        startConnections = connections;
        currentConnections = connections;
    }
    void pump(CrawlControl& control, CrawlWait& wait) override {
        ++pumps;
        // The hook runs before the count is read, so a change it makes through control already
        // shows in currentConnections and in the row events that follow this pump.
        if (onPump) onPump(control, *this);
        currentConnections = control.connections();
        waitForActivity(wait);
    }
    void showDisplay(const CrawlDisplay& display) override {
        last = display;
        ++displays;
        history.push_back(display);
    }
    void appendRow(std::string_view location, std::string_view status) override {
        rows.emplace_back(location, status);
        events.push_back(
            {'a', static_cast<int>(rows.size()) - 1, static_cast<int>(rows.size()), currentConnections});
        if (static_cast<int>(rows.size()) > maxRows) maxRows = static_cast<int>(rows.size());
    }
    // A row outside the table is counted in badRowWrites and leaves rows untouched, but the event
    // is logged all the same, so the order of calls stays complete.
    void setRow(int row, std::string_view location, std::string_view status) override {
        if (row >= 0 && row < static_cast<int>(rows.size()))
            rows[static_cast<std::size_t>(row)] = {std::string(location), std::string(status)};
        else
            ++badRowWrites;
        events.push_back({'s', row, static_cast<int>(rows.size()), currentConnections});
    }
    void removeLastRow() override {
        if (rows.empty())
            ++badRowWrites;
        else
            rows.pop_back();
        // After the pop the new size equals the index of the removed row, which is why both
        // numbers are the same. On an empty table both are 0.
        events.push_back(
            {'r', static_cast<int>(rows.size()), static_cast<int>(rows.size()), currentConnections});
    }
    void clearRows() override {
        rows.clear();
        events.push_back({'c', 0, 0, currentConnections});
    }
    bool askYesNo(std::string_view, std::string_view question) override {
        questions.emplace_back(question);
        // The question is recorded before the hook runs, and answer is read after it, so the hook
        // can look at the question and still decide the reply.
        if (onQuestion) onQuestion();
        return answer;
    }
    bool askRemoveFiles(std::string_view questionCaption, std::string_view question,
                        const std::vector<std::string>& files) override {
        // Each removal question replaces the list of the one before. The question itself goes
        // through askYesNo, so it also lands in questions and runs onQuestion.
        removalFiles = files;
        return askYesNo(questionCaption, question);
    }
    void noteFailure(std::string_view address, std::string_view reason) override {
        failures.emplace_back(address, reason);
    }
    void showMessage(std::string_view, std::string_view text, MessageKind) override {
        messages.emplace_back(text);
    }
    void showSummary(std::string_view, std::string_view text) override { summaries.emplace_back(text); }
    int runWithProgress(const std::function<int(ProcessingView&)>& work) override {
        struct View : ProcessingView {
            void setCaption(std::string_view) override {}
            void setLabel(std::string_view) override {}
            void setProgress(int) override {}
        } view;
        ++processingRuns;
        // The work runs at once on the caller's thread, so the local view outlives its use, and
        // the work's own result is handed back.
        return work(view);
    }
    void end() override { ended = true; }

    // Script.
    bool answer = false;
    std::function<void(CrawlControl&, FakeFrontEnd&)> onPump;
    std::function<void()> onQuestion;  // while a question waits for its answer

    // Record.
    std::string caption;
    int startConnections = 0;
    int currentConnections = 0;
    int pumps = 0;
    int displays = 0;
    CrawlDisplay last;
    std::vector<CrawlDisplay> history;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<RowEvent> events;
    // A high-water mark: removing or clearing rows does not lower it.
    int maxRows = 0;
    int badRowWrites = 0;
    std::vector<std::string> questions;
    std::vector<std::string> removalFiles;                      // of the last removal question
    std::vector<std::pair<std::string, std::string>> failures;  // address, reason
    std::vector<std::string> messages;
    std::vector<std::string> summaries;
    int processingRuns = 0;
    bool ended = false;
};

}  // namespace arv::testing
