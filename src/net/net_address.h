// A network address of either family, IPv4 or IPv6, as a small value over sockaddr_storage: what
// a name lookup answers, the host cache keeps and the connect step connects to (with a port). No
// port is kept: the caller adds its own when it connects. The default value is no address.
// Not here: looking names up (net/host_lookup.h). Used by the lookup, the host cache, the
// resolvers and the connect step.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

class NetAddress {
public:
    NetAddress() = default;
    // An IPv4 address in network byte order, as the resolver's IPv4 answers and the host cache's
    // file hold it (implicit: that is the form most callers have in hand).
    NetAddress(std::uint32_t ipv4NetworkOrder);  // NOLINT(google-explicit-constructor)
    // The address of a socket address of either family (its port is dropped); no address for
    // another family or a short length.
    [[nodiscard]] static NetAddress fromSocketAddress(const sockaddr* address, socklen_t length);
    // A numeric address, dotted IPv4 or IPv6 ("::1"); nullopt for anything else.
    [[nodiscard]] static std::optional<NetAddress> fromNumeric(std::string_view text);

    [[nodiscard]] bool isNone() const { return family() == AF_UNSPEC; }
    [[nodiscard]] int family() const { return storage_.ss_family; }
    // The IPv4 address in network byte order; nullopt for any other family.
    [[nodiscard]] std::optional<std::uint32_t> ipv4() const;
    // The socket address for port, and its length (0 for no address).
    [[nodiscard]] socklen_t socketAddress(int port, sockaddr_storage& out) const;

    // The numeric text ("192.0.2.1", "::1"); empty for no address.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const NetAddress& a, const NetAddress& b);

private:
    sockaddr_storage storage_{};  // family AF_UNSPEC: no address
};

// The address a connected socket leads to (no address when the system cannot say): what a web
// archive records of the server that answered.
[[nodiscard]] NetAddress peerAddress(int socket);

// No address: a lookup that has not answered, or failed.
inline const NetAddress AddressNone{};

}  // namespace arv
