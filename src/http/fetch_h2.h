// The fetch's side of HTTP/2: whether its TLS connection offers "h2", turning a connection that
// negotiated it into a session kept in the pool, opening a stream on the origin's kept session in
// place of a connection, and sending a request again when its stream was turned away unprocessed
// (REFUSED_STREAM, cut off by a GOAWAY) or the server broke the protocol (the host then falls back
// to HTTP/1.1). Everything else the fetch does stays the same over both. Internal to the fetch
// (http/fetch.cpp, fetch_exchange.cpp).
#pragma once

#include "http/fetch.h"

namespace arv {

// The most times one fetch sends its request again for refused streams.
inline constexpr int MaxStreamRequeues = 16;

// Program-wide, like the TLS settings: false offers HTTP/1.1 alone on every connection (the CLI's
// --http1.1). On until set.
void setHttp2Offered(bool offered);
[[nodiscard]] bool http2Offered();

// HTTP/2 is offered for HTTP/1.1 requests over TLS, unless the origin fell back to HTTP/1.1.
[[nodiscard]] bool mayOfferH2(const HttpFetch& fetch);
// Puts the exchange on a stream of the origin's kept session; false when none may take it.
[[nodiscard]] bool takeH2Stream(HttpFetch& fetch);
// After the handshake: a connection that settled on "h2" becomes a session (kept in the pool)
// and the fetch's exchange its first stream.
void adoptH2Session(HttpFetch& fetch);
// The exchange failed on a stream turned away unprocessed: the request goes out again on another
// connection (true), never counted as a failure.
[[nodiscard]] bool requeueRefusedStream(HttpFetch& fetch);
// Called as the fetch's connection closes: notes a refused stream and a broken protocol, and
// gives up the connector's part.
void noteStreamEnd(HttpFetch& fetch);

// One connection per HTTP/2 origin: while one fetch connects to an origin known to speak h2,
// the others wait for its session (true: the exchange waits) instead of connecting too; the first
// to find none connecting becomes the connector.
[[nodiscard]] bool awaitH2Session(HttpFetch& fetch);
// A waiting exchange: a stream once the session is there, its own connection once nobody
// connects any more.
[[nodiscard]] int stepAwaitingSession(HttpFetch& fetch);
// Nothing to poll while waiting: the fetch looks again after AwaitSessionMs.
inline constexpr int AwaitSessionMs = 5;
void addAwaitingWaits(const HttpFetch& fetch, WaitSet& waits);

}  // namespace arv
