// The crawl's formatted texts (progress rows, labels, questions, summary, reports), filled from
// the program's text table, and the arithmetic behind the progress display: elapsed and remaining
// time and transfer rates. Patterns come only from the table; outside text (addresses, host names)
// is only ever an argument, never a format. Used by the crawl loop, its slots and its reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crawl/reports/crawl_front_end.h"
#include "net/failure_reason.h"
#include "platform/text_table.h"

namespace arv {

// A pattern of the text table filled with printf-style arguments.
std::string formatPattern(const char* pattern, ...);

// The row's pattern filled with the arguments the row's comment names, in that order. (A
// template over formatPattern: the C variable arguments begin after a parameter of a type that
// passes unpromoted, which the enum is not.)
template <class... Arguments>
std::string formatText(TextId id, Arguments... arguments) {
    return formatPattern(text(id).c_str(), arguments...);
}

// "%02d:%02d:%02d" as hours, minutes, seconds; 100 hours or more show as 99:99:99; negative
// durations as 00:00:00.
std::string elapsedText(std::int64_t milliseconds);

// totalQueued × elapsed ÷ processed − elapsed, in 64 bits so hours of crawling over thousands of
// queued addresses do not wrap; -1 when nothing was processed yet.
std::int64_t remainingMs(int totalQueued, std::uint32_t elapsedMs, int processed);

// The times label: elapsed alone, or elapsed and remaining when remaining is not negative.
std::string timesText(std::uint32_t elapsedMs, std::int64_t remaining);
// The counts label: fetched of the addresses so far, failed, and waiting (queued, not yet taken
// up); emailsFound < 0 leaves the e-mail count out.
std::string countsText(int fetched, int totalQueued, int failed, int waiting, int emailsFound);

// Bytes per second of received bytes over elapsed milliseconds, 0 for no time.
std::int64_t transferRate(std::int64_t received, std::int64_t elapsedMs);
// Status text of a connection while a body is received: bytes and bytes per second below
// 1000 B/s, else whole kilobytes per second and one digit of the remainder.
std::string receivingText(std::int64_t received, std::int64_t elapsedMs);

// A size in the largest unit of 1024 it reaches, B up to GB, with one digit of the remainder
// truncated (never rounded up into a unit not yet reached); negative sizes show as 0 B.
std::string sizeText(std::int64_t bytes);
// A number that changes exactly when sizeText's text does: a display sends a size only when
// what it shows would change.
std::int64_t sizeShown(std::int64_t bytes);
// The crawl's bytes received and its speed over the elapsed time: "12.3 MB, 1.2 MB/s".
std::string transferText(std::int64_t received, std::int64_t elapsedMs);

// One line: how long, how many addresses, then only the counts that are not zero (stored always,
// unless nothing was processed). stopped: the crawl ended early.
std::string summaryText(std::uint32_t elapsedMs, bool stopped, const CrawlCounts& counts);

// The reason of a failed address in a few words ("connection refused", "HTTP 404"). Where the
// reason is only broadly known (the connection broke, no answer, unknown) the transport's own
// words in detail, when it left some, say more ("certificate not accepted: ...").
std::string failureText(const FetchFailure& failure, std::string_view detail = {});

// The removal question: what the files are (no longer linked, failure pages), then the question.
std::string removalQuestion(int unlinked, int failurePages);

// The reason a crawl stopped early as the summary and the log name it; empty for None. detail
// names the limit (LimitReached) or holds the system's error text (WriteFailed).
std::string stopReasonText(CrawlStop stop, std::string_view detail);
// The summary of a crawl that stopped early: the summary, then that the copy is incomplete and why.
std::string stoppedSummaryText(std::string_view summary, std::string_view reason);

}  // namespace arv
