// A small HTTP server for tests and benchmarks, listening on 127.0.0.1 on a port of its own and
// served by one thread of plain POSIX sockets. A site is declared as a table of routes (request
// target, status, header fields, body); each answer may also be delayed, sent in slow pieces, cut
// short, or followed by a stall instead of a close, so tests can provoke every network failure.
// A request whose target is an absolute address is answered like any other, so the same server
// plays an HTTP proxy. Every request is logged with its exact bytes for the tests to check.
// Given a certificate (ServerTls) it speaks HTTPS instead, or misbehaves in the handshake on
// purpose (stalls, closes in the middle, answers in plain HTTP, speaks only TLS 1.0).
// Also: ports that refuse connections and a port that never completes one.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/test_certificates.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace arv::testing {

enum class TlsBehaviour {
    Serve,                // handshake, then HTTP inside as the plain server does
    StallHandshake,       // take the client's first bytes and never answer
    CloseInHandshake,     // take the client's first bytes and close
    AnswerPlain,          // answer the handshake with a plain HTTP response
    CloseAfterHandshake,  // complete the handshake, then close without reading a byte
};

struct ServerTls {
    TestCertificate Certificate;
    TlsBehaviour Behaviour = TlsBehaviour::Serve;
    bool OnlyTls10 = false;  // offer TLS 1.0 and nothing newer
};

struct Reply {
    int Status = 200;
    std::string Reason;  // empty: a standard reason phrase
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // Adds "Content-Length: <body size>" unless Headers already hold one.
    bool AddContentLength = true;
    // When not empty, sent byte for byte instead of status line, headers and body.
    std::string Raw;

    // Behaviours.
    int DelayMs = 0;          // pause after the request before the first byte
    int SendLimit = -1;       // send only this many bytes of the answer (-1: all)
    int PieceBytes = 0;       // send in pieces of this many bytes (0: all at once) ...
    int PieceDelayMs = 0;     // ... with this pause before each further piece
    int FirstPieceBytes = 0;  // > 0: the first piece has this many bytes instead (a header at once)
    bool HoldOpen = false;    // after sending, keep the connection open instead of closing it
    // After sending, read the next request on the same connection. The status line then says
    // HTTP/1.1 unless Version says otherwise.
    bool KeepAlive = false;
    std::string Version;  // the status line's version; empty: HTTP/1.1 when KeepAlive, else HTTP/1.0
    int ChunkSize = 0;    // > 0: the body goes chunked, in chunks of this many bytes

    // The answer's bytes as they go on the wire (before SendLimit).
    std::string wire() const;
};

// Shorthands for common answers.
Reply ok(std::string body, std::string contentType = "text/html");
Reply redirect(int status, std::string location);
Reply status(int code);
// Reads the request and never answers.
Reply stall();

struct Route {
    std::string Target;  // exact request target: "/a.htm", or "http://host:80/a.htm" for a proxy
    Reply Answer;
};

struct ReceivedRequest {
    std::string Raw;   // the exact bytes of the request header, blank line included
    std::string Body;  // the bytes after the header, as many as its Content-Length names
    std::string Method;
    std::string Target;
    std::string Version;
    int Connection = 0;    // which connection of the server carried it (1, 2, ... in accept order)
    int OnConnection = 0;  // the how-many-th request on that connection (1 for the first)
    // The value of the first field of that name (ASCII case ignored), blanks trimmed; nullopt when
    // absent.
    std::optional<std::string> header(std::string_view name) const;
    // The field lines in order, without the request line.
    std::vector<std::string> headerLines() const;
};

class LocalHttpServer {
public:
    using Handler = std::function<std::optional<Reply>(const ReceivedRequest&)>;

    explicit LocalHttpServer(std::vector<Route> site = {});
    // An HTTPS server (or one misbehaving in its handshake, as tls says).
    LocalHttpServer(std::vector<Route> site, ServerTls tls);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string hostPort() const;
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by path.
    std::string url(std::string_view path = "/") const;
    bool secure() const { return context_ != nullptr; }
    // Completed TLS handshakes, and how many of them resumed an earlier session.
    int handshakeCount() const;
    int resumedCount() const;
    // The server names clients sent (SNI), one per handshake that sent one.
    std::vector<std::string> serverNames() const;

    // Adds a route or replaces the one with the same target.
    void route(std::string target, Reply answer);
    // Asked first for every request; nullopt falls through to the table.
    void setHandler(Handler handler);
    // The answer for a target in no route (404 by default).
    void setFallback(Reply answer);

    std::vector<ReceivedRequest> requests() const;
    int requestCount() const;
    int connectionCount() const;
    // Connections still open on the server's side.
    int openConnectionCount() const;
    void clearLog();

    // Stops the thread and closes every connection; the destructor does it too.
    void stop();

private:
    struct Client;
    void start();
    void serve();
    Reply answerFor(const ReceivedRequest& request);

    SSL_CTX* context_ = nullptr;
    TlsBehaviour behaviour_ = TlsBehaviour::Serve;
    int handshakes_ = 0;
    int resumed_ = 0;
    std::vector<std::string> serverNames_;

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    Handler handler_;
    Reply fallback_;
    std::vector<ReceivedRequest> log_;
    int connections_ = 0;
    int open_ = 0;
    int numbered_ = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int unusedPort();

// A port on 127.0.0.1 whose listener never accepts and whose queue is full, so a new connection
// attempt is never completed (its SYN goes unanswered).
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

// Parses one request header (up to its blank line).
ReceivedRequest parseRequest(std::string raw);

}  // namespace arv::testing
