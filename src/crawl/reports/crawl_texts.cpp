#include "crawl/reports/crawl_texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "net/network.h"
#include "support/date_stamp.h"

namespace arv {

std::string formatPattern(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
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
    std::int64_t remaining = static_cast<std::int64_t>(totalQueued) * elapsed / processed - elapsed;
    return remaining < 0 ? 0 : remaining;
}

std::string timesText(std::uint32_t elapsedMs, std::int64_t remaining) {
    std::string elapsed = elapsedText(elapsedMs);
    if (remaining < 0) return formatText(TextElapsed, elapsed.c_str());
    std::string left = elapsedText(remaining);
    return formatText(TextElapsedRemaining, elapsed.c_str(), left.c_str());
}

std::string countsText(int fetched, int totalQueued, int failed, int waiting, int emailsFound) {
    if (emailsFound < 0) return formatText(TextCounts, fetched, totalQueued, failed, waiting);
    return formatText(TextCountsEmail, fetched, totalQueued, failed, waiting, emailsFound);
}

std::int64_t transferRate(std::int64_t received, std::int64_t elapsedMs) {
    return elapsedMs > 0 ? received * 1000 / elapsedMs : 0;
}

std::string receivingText(std::int64_t received, std::int64_t elapsedMs) {
    std::int64_t rate = transferRate(received, elapsedMs);
    int bytes = static_cast<int>(received > INT32_MAX ? INT32_MAX : received);
    if (rate < 1000) return formatText(TextReceivingBytes, bytes, static_cast<int>(rate));
    std::int64_t r = rate % 1024;
    std::int64_t digit = r >= 1000 ? r / 1000 : r >= 100 ? r / 100 : r >= 10 ? r / 10 : r;
    std::int64_t kilo = rate / 1024;
    return formatText(TextReceivingKilo, bytes, static_cast<int>(kilo > INT32_MAX ? INT32_MAX : kilo),
                      static_cast<int>(digit));
}

namespace {

constexpr TextId SizeUnits[] = {TextSizeBytes, TextSizeKilo, TextSizeMega, TextSizeGiga};

// The place in SizeUnits of the largest unit bytes reaches, and that unit in bytes.
std::size_t sizeUnit(std::int64_t bytes, std::int64_t& unit) {
    unit = 1;
    std::size_t u = 0;
    while (u + 1 < std::size(SizeUnits) && bytes >= unit * 1024) {
        unit *= 1024;
        ++u;
    }
    return u;
}

}  // namespace

std::string sizeText(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::int64_t unit = 1;
    const std::size_t u = sizeUnit(bytes, unit);
    const int whole = static_cast<int>(std::min<std::int64_t>(bytes / unit, INT32_MAX));
    if (u == 0) return formatText(SizeUnits[u], whole);
    return formatText(SizeUnits[u], whole, static_cast<int>(bytes % unit * 10 / unit));
}

std::int64_t sizeShown(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::int64_t unit = 1;
    const std::size_t u = sizeUnit(bytes, unit);
    // Whole units and tenths together; the unit's place keeps two units' figures apart.
    return static_cast<std::int64_t>(u) << 48 | (u == 0 ? bytes : bytes * 10 / unit);
}

std::string transferText(std::int64_t received, std::int64_t elapsedMs) {
    const std::string size = sizeText(received);
    const std::string speed = sizeText(transferRate(received, elapsedMs));
    return formatText(TextTransferred, size.c_str(), speed.c_str());
}

std::string summaryText(std::uint32_t elapsedMs, bool stopped, const CrawlCounts& counts) {
    std::string parts;
    auto add = [&parts](TextId id, int n, bool always) {
        if (n == 0 && !always) return;
        if (!parts.empty()) parts += text(TextSummarySeparator);
        parts += formatText(id, n);
    };
    add(TextSummaryStored, counts.stored, false);
    add(TextSummaryCurrent, counts.current, false);
    add(TextSummaryFailed, counts.failed, false);
    add(TextSummaryCancelled, counts.cancelled, false);
    add(TextSummaryRemoved, counts.removed, false);
    if (parts.empty()) parts = text(TextSummaryNothing);
    if (counts.emailsFound == 1) {
        parts += text(TextSummarySeparator);
        parts += text(TextSummaryEmailOne);
    } else if (counts.emailsFound >= 0) {
        add(TextSummaryEmails, counts.emailsFound, true);
    }
    std::string elapsed = elapsedText(elapsedMs);
    if (counts.processed == 1)
        return formatText(stopped ? TextSummaryEarlyOne : TextSummaryOne, elapsed.c_str(), parts.c_str());
    return formatText(stopped ? TextSummaryEarly : TextSummary, elapsed.c_str(), counts.processed,
                      parts.c_str());
}

std::string failureText(const FetchFailure& failure, std::string_view detail) {
    const bool broad =
        failure.Reason == FailureReason::None || failure.Reason == FailureReason::ConnectionFailed ||
        failure.Reason == FailureReason::ConnectionLost || failure.Reason == FailureReason::NoAnswer;
    if (broad && !detail.empty()) return std::string(detail);
    switch (failure.Reason) {
        case FailureReason::NameNotFound:
            return text(TextFailureNameNotFound);
        case FailureReason::ConnectionRefused:
            return text(TextFailureRefused);
        case FailureReason::HostUnreachable:
            return text(TextFailureUnreachable);
        case FailureReason::TimedOut:
            return text(TextFailureTimedOut);
        case FailureReason::ConnectionFailed:
            return text(TextFailureConnect);
        case FailureReason::ConnectionLost:
            return text(TextFailureLost);
        case FailureReason::NoAnswer:
            return text(TextFailureNoAnswer);
        case FailureReason::HttpStatus:
            return formatText(TextFailureHttp, failure.Status);
        case FailureReason::TooManyRedirections:
            return text(TextFailureRedirections);
        case FailureReason::BadRedirection:
            return text(TextFailureBadRedirection);
        case FailureReason::RedirectionLoop:
            return text(TextFailureRedirectLoop);
        case FailureReason::CannotStore:
            return text(TextFailureCannotStore);
        case FailureReason::BadAddress:
            return text(TextFailureBadAddress);
        case FailureReason::Cancelled:
            return text(TextFailureCancelled);
        case FailureReason::TooSlow: {
            const TransferFloor floor = transferFloor();
            return formatText(TextFailureTooSlow, static_cast<int>(floor.BytesPerSecond), floor.Seconds);
        }
        case FailureReason::None:
            break;
    }
    return text(TextFailureUnknown);
}

std::string removalQuestion(int unlinked, int failurePages) {
    std::string question;
    auto add = [&question](std::string line) {
        if (!question.empty()) question += ' ';
        question += line;
    };
    if (unlinked == 1)
        add(text(TextRemoveUnlinkedOne));
    else if (unlinked > 1)
        add(formatText(TextRemoveUnlinkedMany, unlinked));
    if (failurePages == 1)
        add(text(TextRemoveFailedOne));
    else if (failurePages > 1)
        add(formatText(TextRemoveFailedMany, failurePages));
    add(text(unlinked + failurePages == 1 ? TextAskRemoveUnusedOne : TextAskRemoveUnused));
    return question;
}

std::string stopReasonText(CrawlStop stop, std::string_view detail) {
    std::string d(detail);
    switch (stop) {
        case CrawlStop::None:
            return {};
        case CrawlStop::Cancelled:
            return text(TextStopCancelled);
        case CrawlStop::Interrupted:
            return text(TextStopInterrupted);
        case CrawlStop::DiskFull:
            return text(TextStopDiskFull);
        case CrawlStop::MinimumFreeSpace:
            return text(TextStopMinimumFreeSpace);
        case CrawlStop::LimitReached:
            return formatText(TextStopLimitReached, d.c_str());
        case CrawlStop::WriteFailed:
            return formatText(TextStopWriteFailed, d.c_str());
        case CrawlStop::TooManyRequests:
            return formatText(TextStopTooManyRequests, d.c_str());
        case CrawlStop::ServiceUnavailable:
            return formatText(TextStopServiceUnavailable, d.c_str());
        case CrawlStop::ByteLimit:
            return formatText(TextStopByteLimit, d.c_str());
        case CrawlStop::DurationLimit:
            return formatText(TextStopDurationLimit, d.c_str());
        case CrawlStop::LoginFailed:
            return formatText(TextStopLoginFailed, d.c_str());
        case CrawlStop::RobotsUnreadable:
        case CrawlStop::ReportNotWritten:
        case CrawlStop::ArchiveNotWritten:
            return d;
    }
    return {};
}

std::string stoppedSummaryText(std::string_view summary, std::string_view reason) {
    std::string s(summary);
    std::string r(reason);
    return formatText(TextSummaryStopped, s.c_str(), r.c_str());
}

}  // namespace arv
