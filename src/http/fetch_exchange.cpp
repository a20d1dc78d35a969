/*
 * Carries one HTTP exchange as a state machine that can stop whenever the socket would wait and
 * resume on the next call. beginExchange either takes a kept connection and goes straight to
 * sending or starts a connect, and stepExchange then runs the phase held in fetch.Exchange until
 * the header is in the block buffer. The body follows through stepBlock, and finishLink or
 * closeLink ends the connection. The state between calls lives in HttpFetch: IdleStamp,
 * TransferCount and HeaderFill are shared by several phases, so whoever enters a phase must reset
 * those it uses.
 */
#include "http/fetch_exchange.h"

#include <algorithm>

#include "http/connection_pool.h"
#include "http/request.h"
#include "http/response.h"
#include "net/network.h"

namespace arv {
namespace {

// Why an exchange failed, kept for the log: the transport's own words when it has them.
void noteFailure(HttpFetch& fetch, std::string_view reason) {
    // The first reason noted wins, so later consequences do not overwrite the cause. Call this
    // before closeLink: that drops the link, and the transport's own explanation with it.
    std::string& kept = fetch.Request->FailureReason;
    if (!kept.empty()) return;
    if (fetch.Link) kept = fetch.Link->failureReason();
    if (kept.empty()) kept.assign(reason);
}

// Tells a name that gave no address from a host that did not accept. Behind a proxy ConnectHost is
// the proxy, so the message names the proxy and not the site.
std::string connectFailure(const HttpFetch& fetch) {
    if (fetch.Connect.Address == AddressNone) return "cannot find the host " + fetch.ConnectHost;
    return "cannot connect to " + fetch.ConnectHost + ":" + std::to_string(fetch.ConnectPort);
}

// The connection now carries the transport the address asks for; a tunnel first needs the
// proxy's consent, over the plain connection to it.
void startTransport(HttpFetch& fetch) {
    // The idle time starts afresh here, so the time spent connecting does not count against the
    // next phase.
    fetch.IdleStamp = tickCount();
    if (fetch.Request->Pool) fetch.Request->Pool->noteOpened();
    if (fetch.Tunnel) {
        fetch.Link = makePlainConnection(takeSocket(fetch.Connect));
        // The same counter later measures the request itself, so it starts from zero for the
        // tunnel text.
        fetch.TransferCount = 0;
        fetch.Exchange = ExTunnelSending;
        return;
    }
    fetch.Link =
        openTransport(fetch.Transport, takeSocket(fetch.Connect), fetch.OriginHost, fetch.OriginPort);
    if (fetch.Transport == TransportKind::Tls) fetch.SecureSeen = true;
    // Plain connections pass through this phase as well: it is where the request is reported and
    // its send counter is prepared.
    fetch.Exchange = ExHandshaking;
}

// Success is answered with StepPending, not StepDone: startTransport has changed fetch.Exchange,
// and stepExchange takes that change as the sign to go on. StepDone is kept for the finished
// header.
int stepConnecting(HttpFetch& fetch) {
    const int result = stepConnect(fetch.Connect);
    if (result == StepFailed) {
        noteFailure(fetch, isAborted() ? "stopped" : connectFailure(fetch));
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    startTransport(fetch);
    return StepPending;
}

// Sends the CONNECT text, over several calls if needed. TransferCount holds the position between
// them, so TunnelText must not change until the phase is over.
int stepTunnelSending(HttpFetch& fetch) {
    const int result =
        sendStep(*fetch.Link, fetch.TunnelText.data(), static_cast<int>(fetch.TunnelText.size()),
                 fetch.TransferCount, fetch.IdleStamp);
    if (result == StepFailed) {
        noteFailure(fetch, "the proxy did not take the tunnel request");
        closeLink(fetch);
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    fetch.IdleStamp = tickCount();
    fetch.HeaderFill = 0;
    fetch.Exchange = ExTunnelHeader;
    return StepPending;
}

// Waits for the proxy's whole header, then swaps the plain link for the real transport on the same
// socket.
int stepTunnelHeader(HttpFetch& fetch) {
    const int result = receiveHeaderStep(*fetch.Link, fetch.Block.get(), BlockSize, fetch.HeaderFill,
                                         findHeaderEnd, fetch.IdleStamp);
    if (result == StepPending) return StepPending;
    // A proxy that closes or fails before its header is complete counts as status 0, which falls
    // into the refusal below.
    const int status =
        result == StepDone
            ? parseStatusCode(std::string_view(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill)))
            : 0;
    // Integer division accepts the whole 2xx class: 200 / 100 is 2, while 407 / 100 is 4 and 0 /
    // 100 is 0.
    if (status / 100 != 2) {
        noteFailure(fetch, status == 0
                               ? std::string("the proxy gave no tunnel")
                               : "the proxy refused the tunnel (status " + std::to_string(status) + ")");
        closeLink(fetch);
        return StepFailed;
    }
    // Not one byte beyond the proxy's answer was taken: what follows is the origin's TLS.
    const int socket = fetch.Link->detach();
    // The socket was detached first, so dropping the plain link leaves it open for the transport
    // made next.
    fetch.Link.reset();
    // Wipes the proxy's answer from the shared buffer, so that it cannot be read as the origin's
    // header.
    fetch.Block[0] = '\0';
    fetch.HeaderFill = 0;
    fetch.Link = openTransport(fetch.Transport, socket, fetch.OriginHost, fetch.OriginPort);
    if (fetch.Transport == TransportKind::Tls) fetch.SecureSeen = true;
    fetch.IdleStamp = tickCount();
    fetch.Exchange = ExHandshaking;
    return StepPending;
}

int stepHandshaking(HttpFetch& fetch) {
    const int result = handshakeStep(*fetch.Link, fetch.IdleStamp);
    if (result == StepFailed) {
        // An abort is asked about before the timeout, so a fetch the user stopped is not logged as
        // a slow server.
        noteFailure(fetch, isAborted()                       ? "stopped"
                           : timeoutExpired(fetch.IdleStamp) ? "the TLS handshake timed out"
                                                             : "the TLS handshake failed");
        closeLink(fetch);
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    reportProgress(fetch.Progress, ProgressKind::Sending, fetch.RequestText);
    fetch.IdleStamp = tickCount();
    // After a tunnel the counter still holds the length of the CONNECT text; left so, the request
    // would start part-way through.
    fetch.TransferCount = 0;
    fetch.Exchange = ExSendingRequest;
    return StepPending;
}

// Sends RequestText from TransferCount on, for new and kept connections alike, then prepares an
// empty buffer for the answer.
int stepSending(HttpFetch& fetch) {
    const int result =
        sendStep(*fetch.Link, fetch.RequestText.data(), static_cast<int>(fetch.RequestText.size()),
                 fetch.TransferCount, fetch.IdleStamp);
    if (result == StepFailed) {
        noteFailure(fetch, timeoutExpired(fetch.IdleStamp)
                               ? "timed out sending the request"
                               : "the connection broke while sending the request");
        closeLink(fetch);
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    reportProgress(fetch.Progress, ProgressKind::RequestSent);
    fetch.IdleStamp = tickCount();
    fetch.HeaderFill = 0;
    fetch.Exchange = ExReceivingHeader;
    return StepPending;
}

// Collects the header in Block across calls, with HeaderFill as the count so far. This is the one
// phase that answers StepDone.
int stepReceivingHeader(HttpFetch& fetch) {
    const int result = receiveHeaderStep(*fetch.Link, fetch.Block.get(), BlockSize, fetch.HeaderFill,
                                         findHeaderEnd, fetch.IdleStamp);
    switch (result) {
        case StepDone:
            return StepDone;
        // A close before the header is complete is not a failure here: the partial bytes are
        // dropped and the caller gets StepDone with HeaderFill 0. The link is not closed in this
        // case.
        case StepClosed:
            fetch.Block[0] = '\0';
            fetch.HeaderFill = 0;
            return StepDone;
        case StepFailed:
            noteFailure(fetch, timeoutExpired(fetch.IdleStamp) ? "timed out waiting for the answer"
                                                               : "the answer's header broke off");
            closeLink(fetch);
            return StepFailed;
        default:
            return StepPending;
    }
}

}  // namespace

namespace {

// Names the origin with its port filled in, so an http address with no port and one with :80 give
// the same text, such as example.org:80, and share a pool key.
std::string originHost(const HttpFetch& fetch) {
    std::string host;
    int port = 0;
    addressHostPort(fetch.Request->WorkingAddress, host, port);
    return host + ":" + std::to_string(port);
}

}  // namespace

void beginExchange(HttpFetch& fetch, bool usePool) {
    // A redirection or retry may arrive with the previous connection still open, so that goes
    // first.
    closeLink(fetch);
    fetch.Block[0] = '\0';  // an exchange whose header never comes leaves an empty header
    fetch.HeaderFill = 0;
    fetch.Reused = false;
    ConnectionPool* pool = fetch.Request->Http11 ? fetch.Request->Pool : nullptr;
    // An empty key tells finishLink that this exchange has no place in the pool.
    fetch.PoolKey.clear();
    if (pool) {
        // The origin is part of the key because tunnels through one proxy share its host and port
        // yet lead to different sites. The key is made even when usePool is false, so the new
        // connection can still be handed back afterwards.
        fetch.PoolKey =
            connectionKey(fetch.Transport, fetch.ConnectHost, fetch.ConnectPort, originHost(fetch));
        if (usePool) fetch.Link = pool->take(fetch.PoolKey);
    }
    if (fetch.Link) {
        // A kept connection is settled already: the request goes out at once.
        fetch.Reused = true;
        reportProgress(fetch.Progress, ProgressKind::Sending, fetch.RequestText);
        fetch.IdleStamp = tickCount();
        fetch.TransferCount = 0;
        fetch.Exchange = ExSendingRequest;
        return;
    }
    fetch.Exchange = ExConnecting;
    beginConnect(fetch.Connect, fetch.ConnectHost, fetch.ConnectPort, fetch.Progress);
}

void finishLink(HttpFetch& fetch) {
    // Kept only when nothing follows the body: a byte more is no answer to anything yet asked.
    ConnectionPool* pool = fetch.Request && fetch.Request->Http11 ? fetch.Request->Pool : nullptr;
    // The tests on the link itself rely on the null check before them. Besides a finished body,
    // nothing may wait inside the transport (hasPending) or on the socket: a readable idle socket
    // means either stray bytes or the peer's close, and neither can serve another request.
    const bool keep = pool && fetch.Link && fetch.KeepAlive && !fetch.Leftover &&
                      bodyReaderDone(fetch.Reader) && !fetch.Link->hasPending() && !fetch.PoolKey.empty() &&
                      !isAborted() && pollReadable(fetch.Link->descriptor()) == 0;
    if (!keep) {
        closeLink(fetch);
        return;
    }
    pool->giveBack(fetch.PoolKey, std::move(fetch.Link));
    closeAttempt(fetch.Connect);
}

// Returns StepPending when the caller should wait for the socket, and the final result otherwise.
int stepExchange(HttpFetch& fetch) {
    // Goes on through the phases as long as each completes without waiting.
    for (;;) {
        // Remembered so that a phase which moved on can be told from one that is waiting, as both
        // answer StepPending.
        const int phase = fetch.Exchange;
        int result = StepFailed;
        switch (phase) {
            case ExConnecting:
                result = stepConnecting(fetch);
                break;
            case ExTunnelSending:
                result = stepTunnelSending(fetch);
                break;
            case ExTunnelHeader:
                result = stepTunnelHeader(fetch);
                break;
            case ExHandshaking:
                result = stepHandshaking(fetch);
                break;
            case ExSendingRequest:
                result = stepSending(fetch);
                break;
            case ExReceivingHeader:
                result = stepReceivingHeader(fetch);
                break;
            default:
                return StepFailed;
        }
        // For example, a connect that completes moves ExConnecting to ExHandshaking and the loop
        // goes round again; one still under way leaves the phase as it was and returns.
        if (result != StepPending || fetch.Exchange == phase) return result;
        // A request just sent has no answer yet: the socket is asked once it is readable,
        // rather than once now for nothing.
        if (phase == ExSendingRequest || phase == ExTunnelSending) return StepPending;
    }
}

// May be called again after the link is gone: the pointer is reset, so the link is closed once.
void closeLink(HttpFetch& fetch) {
    if (fetch.Link) {
        fetch.Link->close();
        fetch.Link.reset();
    }
    closeAttempt(fetch.Connect);
}

int stepBlock(HttpFetch& fetch) {
    FetchProgress* progress = fetch.Progress;
    // Each call starts with an empty Framed, so the caller must have stored the previous block's
    // bytes before calling again.
    fetch.Framed.clear();
    // A body already complete, such as one of declared length 0, must not reach the receive, which
    // would wait for bytes that do not come.
    if (bodyReaderDone(fetch.Reader)) return BodyEnd;
    // A declared length is read exactly: a byte more would be the next answer's (or stray). A
    // chunked body is read in whole blocks; bytes after its end keep the connection from reuse.
    const int block = fetch.BlockCapacity;
    // With a block of 16384 and 100 bytes wanted the capacity is 100. The minimum is taken in 64
    // bits before the cast, so a remainder of 5,000,000,000 gives 16384 and not an overflowed int.
    const int capacity = fetch.Reader.Framing == BodyFraming::Length
                             ? static_cast<int>(std::min<std::uint64_t>(block, bodyReaderWants(fetch.Reader)))
                             : block;
    fetch.BlockFill = 0;
    const int result =
        receiveStep(*fetch.Link, fetch.Block.get(), capacity, fetch.BlockFill, fetch.IdleStamp, block);
    if (result == StepFailed) {
        noteFailure(fetch, timeoutExpired(fetch.IdleStamp) ? "timed out receiving the body"
                                                           : "the connection broke while receiving the body");
        return BlockFailed;
    }
    // Bytes are fed before the result is looked at, because the last ones may arrive together with
    // the peer's close.
    if (fetch.BlockFill > 0) {
        std::size_t taken = 0;
        const BodyStatus status = feedBodyReader(
            fetch.Reader, fetch.Block.get(), static_cast<std::size_t>(fetch.BlockFill), taken, fetch.Framed);
        progress->Received = static_cast<std::int64_t>(fetch.Reader.Payload);
        if (status == BodyStatus::Failed) {
            noteFailure(fetch, "the body's chunked framing is broken");
            return BlockFailed;
        }
        if (status == BodyStatus::Done) {
            // If 500 bytes came and the framing took 480, the other 20 belong to no answer, and
            // finishLink will close the connection.
            if (taken < static_cast<std::size_t>(fetch.BlockFill)) fetch.Leftover = true;
            return BodyEnd;
        }
    }
    switch (result) {
        case StepDone:
            return BlockFull;
        case StepClosed:
            // A body that stops short of its framing is a truncated file, not a page.
            fetch.KeepAlive = false;
            // Closing is a proper end only where the reader accepts it as one; with a declared
            // length or chunks still outstanding it is a truncation.
            if (closeBodyReader(fetch.Reader) == BodyStatus::Done) return BodyEnd;
            noteFailure(fetch, fetch.Reader.Framing == BodyFraming::Length
                                   ? "the body ended before its declared length"
                                   : "the body ended before its last chunk");
            return BlockFailed;
        default:
            // A block only partly filled: the socket is drained for now.
            return fetch.BlockFill > 0 ? BlockPartial : BlockPending;
    }
}

}  // namespace arv
