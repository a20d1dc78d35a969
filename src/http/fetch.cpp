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

#include "http/connection_pool.h"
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

constexpr int ContentLengthBuffer = 24;
constexpr int ETagBuffer = 512;
constexpr int TokenBuffer = 256;
constexpr int ContentTypeBuffer = 10;
constexpr int MediaTypeBuffer = 128;
constexpr int LocationBuffer = 2000;
constexpr std::size_t WriteBufferSize = 32 * 1024;

enum class Decision { Accepted, Rejected, Again };

// The first reason seen is the one kept: later steps of the same failure only tidy up.
void noteFailure(HttpFetch& fetch, FailureReason reason, int status = 0) {
    FetchFailure& failure = fetch.Request->Failure;
    if (failure.Reason != FailureReason::None) return;
    failure.Reason = reason;
    failure.Status = status;
}

// A transfer step that failed: cancelled, silent past the time-out, or broken.
FailureReason transferFailure(const HttpFetch& fetch) {
    if (isAborted()) return FailureReason::Cancelled;
    if (timeoutExpired(fetch.IdleStamp)) return FailureReason::TimedOut;
    return FailureReason::ConnectionLost;
}

// Bytes that would end the request line or a header line early: an address carrying them could
// make the request say what the address's author wants.
bool safeForRequestLine(std::string_view text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// The port an address names, 0 when it is its scheme's own (none named, or 80 for http and 443
// for https): http://h and https://h are one site.
int sitePort(std::string_view address, std::string& host) {
    int port = 0;
    addressHostPort(address, host, port);
    return port == defaultPortFor(address) ? 0 : port;
}

// Same host name (ASCII case ignored) and same port, each scheme's own port standing for none.
bool sameSite(std::string_view a, std::string_view b) {
    std::string hostA;
    std::string hostB;
    const int portA = sitePort(a, hostA);
    const int portB = sitePort(b, hostB);
    return portA == portB && equalNoCase(hostA, hostB);
}

// Credentials once sent over TLS, or asked for there, never travel in the clear afterwards: a
// redirection from https to http would otherwise hand them to anyone on the way.
bool credentialsMayGo(const HttpFetch& fetch) {
    return !fetch.SecureSeen || isSecureAddress(fetch.Request->WorkingAddress);
}

// Where the working address is fetched from: its own host, or the proxy (with a tunnel for https).
void aimAtWorkingAddress(HttpFetch& fetch) {
    const FetchRequest& request = *fetch.Request;
    addressHostPort(request.WorkingAddress, fetch.OriginHost, fetch.OriginPort);
    fetch.Transport = transportForAddress(request.WorkingAddress);
    fetch.Tunnel = request.UseProxy && fetch.Transport == TransportKind::Tls;
    fetch.TunnelText =
        fetch.Tunnel ? composeTunnelRequest(fetch.OriginHost, fetch.OriginPort, requestUserAgent(request))
                     : std::string();
    if (!request.UseProxy) {
        fetch.ConnectHost = fetch.OriginHost;
        fetch.ConnectPort = fetch.OriginPort;
    }
}

bool onCredentialSite(const HttpFetch& fetch) {
    return sameSite(fetch.Request->WorkingAddress, fetch.CredentialSite);
}

void composeAgain(HttpFetch& fetch, bool withCredentials) {
    const FetchRequest& request = *fetch.Request;
    const Credentials credentials{request.UserName, request.Password};
    const bool send = withCredentials && credentialsMayGo(fetch);
    const std::string target = requestTarget(request.WorkingAddress, request.UseProxy);
    if (request.Http11)
        composeRequest11(fetch.RequestText, request.WorkingAddress, target, send ? &credentials : nullptr,
                         request.ModifiedSince, request.IfNoneMatch, requestUserAgent(request));
    else
        composeRequest(fetch.RequestText, request.WorkingAddress, target, send ? &credentials : nullptr,
                       request.ModifiedSince, requestUserAgent(request));
}

// A Content-Length of digits only that fits 63 bits; anything else is no length.
std::int64_t parseLength(std::string_view value) {
    const std::string trimmed = trimBlanks(TrimMode::Both, value);
    if (trimmed.empty() || trimmed.size() > 18) return -1;
    std::int64_t length = 0;
    for (const char c : trimmed) {
        if (c < '0' || c > '9') return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

// Whether a comma-separated field value lists token (ASCII case ignored).
bool listsToken(std::string_view value, std::string_view token) {
    std::size_t from = 0;
    while (from <= value.size()) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) comma = value.size();
        if (equalNoCase(trimBlanks(TrimMode::Both, value.substr(from, comma - from)), token)) return true;
        from = comma + 1;
    }
    return false;
}

// "HTTP/1.1" or a later 1.x: an answer that keeps its connection unless it says otherwise.
bool persistentVersion(std::string_view header) {
    if (header.size() < 8 || !header.starts_with("HTTP/1.")) return false;
    return header[7] >= '1' && header[7] <= '9';
}

// The framing, the coding and whether the connection may carry another request.
void readFraming(HttpFetch& fetch, std::string_view header, int status) {
    const FetchRequest& request = *fetch.Request;
    std::string value;
    std::int64_t length = -1;
    bool lengthGiven = false;
    if (findHeaderField(value, ContentLengthBuffer, "Content-Length", header)) {
        lengthGiven = true;
        length = parseLength(value);
    }
    bool chunked = false;
    bool otherCoding = false;
    if (findHeaderField(value, TokenBuffer, "Transfer-Encoding", header)) {
        const std::string trimmed = trimBlanks(TrimMode::Both, value);
        chunked = listsToken(trimmed, "chunked");
        otherCoding = !trimmed.empty() && !(equalNoCase(trimmed, "chunked"));
    }
    bool keepAlive = request.Http11 && persistentVersion(header);
    if (findHeaderField(value, TokenBuffer, "Connection", header) && listsToken(value, "close"))
        keepAlive = false;

    if (status == 304 || status == 204 || status / 100 == 1) {
        beginBodyReader(fetch.Reader, BodyFraming::None);
    } else if (chunked && !otherCoding) {
        // Chunked framing overrides any length; a length beside it is ignored.
        beginBodyReader(fetch.Reader, BodyFraming::Chunked);
    } else if (!otherCoding && length >= 0) {
        beginBodyReader(fetch.Reader, BodyFraming::Length, static_cast<std::uint64_t>(length));
        fetch.Progress->Expected = length;
    } else {
        // No framing that can be trusted: the body runs to the close and the connection goes.
        beginBodyReader(fetch.Reader, BodyFraming::ToClose);
        keepAlive = false;
    }
    if (lengthGiven && length < 0) keepAlive = false;
    fetch.KeepAlive = keepAlive;
    fetch.Leftover = false;

    fetch.Decoder.reset();
    // Only what was asked for is undone: without Accept-Encoding a label such as gzip on a .gz
    // file describes the file, and the file is kept as it is.
    if (request.Http11 && findHeaderField(value, TokenBuffer, "Content-Encoding", header)) {
        const ContentCoding coding = contentCodingFor(value);
        if (coding != ContentCoding::Identity && coding != ContentCoding::Unknown)
            fetch.Decoder = std::make_unique<ContentDecoder>(coding);
    }
}

void releaseExchangeBuffers(HttpFetch& fetch) {
    fetch.RequestText.clear();
    fetch.RequestText.shrink_to_fit();
    fetch.ConnectHost.clear();
    fetch.TunnelText.clear();
}

// A 2xx or 304 answer: what the body will be.
void acceptAnswer(HttpFetch& fetch, std::string_view header, int status) {
    std::string value;
    readFraming(fetch, header, status);
    if (findHeaderField(value, ContentTypeBuffer, "Content-Type", header)) {
        fetch.Request->NotHtml = equalNoCase(value, "text/html") ? 0 : 1;
    }
    fetch.Request->ETag.clear();
    // Kept only when it can be sent back as it came (no byte that would end a header line).
    if (findHeaderField(value, ETagBuffer, "ETag", header) &&
        static_cast<int>(value.size()) < ETagBuffer - 1) {
        const std::string tag = trimBlanks(TrimMode::Both, value);
        if (safeForRequestLine(tag)) fetch.Request->ETag = tag;
    }
    // The whole media type, for the readers that need more than "is it HTML".
    findHeaderField(fetch.Request->ContentType, MediaTypeBuffer, "Content-Type", header);
}

Decision retryWithCredentials(HttpFetch& fetch) {
    // A 401 from a site the credentials do not belong to must not draw them out.
    if (fetch.CredentialsSent || !onCredentialSite(fetch) || !credentialsMayGo(fetch)) {
        noteFailure(fetch, FailureReason::HttpStatus, 401);
        return Decision::Rejected;
    }
    fetch.CredentialsSent = true;
    composeAgain(fetch, true);
    return Decision::Again;
}

Decision followRedirection(HttpFetch& fetch, std::string_view header) {
    std::string location;
    if (!findHeaderField(location, LocationBuffer, "Location", header)) {
        noteFailure(fetch, FailureReason::BadRedirection);
        return Decision::Rejected;
    }
    const int most = fetch.Request->RedirectLimit > 0 ? fetch.Request->RedirectLimit : MaxRedirects;
    if (fetch.Redirects >= most) {
        noteFailure(fetch, FailureReason::TooManyRedirections);
        return Decision::Rejected;
    }
    ++fetch.Redirects;
    FetchRequest& request = *fetch.Request;
    prefixWwwAddress(location);
    std::string resolved;
    resolveUrl(location, request.WorkingAddress, resolved);
    // Only web addresses can be fetched, and only clean ones can be put in a request line.
    if (!isWebAddress(resolved) || !safeForRequestLine(resolved)) {
        noteFailure(fetch, FailureReason::BadRedirection);
        return Decision::Rejected;
    }
    copyToCapacity(request.WorkingAddress, resolved, WorkingAddressCapacity);
    composeAgain(fetch, fetch.CredentialsSent && onCredentialSite(fetch));
    aimAtWorkingAddress(fetch);
    return Decision::Again;
}

Decision decideOnHeader(HttpFetch& fetch) {
    const std::string_view header(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill));
    fetch.Progress->Received = 0;
    fetch.Progress->Expected = -1;
    fetch.Request->NotHtml = 1;
    fetch.Request->ContentType.clear();
    const int status = parseStatusCode(header);
    fetch.Request->Status = status;
    fetch.Request->RetryAfter.clear();
    if (status == 429 || status == 503) findHeaderField(fetch.Request->RetryAfter, 64, "Retry-After", header);
    if (status / 100 == 2 || status == 304) {
        acceptAnswer(fetch, header, status);
        return Decision::Accepted;
    }
    const FetchRequest& request = *fetch.Request;
    // The framing of an answer that is not stored tells whether its connection can go on.
    readFraming(fetch, header, status);
    if (status == 401 && (!request.UserName.empty() || !request.Password.empty()))
        return retryWithCredentials(fetch);
    if (status == 301 || status == 302) return followRedirection(fetch, header);
    if (status <= 0)
        noteFailure(fetch, FailureReason::NoAnswer);
    else
        noteFailure(fetch, FailureReason::HttpStatus, status);
    return Decision::Rejected;
}

