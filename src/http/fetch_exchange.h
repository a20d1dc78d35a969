// Byte pumping of a fetch, apart from its decisions: one exchange (connect, send the request,
// take the header) and one block of the body. Internal to the fetch (http/fetch.cpp).
#pragma once

#include <string_view>

#include "http/fetch.h"

namespace arv {

// Begins an exchange to the fetch's connect host and port with its request text: on a kept
// connection from the request's pool when there is one (and usePool), else on a new one.
void beginExchange(HttpFetch& fetch, bool usePool = true);
// Connects for the exchange, not looking at the pool.
void connectAnew(HttpFetch& fetch);
// Hands the connection back to the pool when the body ended exactly where its framing says and
// the answer allows it; otherwise closes it.
void releaseConnection(HttpFetch& fetch);
// StepDone (the header is in the block buffer; empty when the peer closed first), StepPending or
// StepFailed (the socket is closed).
[[nodiscard]] int stepExchange(HttpFetch& fetch);
// After an answer that is not stored (a redirection, a 401): reads off and drops a small body
// already on the connection so it can carry the next request, then releases the connection.
void settleUnreadAnswer(HttpFetch& fetch);
// Closes the connection or the connection attempt, whichever is open.
void closeConnection(HttpFetch& fetch);

// Notes why the fetch failed in the request's Failure: the reason (with the status of an
// HttpStatus failure) unless one was noted before, and the words for the log unless some were;
// FailureReason::None or empty words leave that part alone. The first note of each is kept:
// later steps of the same failure only tidy up.
void noteFailure(HttpFetch& fetch, FailureReason reason, std::string_view text = {}, int status = 0);

// For a request with an Archive: the answer just decided on (its header) joins the record, and
// the copy of its payload is made ready; at the body's end the copy ends.
void archiveAnswer(HttpFetch& fetch, std::string_view header);
void endArchivedBody(HttpFetch& fetch);

enum BlockResult : int {
    BlockFailed = 0,
    BlockFull = 1,     // the block buffer is full: write it
    BodyEnd = 2,       // the body is complete: write what is left
    BlockPending = 3,  // nothing came
    BlockPartial = 4,  // some bytes came and the socket has no more for now
};
// One receive into the block buffer, no more than the body's framing can still take for certain;
// the bytes go through the framing into fetch.Payload. A body cut short of its framing fails.
[[nodiscard]] int stepBlock(HttpFetch& fetch);

}  // namespace arv
