// What every encrypted connection of the program shares: the verification settings (trust store,
// whether certificates are checked at all), the one OpenSSL client context made from them, the
// sessions kept per host and port so a later connection resumes instead of paying a full
// handshake, and counts of both kinds of handshake. Program-wide like the time-out in
// net/network.h: the crawl sets it at its start. Not here: one connection (net/tls_connection.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace arv {

struct TlsSettings {
    // A PEM file of certificates trusted in place of the system's store; empty: the system's.
    std::string CaCertificateFile;
    // False accepts any certificate and any host name (the user asked for it).
    bool CheckCertificate = true;

    bool operator==(const TlsSettings&) const = default;
};

// Hosts (host and port) whose sessions are kept at most; a full table drops the oldest host.
inline constexpr int TlsSessionHostsMax = 500;
// Sessions kept per host: a server hands out one or more with every connection.
inline constexpr int TlsSessionsPerHost = 4;

// Takes effect for connections made from now on. Changed settings drop the context and every kept
// session (a session verified under other rules must not be resumed).
void setTlsSettings(const TlsSettings& settings);
[[nodiscard]] const TlsSettings& tlsSettings();

// The client context for the current settings, made on first use; null when it cannot be made,
// with the reason in reason (an unreadable CA file, for one).
[[nodiscard]] SSL_CTX* tlsClientContext(std::string& reason);

// A session to offer to key ("host:port"), as a reference the caller frees; null when none is
// kept. Each kept session is offered once (a TLS 1.3 ticket is meant for one connection, and the
// library will not offer one again); the last one is offered as a copy, so that connections
// opened side by side before new ones arrive can still resume.
[[nodiscard]] SSL_SESSION* takeTlsSession(std::string_view key);
// Keeps session for key (the table takes the reference); beyond TlsSessionsPerHost the oldest
// of that host goes.
void keepTlsSession(std::string_view key, SSL_SESSION* session);
// Forgets every session of key (the server refused a handshake: start afresh).
void forgetTlsSession(std::string_view key);
// Sessions kept for key.
[[nodiscard]] int keptTlsSessions(std::string_view key);
void clearTlsSessions();

struct TlsHandshakeCounts {
    std::int64_t Full = 0;
    std::int64_t Resumed = 0;
};
[[nodiscard]] TlsHandshakeCounts tlsHandshakeCounts();
void countTlsHandshake(bool resumed);
void resetTlsHandshakeCounts();

}  // namespace arv
