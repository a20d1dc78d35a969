/*
 * Holds one entry per connection slot and passes the changed ones on to the front end. The setters
 * only store figures, mark the entry changed and restart its stillness clock; refresh later builds
 * the text, writes the row and clears the mark. Body progress stays as numbers until then, and
 * settle replaces a progress or waiting text once the slot's work is over.
 */
#include "crawl/reports/status_rows.h"

#include "crawl/reports/crawl_texts.h"
#include "net/network.h"
#include "platform/text_table.h"

namespace arv {

void StatusRows::reset() {
    for (StatusEntry& entry : entries_) entry = StatusEntry{};
}

void StatusRows::setStatus(int slot, std::string_view location, std::string_view status) {
    if (slot < 0 || slot >= MaxConnections) return;
    StatusEntry& entry = entries_[static_cast<std::size_t>(slot)];
    // The whole address: each front end fits it to its own width.
    if (!location.empty()) entry.location = location;
    entry.status = status;
    entry.receiving = false;
    entry.showsReceiving = false;
    entry.changed = true;
    entry.lastChange = tickCount();
    entry.stalledShown = 0;
}

void StatusRows::setReceiving(int slot, std::int64_t received, std::int64_t elapsedMs) {
    if (slot < 0 || slot >= MaxConnections) return;
    StatusEntry& entry = entries_[static_cast<std::size_t>(slot)];
    entry.receiving = true;
    entry.showsReceiving = true;
    entry.received = received;
    entry.receivingMs = elapsedMs;
    entry.changed = true;
    entry.lastChange = tickCount();
    entry.stalledShown = 0;
}

void StatusRows::settle(int slot) {
    if (slot < 0 || slot >= MaxConnections) return;
    const StatusEntry& entry = entries_[static_cast<std::size_t>(slot)];
    // showsReceiving outlasts the making of the text, so this still holds after refresh has
    // cleared receiving. The empty location passed on keeps the row's address.
    if (entry.showsReceiving || entry.status == text(TextWaitingReply))
        setStatus(slot, {}, text(TextFinished));
}

void StatusRows::refresh(CrawlFrontEnd& frontEnd, int rows, const std::array<bool, MaxConnections>& busy) {
    const std::uint32_t now = tickCount();
    // Changed rows at or past rows keep their mark and are written once a later call covers them.
    for (int i = 0; i < rows && i < MaxConnections; ++i) {
        StatusEntry& entry = entries_[static_cast<std::size_t>(i)];
        const std::uint32_t still = ticksBetween(entry.lastChange, now);
        const bool stalled = busy[static_cast<std::size_t>(i)] && still >= StallShownAfterMs;
        // An unchanged row is rewritten only when its count of whole stalled seconds moves: at
        // 12,400 ms the count is 12, so a row already showing 12 is skipped until 13,000 ms.
        if (!entry.changed && !(stalled && still / 1000 != entry.stalledShown)) continue;
        if (entry.receiving) {
            entry.status = receivingText(entry.received, entry.receivingMs);
            entry.receiving = false;
        }
        if (stalled) {
            entry.stalledShown = still / 1000;
            frontEnd.setRow(
                i, entry.location,
                formatText(TextRowStalled, entry.status.c_str(), static_cast<int>(entry.stalledShown)));
        } else {
            frontEnd.setRow(i, entry.location, entry.status);
        }
        entry.changed = false;
    }
}

void StatusRows::append(CrawlFrontEnd& frontEnd, int slot) {
    if (slot < 0 || slot >= MaxConnections) return;
    StatusEntry& entry = entries_[static_cast<std::size_t>(slot)];
    frontEnd.appendRow(entry.location, entry.status);
    entry.changed = false;
}

}  // namespace arv
