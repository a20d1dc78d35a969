// The crawl's status rows: one per connection slot, its address and what it is doing, written to
// the front end only when a row changed. The receiving text of a body is made only when its row is
// shown (a body reports every block, and most of those texts are never seen), and a busy row that
// has not changed for StallShownAfterMs says so, and for how long, renewed each second.
// Owned and driven by the crawl loop (crawl/engine/crawl_loop.cpp); the slots reach it through
// the loop's SlotHost.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "crawl/reports/crawl_front_end.h"

namespace arv {

// A busy row that has not changed for this long says so: a server that trickles or says nothing
// is seen at a glance.
inline constexpr std::uint32_t StallShownAfterMs = 10000;

struct StatusEntry {
    std::string location;
    std::string status;
    bool changed = false;
    // The status is the receiving text of these figures, made only when the row is shown.
    bool receiving = false;
    // The status is a receiving text, made or still to be made: it tells a fetch under way.
    bool showsReceiving = false;
    std::int64_t received = 0;
    std::int64_t receivingMs = 0;
    // When the row last changed, and the whole seconds of stillness it shows (0: none).
    std::uint32_t lastChange = 0;
    std::uint32_t stalledShown = 0;
};

class StatusRows {
public:
    void reset();
    // The slot's row: location (empty: unchanged) and status text. Slots outside 0..MaxConnections-1
    // are ignored.
    void setStatus(int slot, std::string_view location, std::string_view status);
    // The row's status becomes the receiving text of these figures, made when it is shown.
    void setReceiving(int slot, std::int64_t received, std::int64_t elapsedMs);
    // The slot's fetch and its processing ended: a row still telling the body as it came in (at a
    // rate that means nothing now) or the wait for an answer that had no body says Finished.
    // Whatever the processing said after the body (failed, cancelled, finished) stands.
    void settle(int slot);
    // Writes the changed rows among the first rows to the front end; busy[i] tells whether slot i
    // is under way (only those can show as stalled).
    void refresh(CrawlFrontEnd& frontEnd, int rows, const std::array<bool, MaxConnections>& busy);
    // A new row at the end: appended to the front end with the slot's texts as they stand.
    void append(CrawlFrontEnd& frontEnd, int slot);

private:
    std::array<StatusEntry, MaxConnections> entries_{};
};

}  // namespace arv
