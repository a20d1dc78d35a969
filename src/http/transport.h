// Which transport carries a fetch's exchange, chosen from the scheme of the address it asks for,
// and the making of that transport around an established socket.
// Called by the fetch when its connection is established.
#pragma once

#include <memory>
#include <string_view>

#include "net/connection.h"

namespace arv {

enum class TransportKind {
    Plain,  // bytes as they are: http
    Tls,    // encrypted and verified: https
};

// The transport an address's scheme asks for.
[[nodiscard]] TransportKind transportForAddress(std::string_view address);

// Wraps socket (owned from now on) in the transport; host and port are the origin's as the address
// names them (also through a proxy's tunnel: the certificate must name the origin). offerH2: a TLS
// transport offers HTTP/2 beside HTTP/1.1 (the fetch then speaks it through http/h2_session.h).
[[nodiscard]] std::unique_ptr<Connection> openTransport(TransportKind kind, int socket, std::string_view host,
                                                        int port, bool offerH2 = false);

}  // namespace arv
