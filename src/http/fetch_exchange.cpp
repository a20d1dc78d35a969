#include "http/fetch_exchange.h"

#include <algorithm>

#include "http/connection_pool.h"
#include "http/request.h"
#include "http/response.h"
#include "net/network.h"

namespace arv {
namespace {

int stepConnecting(HttpFetch& fetch) {
    const int result = stepConnect(fetch.Connect);
    if (result == StepFailed) return StepFailed;
    if (result != StepDone) return StepPending;
    fetch.Link =
        openTransport(fetch.Transport, takeSocket(fetch.Connect), fetch.ConnectHost, fetch.ConnectPort);
    if (fetch.Request->Pool) fetch.Request->Pool->noteOpened();
    fetch.IdleStamp = tickCount();
    fetch.Exchange = ExHandshaking;
    return StepPending;
}

int stepHandshaking(HttpFetch& fetch) {
    const int result = handshakeStep(*fetch.Link, fetch.IdleStamp);
    if (result == StepFailed) {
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
            closeLink(fetch);
            return StepFailed;
        default:
            return StepPending;
    }
}

}  // namespace

namespace {

std::string originHost(const HttpFetch& fetch) {
    std::string host;
    int port = 0;
    addressHostPort(fetch.Request->WorkingAddress, host, port);
    return host + ":" + std::to_string(port);
}

}  // namespace

void beginExchange(HttpFetch& fetch, bool usePool) {
    closeLink(fetch);
    fetch.Block[0] = '\0';  // an exchange whose header never comes leaves an empty header
    fetch.HeaderFill = 0;
    fetch.Reused = false;
    ConnectionPool* pool = fetch.Request->Http11 ? fetch.Request->Pool : nullptr;
    fetch.PoolKey.clear();
    if (pool) {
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

int stepExchange(HttpFetch& fetch) {
    // Goes on through the phases as long as each completes without waiting.
    for (;;) {
        const int phase = fetch.Exchange;
        int result = StepFailed;
        switch (phase) {
            case ExConnecting:
                result = stepConnecting(fetch);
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
        if (phase == ExSendingRequest) return StepPending;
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
    fetch.Framed.clear();
    if (bodyReaderDone(fetch.Reader)) return BodyEnd;
    // A declared length is read exactly: a byte more would be the next answer's (or stray). A
    // chunked body is read in whole blocks; bytes after its end keep the connection from reuse.
    const int block = fetch.BlockCapacity;
    const int capacity = fetch.Reader.Framing == BodyFraming::Length
                             ? static_cast<int>(std::min<std::uint64_t>(block, bodyReaderWants(fetch.Reader)))
                             : block;
    fetch.BlockFill = 0;
    const int result =
        receiveStep(*fetch.Link, fetch.Block.get(), capacity, fetch.BlockFill, fetch.IdleStamp, block);
    if (result == StepFailed) return BlockFailed;
    if (fetch.BlockFill > 0) {
        std::size_t taken = 0;
        const BodyStatus status = feedBodyReader(
            fetch.Reader, fetch.Block.get(), static_cast<std::size_t>(fetch.BlockFill), taken, fetch.Framed);
        progress->Received = static_cast<std::int64_t>(fetch.Reader.Payload);
        if (status == BodyStatus::Failed) return BlockFailed;
        if (status == BodyStatus::Done) {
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
            return closeBodyReader(fetch.Reader) == BodyStatus::Done ? BodyEnd : BlockFailed;
        default:
            // A block only partly filled: the socket is drained for now.
            return fetch.BlockFill > 0 ? BlockPartial : BlockPending;
    }
}

}  // namespace arv