// An answer that is not stored (a redirection, a 401): a small body already on the connection is
// read off and dropped, so the connection can carry the next request; otherwise it is closed.
void settleUnreadAnswer(HttpFetch& fetch) {
    constexpr int MostBlocks = 4;
    std::string dropped;
    for (int i = 0; i < MostBlocks && fetch.Link && fetch.KeepAlive && !bodyReaderDone(fetch.Reader); ++i) {
        const int capacity =
            fetch.Reader.Framing == BodyFraming::Length
                ? static_cast<int>(std::min<std::uint64_t>(BlockSize, bodyReaderWants(fetch.Reader)))
                : BlockSize;
        int fill = 0;
        const int result = receiveStep(*fetch.Link, fetch.Block.get(), capacity, fill, fetch.IdleStamp);
        if (result == StepFailed || result == StepClosed || fill == 0) break;
        std::size_t taken = 0;
        dropped.clear();
        if (feedBodyReader(fetch.Reader, fetch.Block.get(), static_cast<std::size_t>(fill), taken, dropped) ==
            BodyStatus::Failed)
            break;
        if (taken < static_cast<std::size_t>(fill)) fetch.Leftover = true;
    }
    finishLink(fetch);
}

// An interim answer (100 Continue, 103 Early Hints) comes before the real one on the same
// connection; a few are let by, then the exchange fails.
constexpr int MaxInterimAnswers = 8;

