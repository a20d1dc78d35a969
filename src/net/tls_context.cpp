#include "net/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/tls_connection.h"
#include "support/regular_file.h"

namespace arv {
namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// Each pointer in Sessions is one owned reference. The vector frees nothing itself, so code that
// removes an entry must free it or hand it on.
struct KeptSessions {
    std::string Key;
    std::vector<SSL_SESSION*> Sessions;  // oldest first
};

struct TlsShared {
    TlsSettings Settings;
    std::unique_ptr<SSL_CTX, ContextFree> Context;
    std::string ContextError;  // why the context for these settings cannot be made
    // Set once makeContext has run, so a failure is remembered with its text instead of being
    // tried again for each connection.
    bool Tried = false;
    std::vector<KeptSessions> Sessions;  // hosts, oldest first
    TlsHandshakeCounts Counts;

    TlsShared() = default;
    TlsShared(const TlsShared&) = delete;
    TlsShared& operator=(const TlsShared&) = delete;
    // The kept sessions hold references of their own: freed at exit, with the context.
    ~TlsShared() {
        for (KeptSessions& kept : Sessions) {
            for (SSL_SESSION* session : kept.Sessions) SSL_SESSION_free(session);
        }
    }
};

TlsShared& shared() {
    static TlsShared state;
    return state;
}

// Takes the oldest queued OpenSSL error and empties the queue, so that a leftover entry is not
// reported for a later, unrelated failure.
std::string lastErrorText(std::string_view fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(fallback);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// A session arrives after the handshake (TLS 1.3 sends it later, inside the stream): it is kept
// under the key of the connection it came on.
int onNewSession(SSL* ssl, SSL_SESSION* session) {
    const std::string* key = tlsSessionKeyOf(ssl);
    // Answering 0 tells OpenSSL that no reference was kept, so the library releases its own.
    if (key == nullptr || key->empty()) return 0;
    keepTlsSession(*key, session);
    return 1;  // the table holds the reference now
}

SSL_CTX* makeContext(const TlsSettings& settings, std::string& error) {
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        error = lastErrorText("cannot set up TLS");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Many servers close without a TLS close notice; the body's own length (when given) tells a
    // cut body, as over plain HTTP.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                        SSL_MODE_RELEASE_BUFFERS);
    // Whole socket buffers in one read instead of two reads for every record (its header, then
    // its body): most of a handshake's and a body's system calls. What is read ahead counts as
    // pending in the connection (TlsConnection::hasPending).
    SSL_CTX_set_read_ahead(context.get(), 1);
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context.get(), onNewSession);
    if (settings.CheckCertificate) {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        // OpenSSL opens the file itself, and would wait forever on a FIFO: only a regular file
        // is handed to it.
        const std::string unreadable =
            settings.CaCertificateFile.empty() ? std::string() : unreadableReason(settings.CaCertificateFile);
        if (!unreadable.empty()) {
            error =
                "cannot read the CA certificate file " + settings.CaCertificateFile + " (" + unreadable + ")";
            return nullptr;
        }
        const bool loaded = settings.CaCertificateFile.empty()
                                ? SSL_CTX_set_default_verify_paths(context.get()) == 1
                                : SSL_CTX_load_verify_locations(
                                      context.get(), settings.CaCertificateFile.c_str(), nullptr) == 1;
        if (!loaded) {
            ERR_clear_error();
            error = settings.CaCertificateFile.empty()
                        ? std::string("cannot read the system's trusted certificates")
                        : "cannot read the CA certificate file " + settings.CaCertificateFile;
            return nullptr;
        }
    } else {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    }
    return context.release();
}

}  // namespace

void setTlsSettings(const TlsSettings& settings) {
    TlsShared& state = shared();
    if (state.Settings == settings) return;
    state.Settings = settings;
    // Connections still open hold their own reference to the old context, so they carry on
    // undisturbed.
    state.Context.reset();
    state.ContextError.clear();
    state.Tried = false;
    clearTlsSessions();
}

const TlsSettings& tlsSettings() { return shared().Settings; }

// The state keeps ownership: callers must not free the context. reason is written only on failure.
SSL_CTX* tlsClientContext(std::string& reason) {
    TlsShared& state = shared();
    if (!state.Tried) {
        state.Tried = true;
        state.Context.reset(makeContext(state.Settings, state.ContextError));
    }
    if (!state.Context) reason = state.ContextError;
    return state.Context.get();
}

// With A, B and C kept (C newest), calls answer C, then B, then a copy of A each time until a
// newer session is kept.
SSL_SESSION* takeTlsSession(std::string_view key) {
    for (KeptSessions& kept : shared().Sessions) {
        if (kept.Key != key || kept.Sessions.empty()) continue;
        if (kept.Sessions.size() == 1) return SSL_SESSION_dup(kept.Sessions.back());
        SSL_SESSION* newest = kept.Sessions.back();
        kept.Sessions.pop_back();
        return newest;
    }
    return nullptr;
}

// Hosts stay in order of first arrival: a further session for a known key does not move it back
// from eviction.
void keepTlsSession(std::string_view key, SSL_SESSION* session) {
    std::vector<KeptSessions>& hosts = shared().Sessions;
    auto found =
        std::find_if(hosts.begin(), hosts.end(), [&](const KeptSessions& kept) { return kept.Key == key; });
    if (found == hosts.end()) {
        if (static_cast<int>(hosts.size()) >= TlsSessionHostsMax) {
            for (SSL_SESSION* old : hosts.front().Sessions) SSL_SESSION_free(old);
            hosts.erase(hosts.begin());
        }
        hosts.push_back(KeptSessions{std::string(key), {}});
        // push_back may have moved the storage, so the iterator is taken afresh.
        found = hosts.end() - 1;
    }
    // With a limit of 4, a fifth session frees the first and leaves the second to the fifth.
    if (static_cast<int>(found->Sessions.size()) >= TlsSessionsPerHost) {
        SSL_SESSION_free(found->Sessions.front());
        found->Sessions.erase(found->Sessions.begin());
    }
    found->Sessions.push_back(session);
}

void forgetTlsSession(std::string_view key) {
    std::vector<KeptSessions>& hosts = shared().Sessions;
    auto found =
        std::find_if(hosts.begin(), hosts.end(), [&](const KeptSessions& kept) { return kept.Key == key; });
    if (found == hosts.end()) return;
    for (SSL_SESSION* old : found->Sessions) SSL_SESSION_free(old);
    hosts.erase(found);
}

int keptTlsSessions(std::string_view key) {
    for (const KeptSessions& kept : shared().Sessions) {
        if (kept.Key == key) return static_cast<int>(kept.Sessions.size());
    }
    return 0;
}

void clearTlsSessions() {
    for (KeptSessions& kept : shared().Sessions) {
        for (SSL_SESSION* old : kept.Sessions) SSL_SESSION_free(old);
    }
    shared().Sessions.clear();
}

TlsHandshakeCounts tlsHandshakeCounts() { return shared().Counts; }

void countTlsHandshake(bool resumed) {
    if (resumed) {
        ++shared().Counts.Resumed;
    } else {
        ++shared().Counts.Full;
    }
}

void resetTlsHandshakeCounts() { shared().Counts = TlsHandshakeCounts{}; }

}  // namespace arv
