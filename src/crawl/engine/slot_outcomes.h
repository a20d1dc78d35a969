// The connection slot's own helpers, shared by its two files: connection_slot.cpp (start, fetch,
// record) and slot_passes.cpp (the pass over a fetched or kept body, and the pass again after
// robots.txt). Not for use outside the slot.
#pragma once

#include <string>
#include <string_view>

#include "crawl/engine/connection_slot.h"
#include "net/failure_reason.h"

namespace arv {

// Where credentials may go, as "scheme://host:port" (originKey): a pair given for an https site
// never goes to the same host and port over plain HTTP.
std::string siteOf(std::string_view address);

// The slot's row through the crawl's SlotHost.
void setStatus(CrawlShared& shared, int index, std::string_view location, std::string_view status);

// A write that failed: the address fails with the system's reason in the log. A full disk, a
// file system turned read-only or failing stops the crawl, since every later write would fail the
// same way; a place of its own that cannot be written (a directory in the way) fails only there.
void failWrite(CrawlShared& shared, std::string_view address, int error);

// The address failed (or a cancel stopped it): its row, the log, the counts and the front end's
// list say why. writeError: the errno of a write of this address's file that failed (0: none),
// whose reason is the system's and which may stop the crawl (failWrite).
void recordFailure(ConnectionSlot& slot, CrawlShared& shared, const FetchFailure& failure, int writeError);
// The slot's address was a script's guess that the server says does not exist: no failure.
void recordMissingGuess(ConnectionSlot& slot, CrawlShared& shared);

// What a page or stylesheet pass of this crawl works with (the render pass's too).
PagePassContext pagePassContext(CrawlShared& shared);

// Records the outcome of the slot's fetch and runs its body's pass; the slot is free afterwards.
ConnectionSlotState stepProcessing(ConnectionSlot& slot, CrawlShared& shared);

}  // namespace arv