// The response level: exchanges until an answer is accepted or the fetch gives up.
int stepResponse(HttpFetch& fetch) {
    if (fetch.Response == ExchangeDone) return StepDone;
    if (fetch.Response == ExchangeFailed) return StepFailed;
    const int exchange = stepExchange(fetch);
    if (exchange == StepPending) return StepPending;
    // A kept connection the server closed (or reset) before answering a byte: the request is
    // sent once more on a new connection. The server never saw it, or saw it and said nothing.
    if (fetch.Reused && !fetch.Retried && fetch.HeaderFill == 0 && fetch.Interim == 0 && !isAborted()) {
        fetch.Retried = true;
        fetch.Request->FailureReason.clear();  // the kept connection's failure is not this fetch's
        beginExchange(fetch, false);
        return StepPending;
    }
    if (exchange == StepFailed) {
        if (fetch.Exchange == ExConnecting) {
            const FailureReason reason = fetch.Connect.Failure;
            noteFailure(fetch, reason == FailureReason::None ? FailureReason::ConnectionFailed : reason);
        } else {
            noteFailure(fetch, transferFailure(fetch));
        }
        closeLink(fetch);
        releaseExchangeBuffers(fetch);
        fetch.Response = ExchangeFailed;
        return StepFailed;
    }
    const int status =
        parseStatusCode(std::string_view(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill)));
    if (status / 100 == 1 && status != 101 && fetch.Link && fetch.Interim < MaxInterimAnswers) {
        ++fetch.Interim;
        fetch.HeaderFill = 0;
        fetch.Block[0] = '\0';
        fetch.Exchange = ExReceivingHeader;
        return StepPending;
    }
    switch (decideOnHeader(fetch)) {
        case Decision::Accepted:
            releaseExchangeBuffers(fetch);
            fetch.Exchange = ExIdle;
            fetch.Response = ExchangeDone;
            return StepDone;
        case Decision::Rejected:
            if (fetch.Request->FailureReason.empty()) {
                fetch.Request->FailureReason = fetch.HeaderFill == 0
                                                   ? std::string("the server sent no answer")
                                                   : "the server answered " + std::to_string(status);
            }
            closeLink(fetch);
            releaseExchangeBuffers(fetch);
            fetch.Response = ExchangeFailed;
            return StepFailed;
        case Decision::Again:
            settleUnreadAnswer(fetch);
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
        finishLink(fetch);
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
        noteFailure(fetch, FailureReason::CannotStore);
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
        if (result == BlockFull || result == BlockPartial || result == BodyEnd) {
            const std::uint32_t now = tickCount();
            fetch.Progress->Elapsed = static_cast<std::int32_t>(ticksBetween(fetch.BodyStart, now));
            reportProgress(fetch.Progress, ProgressKind::Receiving);
            const std::string* bytes = &fetch.Framed;
            if (fetch.Decoder) {
                fetch.Decoded.clear();
                DecodeStatus decoded =
                    fetch.Decoder->feed(fetch.Framed.data(), fetch.Framed.size(), fetch.Decoded);
                if (decoded != DecodeStatus::Failed && result == BodyEnd)
                    decoded = fetch.Decoder->finish(fetch.Decoded);
                if (decoded == DecodeStatus::Failed) {
                    result = BlockFailed;
                    if (fetch.Request->FailureReason.empty())
                        fetch.Request->FailureReason = std::string(fetch.Decoder->failure());
                }
                bytes = &fetch.Decoded;
            }
            if (result != BlockFailed && !bytes->empty() &&
                !takeBodyBlock(fetch, bytes->data(), bytes->size())) {
                noteFailure(fetch, FailureReason::CannotStore);
                result = BlockFailed;
            }
            fetch.IdleStamp = now;
            ++blocks;
        }
        // A receive that did not fill its block found the socket drained (or nothing at all):
        // asking again now would only answer that nothing is there. Wait for the socket.
        if (result != BlockFull) break;
    }
    if (result == BlockFailed) noteFailure(fetch, transferFailure(fetch));
    if (result == BodyEnd || result == BlockFailed) {
        if (result == BodyEnd)
            finishLink(fetch);
        else
            closeLink(fetch);
        // What was received is in the file, also when the body broke off.
        if (fetch.LocalFile >= 0 && !writeUnwritten(fetch)) result = BlockFailed;
        if (!closeLocalFile(fetch)) result = BlockFailed;
        if (result == BlockFailed) noteFailure(fetch, FailureReason::CannotStore);
        fetch.Request->BodyInMemory = result == BodyEnd && fetch.BodyInMemory;
        fetch.State = result == BodyEnd ? EndDone : EndFailed;
    }
}

