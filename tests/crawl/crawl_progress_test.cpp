// What a crawl's progress says against a site served on 127.0.0.1: the bytes received overall are
// the bodies the server sent, and a row whose fetch ended says so instead of keeping the rate of a
// body that is no longer coming.
#include <gtest/gtest.h>

#include <string>

#include "crawl/reports/crawl_texts.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::FakeFrontEnd;
using testing::ok;

class CrawlProgress : public CrawlFixture {};

TEST_F(CrawlProgress, TheBytesShownAreTheBodiesServedAndAnEndedRowShowsNoRate) {
    const std::string index =
        "<html><body><img src=\"photo.gif\"> <a href=\"slow.htm\">slow</a></body></html>";
    const std::string data = testing::Gif + std::string(50'000, 'd');
    server.route("/index.htm", ok(index));
    server.route("/photo.gif", ok(data, "image/gif"));
    server.route("/slow.htm", testing::stall());
    appendEntry(server.url("/index.htm"), 2, true);
    preferences.Connections = 2;
    // The image takes the first row and the stalled page the second: once the image is stored,
    // its row stays in sight, idle, above the busy one.
    std::string endedRow;
    CrawlDisplay whenEnded;
    onPump = [&](CrawlControl& control, FakeFrontEnd& fe) {
        if (control.cancelled() || fe.last.fetched < 2 || requestsFor("/slow.htm") == 0 ||
            fe.rows.size() != 2)
            return;
        endedRow = fe.rows[0].second;
        whenEnded = fe.last;
        control.cancel();
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_FALSE(endedRow.empty()) << "the crawl never showed the ended row beside the stalled one";
    EXPECT_EQ(endedRow, text(TextFinished));
    EXPECT_EQ(endedRow.find("B/s"), std::string::npos) << endedRow;

    const auto served = static_cast<std::int64_t>(index.size() + data.size());
    EXPECT_EQ(whenEnded.bytesReceived, served);
    EXPECT_EQ(front.last.bytesReceived, served);  // the stalled page sent nothing
    // The bytes grew as bodies came in, and never fell.
    for (std::size_t i = 1; i < front.history.size(); ++i)
        EXPECT_GE(front.history[i].bytesReceived, front.history[i - 1].bytesReceived);
}

}  // namespace
}  // namespace arv
