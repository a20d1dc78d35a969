// Byte pumping of a fetch, apart from its decisions: one exchange (connect, send the request,
// take the header) and one block of the body. Internal to the fetch (http/fetch.cpp).
#pragma once

#include "http/fetch.h"

namespace arv {

// Begins an exchange to the fetch's connect host and port with its request text.
void beginExchange(HttpFetch& fetch);
// StepDone (the header is in the block buffer; empty when the peer closed first), StepPending or
// StepFailed (the socket is closed).
[[nodiscard]] int stepExchange(HttpFetch& fetch);
// Closes the connection or the connection attempt, whichever is open.
void closeLink(HttpFetch& fetch);

enum BlockResult : int {
    BlockFailed = 0,
    BlockFull = 1,  // the block buffer is full: write it
    BodyEnd = 2,    // the body is complete: write what is left
    BlockPending = 3,
};
// One receive into the block buffer. A body cut short of its Content-Length fails.
[[nodiscard]] int stepBlock(HttpFetch& fetch);

}  // namespace arv
