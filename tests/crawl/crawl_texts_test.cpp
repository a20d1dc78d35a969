#include "crawl/crawl_texts.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(RemainingTime, IsExactWhereTheProductExceeds32Bits) {
    // 60,000 queued after 10 hours: the product 2.16e12 does not fit 32 bits.
    const std::uint32_t tenHours = 36'000'000u;
    EXPECT_EQ(remainingMs(60000, tenHours, 30000), 36'000'000);
    EXPECT_EQ(remainingMs(16000, 4'000'000'000u, 8000), 4'000'000'000LL);
    EXPECT_EQ(remainingMs(10, 5000, 10), 0);
    EXPECT_EQ(remainingMs(10, 5000, 0), -1);  // nothing processed: no estimate
}

TEST(RemainingTime, LabelShowsRemainingOnlyOnceSomethingWasProcessed) {
    EXPECT_EQ(timesText(61'000, -1).find("00:01:01") != std::string::npos, true);
    std::string both = timesText(61'000, 3'600'000);
    EXPECT_NE(both.find("00:01:01"), std::string::npos);
    EXPECT_NE(both.find("01:00:00"), std::string::npos);
    EXPECT_EQ(elapsedText(360'000'000), "99:99:99");  // 100 hours
    EXPECT_EQ(elapsedText(5'000'000'000LL), "99:99:99");
}

TEST(ReceivingText, RateAndItsOneDigit) {
    struct Case {
        std::int64_t received, elapsed;
        const char* expected;
    };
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

TEST(CountsText, FailedIsProcessedLessFetchedAndEmailOnlyWhenOn) {
    std::string plain = countsText(7, 12, 9, -1);
    EXPECT_NE(plain.find("7"), std::string::npos);
    EXPECT_NE(plain.find("2"), std::string::npos);
    std::string email = countsText(7, 12, 9, 44);
    EXPECT_NE(email.find("44"), std::string::npos);
    EXPECT_EQ(plain.find("44"), std::string::npos);
    std::string summary = summaryText(3'723'000, 5, 6, -1);
    EXPECT_NE(summary.find("01:02:03"), std::string::npos);
}

}  // namespace
}  // namespace arv
