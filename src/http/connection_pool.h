// Connections kept open between fetches: after an answer whose body ended exactly where its framing
// said, the fetch hands its connection back here, and the next fetch to the same host and port (and
// transport) takes it instead of connecting anew. Owned by the crawl, one pool for all its
// connections. A kept connection waits at most the idle time-out; one that the server closed or that
// holds stray bytes is dropped when asked for. Nothing here waits or blocks.
// Used by the fetch (http/fetch.cpp); the crawl owns it and reads its counts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/transport.h"
#include "net/connection.h"

namespace arv {

class H2Session;

// Servers commonly close idle connections after 5 s or more: a connection idle for less than this
// is very likely still open.
inline constexpr int PoolIdleMs = 4000;
inline constexpr int PoolMaxIdle = 128;

// Where a connection leads: transport, the host and port connected to (the origin, or the
// proxy), and for an encrypted transport the origin its session belongs to, as url/origin.h
// hostPortKey ("host:port": a TLS connection tunnelled to one origin carries no other). Lower case.
[[nodiscard]] std::string connectionKey(TransportKind transport, std::string_view connectHost,
                                        int connectPort, std::string_view originHost);

class ConnectionPool {
public:
    explicit ConnectionPool(int idleMs = PoolIdleMs, int maxIdle = PoolMaxIdle);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The most recently kept connection for key, or null. Expired ones, and ones no longer alive
    // (Connection::isAliveIdle: the server closed them, or sent what nobody asked for), are closed
    // on the way.
    [[nodiscard]] std::unique_ptr<Connection> take(std::string_view key);
    // Keeps an idle connection; the oldest goes when the pool is full.
    void giveBack(std::string key, std::unique_ptr<Connection> connection);
    // Closes every kept connection.
    void closeAll();

    // HTTP/2: one session per key, shared by every fetch to that origin. A session that may take
    // no more requests (GOAWAY, a protocol error, closed) or sat idle past the idle time-out is
    // dropped when asked for; null when none is kept.
    [[nodiscard]] std::shared_ptr<H2Session> h2Session(std::string_view key);
    // Keeps the session for key unless a usable one is kept already (then it serves only the
    // stream it was made for).
    void keepH2Session(const std::string& key, std::shared_ptr<H2Session> session);
    // After a protocol error the key's origin is asked over HTTP/1.1 for the rest of the run.
    void fallBackToHttp11(const std::string& key);
    [[nodiscard]] bool http11Only(std::string_view key) const;
    // Origins whose connection settled on h2 once, and how many fetches are connecting to each
    // now: the others wait for that connection's session (http/fetch_h2.h).
    void noteSpeaksH2(const std::string& key);
    [[nodiscard]] bool speaksH2(std::string_view key) const;
    void noteH2Connecting(const std::string& key, bool connecting);
    [[nodiscard]] bool h2Connecting(std::string_view key) const;
    void noteH2Stream() { ++h2Streams_; }
    [[nodiscard]] std::int64_t h2Streams() const { return h2Streams_; }

    // Counts for the crawl's summary and the benchmarks.
    void noteOpened() { ++opened_; }
    [[nodiscard]] std::int64_t opened() const { return opened_; }
    [[nodiscard]] std::int64_t reused() const { return reused_; }
    [[nodiscard]] int idleCount() const { return static_cast<int>(idle_.size()); }

private:
    void noteStreamBudget(const std::string& key, int served);
    struct Kept {
        std::string Key;
        std::unique_ptr<Connection> Held;
        std::uint32_t Since = 0;
    };
    void dropExpired();

    int idleMs_;
    int maxIdle_;
    std::vector<Kept> idle_;  // oldest first
    std::vector<std::pair<std::string, std::shared_ptr<H2Session>>> sessions_;
    std::vector<std::string> http11Only_;
    std::vector<std::string> speaksH2_;
    std::vector<std::pair<std::string, int>> streamBudgets_;  // requests a connection, from a GOAWAY
    std::vector<std::string> h2Connecting_;                   // one entry per fetch connecting
    std::int64_t h2Streams_ = 0;
    std::int64_t opened_ = 0;
    std::int64_t reused_ = 0;
};

}  // namespace arv
