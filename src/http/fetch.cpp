// The decisions of a fetch: what to do with each response header (accept, follow a redirection,
// retry with credentials, refuse) and the fetch's own states from header to stored body. The
// bytes themselves move in fetch_exchange.cpp.
#include "http/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "http/fetch_exchange.h"
#include "http/request.h"
#include "http/response.h"
#include "net/network.h"
#include "support/paths.h"
#include "support/strings.h"
#include "url/resolve.h"
#include "url/web_address.h"

namespace arv {
namespace {

constexpr int ContentLengthBuffer = 10;
constexpr int ContentTypeBuffer = 10;
constexpr int LocationBuffer = 2000;
constexpr std::size_t WriteBufferSize = 32 * 1024;

enum class Decision { Accepted, Rejected, Again };

// Bytes that would end the request line or a header line early: an address carrying them could
// make the request say what the address's author wants.
bool safeForRequestLine(std::string_view text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Same host name (ASCII case ignored) and same port, 80 standing for none.
bool sameSite(std::string_view a, std::string_view b) {
    std::string hostA;
    std::string hostB;
    int portA = 0;
    int portB = 0;
    addressHostPort(a, hostA, portA);
    addressHostPort(b, hostB, portB);
    return portA == portB && equalNoCase(hostA, hostB);
}

bool onCredentialSite(const HttpFetch& fetch) {
    return sameSite(fetch.Request->WorkingAddress, fetch.CredentialSite);
}

void composeAgain(HttpFetch& fetch, bool withCredentials) {
    const FetchRequest& request = *fetch.Request;
    const Credentials credentials{request.UserName, request.Password};
    composeRequest(fetch.RequestText, request.WorkingAddress,
                   requestTarget(request.WorkingAddress, request.UseProxy),
                   withCredentials ? &credentials : nullptr, request.ModifiedSince);
}

void releaseExchangeBuffers(HttpFetch& fetch) {
    fetch.RequestText.clear();
    fetch.RequestText.shrink_to_fit();
    fetch.ConnectHost.clear();
}

// A 2xx or 304 answer: what the body will be.
void acceptAnswer(HttpFetch& fetch, std::string_view header) {
    std::string value;
    if (findHeaderField(value, ContentLengthBuffer, "Content-Length", header)) {
        const int length = std::atoi(value.c_str());
        // A negative length is no length: read to the close.
        fetch.Progress->Expected = length < 0 ? -1 : length;
    }
    if (findHeaderField(value, ContentTypeBuffer, "Content-Type", header)) {
        fetch.Request->NotHtml = equalNoCase(value, "text/html") ? 0 : 1;
    }
}

Decision retryWithCredentials(HttpFetch& fetch) {
    // A 401 from a site the credentials do not belong to must not draw them out.
    if (fetch.CredentialsSent || !onCredentialSite(fetch)) return Decision::Rejected;
    fetch.CredentialsSent = true;
    composeAgain(fetch, true);
    return Decision::Again;
}

Decision followRedirection(HttpFetch& fetch, std::string_view header) {
    std::string location;
    if (!findHeaderField(location, LocationBuffer, "Location", header)) return Decision::Rejected;
    if (fetch.Redirects >= MaxRedirects) return Decision::Rejected;
    ++fetch.Redirects;
    FetchRequest& request = *fetch.Request;
    prefixWwwAddress(location);
    std::string resolved;
    resolveUrl(location, request.WorkingAddress, resolved);
    // Only web addresses can be fetched, and only clean ones can be put in a request line.
    if (!isWebAddress(resolved) || !safeForRequestLine(resolved)) return Decision::Rejected;
    copyToCapacity(request.WorkingAddress, resolved, WorkingAddressCapacity);
    composeAgain(fetch, fetch.CredentialsSent && onCredentialSite(fetch));
    if (!request.UseProxy) addressHostPort(request.WorkingAddress, fetch.ConnectHost, fetch.ConnectPort);
    fetch.Transport = transportForAddress(request.WorkingAddress);
    return Decision::Again;
}

Decision decideOnHeader(HttpFetch& fetch) {
    const std::string_view header(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill));
    fetch.Progress->Received = 0;
    fetch.Progress->Expected = -1;
    fetch.Request->NotHtml = 1;
    const int status = parseStatusCode(header);
    if (status / 100 == 2 || status == 304) {
        acceptAnswer(fetch, header);
        return Decision::Accepted;
    }
    const FetchRequest& request = *fetch.Request;
    if (status == 401 && (!request.UserName.empty() || !request.Password.empty()))
        return retryWithCredentials(fetch);
    if (status == 301 || status == 302) return followRedirection(fetch, header);
    return Decision::Rejected;
}

// The response level: exchanges until an answer is accepted or the fetch gives up.
int stepResponse(HttpFetch& fetch) {
    if (fetch.Response == ExchangeDone) return StepDone;
    if (fetch.Response == ExchangeFailed) return StepFailed;
    const int exchange = stepExchange(fetch);
    if (exchange == StepPending) return StepPending;
    if (exchange == StepFailed) {
        closeLink(fetch);
        releaseExchangeBuffers(fetch);
        fetch.Response = ExchangeFailed;
        return StepFailed;
    }
    switch (decideOnHeader(fetch)) {
        case Decision::Accepted:
            releaseExchangeBuffers(fetch);
            fetch.Exchange = ExIdle;
            fetch.Response = ExchangeDone;
            return StepDone;
        case Decision::Rejected:
            closeLink(fetch);
            releaseExchangeBuffers(fetch);
            fetch.Response = ExchangeFailed;
            return StepFailed;
        case Decision::Again:
            beginExchange(fetch);
            return StepPending;
    }
    return StepFailed;
}

// The body is written over the file from its start and the file cut to the bytes written when
// it is closed, so it ends exactly as with O_TRUNC. Not truncating at the open spares the file
// system: a file emptied and refilled (a slot reuses its temporary file) is otherwise flushed
// to disk at its close, which stalls the crawl.
bool createLocalFile(HttpFetch& fetch) {
    fetch.LocalFile =
        ::open(fetch.Request->LocalFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fetch.LocalFile < 0) {
        fetch.Request->WriteError = errno;
        return false;
    }
    struct stat info {};
    fetch.LocalFileWritten = 0;
    fetch.LocalFileOldSize =
        ::fstat(fetch.LocalFile, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    return true;
}

bool closeLocalFile(HttpFetch& fetch) {
    fetch.Unwritten.clear();
    if (fetch.LocalFile < 0) return true;
    bool ok = true;
    if (fetch.LocalFileOldSize < 0 || fetch.LocalFileOldSize > fetch.LocalFileWritten)
        ok = ::ftruncate(fetch.LocalFile, static_cast<off_t>(fetch.LocalFileWritten)) == 0;
    if (!ok && fetch.Request->WriteError == 0) fetch.Request->WriteError = errno;
    if (::close(fetch.LocalFile) != 0) {
        if (fetch.Request->WriteError == 0) fetch.Request->WriteError = errno;
        ok = false;
    }
    fetch.LocalFile = -1;
    return ok;
}

// Body blocks are gathered and written in pieces of WriteBufferSize: a page of a few blocks
// takes one write.
bool writeUnwritten(HttpFetch& fetch) {
    if (fetch.Unwritten.empty()) return true;
    const bool ok = writeAllBytes(fetch.LocalFile, fetch.Unwritten.data(), fetch.Unwritten.size());
    if (ok)
        fetch.LocalFileWritten += static_cast<std::int64_t>(fetch.Unwritten.size());
    else if (fetch.Request->WriteError == 0)
        fetch.Request->WriteError = errno != 0 ? errno : EIO;
    fetch.Unwritten.clear();
    return ok;
}

// Makes room for wanted bytes (at most the limit). A string asked to grow by less than double
// takes double anyway; a new one takes what it is asked for, so the buffer never passes the limit.
void reserveWithin(std::string& body, std::size_t wanted) {
    if (wanted <= body.capacity()) return;
    if (wanted >= body.capacity() * 2) {
        body.reserve(wanted);
        return;
    }
    std::string grown;
    grown.reserve(wanted);
    grown.append(body);
    body.swap(grown);
}

// A body the request lets stay in memory starts there, unless its declared length is already
// too large; the local file is made only for a body that goes to it.
bool beginBody(HttpFetch& fetch) {
    FetchRequest& request = *fetch.Request;
    fetch.Unwritten.clear();
    fetch.BodyInMemory = false;
    if (request.MemoryBody && request.MemoryBodyLimit > 0) {
        const std::int64_t expected = fetch.Progress->Expected;
        if (expected < 0 || static_cast<std::uint64_t>(expected) <= request.MemoryBodyLimit) {
            request.MemoryBody->clear();
            if (expected > 0) reserveWithin(*request.MemoryBody, static_cast<std::size_t>(expected));
            fetch.BodyInMemory = true;
            return true;
        }
    }
    return createLocalFile(fetch);
}

// A block of the body goes on in memory while the body fits there, else to the file (with what
// memory held so far when the body has just outgrown it).
bool takeBodyBlock(HttpFetch& fetch, const char* bytes, std::size_t count) {
    if (fetch.BodyInMemory) {
        std::string& body = *fetch.Request->MemoryBody;
        const std::size_t limit = fetch.Request->MemoryBodyLimit;
        if (body.size() + count <= limit) {
            // Grown by hand so the buffer never passes the limit.
            if (body.size() + count > body.capacity())
                reserveWithin(body, std::min(limit, std::max(body.capacity() * 2, body.size() + count)));
            body.append(bytes, count);
            return true;
        }
        fetch.BodyInMemory = false;
        if (!createLocalFile(fetch)) return false;
        fetch.Unwritten.append(body);
        body.clear();
    }
    fetch.Unwritten.append(bytes, count);
    return fetch.Unwritten.size() < WriteBufferSize || writeUnwritten(fetch);
}

void stepHeaderPhase(HttpFetch& fetch) {
    const int result = stepResponse(fetch);
    if (result == StepPending) return;
    if (result == StepFailed) {
        fetch.State = EndFailed;
        return;
    }
    const int status =
        parseStatusCode(std::string_view(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill)));
    if (status == 304) {
        closeLink(fetch);
        fetch.State = EndNotModified;
        return;
    }
    fetch.Progress->Received = 0;
    fetch.Progress->Elapsed = 0;
    reportProgress(fetch.Progress, ProgressKind::Receiving);
    fetch.BodyStart = tickCount();
    fetch.IdleStamp = fetch.BodyStart;
    fetch.BlockFill = 0;
    if (beginBody(fetch)) {
        fetch.State = BodyPhase;
    } else {
        closeLink(fetch);
        fetch.State = EndFailed;
    }
}

// Takes what the socket holds now, block after block, up to MaxBlocksPerStep blocks: a pass of
// the crawl then carries a whole small body instead of one block of it, and other fetches still
// get their turn after at most that much.
void stepBodyPhase(HttpFetch& fetch) {
    int result = BlockPending;
    for (int blocks = 0; blocks < MaxBlocksPerStep;) {
        result = stepBlock(fetch);
        if (result == BlockFull || result == BodyEnd) {
            const std::uint32_t now = tickCount();
            fetch.Progress->Elapsed = static_cast<std::int32_t>(ticksBetween(fetch.BodyStart, now));
            reportProgress(fetch.Progress, ProgressKind::Receiving);
            if (!takeBodyBlock(fetch, fetch.Block.get(), static_cast<std::size_t>(fetch.BlockFill)))
                result = BlockFailed;
            fetch.IdleStamp = now;
            fetch.BlockFill = 0;
            ++blocks;
        }
        // A receive that did not fill its block found the socket drained (or nothing at all):
        // asking again now would only answer that nothing is there. Wait for the socket.
        if (result != BlockFull) break;
    }
    if (result == BodyEnd || result == BlockFailed) {
        closeLink(fetch);
        // What was received is in the file, also when the body broke off.
        if (fetch.LocalFile >= 0 && !writeUnwritten(fetch)) result = BlockFailed;
        if (!closeLocalFile(fetch)) result = BlockFailed;
        fetch.Request->BodyInMemory = result == BodyEnd && fetch.BodyInMemory;
        fetch.State = result == BodyEnd ? EndDone : EndFailed;
    }
}

void release(HttpFetch& fetch) {
    closeLink(fetch);
    (void)closeLocalFile(fetch);
    fetch.BodyInMemory = false;
    releaseExchangeBuffers(fetch);
    fetch.Block.reset();
    fetch.Exchange = ExIdle;
    fetch.State = FetchIdle;
}

int finishDone(HttpFetch& fetch) {
    release(fetch);
    return FetchDone;
}

int finishNotModified(HttpFetch& fetch) {
    const std::string& path = fetch.Request->LocalFile;
    if (::access(path.c_str(), F_OK) == 0) setFileTime(nowLocal(), path);
    release(fetch);
    return FetchNotModified;
}

}  // namespace

HttpFetch::~HttpFetch() { release(*this); }

void beginFetch(HttpFetch& fetch, FetchRequest& request, FetchProgress* progress) {
    release(fetch);
    fetch.Request = &request;
    request.BodyInMemory = false;
    fetch.Progress = progress != nullptr ? progress : &fetch.OwnProgress;
    fetch.Block = std::make_unique<char[]>(BlockSize);
    fetch.Block[0] = '\0';
    fetch.CredentialsSent = false;
    fetch.Redirects = 0;
    fetch.Response = InExchange;
    fetch.State = HeaderPhase;

    FirstRequest first;
    const bool composed = composeFirstRequest(request, first);
    fetch.RequestText = std::move(first.Text);
    fetch.ConnectHost = std::move(first.ConnectHost);
    fetch.ConnectPort = first.ConnectPort;
    fetch.Transport = transportForAddress(request.WorkingAddress);
    fetch.CredentialSite = request.WorkingAddress;
    if (!composed || !safeForRequestLine(request.WorkingAddress) ||
        (request.UseProxy && !safeForRequestLine(request.ProxyHost))) {
        releaseExchangeBuffers(fetch);
        fetch.Response = ExchangeFailed;
        fetch.State = EndFailed;
        return;
    }
    beginExchange(fetch);
}

int stepFetch(HttpFetch& fetch) {
    switch (fetch.State) {
        case HeaderPhase:
            stepHeaderPhase(fetch);
            // The first body bytes usually came with the header: take them in the same step.
            if (fetch.State == BodyPhase) stepBodyPhase(fetch);
            return fetch.State == EndDone ? finishDone(fetch) : FetchPending;
        case BodyPhase:
            stepBodyPhase(fetch);
            // A body complete in this step is answered now, not one poll later.
            return fetch.State == EndDone ? finishDone(fetch) : FetchPending;
        case EndDone:
            return finishDone(fetch);
        case EndFailed:
            release(fetch);
            return FetchFailed;
        case EndNotModified:
            return finishNotModified(fetch);
        default:
            return FetchFailed;
    }
}

void cancelFetch(HttpFetch& fetch) { release(fetch); }

void addFetchWaits(const HttpFetch& fetch, WaitSet& waits) {
    switch (fetch.State) {
        case HeaderPhase:
            if (fetch.Response != InExchange) {
                waits.wakeNow();
            } else if (fetch.Exchange == ExConnecting) {
                addConnectWaits(fetch.Connect, waits);
            } else if (fetch.Link) {
                // A handshake says itself which direction it waits for.
                addTransferWaits(*fetch.Link, fetch.Exchange == ExSendingRequest, fetch.IdleStamp, waits);
            } else {
                waits.wakeNow();
            }
            break;
        case BodyPhase:
            if (fetch.Link && fetch.Progress->Expected != 0) {
                addTransferWaits(*fetch.Link, false, fetch.IdleStamp, waits);
            } else {
                waits.wakeNow();
            }
            break;
        case FetchIdle:
            break;
        default:
            waits.wakeNow();
            break;
    }
}

}  // namespace arv
