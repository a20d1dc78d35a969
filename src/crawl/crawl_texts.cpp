#include "crawl/crawl_texts.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "support/date_stamp.h"

namespace arv {

// Formats twice: once without a buffer to learn the length, then into a string of that size. A
// pattern that fails or yields no characters gives an empty string.
std::string formatPattern(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // Measuring uses up the argument list it is given, so it works on a copy and args is still
    // unread for the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One byte more than the text, because vsnprintf also writes a terminating zero; the
        // second resize drops it again.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), pattern, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

std::string elapsedText(std::int64_t milliseconds) {
    // Beyond 32 bits the duration is far past the 100 hours that already show as 99:99:99.
    if (milliseconds > INT32_MAX) milliseconds = INT32_MAX;
    return formatElapsed(static_cast<std::int32_t>(milliseconds));
}

std::int64_t remainingMs(int totalQueued, std::uint32_t elapsedMs, int processed) {
    if (processed <= 0) return -1;
    std::int64_t elapsed = elapsedMs;
    // With 200 queued and 50 processed in 60,000 ms the whole crawl is put at 240,000 ms, which
    // leaves 180,000. Multiplying before dividing keeps the fraction. A result below zero becomes
    // 0, as timesText reads a negative value as unknown.
    std::int64_t remaining = static_cast<std::int64_t>(totalQueued) * elapsed / processed - elapsed;
    return remaining < 0 ? 0 : remaining;
}

std::string timesText(std::uint32_t elapsedMs, std::int64_t remaining) {
    std::string elapsed = elapsedText(elapsedMs);
    if (remaining < 0) return formatText(TextElapsed, elapsed.c_str());
    std::string left = elapsedText(remaining);
    return formatText(TextElapsedRemaining, elapsed.c_str(), left.c_str());
}

std::string countsText(int fetched, int totalQueued, int processed, int emailsFound) {
    int failed = processed - fetched;
    if (emailsFound < 0) return formatText(TextCounts, fetched, totalQueued, failed, totalQueued);
    return formatText(TextCountsEmail, fetched, totalQueued, failed, totalQueued, emailsFound);
}

std::int64_t transferRate(std::int64_t received, std::int64_t elapsedMs) {
    return elapsedMs > 0 ? received * 1000 / elapsedMs : 0;
}

std::string receivingText(std::int64_t received, std::int64_t elapsedMs) {
    std::int64_t rate = transferRate(received, elapsedMs);
    // The pattern's argument is an int, so a larger count stays at 2,147,483,647 in the text; the
    // rate above is still worked out from the full count.
    int bytes = static_cast<int>(received > INT32_MAX ? INT32_MAX : received);
    if (rate < 1000) return formatText(TextReceivingBytes, bytes, static_cast<int>(rate));
    std::int64_t r = rate % 1024;
    std::int64_t digit = r >= 1000 ? r / 1000 : r >= 100 ? r / 100 : r >= 10 ? r / 10 : r;
    std::int64_t kilo = rate / 1024;
    return formatText(TextReceivingKilo, bytes, static_cast<int>(kilo > INT32_MAX ? INT32_MAX : kilo),
                      static_cast<int>(digit));
}

std::string summaryText(std::uint32_t elapsedMs, int fetched, int processed, int emailsFound) {
    std::string elapsed = elapsedText(elapsedMs);
    if (emailsFound < 0) return formatText(TextSummary, elapsed.c_str(), fetched, processed);
    return formatText(TextSummaryEmail, elapsed.c_str(), fetched, processed, emailsFound);
}

std::string stopReasonText(CrawlStop stop, std::string_view detail) {
    std::string d(detail);
    switch (stop) {
        case CrawlStop::None:
            return {};
        case CrawlStop::Cancelled:
            return text(TextStopCancelled);
        case CrawlStop::DiskFull:
            return text(TextStopDiskFull);
        case CrawlStop::MinimumFreeSpace:
            return text(TextStopMinimumFreeSpace);
        case CrawlStop::LimitReached:
            return formatText(TextStopLimitReached, d.c_str());
        case CrawlStop::WriteFailed:
            return formatText(TextStopWriteFailed, d.c_str());
    }
    return {};
}

std::string stoppedSummaryText(std::string_view summary, std::string_view reason) {
    std::string s(summary);
    std::string r(reason);
    return formatText(TextSummaryStopped, s.c_str(), r.c_str());
}

}  // namespace arv
