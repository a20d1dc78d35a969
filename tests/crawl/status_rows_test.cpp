// The status rows' stall text: a busy row that has not changed for StallShownAfterMs shows
// "(nothing for N s)" behind its status, rewritten once a second, never for an idle slot, and gone
// at the row's next change. Time is moved through the network layer's tick source.
#include "crawl/reports/status_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "crawl/reports/crawl_texts.h"
#include "fake_front_end.h"
#include "net/network.h"

namespace arv {
namespace {

using testing::FakeFrontEnd;

std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() { return fakeNow; }

class StatusRowsStall : public ::testing::Test {
protected:
    void SetUp() override {
        setTickSource(fakeClock);
        fakeNow = Start;
        rows.setStatus(0, "http://h/slow.htm", "waiting for the answer");
        rows.append(front, 0);
        busy.fill(false);
        busy[0] = true;
    }
    void TearDown() override { setTickSource(nullptr); }

    // The text the row shows after a refresh at Start + afterMs, or "" when the refresh left it alone.
    std::string refreshAt(std::uint32_t afterMs) {
        fakeNow = Start + afterMs;
        const std::size_t before = front.events.size();
        rows.refresh(front, 1, busy);
        return front.events.size() == before ? std::string() : front.rows[0].second;
    }

    // Near the top of the counter: the stall is measured across its wrap.
    static constexpr std::uint32_t Start = 0xffffff00u;
    StatusRows rows;
    FakeFrontEnd front;
    std::array<bool, MaxConnections> busy{};
};

TEST_F(StatusRowsStall, ABusyRowSaysHowLongNothingCameOncePerSecond) {
    struct Step {
        std::uint32_t afterMs;
        const char* shown;  // "": not rewritten
    };
    const Step steps[] = {
        {0, ""},  // appended as it stood: nothing changed since
        {StallShownAfterMs - 1, ""},
        {StallShownAfterMs, "waiting for the answer (nothing for 10 s)"},
        {StallShownAfterMs + 999, ""},  // the same whole second
        {StallShownAfterMs + 1000, "waiting for the answer (nothing for 11 s)"},
        {StallShownAfterMs + 1000, ""},
        {StallShownAfterMs + 50'000, "waiting for the answer (nothing for 60 s)"},
    };
    for (const Step& step : steps) EXPECT_EQ(refreshAt(step.afterMs), step.shown) << step.afterMs;
    EXPECT_EQ(front.rows[0].first, "http://h/slow.htm");
}

TEST_F(StatusRowsStall, AnIdleRowNeverStallsAndAChangeStartsTheCountAgain) {
    busy[0] = false;
    EXPECT_EQ(refreshAt(3 * StallShownAfterMs), "");
    busy[0] = true;
    EXPECT_EQ(refreshAt(3 * StallShownAfterMs), "waiting for the answer (nothing for 30 s)");

    rows.setStatus(0, "", "receiving");
    EXPECT_EQ(refreshAt(3 * StallShownAfterMs), "receiving");  // the location stays
    EXPECT_EQ(front.rows[0].first, "http://h/slow.htm");
    EXPECT_EQ(refreshAt(4 * StallShownAfterMs - 1), "");
    EXPECT_EQ(refreshAt(4 * StallShownAfterMs), "receiving (nothing for 10 s)");
}

TEST_F(StatusRowsStall, AStalledBodyShowsItsReceivingTextAndTheStall) {
    fakeNow = Start + 500;
    rows.setReceiving(0, 123'456, 2'000);
    EXPECT_EQ(refreshAt(500), receivingText(123'456, 2'000));
    EXPECT_EQ(refreshAt(500 + StallShownAfterMs + 2'000),
              receivingText(123'456, 2'000) + " (nothing for 12 s)");
}

// A fetch that ended settles its row: the texts that told a fetch under way (a body coming in, the
// wait for an answer that had no body) give way to Finished; what the processing said stands.
TEST(StatusRowsSettle, OnlyTextsOfAFetchUnderWayGiveWayToFinished) {
    struct Case {
        const char* what;
        bool receiving;  // the row's last news was a receiving report
        std::string status;
        std::string settled;
    };
    const Case cases[] = {
        {"a body received at no measurable rate", true, "", text(TextFinished)},
        {"an answer without a body", false, text(TextWaitingReply), text(TextFinished)},
        {"a failure", false, formatText(TextRowFailed, "HTTP 404"), formatText(TextRowFailed, "HTTP 404")},
        {"a cancel", false, text(TextRowCancelled), text(TextRowCancelled)},
        {"a scanned page", false, text(TextFinished), text(TextFinished)},
    };
    for (const Case& c : cases) {
        StatusRows rows;
        FakeFrontEnd front;
        std::array<bool, MaxConnections> busy{};
        rows.setStatus(0, "http://h/a", text(TextTakingUp));
        rows.append(front, 0);
        if (c.receiving)
            rows.setReceiving(0, 4'096, 0);
        else
            rows.setStatus(0, {}, c.status);
        rows.refresh(front, 1, busy);  // shown once as it stood
        rows.settle(0);
        rows.refresh(front, 1, busy);
        EXPECT_EQ(front.rows[0].second, c.settled) << c.what;
        EXPECT_EQ(front.rows[0].first, "http://h/a") << c.what;
    }
}

}  // namespace
}  // namespace arv
