// The record through which a fetch tells its owner what it is doing (looking up, connecting,
// sending, receiving). It lives in the network layer because the name lookup and the connection
// step report the first events themselves. Owned by the crawl engine; written by the lookup, the
// connection step and the HTTP fetch, which call Callback after every event.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace arv {

enum class ProgressKind : std::int32_t {
    None = 0,
    Resolving = 1,    // a name lookup begins; Text is the host name
    Connecting = 2,   // a socket has been made and is about to connect
    Receiving = 6,    // the body began, a block is about to be written, or the body ended
    Sending = 7,      // connected; Text is the request about to be sent
    RequestSent = 9,  // the whole request has gone out; the answer is awaited
};

struct FetchProgress {
    std::string_view Text;  // borrowed from the fetch; valid during the callback
    std::function<void(FetchProgress&)> Callback;
    ProgressKind Kind = ProgressKind::None;
    std::int64_t Received = 0;   // body bytes so far as they came on the wire (before decoding)
    std::int64_t Expected = -1;  // the Content-Length, -1 when none was given
    std::int32_t Elapsed = 0;    // milliseconds since the body began
    // The owner's own: which of its connections this is. The fetch leaves it alone.
    int SlotIndex = -1;
};

// Sets the kind (and the text when given) and calls the callback; a null record is ignored.
inline void reportProgress(FetchProgress* progress, ProgressKind kind) {
    if (progress == nullptr) return;
    progress->Kind = kind;
    if (progress->Callback) progress->Callback(*progress);
}
inline void reportProgress(FetchProgress* progress, ProgressKind kind, std::string_view text) {
    if (progress == nullptr) return;
    progress->Text = text;
    reportProgress(progress, kind);
}

}  // namespace arv
