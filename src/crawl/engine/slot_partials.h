// A slot's part in continuing files cut off mid-transfer (crawl/store/partial_files.h): before a
// fetch, a partial file kept for the address becomes the fetch's local file and the request asks
// for the rest; after it, a finished file goes on as any body from the slot's temporary file, and
// one cut off again (or for the first time) is kept for the next crawl. A body that stayed in the
// slot's memory (at most SlotMemoryBodyLimit) and a content-coded one are asked for whole again.
// Used by the connection slots (connection_slot.cpp).
#pragma once

#include "crawl/engine/connection_slot.h"

namespace arv {

// Aims the slot's prepared request at the partial file of its address, when one is kept (HTTP/1.1
// only). True when it does: the request then carries no update conditions of its own.
bool continuePartialFile(ConnectionSlot& slot, CrawlShared& shared);

// After the fetch ended with result (FetchDone, FetchFailed, ...): a continued file now whole is
// moved to the slot's temporary file, where every body is taken from; the first bytes of a body
// that broke off are kept as its partial file, or a partial file of no more use is removed.
void settlePartialFile(ConnectionSlot& slot, CrawlShared& shared, int result);

}  // namespace arv
