// One fetch: an address brought from a web server into one local file. It resolves the host,
// connects directly or through an HTTP proxy, sends the GET request, takes the response header,
// follows redirections (at most MaxRedirects), retries once with credentials after a 401 (Basic or
// Digest, as the server's challenge asks; again for a stale Digest nonce) or with the proxy's after
// a 407 (also to the tunnel's CONNECT), and
// writes the body of a 2xx answer to the local file, or keeps a small one in memory when the
// request allows it; a conditional request may end as 304. The body is unframed (length, chunked,
// to the close) and, for an HTTP/1.1 request, decoded; a connection whose answer ended exactly where
// its framing said goes back to the request's pool, and a request that fails on a kept connection
// before any answer byte is sent once more on a new one.
// Each stepFetch does only what can be done without waiting; addFetchWaits tells what the fetch
// waits on so that the caller can sleep in one poll() between passes.
// Credentials go only to the site of the address asked for: never after a redirection to another
// host or port, and a 401 from another site fails the fetch.
// Here: the machine (fetch.cpp) and its byte pumping (fetch_exchange.cpp). Not here: what a
// header asks for (answer.h), where the body goes (body_sink.h), the bytes on the wire and the
// proxy's tunnel (net/socket_steps.h), composing and parsing (request.h, response.h).
// Called by the crawl's connection slots and its robots.txt fetches, one fetch each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/answer.h"
#include "http/body_reader.h"
#include "http/body_sink.h"
#include "http/content_decoder.h"
#include "http/fetch_archive.h"
#include "http/fetch_request.h"
#include "http/rate_window.h"
#include "http/transport.h"
#include "net/connection.h"
#include "net/fetch_progress.h"
#include "net/socket_steps.h"
#include "net/wait_set.h"

namespace arv {

inline constexpr int BlockSize = 4096;
// The body block of an HTTP/1.1 fetch: a kept connection has the system's larger buffers.
inline constexpr int LargeBlockSize = 64 * 1024;
inline constexpr int MaxRedirects = 20;
// The most body blocks one stepFetch takes from its socket.
inline constexpr int MaxBlocksPerStep = 16;

enum FetchResult : int {
    FetchFailed = 0,         // nothing usable was stored; a partly written file may remain
    FetchDone = 1,           // the body is stored in the local file
    FetchPending = 3,        // call again at the next poll
    FetchNotModified = 304,  // the server answered 304: the local file is unchanged but its time
};

// The steps of one exchange, in the order they run.
enum class ExchangeState {
    Idle,             // no exchange under way
    Connecting,       // looking up and connecting (through the proxy's tunnel for https)
    Handshaking,      // connected: the transport settles itself (nothing to do for plain)
    SendingRequest,   // sending the request
    ReceivingHeader,  // taking the response header
    AwaitingSession,  // another fetch is connecting to the HTTP/2 origin: its session will carry this one
};

enum class ResponseState {
    InExchange,      // an exchange is under way (the first, or one after a redirect or 401)
    ExchangeDone,    // an answer was accepted; the connection stays open for the body
    ExchangeFailed,  // no acceptable answer
};

// The fetch's phases, in the order they run; it ends in one of the three End states.
enum class FetchState {
    Idle,            // not begun, or finished and released
    HeaderPhase,     // exchanges until an answer is accepted or refused
    BodyPhase,       // the body flows into its sink
    EndDone,         // the body is stored: answer FetchDone next
    EndNotModified,  // answer FetchNotModified next
    EndFailed,       // answer FetchFailed next
};

// Held by the engine in place while a fetch is under way (its parts point at each other).
struct HttpFetch {
    HttpFetch() = default;
    ~HttpFetch();  // a fetch dropped in flight releases its connection and file
    HttpFetch(const HttpFetch&) = delete;
    HttpFetch& operator=(const HttpFetch&) = delete;

    FetchRequest* Request = nullptr;    // borrowed from the engine
    FetchProgress* Progress = nullptr;  // the engine's record, or OwnProgress when it gave none
    FetchProgress OwnProgress;

