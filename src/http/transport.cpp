/*
 * Maps an address's scheme to a transport kind and wraps a socket in the matching connection;
 * host, port and offerH2 reach the TLS one alone.
 */
#include "http/transport.h"

#include "net/tls_connection.h"
#include "url/web_address.h"

namespace arv {

TransportKind transportForAddress(std::string_view address) {
    return isSecureAddress(address) ? TransportKind::Tls : TransportKind::Plain;
}

std::unique_ptr<Connection> openTransport(TransportKind kind, int socket, std::string_view host, int port,
                                          bool offerH2) {
    switch (kind) {
        case TransportKind::Tls:
            return makeTlsConnection(socket, host, port, offerH2);
        case TransportKind::Plain:
            break;
    }
    // Outside the switch, so every path returns a connection.
    return makePlainConnection(socket);
}

}  // namespace arv
