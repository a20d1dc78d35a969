#include "support/token_bucket.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace arv {
namespace {

TEST(TokenBucket, WithoutARateItIsAlwaysReady) {
    TokenBucket bucket;
    bucket.configure(0, 0);
    bucket.take(1 << 30, 0);
    EXPECT_FALSE(bucket.limited());
    EXPECT_TRUE(bucket.ready(0));
    EXPECT_EQ(bucket.msUntilReady(0), 0);
}

// A read may overdraw the bucket; the debt is paid back at the rate, so the wait it names is
// what the bytes taken beyond the burst are worth.
TEST(TokenBucket, AnOverdraftWaitsWhatTheBytesAreWorth) {
    struct Case {
        std::int64_t rate;
        std::int64_t taken;
        std::int64_t waitMs;  // the wait named at once
    };
    // Bursts: 100 000 / 10 = 10 000 bytes; 1000 / 10 is below the least burst of 4096 bytes.
    const Case cases[] = {
        {100000, 10000, 1},      // exactly the burst: empty, ready again after a millisecond
        {100000, 110000, 1001},  // a second's worth beyond the burst
        {100000, 5000, 0},       // within the burst
        {1000, 4096 + 500, 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        TokenBucket bucket;
        bucket.configure(c.rate, 1000);
        bucket.take(c.taken, 1000);
        EXPECT_EQ(bucket.msUntilReady(1000), c.waitMs);
        EXPECT_EQ(bucket.ready(1000), c.waitMs == 0);
        EXPECT_TRUE(bucket.ready(1000 + static_cast<std::uint32_t>(c.waitMs)));
    }
}

// Over any stretch of time the bytes the bucket lets through are the rate's worth plus one burst,
// however the takers split them.
TEST(TokenBucket, TheAverageHoldsWhateverTheTakersSplit) {
    for (const std::int64_t piece : {1000, 4096, 65536, 1 << 20}) {
        SCOPED_TRACE(piece);
        TokenBucket bucket;
        const std::int64_t rate = 200000;
        bucket.configure(rate, 0);
        std::int64_t through = 0;
        std::uint32_t now = 0;
        while (now < 10000) {
            if (bucket.ready(now)) {
                bucket.take(piece, now);
                through += piece;
            } else {
                now += static_cast<std::uint32_t>(bucket.msUntilReady(now));
            }
        }
        EXPECT_LE(through, rate * 10 + rate / 10 + piece);
        EXPECT_GE(through, rate * 10 - piece);
    }
}

TEST(TokenBucket, IdleTimeFillsNoMoreThanTheBurst) {
    TokenBucket bucket;
    bucket.configure(100000, 0);
    bucket.take(10000, 0);
    EXPECT_FALSE(bucket.ready(0));
    // A minute idle: still one burst, so a read of two bursts overdraws by one.
    bucket.take(20000, 60000);
    EXPECT_EQ(bucket.msUntilReady(60000), 101);
}

// The clock's wrap past 2^32 ms is only a step like any other.
TEST(TokenBucket, TheClockMayWrap) {
    TokenBucket bucket;
    bucket.configure(1000, 0xFFFFFF00u);
    bucket.take(4096 + 1000, 0xFFFFFF00u);
    EXPECT_FALSE(bucket.ready(0xFFFFFF00u + 500u));
    EXPECT_TRUE(bucket.ready(0xFFFFFF00u + 1001u));
}

}  // namespace
}  // namespace arv
