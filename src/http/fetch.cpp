// The fetch's machine: its phases from the first exchange to the stored body, acting on what
// each response header asks for (http/answer.h) and pouring the body into its sink
// (http/body_sink.h). The bytes themselves move in fetch_exchange.cpp.
#include "http/fetch.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "http/connection_pool.h"
#include "http/cookie_jar.h"
#include "http/digest_sessions.h"
#include "http/fetch_exchange.h"
#include "http/fetch_h2.h"
#include "http/request.h"
#include "http/response.h"
#include "net/network.h"
#include "support/strings.h"
#include "url/origin.h"
#include "url/web_address.h"

namespace arv {
namespace {

// A transfer step that failed: cancelled, silent past the time-out, or broken.
FailureReason transferFailure(const HttpFetch& fetch) {
    if (isAborted()) return FailureReason::Cancelled;
    if (timeoutExpired(fetch.IdleStamp)) return FailureReason::TimedOut;
    return FailureReason::ConnectionLost;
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
    const Credentials credentials{request.UserName, request.Password, &fetch.Auth};
    const Credentials proxy{request.ProxyUserName, request.ProxyPassword, &fetch.ProxyAuth};
    const bool send = withCredentials && credentialsMayGo(fetch);
    // A Digest answer counts on the nonce the crawl's other fetches share, and is kept for them.
    DigestSessions* kept = request.DigestSpaces;
    const bool shared = send && kept != nullptr && isDigestScheme(fetch.Auth.Scheme);
    if (shared) kept->catchUp(request.WorkingAddress, request.UserName, fetch.Auth);
    composeRequestFor(request, send ? &credentials : nullptr, fetch.RequestText,
                      fetch.ProxyCredentialsSent ? &proxy : nullptr, fetch.Method);
    if (shared) kept->note(request.WorkingAddress, request.UserName, fetch.Auth);
}

// A Digest answer kept from an earlier fetch of the same origin goes with the first request.
void startWithKeptDigest(HttpFetch& fetch) {
    const FetchRequest& request = *fetch.Request;
    if (request.DigestSpaces == nullptr || request.UserName.empty() || request.Password.empty()) return;
    std::optional<AuthState> kept = request.DigestSpaces->startFor(request.WorkingAddress, request.UserName);
    if (!kept) return;
    fetch.Auth = *kept;
    fetch.CredentialsSent = true;
    fetch.Preemptive = true;
    composeAgain(fetch, true);
}

void releaseExchangeBuffers(HttpFetch& fetch) {
    fetch.RequestText.clear();
    fetch.RequestText.shrink_to_fit();
    fetch.ConnectHost.clear();
}

// The framing and coding the answer declared, whether its body is stored or not.
void takeFraming(HttpFetch& fetch) {
    const AnswerDecision& answer = fetch.Answer;
    beginBodyReader(fetch.Reader, answer.Framing, answer.Length);
    fetch.KeepAlive = answer.KeepAlive;
    fetch.Leftover = false;
    fetch.Decoder.reset();
    if (answer.Coding != ContentCoding::Identity)
        fetch.Decoder = std::make_unique<ContentDecoder>(answer.Coding);
}

// What the engine reads of every answer taken, accepted or not.
void reportAnswer(HttpFetch& fetch) {
    FetchRequest& request = *fetch.Request;
    const AnswerDecision& answer = fetch.Answer;
    fetch.Progress->Received = 0;
    fetch.Progress->Expected =
        answer.Framing == BodyFraming::Length ? static_cast<std::int64_t>(answer.Length) : -1;
    request.Status = answer.Status;
    request.RetryAfter = answer.RetryAfter;
    request.IsHtml = answer.IsHtml;
    request.ContentType = answer.ContentType;
    request.ContentDisposition = answer.ContentDisposition;
    request.RobotsTag = answer.RobotsTag;
    if (answer.Action == AnswerAction::Accept || answer.Action == AnswerAction::NotModified)
        request.ETag = answer.ETag;
    request.Resumed = answer.Resumed;
    request.Coded = answer.Coding != ContentCoding::Identity;
    request.CompleteLength = answer.CompleteLength;
    request.LastModified = answer.LastModified;
}

void decideOnHeader(HttpFetch& fetch) {
    FetchRequest& request = *fetch.Request;
    AnswerContext context;
    context.WorkingAddress = request.WorkingAddress;
    context.Http11 = request.Http11;
    context.HasConnection = fetch.Established != nullptr;
    context.Interim = fetch.Interim;
    context.HasCredentials = !request.UserName.empty() || !request.Password.empty();
    context.CredentialsMayGo = context.HasCredentials && onCredentialSite(fetch) && credentialsMayGo(fetch);
    // A 401 to a kept nonce is a first challenge: the server's nonce changed, not the password.
    context.CredentialsSent = fetch.CredentialsSent && !fetch.Preemptive;
    context.SentScheme = fetch.Auth.Scheme;
    context.StaleAnswers = fetch.Auth.StaleAnswers;
    context.HasProxyCredentials =
        request.UseProxy && !request.ProxyUserName.empty() && !request.ProxyPassword.empty();
    context.ProxyCredentialsSent = fetch.ProxyCredentialsSent;
    context.ProxySentScheme = fetch.ProxyAuth.Scheme;
    context.ProxyStaleAnswers = fetch.ProxyAuth.StaleAnswers;
    context.Redirects = fetch.Redirects;
    context.RedirectLimit = request.RedirectLimit > 0 ? request.RedirectLimit : MaxRedirects;
    context.Method = fetch.Method;
    context.Earlier = fetch.Earlier;
    context.ResumeFrom = request.Http11 && !request.IfRange.empty() ? request.ResumeFrom : 0;
    const std::string_view header(fetch.Block.get(), static_cast<std::size_t>(fetch.HeaderFill));
    fetch.Answer = decideAnswer(header, context);
    if (fetch.Answer.Action == AnswerAction::Interim) return;
    // Credentials refused after a challenge: the origin's kept answer is no good either.
    if (fetch.Answer.Status == 401 && fetch.Answer.Action == AnswerAction::Refuse &&
        context.CredentialsSent && request.DigestSpaces != nullptr)
        request.DigestSpaces->forget(request.WorkingAddress, request.UserName);
    // Every answer's cookies count, a redirection's too: a login sets its session on the way.
    if (CookieJar* jar = request.Cookies) {
        const std::int64_t now = std::time(nullptr);
        forEachHeaderField("Set-Cookie", header, [&](std::string_view value) {
            // A field as long as the reader keeps may have been cut: a cut cookie is a wrong one.
            if (value.size() < static_cast<std::size_t>(FieldValueMax)) {
                const std::string name =
                    trimBlanks(TrimMode::Both, value.substr(0, value.find_first_of("=;")));
                const auto named = [&] {
                    return std::count_if(jar->cookies().begin(), jar->cookies().end(),
                                         [&](const Cookie& cookie) { return cookie.name == name; });
                };
                const auto before = named();
                (void)jar->setCookie(value, request.WorkingAddress, now);
                if (named() < before) request.CookiesCleared.push_back(name);
            }
            return true;
        });
    }
    reportAnswer(fetch);
    takeFraming(fetch);
    if (request.Archive) archiveAnswer(fetch, header);
}

// A proxy that answered CONNECT with a 407 is answered as a 407 to a plain request is: the
// tunnel is asked for again, on a new connection, with the proxy's credentials.
bool answerTunnelChallenge(HttpFetch& fetch) {
    const TunnelStep& tunnel = fetch.Connect.Tunnel;
    const FetchRequest& request = *fetch.Request;
    if (!fetch.Tunnel || tunnel.Status != 407 || isAborted()) return false;
    AnswerContext context;
    context.WorkingAddress = request.WorkingAddress;
    context.HasProxyCredentials = !request.ProxyUserName.empty() && !request.ProxyPassword.empty();
    context.ProxyCredentialsSent = fetch.ProxyCredentialsSent;
    context.ProxySentScheme = fetch.ProxyAuth.Scheme;
    context.ProxyStaleAnswers = fetch.ProxyAuth.StaleAnswers;
    const std::string_view header(tunnel.Header.data(),
                                  std::min(tunnel.Header.size(), static_cast<std::size_t>(tunnel.Fill)));
    const AnswerDecision decision = decideAnswer(header, context);
    if (decision.Action != AnswerAction::ProxyAuthenticate) return false;
    fetch.ProxyCredentialsSent = true;
    fetch.ProxyAuth.take(decision.Auth);
    beginExchange(fetch, false);
    return true;
}

// Acts on a redirection or a 401: the request goes out again, to the new address or with the
// credentials.
void exchangeAgain(HttpFetch& fetch) {
    FetchRequest& request = *fetch.Request;
    if (fetch.Answer.Action == AnswerAction::Restart) {
        // The partial file cannot be continued: the whole file is asked for, without Range.
        request.ResumeFrom = 0;
        composeAgain(fetch, fetch.CredentialsSent && onCredentialSite(fetch));
    } else if (fetch.Answer.Action == AnswerAction::Authenticate) {
        fetch.CredentialsSent = true;
        fetch.Preemptive = false;
        fetch.Auth.take(fetch.Answer.Auth);
        composeAgain(fetch, true);
    } else if (fetch.Answer.Action == AnswerAction::ProxyAuthenticate) {
        fetch.ProxyCredentialsSent = true;
        fetch.ProxyAuth.take(fetch.Answer.Auth);
        composeAgain(fetch, fetch.CredentialsSent && onCredentialSite(fetch));
    } else {
        ++fetch.Redirects;
        fetch.Earlier.push_back(request.WorkingAddress);
        fetch.Method = fetch.Answer.TargetMethod;
        copyToCapacity(request.WorkingAddress, fetch.Answer.Target, WorkingAddressCapacity);
        composeAgain(fetch, fetch.CredentialsSent && onCredentialSite(fetch));
        aimAtWorkingAddress(fetch);
    }
    settleUnreadAnswer(fetch);
    beginExchange(fetch);
}

// The response level: exchanges until an answer is accepted or the fetch gives up.
int stepResponse(HttpFetch& fetch) {
    if (fetch.Response == ResponseState::ExchangeDone) return StepDone;
    if (fetch.Response == ResponseState::ExchangeFailed) return StepFailed;
    const int exchange = stepExchange(fetch);
    if (exchange == StepPending) return StepPending;
    if (exchange == StepFailed && requeueRefusedStream(fetch)) return StepPending;
    // A kept connection the server closed (or reset) before answering a byte: the request is
    // sent once more on a new connection. The server never saw it, or saw it and said nothing.
    // A POST is never sent twice unasked: the server may have acted on it.
    if (fetch.Reused && !fetch.Retried && fetch.HeaderFill == 0 && fetch.Interim == 0 && !isAborted() &&
        fetch.Method != RequestMethod::Post) {
        fetch.Retried = true;
        fetch.Request->Failure.Text.clear();  // the kept connection's failure is not this fetch's
        beginExchange(fetch, false);
        return StepPending;
    }
    if (exchange == StepFailed && fetch.Exchange == ExchangeState::Connecting && answerTunnelChallenge(fetch))
        return StepPending;
    if (exchange == StepFailed) {
        if (fetch.Exchange == ExchangeState::Connecting) {
            const FailureReason reason = fetch.Connect.Failure;
            noteFailure(fetch, reason == FailureReason::None ? FailureReason::ConnectionFailed : reason);
        } else if (fetch.Exchange == ExchangeState::Handshaking && !isAborted()) {
            // The handshake is part of making the connection, and its own words ("the TLS handshake
            // timed out", "certificate not accepted: ...") say more than a bare time-out.
            noteFailure(fetch, FailureReason::ConnectionFailed);
        } else {
            noteFailure(fetch, transferFailure(fetch));
        }
        closeConnection(fetch);
        releaseExchangeBuffers(fetch);
        fetch.Response = ResponseState::ExchangeFailed;
        return StepFailed;
    }
    decideOnHeader(fetch);
    const AnswerDecision& answer = fetch.Answer;
    switch (answer.Action) {
        case AnswerAction::Interim:
            ++fetch.Interim;
            fetch.HeaderFill = 0;
            fetch.Block[0] = '\0';
            fetch.Exchange = ExchangeState::ReceivingHeader;
            return StepPending;
        case AnswerAction::Accept:
        case AnswerAction::NotModified:
            releaseExchangeBuffers(fetch);
            fetch.Exchange = ExchangeState::Idle;
            fetch.Response = ResponseState::ExchangeDone;
            return StepDone;
        case AnswerAction::Redirect:
        case AnswerAction::Restart:
        case AnswerAction::Authenticate:
        case AnswerAction::ProxyAuthenticate:
            exchangeAgain(fetch);
            return StepPending;
        case AnswerAction::Refuse:
            break;
    }
    noteFailure(fetch, answer.Failure,
                !answer.LengthWords.empty() ? std::string(answer.LengthWords)
                : fetch.HeaderFill == 0     ? std::string("the server sent no answer")
                                            : "the server answered " + std::to_string(answer.Status),
                answer.Failure == FailureReason::HttpStatus ? answer.Status : 0);
    // An error answer (a robots.txt 404 most often) whose small body is read whole leaves the
    // connection to the next request; one that had no header, or a longer body, closes it.
    if (fetch.HeaderFill > 0 && answer.Status > 0)
        settleUnreadAnswer(fetch);
    else
        closeConnection(fetch);
    releaseExchangeBuffers(fetch);
    fetch.Response = ResponseState::ExchangeFailed;
    return StepFailed;
}

// The length the body's framing declares, -1 when it declares none.
std::int64_t declaredLength(const BodyReader& reader) {
    return reader.Framing == BodyFraming::Length ? static_cast<std::int64_t>(reader.Remaining) : -1;
}

void stepHeaderPhase(HttpFetch& fetch) {
    const int result = stepResponse(fetch);
    if (result == StepPending) return;
    if (result == StepFailed) {
        fetch.State = FetchState::EndFailed;
        return;
    }
    if (fetch.Answer.Action == AnswerAction::NotModified) {
        releaseConnection(fetch);
        fetch.State = FetchState::EndNotModified;
        return;
    }
    fetch.Progress->Received = 0;
    fetch.Progress->Elapsed = 0;
    reportProgress(fetch.Progress, ProgressKind::Receiving);
    fetch.BodyStart = tickCount();
    fetch.IdleStamp = fetch.BodyStart;
    beginRateWindow(fetch.Rate, 0, fetch.BodyStart);
    fetch.BlockFill = 0;
    if (fetch.Request->Archive) (void)fetch.ArchiveCopy.begin(declaredLength(fetch.Reader));
    fetch.Body.continueAt(fetch.Answer.Resumed ? fetch.Request->ResumeFrom : 0);
    if (fetch.Body.begin(declaredLength(fetch.Reader))) {
        fetch.State = FetchState::BodyPhase;
    } else {
        noteFailure(fetch, FailureReason::CannotStore);
        closeConnection(fetch);
        fetch.State = FetchState::EndFailed;
    }
}

// Takes what the socket holds now, block after block, up to MaxBlocksPerStep blocks: a pass of
// the crawl then carries a whole small body instead of one block of it, and other fetches still
// get their turn after at most that much.
void stepBodyPhase(HttpFetch& fetch) {
    int result = BlockPending;
    const int most = fetch.Request->BlocksPerStep > 0 ? fetch.Request->BlocksPerStep : MaxBlocksPerStep;
    for (int blocks = 0; blocks < most;) {
        result = stepBlock(fetch);
        if (result == BlockFull || result == BlockPartial || result == BodyEnd) {
            const std::uint32_t now = tickCount();
            fetch.Progress->Elapsed = static_cast<std::int32_t>(ticksBetween(fetch.BodyStart, now));
            reportProgress(fetch.Progress, ProgressKind::Receiving);
            const std::string* bytes = &fetch.Payload;
            if (fetch.Request->Archive && !bytes->empty())
                (void)fetch.ArchiveCopy.take(bytes->data(), bytes->size());
            if (fetch.Decoder) {
                fetch.Decoded.clear();
                DecodeStatus decoded =
                    fetch.Decoder->feed(fetch.Payload.data(), fetch.Payload.size(), fetch.Decoded);
                if (decoded != DecodeStatus::Failed && result == BodyEnd)
                    decoded = fetch.Decoder->finish(fetch.Decoded);
                if (decoded == DecodeStatus::Failed) {
                    result = BlockFailed;
                    noteFailure(fetch, FailureReason::None, fetch.Decoder->failure());
                }
                bytes = &fetch.Decoded;
            }
            if (result != BlockFailed && !bytes->empty() && !fetch.Body.take(bytes->data(), bytes->size())) {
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
    const TransferFloor floor = transferFloor();
    if (result != BodyEnd && result != BlockFailed &&
        belowFloor(fetch.Rate, floor, fetch.Progress->Received, tickCount())) {
        noteFailure(fetch, FailureReason::TooSlow, floorWords(floor));
        result = BlockFailed;
    }
    if (result == BlockFailed) noteFailure(fetch, transferFailure(fetch));
    if (result == BodyEnd || result == BlockFailed) {
        if (result == BodyEnd) {
            releaseConnection(fetch);
            endArchivedBody(fetch);
        } else {
            closeConnection(fetch);
        }
        if (!fetch.Body.end()) result = BlockFailed;
        if (result == BlockFailed) noteFailure(fetch, FailureReason::CannotStore);
        // A continued file is whole when it is as long as its Content-Range said; otherwise it
        // is no copy of the server's file (a shorter one may still be continued later).
        const FetchRequest& request = *fetch.Request;
        if (result == BodyEnd && request.Resumed && request.FileBytes != request.CompleteLength) {
            noteFailure(fetch, FailureReason::ConnectionLost, "the continued file did not come out whole");
            result = BlockFailed;
        }
        fetch.Request->BodyInMemory = result == BodyEnd && fetch.Body.inMemory();
        fetch.State = result == BodyEnd ? FetchState::EndDone : FetchState::EndFailed;
    }
}

void release(HttpFetch& fetch) {
    closeConnection(fetch);
    fetch.Body.drop();
    fetch.ArchiveCopy.drop();
    fetch.Decoder.reset();
    fetch.Payload.clear();
    fetch.Decoded.clear();
    releaseExchangeBuffers(fetch);
    fetch.Block.reset();
    fetch.Exchange = ExchangeState::Idle;
    fetch.State = FetchState::Idle;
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

void noteFailure(HttpFetch& fetch, FailureReason reason, std::string_view text, int status) {
    FetchFailure& failure = fetch.Request->Failure;
    if (reason != FailureReason::None && failure.Reason == FailureReason::None) {
        failure.Reason = reason;
        failure.Status = status;
    }
    if (!text.empty() && failure.Text.empty()) failure.Text.assign(text);
}

HttpFetch::~HttpFetch() { release(*this); }

void beginFetch(HttpFetch& fetch, FetchRequest& request, FetchProgress* progress) {
    release(fetch);
    fetch.Request = &request;
    fetch.Body.target(request);
    request.BodyInMemory = false;
    request.Failure = FetchFailure{};
    request.Status = 0;
    request.RetryAfter.clear();
    request.Resumed = false;
    request.Coded = false;
    request.CompleteLength = -1;
    request.LastModified.clear();
    request.FileBytes = 0;
    fetch.SecureSeen = false;
    fetch.Progress = progress != nullptr ? progress : &fetch.OwnProgress;
    fetch.BlockCapacity = request.Http11 ? LargeBlockSize : BlockSize;
    fetch.Block = std::make_unique<char[]>(static_cast<std::size_t>(fetch.BlockCapacity));
    fetch.Connect.SystemBuffers = request.Http11;
    fetch.Block[0] = '\0';
    fetch.CredentialsSent = false;
    fetch.Preemptive = false;
    fetch.Auth = AuthState{};
    fetch.ProxyCredentialsSent = false;
    fetch.ProxyAuth = AuthState{};
    fetch.Redirects = 0;
    fetch.Earlier.clear();
    fetch.Method = firstMethod(request);
    fetch.Retried = false;
    fetch.Reused = false;
    fetch.StreamRefused = false;
    fetch.Requeues = 0;
    fetch.Interim = 0;
    fetch.KeepAlive = false;
    fetch.Answer = AnswerDecision{};
    request.ETag.clear();
    request.CookiesCleared.clear();
    fetch.Response = ResponseState::InExchange;
    fetch.State = FetchState::HeaderPhase;

    FirstRequest first;
    const bool composed = composeFirstRequest(request, first);
    fetch.RequestText = std::move(first.Text);
    fetch.ConnectHost = std::move(first.ConnectHost);
    fetch.ConnectPort = first.ConnectPort;
    aimAtWorkingAddress(fetch);
    fetch.CredentialSite = request.WorkingAddress;
    if (!composed || !safeForRequestLine(request.WorkingAddress) ||
        !safeForRequestLine(request.IfNoneMatch) || !safeForRequestLine(request.IfRange) ||
        (request.UseProxy && !safeForRequestLine(request.ProxyHost))) {
        releaseExchangeBuffers(fetch);
        noteFailure(fetch, FailureReason::BadAddress, "the address cannot be asked for");
        fetch.Response = ResponseState::ExchangeFailed;
        fetch.State = FetchState::EndFailed;
        return;
    }
    startWithKeptDigest(fetch);
    beginExchange(fetch);
}

int stepFetch(HttpFetch& fetch) {
    switch (fetch.State) {
        case FetchState::HeaderPhase:
            stepHeaderPhase(fetch);
            // The first body bytes usually came with the header: take them in the same step.
            if (fetch.State == FetchState::BodyPhase) stepBodyPhase(fetch);
            return fetch.State == FetchState::EndDone ? finishDone(fetch) : FetchPending;
        case FetchState::BodyPhase:
            stepBodyPhase(fetch);
            // A body complete in this step is answered now, not one poll later.
            return fetch.State == FetchState::EndDone ? finishDone(fetch) : FetchPending;
        case FetchState::EndDone:
            return finishDone(fetch);
        case FetchState::EndFailed:
            release(fetch);
            // Whatever broke last, a cancelled crawl is why the address was not fetched.
            if (isAborted()) {
                fetch.Request->Failure.Reason = FailureReason::Cancelled;
                fetch.Request->Failure.Status = 0;
            }
            noteFailure(fetch, FailureReason::ConnectionLost);
            return FetchFailed;
        case FetchState::EndNotModified:
            return finishNotModified(fetch);
        case FetchState::Idle:
            break;
    }
    return FetchFailed;
}

void cancelFetch(HttpFetch& fetch) { release(fetch); }

void addFetchWaits(const HttpFetch& fetch, WaitSet& waits) {
    switch (fetch.State) {
        case FetchState::HeaderPhase:
            if (fetch.Response != ResponseState::InExchange) {
                waits.wakeNow();
            } else if (fetch.Exchange == ExchangeState::Connecting) {
                addConnectWaits(fetch.Connect, waits);
            } else if (fetch.Exchange == ExchangeState::AwaitingSession) {
                addAwaitingWaits(fetch, waits);
            } else if (fetch.Established) {
                // A handshake says itself which direction it waits for.
                addTransferWaits(*fetch.Established, fetch.Exchange == ExchangeState::SendingRequest,
                                 fetch.IdleStamp, waits);
            } else {
                waits.wakeNow();
            }
            break;
        case FetchState::BodyPhase:
            if (fetch.Established && !bodyReaderDone(fetch.Reader)) {
                addTransferWaits(*fetch.Established, false, fetch.IdleStamp, waits);
                waits.limitTimeout(msUntilRateCheck(fetch.Rate, transferFloor(), tickCount()));
            } else {
                waits.wakeNow();
            }
            break;
        case FetchState::Idle:
            break;
        default:
            waits.wakeNow();
            break;
    }
}

}  // namespace arv
