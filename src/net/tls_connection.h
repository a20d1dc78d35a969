// The encrypted transport: TLS over an established non-blocking socket, behind the same seam as
// the plain one (net/connection.h). The handshake is a step of its own; a read or write may need
// the other direction first, and then waitEvents says so; bytes already decrypted count as
// pending so no one waits for a socket that will not turn readable. With verification on (the
// default) the peer's chain must lead to a trusted certificate and name the host (SNI is sent),
// and TLS 1.2 is the oldest version spoken; a failure's reason is kept for the log.
// Sessions are resumed per host and port (net/tls_context.h). Made by the fetch for https.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/connection.h"

typedef struct ssl_st SSL;

namespace arv {

// Takes ownership of socket. host is the name the address gives (checked against the
// certificate); port completes the key its session is kept under. ALPN offers "h2,http/1.1" with
// offerH2, else "http/1.1"; negotiatedProtocol() tells what the server chose.
[[nodiscard]] std::unique_ptr<Connection> makeTlsConnection(int socket, std::string_view host, int port,
                                                            bool offerH2 = false);

// The session key of the connection an SSL object belongs to; null for another object.
[[nodiscard]] const std::string* tlsSessionKeyOf(SSL* ssl);

}  // namespace arv
