// Byte pumping of a fetch, apart from its decisions: one exchange (connect, send the request,
// take the header) and one block of the body. Internal to the fetch (http/fetch.cpp).
#pragma once

#include "http/fetch.h"

namespace arv {

// Begins an exchange to the fetch's connect host and port with its request text: on a kept
// connection from the request's pool when there is one (and usePool), else on a new one.
void beginExchange(HttpFetch& fetch, bool usePool = true);
// Hands the connection back to the pool when the body ended exactly where its framing says and
// the answer allows it; otherwise closes it.
void finishLink(HttpFetch& fetch);
// StepDone (the header is in the block buffer; empty when the peer closed first), StepPending or
// StepFailed (the socket is closed).
[[nodiscard]] int stepExchange(HttpFetch& fetch);
// Closes the connection or the connection attempt, whichever is open.
void closeLink(HttpFetch& fetch);

enum BlockResult : int {
    BlockFailed = 0,
    BlockFull = 1,     // the block buffer is full: write it
    BodyEnd = 2,       // the body is complete: write what is left
    BlockPending = 3,  // nothing came
    BlockPartial = 4,  // some bytes came and the socket has no more for now
};
// One receive into the block buffer, no more than the body's framing can still take for certain;
// the bytes go through the framing into fetch.Framed. A body cut short of its framing fails.
[[nodiscard]] int stepBlock(HttpFetch& fetch);

}  // namespace arv
