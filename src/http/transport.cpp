#include "http/transport.h"

namespace arv {

TransportKind transportForAddress(std::string_view /*address*/) { return TransportKind::Plain; }

std::unique_ptr<Connection> openTransport(TransportKind kind, int socket, std::string_view /*host*/,
                                          int /*port*/) {
    switch (kind) {
        case TransportKind::Plain:
            break;
    }
    return makePlainConnection(socket);
}

}  // namespace arv
