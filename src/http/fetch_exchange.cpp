#include "http/fetch_exchange.h"

#include <algorithm>
#include <cstring>

#include "http/connection_pool.h"
#include "http/fetch_h2.h"
#include "http/request.h"
#include "http/response.h"
#include "net/network.h"
#include "url/origin.h"

namespace arv {
namespace {

// Why an exchange failed, in words for the log: the transport's own when it has them. The reason
// itself is noted by the fetch, which knows what the failure ends.
void noteWords(HttpFetch& fetch, std::string_view words) {
    if (!fetch.Request->Failure.Text.empty()) return;
    std::string own = fetch.Established ? fetch.Established->failureReason() : std::string();
    noteFailure(fetch, FailureReason::None, own.empty() ? words : std::string_view(own));
}

std::string connectFailure(const HttpFetch& fetch) {
    if (fetch.Connect.Address.isNone()) return "cannot find the host " + fetch.ConnectHost;
    return "cannot connect to " + fetch.ConnectHost + ":" + std::to_string(fetch.ConnectPort);
}

// The connection now carries the transport the address asks for (inside the proxy's tunnel when
// the attempt made one).
void startTransport(HttpFetch& fetch) {
    fetch.IdleStamp = tickCount();
    fetch.Established = openTransport(fetch.Transport, takeSocket(fetch.Connect), fetch.OriginHost,
                                      fetch.OriginPort, mayOfferH2(fetch));
    if (fetch.Transport == TransportKind::Tls) fetch.SecureSeen = true;
    fetch.Exchange = ExchangeState::Handshaking;
}

int stepConnecting(HttpFetch& fetch) {
    const int result = stepConnect(fetch.Connect);
    // A connection made counts as opened, also when the proxy then gave no tunnel.
    if (fetch.Request->Pool && fetch.Connect.Connected && result != StepPending)
        fetch.Request->Pool->noteOpened();
    if (result == StepFailed) {
        noteWords(fetch, !fetch.Connect.FailureText.empty() ? fetch.Connect.FailureText
                         : isAborted()                      ? "stopped"
                                                            : connectFailure(fetch));
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    startTransport(fetch);
    return StepPending;
}

int stepHandshaking(HttpFetch& fetch) {
    const int result = handshakeStep(*fetch.Established, fetch.IdleStamp);
    if (result == StepFailed) {
        noteWords(fetch, isAborted()                       ? "stopped"
                         : timeoutExpired(fetch.IdleStamp) ? "the TLS handshake timed out"
                                                           : "the TLS handshake failed");
        closeConnection(fetch);
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    adoptH2Session(fetch);
    if (!fetch.Established) {
        noteWords(fetch, "the HTTP/2 session could not be set up");
        return StepFailed;
    }
    reportProgress(fetch.Progress, ProgressKind::Sending, fetch.RequestText);
    fetch.IdleStamp = tickCount();
    fetch.TransferCount = 0;
    fetch.Exchange = ExchangeState::SendingRequest;
    return StepPending;
}

// A kept connection that is readable before its request went out holds bytes nobody asked for (or
// the server's close): they must not be read as this request's answer.
// The pool looked when it handed the connection out (ConnectionPool::take): a request that goes out
// within the same millisecond is not held up by a second look.
bool strayBeforeRequest(const HttpFetch& fetch) {
    return fetch.Reused && fetch.TransferCount == 0 && tickCount() != fetch.TakenAt &&
           !fetch.Established->isAliveIdle();
}

// What a kept connection brings back must begin as a status line does; anything else is left over
// from an earlier answer, not this request's answer.
bool strayBeforeAnswer(const HttpFetch& fetch) {
    constexpr std::string_view StatusStart = "HTTP/";
    const std::size_t seen = std::min(static_cast<std::size_t>(fetch.HeaderFill), StatusStart.size());
    return fetch.Reused && std::string_view(fetch.Block.get(), seen) != StatusStart.substr(0, seen);
}

// The connection is dropped as if it had closed before the answer's first byte: the fetch sends the
// request once more on a new one.
int dropStrayConnection(HttpFetch& fetch) {
    noteWords(fetch, "a kept connection carried bytes that answer no request");
    closeConnection(fetch);
    fetch.HeaderFill = 0;
    fetch.Block[0] = '\0';
    return StepFailed;
}

int stepSending(HttpFetch& fetch) {
    if (strayBeforeRequest(fetch)) return dropStrayConnection(fetch);
    const int result =
        sendStep(*fetch.Established, fetch.RequestText.data(), static_cast<int>(fetch.RequestText.size()),
                 fetch.TransferCount, fetch.IdleStamp);
    if (result == StepFailed) {
        noteWords(fetch, timeoutExpired(fetch.IdleStamp) ? "timed out sending the request"
                                                         : "the connection broke while sending the request");
        closeConnection(fetch);
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    reportProgress(fetch.Progress, ProgressKind::RequestSent);
    fetch.IdleStamp = tickCount();
    fetch.HeaderFill = 0;
    fetch.Exchange = ExchangeState::ReceivingHeader;
    return StepPending;
}

int stepReceivingHeader(HttpFetch& fetch) {
    const int result = receiveAnswerStep(*fetch.Established, fetch.Block.get(), BlockSize, fetch.HeaderFill,
                                         findHeaderEnd, fetch.IdleStamp, fetch.Carry);
    if (result != StepClosed && strayBeforeAnswer(fetch)) return dropStrayConnection(fetch);
    switch (result) {
        case StepDone:
            return StepDone;
        case StepClosed:
            fetch.Block[0] = '\0';
            fetch.HeaderFill = 0;
            return StepDone;
        case StepFailed:
            noteWords(fetch, timeoutExpired(fetch.IdleStamp) ? "timed out waiting for the answer"
                                                             : "the answer's header broke off");
            closeConnection(fetch);
            return StepFailed;
        default:
            return StepPending;
    }
}

// Moves up to capacity bytes of the carry (what came with the header) to the block's start;
// the number moved.
int takeCarried(HttpFetch& fetch, int capacity) {
    const int n = std::min(capacity, static_cast<int>(fetch.Carry.size()));
    if (n <= 0) return 0;
    std::memcpy(fetch.Block.get(), fetch.Carry.data(), static_cast<std::size_t>(n));
    fetch.Carry.erase(0, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

void beginExchange(HttpFetch& fetch, bool usePool) {
    closeConnection(fetch);
    fetch.Carry.clear();
    fetch.Block[0] = '\0';  // an exchange whose header never comes leaves an empty header
    fetch.HeaderFill = 0;
    fetch.Reused = false;
    fetch.StreamRefused = false;
    ConnectionPool* pool = fetch.Request->Http11 ? fetch.Request->Pool : nullptr;
    fetch.PoolKey.clear();
    if (pool) {
        fetch.PoolKey = connectionKey(fetch.Transport, fetch.ConnectHost, fetch.ConnectPort,
                                      hostPortKey(fetch.Request->WorkingAddress));
        if (usePool && takeH2Stream(fetch)) return;
        if (usePool) fetch.Established = pool->take(fetch.PoolKey);
    }
    if (fetch.Established) {
        // A kept connection is settled already: the request goes out at once.
        fetch.Reused = true;
        fetch.TakenAt = tickCount();
        reportProgress(fetch.Progress, ProgressKind::Sending, fetch.RequestText);
        fetch.IdleStamp = tickCount();
        fetch.TransferCount = 0;
        fetch.Exchange = ExchangeState::SendingRequest;
        return;
    }
    if (usePool && awaitH2Session(fetch)) return;
    connectAnew(fetch);
}

void connectAnew(HttpFetch& fetch) {
    fetch.Exchange = ExchangeState::Connecting;
    beginConnect(fetch.Connect, fetch.ConnectHost, fetch.ConnectPort, fetch.Progress);
    if (fetch.Tunnel) {
        const FetchRequest& request = *fetch.Request;
        const Credentials proxy{request.ProxyUserName, request.ProxyPassword, &fetch.ProxyAuth};
        askForTunnel(fetch.Connect,
                     composeTunnelRequest(fetch.OriginHost, fetch.OriginPort, requestUserAgent(request),
                                          fetch.ProxyCredentialsSent ? &proxy : nullptr),
                     findHeaderEnd, parseStatusCode);
    }
}

void releaseConnection(HttpFetch& fetch) {
    // Kept only when nothing follows the body in what was received: a byte more is no answer to
    // anything yet asked. Every receive takes what the socket holds, so bytes sent with the
    // answer are seen here; bytes or a close that come later are seen when the pool hands the
    // connection out (ConnectionPool::take), the one liveness poll of a kept connection.
    ConnectionPool* pool = fetch.Request && fetch.Request->Http11 ? fetch.Request->Pool : nullptr;
    const bool keep = pool && fetch.Established && fetch.KeepAlive && !fetch.Leftover &&
                      fetch.Carry.empty() && bodyReaderDone(fetch.Reader) && !fetch.PoolKey.empty() &&
                      !isAborted() && !fetch.Established->hasPending();
    if (!keep) {
        closeConnection(fetch);
        return;
    }
    pool->giveBack(fetch.PoolKey, std::move(fetch.Established));
    closeAttempt(fetch.Connect);
}

int stepExchange(HttpFetch& fetch) {
    // Goes on through the phases as long as each completes without waiting.
    for (;;) {
        const ExchangeState phase = fetch.Exchange;
        int result = StepFailed;
        switch (phase) {
            case ExchangeState::Connecting:
                result = stepConnecting(fetch);
                break;
            case ExchangeState::Handshaking:
                result = stepHandshaking(fetch);
                break;
            case ExchangeState::SendingRequest:
                result = stepSending(fetch);
                break;
            case ExchangeState::ReceivingHeader:
                result = stepReceivingHeader(fetch);
                break;
            case ExchangeState::AwaitingSession:
                result = stepAwaitingSession(fetch);
                break;
            default:
                return StepFailed;
        }
        if (result != StepPending || fetch.Exchange == phase) return result;
        // A request just sent has no answer yet: the socket is asked once it is readable,
        // rather than once now for nothing.
        if (phase == ExchangeState::SendingRequest) return StepPending;
    }
}

// An answer that is not stored (a redirection, a 401): a small body already on the connection is
// read off and dropped, so the connection can carry the next request; otherwise it is closed.
void settleUnreadAnswer(HttpFetch& fetch) {
    constexpr int MostBlocks = 4;
    std::string dropped;
    for (int i = 0; i < MostBlocks && fetch.Established && fetch.KeepAlive && !bodyReaderDone(fetch.Reader);
         ++i) {
        const int capacity =
            fetch.Reader.Framing == BodyFraming::Length
                ? static_cast<int>(std::min<std::uint64_t>(BlockSize, bodyReaderWants(fetch.Reader)))
                : BlockSize;
        int fill = takeCarried(fetch, capacity);
        const int result =
            fill > 0 ? StepPending
                     : receiveStep(*fetch.Established, fetch.Block.get(), capacity, fill, fetch.IdleStamp);
        if (result == StepFailed || result == StepClosed || fill == 0) break;
        std::size_t taken = 0;
        dropped.clear();
        if (feedBodyReader(fetch.Reader, fetch.Block.get(), static_cast<std::size_t>(fill), taken, dropped) ==
            BodyStatus::Failed)
            break;
        if (taken < static_cast<std::size_t>(fill)) fetch.Leftover = true;
    }
    releaseConnection(fetch);
}

void closeConnection(HttpFetch& fetch) {
    noteStreamEnd(fetch);
    if (fetch.Established) {
        fetch.Established->close();
        fetch.Established.reset();
    }
    closeAttempt(fetch.Connect);
}

int stepBlock(HttpFetch& fetch) {
    FetchProgress* progress = fetch.Progress;
    fetch.Payload.clear();
    if (bodyReaderDone(fetch.Reader)) return BodyEnd;
    // A declared length is read exactly: a byte more would be the next answer's (or stray). A
    // chunked body is read in whole blocks; bytes after its end keep the connection from reuse.
    const int block = fetch.BlockCapacity;
    const int capacity = fetch.Reader.Framing == BodyFraming::Length
                             ? static_cast<int>(std::min<std::uint64_t>(block, bodyReaderWants(fetch.Reader)))
                             : block;
    // The bytes that came with the header are the block's first; the socket fills the rest.
    // A close or a failure met after them is met again by the next receive: the carried bytes go
    // to the body first.
    const int carried = takeCarried(fetch, capacity);
    fetch.BlockFill = carried;
    int result = carried >= capacity ? StepDone
                                     : receiveStep(*fetch.Established, fetch.Block.get(), capacity,
                                                   fetch.BlockFill, fetch.IdleStamp, block);
    if (carried > 0 && (result == StepClosed || result == StepFailed)) result = StepPending;
    if (result == StepFailed) {
        noteWords(fetch, timeoutExpired(fetch.IdleStamp) ? "timed out receiving the body"
                                                         : "the connection broke while receiving the body");
        return BlockFailed;
    }
    if (fetch.BlockFill > 0) {
        std::size_t taken = 0;
        const BodyStatus status = feedBodyReader(
            fetch.Reader, fetch.Block.get(), static_cast<std::size_t>(fetch.BlockFill), taken, fetch.Payload);
        progress->Received = static_cast<std::int64_t>(fetch.Reader.Payload);
        if (status == BodyStatus::Failed) {
            noteWords(fetch, fetch.Reader.TrailerBytes > TrailerMax
                                 ? "the chunked body's trailer is longer than 64 KiB"
                                 : "the body's chunked framing is broken");
            return BlockFailed;
        }
        if (status == BodyStatus::Done) {
            if (taken < static_cast<std::size_t>(fetch.BlockFill) || !fetch.Carry.empty())
                fetch.Leftover = true;
            return BodyEnd;
        }
    }
    switch (result) {
        case StepDone:
            return BlockFull;
        case StepClosed:
            // A body that stops short of its framing is a truncated file, not a page.
            fetch.KeepAlive = false;
            if (closeBodyReader(fetch.Reader) == BodyStatus::Done) return BodyEnd;
            noteWords(fetch, fetch.Reader.Framing == BodyFraming::Length
                                 ? "the body ended before its declared length"
                                 : "the body ended before its last chunk");
            return BlockFailed;
        default:
            // A block only partly filled: the socket is drained for now.
            return fetch.BlockFill > 0 ? BlockPartial : BlockPending;
    }
}

}  // namespace arv
