#include "http/fetch_exchange.h"

#include <algorithm>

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
    if (result == StepFailed) return BlockFailed;
    progress->Received += fetch.BlockFill - before;
    if (expected != -1 && progress->Received >= expected) return BodyEnd;
    switch (result) {
        case StepDone:
            return BlockFull;
        case StepClosed:
            // A body that stops short of its declared length is a truncated file, not a page.
            return expected == -1 ? BodyEnd : BlockFailed;
        default:
            return BlockPending;
    }
}

}  // namespace arv
