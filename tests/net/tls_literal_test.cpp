// Address literals over TLS: an IP address (IPv4 or IPv6, the latter without brackets as the
// address's host gives it) is sent without SNI and checked against the certificate's IP entries;
// a name is sent as SNI and checked as a name. The server is the other end of a socket pair.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "net/tls_connection.h"
#include "net/tls_context.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace arv {
namespace {

SSL_CTX* serverContext(const testing::TestCertificate& certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificateBio = BIO_new_mem_buf(certificate.CertificatePem.data(),
                                          static_cast<int>(certificate.CertificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(certificate.KeyPem.data(), static_cast<int>(certificate.KeyPem.size()));
    X509* x509 = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(context, x509);
    SSL_CTX_use_PrivateKey(context, key);
    X509_free(x509);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    return context;
}

struct Outcome {
    bool done = false;
    std::string reason;
    std::string serverName;  // the SNI the server saw; "-" for none
};

// One handshake: the client's TLS connection for host against a server with certificate.
Outcome handshakeWith(const testing::TestCertificate& certificate, const std::string& host) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    SSL_CTX* context = serverContext(certificate);
    Outcome outcome;
    std::thread server([&] {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, ends[1]);
        for (int round = 0; round < 400; ++round) {
            const int result = SSL_accept(ssl);
            if (result == 1) break;
            const int error = SSL_get_error(ssl, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
            pollfd entry{ends[1], static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&entry, 1, 10);
        }
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        outcome.serverName = name != nullptr ? name : "-";
        SSL_free(ssl);
        ::close(ends[1]);
    });
    std::unique_ptr<Connection> client = makeTlsConnection(ends[0], host, 443);
    for (int round = 0; round < 400; ++round) {
        const int result = client->handshake();
        if (result == HandshakeDone) outcome.done = true;
        if (result != HandshakePending) break;
        pollfd entry{client->descriptor(), client->waitEvents(false), 0};
        ::poll(&entry, 1, 10);
    }
    outcome.reason = client->failureReason();
    client->close();
    server.join();
    SSL_CTX_free(context);
    return outcome;
}

TEST(TlsLiteralTest, AnAddressGetsNoSniAndIsCheckedAsAnAddress) {
    // The server writes its alert after a client that refused the certificate has closed.
    ::signal(SIGPIPE, SIG_IGN);
    testing::TestAuthority authority;
    testing::TempDir folder;
    ASSERT_TRUE(authority.writeCertificate(folder.file("ca.pem")));
    TlsSettings settings;
    settings.CaCertificateFile = folder.file("ca.pem");
    setTlsSettings(settings);
    struct Case {
        const char* host;
        std::vector<std::string> names;  // the certificate's subjectAltName entries
        bool done;
        const char* serverName;
    };
    const Case cases[] = {
        {"::1", {"IP:::1"}, true, "-"},
        {"::1", {"IP:::2", "DNS:localhost"}, false, "-"},
        {"::1", {"DNS:::1"}, false, "-"},
        {"127.0.0.1", {"IP:127.0.0.1"}, true, "-"},
        {"localhost", {"DNS:localhost"}, true, "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " against " + c.names.front());
        testing::CertificateOptions options;
        options.Names = c.names;
        options.CommonName = "server";
        const Outcome outcome = handshakeWith(authority.issue(options), c.host);
        EXPECT_EQ(outcome.done, c.done) << outcome.reason;
        EXPECT_EQ(outcome.serverName, c.serverName);
        if (!c.done) {
            EXPECT_NE(outcome.reason.find("mismatch"), std::string::npos) << outcome.reason;
        }
    }
    clearTlsSessions();
    setTlsSettings(TlsSettings{});
}

}  // namespace
}  // namespace arv