    ConnectAttempt Connect;
    std::unique_ptr<Connection> Established;  // the connection to the server (or the proxy)
    ExchangeState Exchange = ExchangeState::Idle;
    int TransferCount = 0;        // request bytes sent in this exchange
    std::uint32_t IdleStamp = 0;  // last transfer
    std::string RequestText;
    std::string ConnectHost;
    int ConnectPort = 0;
    TransportKind Transport = TransportKind::Plain;  // from the working address's scheme
    bool Tunnel = false;                             // the connection asks the proxy for a tunnel (CONNECT)
    std::string OriginHost;                          // the working address's host and port
    int OriginPort = 0;
    bool SecureSeen = false;        // an exchange of this fetch went over TLS: credentials never go plain
    std::unique_ptr<char[]> Block;  // the header first, then the body blocks
    int BlockCapacity = BlockSize;  // its size (the header uses BlockSize of it)
    int HeaderFill = 0;
    bool CredentialsSent = false;
    std::string CredentialSite;  // working address the credentials belong to
    AuthState Auth;              // how the credentials answer the server's challenge
    bool Preemptive = false;     // sent with a kept Digest answer, before any challenge of this fetch
    bool ProxyCredentialsSent = false;
    AuthState ProxyAuth;  // how the proxy's credentials answer its challenge (407)
    int Redirects = 0;
    std::vector<std::string> Earlier;           // addresses redirected from, for the loop check
    RequestMethod Method = RequestMethod::Get;  // the method of the exchange under way
    ResponseState Response = ResponseState::InExchange;
    FetchState State = FetchState::Idle;
    AnswerDecision Answer;  // what the last response header asked for
    int BlockFill = 0;
    StoredBody Body;             // where the body's bytes go: the request's memory or its local file
    ArchivePayload ArchiveCopy;  // the body as it came, for the request's Archive (when it has one)
    std::uint32_t BodyStart = 0;
    RateWindow Rate;  // the body's bytes against the transfer floor

    BodyReader Reader;                        // the accepted answer's framing
    std::unique_ptr<ContentDecoder> Decoder;  // its Content-Encoding; null: stored as received
    std::string Payload;                      // the block in hand with its framing taken off (reused buffer)
    std::string Decoded;                      // the payload decoded (reused buffer)
    bool KeepAlive = false;                   // the accepted answer lets the connection carry another request
    bool Leftover = false;                    // bytes came beyond the body's end: the connection is not kept
    std::string Carry;    // bytes received after the header, not yet read as the body (or the next header)
    bool Reused = false;  // this exchange runs on a kept connection
    std::uint32_t TakenAt = 0;  // when the pool found the kept connection alive (tickCount)
    bool Retried = false;       // the one retry on a new connection was spent
    int Interim = 0;            // interim (1xx) answers let by in this fetch
    std::string PoolKey;        // where the exchange's connection leads
    // HTTP/2 (http/fetch_h2.h): the last connection's stream was turned away unprocessed, and how
    // often the fetch sent its request again for that.
    bool StreamRefused = false;
    int Requeues = 0;
    bool H2Connector = false;  // this fetch's connection is the one its HTTP/2 origin waits for
};

// Starts the fetch. The request and progress records must outlive it.
void beginFetch(HttpFetch& fetch, FetchRequest& request, FetchProgress* progress);
// One of the four results. After a final one the fetch holds no socket, file or buffer and may be
// begun again.
[[nodiscard]] int stepFetch(HttpFetch& fetch);
// Ends a fetch at once, releasing its socket, file and buffers (a crawl that stops early).
void cancelFetch(HttpFetch& fetch);
// What the fetch waits on: its socket or the resolver, and its nearest time-out. A fetch that
// can go on at once sets the time-out to 0.
void addFetchWaits(const HttpFetch& fetch, WaitSet& waits);

}  // namespace arv
