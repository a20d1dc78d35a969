/*
 * Routes a fetch's exchange onto a shared HTTP/2 session or lets it connect for itself.
 * takeH2Stream joins a session the pool keeps; failing that, awaitH2Session parks the fetch behind
 * another one's connection attempt or marks it as the connector. adoptH2Session turns a finished
 * handshake into a session, and noteStreamEnd leaves StreamRefused behind for requeueRefusedStream
 * to act on. The fetches meet through the pool's marks per PoolKey, so a connecting mark that was
 * raised has to be dropped again.
 */
#include "http/fetch_h2.h"

#include "http/connection_pool.h"
#include "http/fetch_exchange.h"
#include "http/h2_session.h"
#include "net/network.h"
#include "net/socket_steps.h"

namespace arv {
namespace {

bool offered = true;

ConnectionPool* poolOf(const HttpFetch& fetch) {
    return fetch.Request != nullptr && fetch.Request->Http11 ? fetch.Request->Pool : nullptr;
}

void beginStream(HttpFetch& fetch, std::unique_ptr<Connection> stream) {
    // No connect or handshake step runs for a stream: the fetch goes straight to SendingRequest,
    // and SecureSeen is set here because the session's TLS is already up.
    fetch.Established = std::move(stream);
    fetch.SecureSeen = true;
    if (ConnectionPool* pool = poolOf(fetch)) pool->noteH2Stream();
    reportProgress(fetch.Progress, ProgressKind::Sending, fetch.RequestText);
    fetch.IdleStamp = tickCount();
    fetch.TransferCount = 0;
    fetch.Exchange = ExchangeState::SendingRequest;
}

// The fetch no longer connects for its origin: the fetches waiting for it look again.
void giveUpConnector(HttpFetch& fetch) {
    // Only the fetch that raised the connecting mark drops it, and once; a repeated call could
    // otherwise wipe out a later connector's mark.
    if (!fetch.H2Connector) return;
    fetch.H2Connector = false;
    if (ConnectionPool* pool = poolOf(fetch)) pool->noteH2Connecting(fetch.PoolKey, false);
}

}  // namespace

void setHttp2Offered(bool offer) { offered = offer; }

bool http2Offered() { return offered; }

bool mayOfferH2(const HttpFetch& fetch) {
    if (!offered) return false;
    if (fetch.Request == nullptr || !fetch.Request->Http11 || fetch.Transport != TransportKind::Tls)
        return false;
    const ConnectionPool* pool = poolOf(fetch);
    // Without a pool or key there is no record of a fallback to consult, so h2 is offered.
    return pool == nullptr || fetch.PoolKey.empty() || !pool->http11Only(fetch.PoolKey);
}

bool takeH2Stream(HttpFetch& fetch) {
    ConnectionPool* pool = poolOf(fetch);
    if (pool == nullptr || fetch.PoolKey.empty() || !mayOfferH2(fetch)) return false;
    const std::shared_ptr<H2Session> session = pool->h2Session(fetch.PoolKey);
    if (!session) return false;
    beginStream(fetch, session->openStream());
    return true;
}

void adoptH2Session(HttpFetch& fetch) {
    // Comes before the early return, so that a connection which settles on HTTP/1.1 also releases
    // the fetches waiting for it.
    giveUpConnector(fetch);
    if (!fetch.Established || fetch.Established->negotiatedProtocol() != "h2") return;
    std::shared_ptr<H2Session> session = H2Session::start(std::move(fetch.Established));
    if (!session) {
        // The transport went with the failed session; the exchange fails as a broken connection
        // and is sent again over HTTP/1.1.
        if (ConnectionPool* pool = poolOf(fetch); pool && !fetch.PoolKey.empty())
            pool->fallBackToHttp11(fetch.PoolKey);
        fetch.StreamRefused = true;
        return;
    }
    if (ConnectionPool* pool = poolOf(fetch); pool && !fetch.PoolKey.empty()) {
        pool->keepH2Session(fetch.PoolKey, session);
        pool->noteSpeaksH2(fetch.PoolKey);
    }
    fetch.Established = session->openStream();
    if (ConnectionPool* pool = poolOf(fetch)) pool->noteH2Stream();
}

void noteStreamEnd(HttpFetch& fetch) {
    giveUpConnector(fetch);
    if (!fetch.Established) return;
    if (fetch.Established->refusedUnprocessed()) fetch.StreamRefused = true;
    if (fetch.Established->protocolBroken()) {
        if (ConnectionPool* pool = poolOf(fetch); pool && !fetch.PoolKey.empty())
            pool->fallBackToHttp11(fetch.PoolKey);
    }
}

bool requeueRefusedStream(HttpFetch& fetch) {
    // At Requeues 15 one more resend happens and makes it 16; the next refusal returns false.
    if (!fetch.StreamRefused || isAborted() || fetch.Requeues >= MaxStreamRequeues) return false;
    ++fetch.Requeues;
    // The refused stream's words are not this fetch's failure.
    fetch.Request->Failure = FetchFailure{};
    beginExchange(fetch);
    return true;
}

}  // namespace arv

namespace arv {

bool awaitH2Session(HttpFetch& fetch) {
    ConnectionPool* pool = poolOf(fetch);
    if (pool == nullptr || fetch.PoolKey.empty() || !mayOfferH2(fetch) || !pool->speaksH2(fetch.PoolKey))
        return false;
    if (pool->h2Connecting(fetch.PoolKey)) {
        fetch.IdleStamp = tickCount();
        fetch.Exchange = ExchangeState::AwaitingSession;
        return true;
    }
    // False still means connect, but now on behalf of the waiting fetches as well.
    fetch.H2Connector = true;
    pool->noteH2Connecting(fetch.PoolKey, true);
    return false;
}

int stepAwaitingSession(HttpFetch& fetch) {
    if (isAborted()) return StepFailed;
    if (takeH2Stream(fetch)) return StepPending;
    ConnectionPool* pool = poolOf(fetch);
    if (pool != nullptr && pool->h2Connecting(fetch.PoolKey)) return StepPending;
    // With no session and no connector left, awaitH2Session makes this fetch the connector; if the
    // origin fell back to HTTP/1.1 it simply connects.
    if (!awaitH2Session(fetch)) connectAnew(fetch);
    return StepPending;
}

void addAwaitingWaits(const HttpFetch&, WaitSet& waits) { waits.limitTimeout(AwaitSessionMs); }

}  // namespace arv