void release(HttpFetch& fetch) {
    closeLink(fetch);
    (void)closeLocalFile(fetch);
    fetch.Decoder.reset();
    fetch.Framed.clear();
    fetch.Decoded.clear();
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
    request.Failure = FetchFailure{};
    request.FailureReason.clear();
    request.Status = 0;
    request.RetryAfter.clear();
    fetch.SecureSeen = false;
    fetch.Progress = progress != nullptr ? progress : &fetch.OwnProgress;
    fetch.BlockCapacity = request.Http11 ? LargeBlockSize : BlockSize;
    fetch.Block = std::make_unique<char[]>(static_cast<std::size_t>(fetch.BlockCapacity));
    fetch.Connect.SystemBuffers = request.Http11;
    fetch.Block[0] = '\0';
    fetch.CredentialsSent = false;
    fetch.Redirects = 0;
    fetch.Retried = false;
    fetch.Reused = false;
    fetch.Interim = 0;
    fetch.KeepAlive = false;
    request.ETag.clear();
    fetch.Response = InExchange;
    fetch.State = HeaderPhase;

    FirstRequest first;
    const bool composed = composeFirstRequest(request, first);
    fetch.RequestText = std::move(first.Text);
    fetch.ConnectHost = std::move(first.ConnectHost);
    fetch.ConnectPort = first.ConnectPort;
    aimAtWorkingAddress(fetch);
    fetch.CredentialSite = request.WorkingAddress;
    if (!composed || !safeForRequestLine(request.WorkingAddress) ||
        !safeForRequestLine(request.IfNoneMatch) ||
        (request.UseProxy && !safeForRequestLine(request.ProxyHost))) {
        request.FailureReason = "the address cannot be asked for";
        releaseExchangeBuffers(fetch);
        noteFailure(fetch, FailureReason::BadAddress);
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
            // Whatever broke last, a cancelled crawl is why the address was not fetched.
            if (isAborted()) fetch.Request->Failure = FetchFailure{FailureReason::Cancelled, 0};
            noteFailure(fetch, FailureReason::ConnectionLost);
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
                addTransferWaits(*fetch.Link,
                                 fetch.Exchange == ExSendingRequest || fetch.Exchange == ExTunnelSending,
                                 fetch.IdleStamp, waits);
            } else {
                waits.wakeNow();
            }
            break;
        case BodyPhase:
            if (fetch.Link && !bodyReaderDone(fetch.Reader)) {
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
