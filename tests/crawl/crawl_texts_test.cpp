#include "crawl/reports/crawl_texts.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(RemainingTime, IsExactWhereTheProductExceeds32Bits) {
    // 60,000 queued after 10 hours: the product 2.16e12 does not fit 32 bits.
    const std::uint32_t tenHours = 36'000'000u;
    // The first argument includes the addresses already processed: 60000 * 36,000,000 / 30000
    // gives 72,000,000 ms for the whole crawl, less the 36,000,000 elapsed.
    EXPECT_EQ(remainingMs(60000, tenHours, 30000), 36'000'000);
    // Here the answer itself is beyond a signed 32-bit value, so the result type has to be wider
    // too.
    EXPECT_EQ(remainingMs(16000, 4'000'000'000u, 8000), 4'000'000'000LL);
    EXPECT_EQ(remainingMs(10, 5000, 10), 0);
    EXPECT_EQ(remainingMs(10, 5000, 0), -1);  // nothing processed: no estimate
}

TEST(RemainingTime, LabelShowsRemainingOnlyOnceSomethingWasProcessed) {
    EXPECT_EQ(timesText(61'000, -1).find("00:01:01") != std::string::npos, true);
    std::string both = timesText(61'000, 3'600'000);
    EXPECT_NE(both.find("00:01:01"), std::string::npos);
    EXPECT_NE(both.find("01:00:00"), std::string::npos);
    // The hours field has two digits, so from 100 hours on the text stays at its highest value
    // instead of growing or wrapping.
    EXPECT_EQ(elapsedText(360'000'000), "99:99:99");  // 100 hours
    EXPECT_EQ(elapsedText(5'000'000'000LL), "99:99:99");
}

TEST(ReceivingText, RateAndItsOneDigit) {
    struct Case {
        std::int64_t received, elapsed;
        const char* expected;
    };
    // From 1024 B/s on, the digit after the point is the first decimal digit of the remainder, as
    // the last four rows trace.
    const Case cases[] = {
        {500, 1000, "500"},          // below 1000 B/s: bytes per second
        {0, 0, "0"},                 // no time yet: rate 0
        {1536, 1000, "1.5"},         // 1536 B/s: 1 KB/s and digit 5 of 512
        {1024 + 1000, 1000, "1.1"},  // remainder 1000: digit 1
        {1024 + 50, 1000, "1.5"},    // remainder 50: digit 5
        {1024 + 7, 1000, "1.7"},     // remainder 7: digit 7
    };
    for (const Case& c : cases) {
        std::string shown = receivingText(c.received, c.elapsed);
        EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
    }
    // A large transfer over a long time must not overflow the rate.
    EXPECT_EQ(transferRate(3'000'000'000LL, 3'000'000), 1'000'000);
}

// Sizes in units of 1024 with one truncated digit, never rounded up into a unit not reached.
TEST(SizeText, LargestUnitReachedAndOneTruncatedDigit) {
    struct Case {
        std::int64_t bytes;
        const char* shown;
    };
    const Case cases[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1023.9 KB"},
        {1024 * 1024, "1.0 MB"},
        {12'900'000, "12.3 MB"},
        {5LL * 1024 * 1024 * 1024 + 512LL * 1024 * 1024, "5.5 GB"},
        {3LL * 1024 * 1024 * 1024 * 1024, "3072.0 GB"},  // GB is the largest unit
    };
    for (const Case& c : cases) EXPECT_EQ(sizeText(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(transferText(12'900'000, 10'000), "12.3 MB, 1.2 MB/s");
    EXPECT_EQ(transferText(0, 0), "0 B, 0 B/s");  // no time yet: no speed
}

// The display sends a size again exactly when its text changes: across every unit's boundary.
TEST(SizeText, ItsShownFigureChangesExactlyWhenTheTextDoes) {
    for (std::int64_t start : {std::int64_t{0}, std::int64_t{1024 * 1024 - 3000}, std::int64_t{1} << 30}) {
        std::string before = sizeText(start);
        std::int64_t shownBefore = sizeShown(start);
        for (std::int64_t bytes = start + 1; bytes < start + 6000; ++bytes) {
            const std::string now = sizeText(bytes);
            const std::int64_t shownNow = sizeShown(bytes);
            ASSERT_EQ(now != before, shownNow != shownBefore) << bytes << " " << before << " -> " << now;
            before = now;
            shownBefore = shownNow;
        }
    }
}

TEST(CountsText, ShowsFailedAndWaitingAndEmailOnlyWhenOn) {
    EXPECT_EQ(countsText(7, 12, 2, 3, -1), "7 fetched of 12, 2 failed, 3 waiting");
    EXPECT_EQ(countsText(7, 12, 2, 3, 44), "7 fetched of 12, 2 failed, 3 waiting, 44 e-mail addresses");
}

TEST(SummaryText, NamesEveryOutcomeThatHappenedOnOneLine) {
    struct Case {
        bool stopped;
        CrawlCounts counts;
        const char* expected;
    };
    const Case cases[] = {
        {false, {6, 5, 0, 1, 0, 0, -1}, "Finished in 01:02:03, 6 addresses: 5 stored, 1 failed."},
        {false,
         {4, 1, 3, 0, 0, 2, -1},
         "Finished in 01:02:03, 4 addresses: 1 stored, 3 found current, 2 removed."},
        {true,
         {5, 2, 0, 1, 2, 0, 0},
         "Stopped after 01:02:03, 5 addresses: 2 stored, 1 failed, 2 not fetched (cancelled), 0 e-mail "
         "addresses found."},
        {false, {0, 0, 0, 0, 0, 0, -1}, "Finished in 01:02:03, 0 addresses: nothing fetched."},
        // One address is one, and a count of zero is never named, stored ones included.
        {false, {1, 1, 0, 0, 0, 0, -1}, "Finished in 01:02:03, 1 address: 1 stored."},
        {true, {1, 0, 0, 0, 1, 0, -1}, "Stopped after 01:02:03, 1 address: 1 not fetched (cancelled)."},
        {false, {2, 0, 0, 2, 0, 0, -1}, "Finished in 01:02:03, 2 addresses: 2 failed."},
        {false, {3, 0, 3, 0, 0, 0, -1}, "Finished in 01:02:03, 3 addresses: 3 found current."},
        {false,
         {5, 4, 0, 1, 0, 0, 1},
         "Finished in 01:02:03, 5 addresses: 4 stored, 1 failed, 1 e-mail address found."},
    };
    for (const Case& c : cases) EXPECT_EQ(summaryText(3'723'000, c.stopped, c.counts), c.expected);
}

TEST(FailureText, NamesTheReasonInAFewWords) {
    const std::pair<FetchFailure, const char*> cases[] = {
        {{FailureReason::ConnectionRefused, 0, {}}, "connection refused"},
        {{FailureReason::TimedOut, 0, {}}, "time-out"},
        {{FailureReason::HttpStatus, 404, {}}, "HTTP 404"},
        {{FailureReason::NameNotFound, 0, {}}, "name not found"},
        {{FailureReason::None, 0, {}}, "failed"},
    };
    for (const auto& [failure, expected] : cases) EXPECT_EQ(failureText(failure), expected);
    // The transport's own words say more than a broken connection, never more than a status.
    EXPECT_EQ(failureText({FailureReason::ConnectionLost, 0, {}}, "certificate not accepted"),
              "certificate not accepted");
    EXPECT_EQ(failureText({FailureReason::HttpStatus, 404, {}}, "the server answered 404"), "HTTP 404");
}

TEST(RemovalQuestion, SaysWhatTheFilesAreWithItsPlural) {
    // The first argument counts files of pages no longer linked, the second failure pages.
    // Comparing with 0u requires the sentence to open the text, so a group with no files must not
    // be mentioned before it.
    EXPECT_EQ(removalQuestion(0, 1).find("1 stored file is the failure page"), 0u);
    EXPECT_EQ(removalQuestion(1, 0).find("1 stored file belongs to a page the sites no longer link."), 0u);
    const std::string both = removalQuestion(3, 2);
    EXPECT_NE(both.find("3 stored files belong"), std::string::npos) << both;
    EXPECT_NE(both.find("2 stored files are failure pages"), std::string::npos) << both;
    EXPECT_NE(both.find("Remove them"), std::string::npos) << both;
    EXPECT_NE(removalQuestion(1, 0).find("Remove it from the disk?"), std::string::npos);
}

}  // namespace
}  // namespace arv
