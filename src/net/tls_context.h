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

// Sessions kept at most (one per host and port); a full table drops its oldest.
inline constexpr int TlsSessionsMax = 500;

// Takes effect for connections made from now on. Changed settings drop the context and every kept
// session (a session verified under other rules must not be resumed).
void setTlsSettings(const TlsSettings& settings);
[[nodiscard]] const TlsSettings& tlsSettings();

// The client context for the current settings, made on first use; null when it cannot be made,
// with the reason in reason (an unreadable CA file, for one).
[[nodiscard]] SSL_CTX* tlsClientContext(std::string& reason);

// The session kept for key ("host:port"), owned by the table; null when none.
[[nodiscard]] SSL_SESSION* findTlsSession(std::string_view key);
// Keeps session (the table takes the reference) for key, replacing an earlier one.
void keepTlsSession(std::string_view key, SSL_SESSION* session);
// Forgets the session of key (a resumption the server refused, a failed connection).
void forgetTlsSession(std::string_view key);
void clearTlsSessions();

struct TlsHandshakeCounts {
    std::int64_t Full = 0;
    std::int64_t Resumed = 0;
};
[[nodiscard]] TlsHandshakeCounts tlsHandshakeCounts();
void countTlsHandshake(bool resumed);
void resetTlsHandshakeCounts();

}  // namespace arv
