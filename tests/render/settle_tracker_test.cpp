/*
 * Drives the tracker with made-up millisecond ticks, so no test sleeps. Load and request events go
 * in, and due() answers with the next step: a lazy pass after the first quiet window, then a
 * capture after the second. A cap counted from construction forces the capture if the page never
 * settles. A short base64 check follows.
 */
#include "render/settle_tracker.h"

#include <gtest/gtest.h>

#include "render/browser_session.h"

namespace arv {
namespace {

// In order: the quiet window before the lazy pass, the one after it, and the cap.
constexpr SettleTimes Times{500, 250, 10000};

TEST(SettleTracker, WaitsForTheLoadAndAQuietWindowThenTheLazyPassThenASecondWindow) {
    SettleTracker settle(Times, 1000);
    settle.requestStarted("doc", 1000);
    settle.requestEnded("doc", 1040);
    EXPECT_EQ(settle.due(1600), SettleStep::Wait);  // quiet, but not loaded
    settle.loaded(1600);
    // The load restarts the window although the last request ended at 1040, so the pass is due at
    // 1600 + 500 = 2100.
    EXPECT_EQ(settle.msUntilDue(1600), 500);
    EXPECT_EQ(settle.due(2099), SettleStep::Wait);
    EXPECT_EQ(settle.due(2100), SettleStep::RunLazyPass);
    EXPECT_EQ(settle.due(2100), SettleStep::Wait);  // told once; the pass runs
    EXPECT_EQ(settle.due(5000), SettleStep::Wait);
    settle.lazyPassDone(5000);
    settle.requestStarted("lazy-image", 5010);
    settle.requestEnded("lazy-image", 5100);
    EXPECT_EQ(settle.due(5349), SettleStep::Wait);
    EXPECT_EQ(settle.msUntilDue(5300), 50);
    // The second window runs from the last request's end, not from the end of the pass: 5100 + 250
    // = 5350.
    EXPECT_EQ(settle.due(5350), SettleStep::Capture);
    EXPECT_EQ(settle.due(20000), SettleStep::Wait);  // told once
    EXPECT_EQ(settle.msUntilDue(20000), -1);
}

TEST(SettleTracker, CountsByRequestIdSoARedirectionUnderTheSameIdEndsOnce) {
    SettleTracker settle(Times, 0);
    settle.loaded(0);
    settle.requestStarted("7", 10);
    settle.requestStarted("7", 20);  // the redirection's next leg, same id
    settle.requestStarted("8", 20);
    EXPECT_EQ(settle.inFlight(), 2u);
    settle.requestEnded("7", 30);
    EXPECT_EQ(settle.due(1000), SettleStep::Wait);  // 8 is still loading
    settle.requestEnded("8", 40);
    // Had this end restarted the window, the pass would be due at 1400 instead of 40 + 500 = 540.
    settle.requestEnded("8", 900);  // a second end of the same id changes nothing
    EXPECT_EQ(settle.inFlight(), 0u);
    EXPECT_EQ(settle.due(539), SettleStep::Wait);
    EXPECT_EQ(settle.due(540), SettleStep::RunLazyPass);
}

TEST(SettleTracker, TheCapTakesThePageWhateverIsLoading) {
    struct Case {
        const char* name;
        bool loaded;
        bool lazyRunning;
    };
    for (const Case c : {Case{"never loaded", false, false}, Case{"loading forever", true, false},
                         Case{"lazy pass never answers", true, true}}) {
        SettleTracker settle(Times, 100);
        if (c.loaded) settle.loaded(150);
        settle.requestStarted("stuck", 200);
        if (c.lazyRunning) {
            // The end at 210 lets the pass start by 710; lazyPassDone() is never called, so only
            // the cap at 100 + 10000 can end the wait.
            settle.requestEnded("stuck", 210);
            EXPECT_EQ(settle.due(800), SettleStep::RunLazyPass) << c.name;
        }
        EXPECT_EQ(settle.msUntilDue(9100), 1000) << c.name;
        EXPECT_EQ(settle.due(10099), SettleStep::Wait) << c.name;
        EXPECT_EQ(settle.due(10100), SettleStep::Capture) << c.name;
    }
}

TEST(SettleTracker, TicksThatWrapAroundStillMeasure) {
    // The start lies 256 ticks before the wrap, so start + 500 is 244; only an unsigned difference
    // still gives 500.
    const std::uint32_t start = 0xFFFFFF00u;
    SettleTracker settle(Times, start);
    settle.loaded(start);
    EXPECT_EQ(settle.due(start + 499), SettleStep::Wait);
    EXPECT_EQ(settle.due(start + 500), SettleStep::RunLazyPass);
}

TEST(Base64, EncodesEveryTailLength) {
    EXPECT_EQ(base64Of(""), "");
    EXPECT_EQ(base64Of("f"), "Zg==");
    EXPECT_EQ(base64Of("fo"), "Zm8=");
    EXPECT_EQ(base64Of("foo"), "Zm9v");
    // These bytes reach the last two letters of the alphabet, "+" and "/", and hold a NUL, hence
    // the explicit length.
    EXPECT_EQ(base64Of(std::string("\xff\x00\xfe", 3)), "/wD+");
}

}  // namespace
}  // namespace arv
