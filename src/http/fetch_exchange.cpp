#include "http/fetch_exchange.h"

#include <algorithm>

#include "http/response.h"
#include "net/network.h"

namespace arv {
namespace {

// Why an exchange failed, kept for the log: the transport's own words when it has them.
void noteFailure(HttpFetch& fetch, std::string_view reason) {
    std::string& kept = fetch.Request->FailureReason;
    if (!kept.empty()) return;
    if (fetch.Link) kept = fetch.Link->failureReason();
    if (kept.empty()) kept.assign(reason);
}

std::string connectFailure(const HttpFetch& fetch) {
    if (fetch.Connect.Address == AddressNone) return "cannot find the host " + fetch.ConnectHost;
    return "cannot connect to " + fetch.ConnectHost + ":" + std::to_string(fetch.ConnectPort);
}

// The connection now carries the transport the address asks for; a tunnel first needs the
// proxy's consent, over the plain connection to it.
void startTransport(HttpFetch& fetch) {
    fetch.IdleStamp = tickCount();
    if (fetch.Tunnel) {
        fetch.Link = makePlainConnection(takeSocket(fetch.Connect));
        fetch.TransferCount = 0;
        fetch.Exchange = ExTunnelSending;
        return;
    }
    fetch.Link =
        openTransport(fetch.Transport, takeSocket(fetch.Connect), fetch.OriginHost, fetch.OriginPort);
    if (fetch.Transport == TransportKind::Tls) fetch.SecureSeen = true;
    fetch.Exchange = ExHandshaking;
}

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

int stepTunnelHeader(HttpFetch& fetch) {
    const int result = receiveHeaderStep(*fetch.Link, fetch.Block.get(), BlockSize, fetch.HeaderFill,
                                         findHeaderEnd, fetch.IdleStamp);
    if (result == StepPending) return StepPending;
    const int status =
        result == StepDone
            ? parseStatusCode(std::string_view(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill)))
            : 0;
    if (status / 100 != 2) {
        noteFailure(fetch, status == 0
                               ? std::string("the proxy gave no tunnel")
                               : "the proxy refused the tunnel (status " + std::to_string(status) + ")");
        closeLink(fetch);
        return StepFailed;
    }
    // Not one byte beyond the proxy's answer was taken: what follows is the origin's TLS.
    const int socket = fetch.Link->detach();
    fetch.Link.reset();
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
        noteFailure(fetch, isAborted()                       ? "stopped"
                           : timeoutExpired(fetch.IdleStamp) ? "the TLS handshake timed out"
                                                             : "the TLS handshake failed");
        closeLink(fetch);
        return StepFailed;
    }
    if (result != StepDone) return StepPending;
    reportProgress(fetch.Progress, ProgressKind::Sending, fetch.RequestText);
    fetch.IdleStamp = tickCount();
    fetch.TransferCount = 0;
    fetch.Exchange = ExSendingRequest;
    return StepPending;
}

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

int stepReceivingHeader(HttpFetch& fetch) {
    const int result = receiveHeaderStep(*fetch.Link, fetch.Block.get(), BlockSize, fetch.HeaderFill,
                                         findHeaderEnd, fetch.IdleStamp);
    switch (result) {
        case StepDone:
            return StepDone;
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

void beginExchange(HttpFetch& fetch) {
    closeLink(fetch);
    fetch.Exchange = ExConnecting;
    fetch.Block[0] = '\0';  // an exchange whose header never comes leaves an empty header
    fetch.HeaderFill = 0;
    beginConnect(fetch.Connect, fetch.ConnectHost, fetch.ConnectPort, fetch.Progress);
}

int stepExchange(HttpFetch& fetch) {
    // Goes on through the phases as long as each completes without waiting.
    for (;;) {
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
        if (result != StepPending || fetch.Exchange == phase) return result;
        // A request just sent has no answer yet: the socket is asked once it is readable,
        // rather than once now for nothing.
        if (phase == ExSendingRequest || phase == ExTunnelSending) return StepPending;
    }
}

void closeLink(HttpFetch& fetch) {
    if (fetch.Link) {
        fetch.Link->close();
        fetch.Link.reset();
    }
    closeAttempt(fetch.Connect);
}

int stepBlock(HttpFetch& fetch) {
    FetchProgress* progress = fetch.Progress;
    const std::int32_t expected = progress->Expected;
    int capacity = BlockSize;
    if (expected != -1) {
        capacity =
            static_cast<int>(std::min<std::int64_t>(BlockSize, std::int64_t{expected} - progress->Received));
        if (capacity < 1) return BodyEnd;
    }
    const int before = fetch.BlockFill;
    const int result =
        receiveStep(*fetch.Link, fetch.Block.get(), capacity, fetch.BlockFill, fetch.IdleStamp);
    if (result == StepFailed) {
        noteFailure(fetch, timeoutExpired(fetch.IdleStamp) ? "timed out receiving the body"
                                                           : "the connection broke while receiving the body");
        return BlockFailed;
    }
    progress->Received += fetch.BlockFill - before;
    if (expected != -1 && progress->Received >= expected) return BodyEnd;
    switch (result) {
        case StepDone:
            return BlockFull;
        case StepClosed:
            // A body that stops short of its declared length is a truncated file, not a page.
            if (expected == -1) return BodyEnd;
            noteFailure(fetch, "the body ended before its declared length");
            return BlockFailed;
        default:
            return BlockPending;
    }
}

}  // namespace arv
