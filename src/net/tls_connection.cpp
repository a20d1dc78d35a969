/*
 * Runs the client side of TLS over a connected socket that it owns, without blocking, behind the
 * Connection interface. Construction prepares the SSL object with its BIO, name check, kept
 * session and ALPN offer; handshake() is then repeated until it settles, and send, receive and
 * peek work only after it succeeds. When OpenSSL has to wait for the socket, the direction is kept
 * in want_, which steers waitEvents() and hasPending(). A fatal handshake or transfer error sets
 * broken_ and leaves its words in reason_.
 */
#include "net/tls_connection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <climits>

#include "net/quiet_socket_bio.h"
#include "net/tls_context.h"

namespace arv {
namespace {

// The handshake failures a user can act on, in words; the library's own text for the rest.
std::string handshakeErrorText(unsigned long code) {
    switch (ERR_GET_REASON(code)) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
            return "TLS handshake failed: the server speaks only versions older than TLS 1.2";
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
            return "TLS handshake failed: the server does not speak TLS on this port";
        default:
            break;
    }
    const char* text = ERR_reason_error_string(code);
    return std::string("TLS handshake failed: ") + (text != nullptr ? text : "unknown error");
}

// An address literal of either family; an IPv6 one comes without brackets ("::1").
bool isAddressLiteral(const std::string& host) {
    // Sixteen bytes hold an address of either family, so one buffer serves both parses; the parsed
    // value itself is not used.
    in6_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

class TlsConnection final : public Connection {
public:
    TlsConnection(int socket, std::string_view host, int port, bool offerH2)
        : socket_(socket),
          host_(host),
          key_(std::string(host) + ":" + std::to_string(port)),
          offerH2_(offerH2) {
        // Nothing is thrown when the setup fails: ssl_ is then null, reason_ says why, and
        // handshake() answers HandshakeFailed.
        setUp();
    }
    ~TlsConnection() override { TlsConnection::close(); }

    int handshake() override {
        if (ssl_ == nullptr) return HandshakeFailed;
        if (established_) return HandshakeDone;
        // SSL_get_error() also looks at the thread's error queue, so an entry left by other
        // OpenSSL work would turn a mere wait into a failure.
        ERR_clear_error();
        const int result = SSL_connect(ssl_);
        if (result == 1) {
            established_ = true;
            want_ = 0;
            const bool resumed = SSL_session_reused(ssl_) == 1;
            countTlsHandshake(resumed);
            return HandshakeDone;
        }
        const int error = SSL_get_error(ssl_, result);
        if (noteWant(error)) return HandshakePending;
        failHandshake(error);
        return HandshakeFailed;
    }

    // After IoWouldBlock OpenSSL expects the same bytes again; sendStep() complies, as its sent
    // count moves only by what was taken.
    long send(const void* bytes, std::size_t n) override {
        if (!usable()) return IoFailed;
        if (n == 0) return 0;
        ERR_clear_error();
        const int result = SSL_write(ssl_, bytes, clampSize(n));
        if (result > 0) {
            want_ = 0;
            return result;
        }
        return afterFailure(SSL_get_error(ssl_, result), "sending");
    }

    long receive(void* buffer, std::size_t n) override { return readSome(buffer, n, false); }
    // The peeked bytes are already decrypted and stay in OpenSSL's buffer, so the receive() with
    // which receiveHeaderStep() follows a peek is served from there.
    long peek(void* buffer, std::size_t n) override { return readSome(buffer, n, true); }

    int readable() override {
        if (!usable()) return -1;
        // Bytes OpenSSL has already read off the socket would not show in a poll of the
        // descriptor.
        if (hasPending()) return 1;
        return pollReadable(socket_);
    }
    int writable() override { return usable() ? pollWritable(socket_) : -1; }

    // Can run twice, as an explicit call and again from the destructor: ssl_ and socket_ are
    // reset, so the second pass does nothing. The SSL goes first because its close notice still
    // needs the open socket.
    void close() override {
        if (ssl_ != nullptr) {
            // OpenSSL does not allow SSL_shutdown() after a fatal error, and before the handshake
            // is done there is no session to end.
            if (established_ && !broken_) {
                // One close notice, never waited for. Whatever it answers, the connection counts
                // as cleanly ended: the library would otherwise mark the host's kept session as
                // not resumable when it frees the connection (it does so whenever no close notice
                // went out, say while a session ticket was still half read).
                ERR_clear_error();
                (void)SSL_shutdown(ssl_);
                SSL_set_shutdown(ssl_, SSL_get_shutdown(ssl_) | SSL_SENT_SHUTDOWN);
            }
            ERR_clear_error();
            // This frees the BIO too, but not the descriptor, which was attached with BIO_NOCLOSE
            // and is closed below.
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }

    int descriptor() const override { return socket_; }

    short waitEvents(bool sending) const override {
        // TLS can need the opposite direction: a send that met SSL_ERROR_WANT_READ has to wait for
        // POLLIN, even with sending true.
        if (want_ != 0) return want_;
        return sending ? POLLOUT : POLLIN;
    }
    // Decrypted bytes, or records read ahead and not yet decrypted. After a read that asked for
    // more, what is buffered is only the start of a record: the socket must bring the rest.
    bool hasPending() const override {
        if (ssl_ == nullptr) return false;
        if (SSL_pending(ssl_) > 0) return true;
        // With 4 KB of a 16 KB record buffered, SSL_has_pending() answers 1 though nothing can be
        // decrypted yet. Without the want_ test, addTransferWaits() would wake at once again and
        // again instead of polling the socket.
        return want_ != POLLIN && SSL_has_pending(ssl_) == 1;
    }
    std::string failureReason() const override { return reason_; }

    std::string_view negotiatedProtocol() const override {
        if (ssl_ == nullptr || !established_) return {};
        const unsigned char* name = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl_, &name, &length);
        // The name is not NUL-terminated and belongs to the SSL object, so the view must not be
        // used after close().
        return name != nullptr ? std::string_view(reinterpret_cast<const char*>(name), length)
                               : std::string_view();
    }

    const std::string& key() const { return key_; }

private:
    // OpenSSL takes int lengths. A request for 3,000,000,000 bytes becomes 2,147,483,647, and the
    // returned count tells the caller how far it got.
    static int clampSize(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

    void setUp() {
        std::string contextReason;
        SSL_CTX* context = tlsClientContext(contextReason);
        if (context == nullptr) {
            reason_ = contextReason;
            return;
        }
        ssl_ = SSL_new(context);
        BIO* bio = ssl_ != nullptr ? newQuietSocketBio(socket_) : nullptr;
        if (bio == nullptr) {
            reason_ = "cannot set up TLS";
            // ssl_ may itself be null here, which SSL_free() accepts.
            SSL_free(ssl_);
            ssl_ = nullptr;
            return;
        }
        SSL_set_bio(ssl_, bio, bio);  // one reference, both directions
        // tlsSessionKeyOf() finds its way back from the SSL through this raw pointer, so the
        // object must stay at its address while ssl_ lives.
        SSL_set_app_data(ssl_, this);
        const bool literal = isAddressLiteral(host_);
        // Server Name Indication carries names only, never an address.
        if (!literal) SSL_set_tlsext_host_name(ssl_, host_.c_str());
        // Only sets what the certificate has to name; the comparison happens during the handshake.
        // An address literal is matched against the certificate's IP entries, a name against its
        // DNS names. The flag still lets "*.example.org" match but not "www*.example.org".
        if (tlsSettings().CheckCertificate) {
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            const bool named = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1
                                       : X509_VERIFY_PARAM_set1_host(param, host_.c_str(), host_.size()) == 1;
            if (!named) {
                reason_ = "cannot check the host name " + host_;
                SSL_free(ssl_);
                ssl_ = nullptr;
                return;
            }
        }
        if (SSL_SESSION* session = takeTlsSession(key_)) {
            SSL_set_session(ssl_, session);
            SSL_SESSION_free(session);  // the connection holds its own reference now
        }
        offerProtocols();
        SSL_set_connect_state(ssl_);
    }

    // ALPN: HTTP/2 first when the caller can speak it, HTTP/1.1 always, so a server that picks
    // neither is still answered as before.
    void offerProtocols() {
        // In ALPN's wire form a length byte precedes each name: 2 for "h2" and 8 for "http/1.1",
        // which makes 12 bytes here and 9 below. The order states the preference.
        static constexpr unsigned char Both[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        static constexpr unsigned char Http11Only[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        if (offerH2_) {
            (void)SSL_set_alpn_protos(ssl_, Both, sizeof Both);
        } else {
            (void)SSL_set_alpn_protos(ssl_, Http11Only, sizeof Http11Only);
        }
    }

    bool usable() const { return ssl_ != nullptr && established_ && !broken_; }

    // True when the operation merely has to wait and be repeated. On other errors want_ keeps its
    // old value, so the failure paths clear it themselves.
    bool noteWant(int error) {
        if (error == SSL_ERROR_WANT_READ) {
            want_ = POLLIN;
            return true;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            want_ = POLLOUT;
            return true;
        }
        return false;
    }

    long readSome(void* buffer, std::size_t n, bool peekOnly) {
        if (!usable()) return IoFailed;
        if (n == 0) return 0;
        ERR_clear_error();
        const int result =
            peekOnly ? SSL_peek(ssl_, buffer, clampSize(n)) : SSL_read(ssl_, buffer, clampSize(n));
        if (result > 0) {
            want_ = 0;
            return result;
        }
        const int error = SSL_get_error(ssl_, result);
        // The peer's close notice, or (with unexpected ends allowed) a plain close.
        if (error == SSL_ERROR_ZERO_RETURN) {
            // broken_ stays false at an orderly end, so close() still sends this side's notice.
            want_ = 0;
            return 0;
        }
        return afterFailure(error, "receiving");
    }

    long afterFailure(int error, const char* doing) {
        if (noteWant(error)) return IoWouldBlock;
        // From here on usable() is false: later transfers answer IoFailed without reaching
        // OpenSSL, and close() sends no notice.
        broken_ = true;
        want_ = 0;
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        // The queue is empty when the socket itself failed, for instance with EPIPE from the BIO's
        // send().
        if (code != 0) {
            reason_ = std::string("TLS error while ") + doing + ": " + ERR_reason_error_string(code);
        } else {
            reason_ = std::string("the connection broke while ") + doing;
        }
        return IoFailed;
    }

    void failHandshake(int error) {
        broken_ = true;
        want_ = 0;
        // A server that refused the resumption gets a full handshake next time.
        forgetTlsSession(key_);
        const long verify = SSL_get_verify_result(ssl_);
        const unsigned long code = ERR_peek_error();
        // The verification result is asked first because a rejected certificate also queues a
        // general error code, whose text would hide the actual reason, such as an expired
        // certificate.
        if (verify != X509_V_OK && tlsSettings().CheckCertificate) {
            reason_ = std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify);
        } else if (code != 0) {
            reason_ = handshakeErrorText(code);
        } else if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
            reason_ = "the server closed the connection during the TLS handshake";
        } else {
            reason_ = "TLS handshake failed";
        }
        ERR_clear_error();
    }

    int socket_;
    std::string host_;
    std::string key_;
    // Null after a failed setup and after close(); the methods that use it test for that first.
    SSL* ssl_ = nullptr;
    bool established_ = false;
    bool broken_ = false;
    // POLLIN or POLLOUT while the last operation waits for the socket, otherwise 0.
    short want_ = 0;
    std::string reason_;
    bool offerH2_ = false;
};

}  // namespace

// Never answers null for a failed setup: the failure shows at the first handshake(), with its
// words in failureReason(). The socket belongs to the returned object in that case too.
std::unique_ptr<Connection> makeTlsConnection(int socket, std::string_view host, int port, bool offerH2) {
    return std::make_unique<TlsConnection>(socket, host, port, offerH2);
}

// The key is not copied: the pointer is good only as long as the connection behind ssl exists.
const std::string* tlsSessionKeyOf(SSL* ssl) {
    if (ssl == nullptr) return nullptr;
    const auto* connection = static_cast<const TlsConnection*>(SSL_get_app_data(ssl));
    return connection != nullptr ? &connection->key() : nullptr;
}

}  // namespace arv
