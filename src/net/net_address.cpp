/*
 * Stores an address inside a sockaddr_storage and views it as sockaddr_in or sockaddr_in6
 * according to its family, which has to be tested before any such view is read. Only the IPv4
 * constructor and fromSocketAddress fill the storage; fromNumeric and peerAddress go through them.
 * The port stays 0 inside and is set only in the copy that socketAddress hands out.
 */
#include "net/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace arv {

NetAddress::NetAddress(std::uint32_t ipv4NetworkOrder) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage_);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = ipv4NetworkOrder;
}

NetAddress NetAddress::fromSocketAddress(const sockaddr* address, socklen_t length) {
    NetAddress result;
    if (address == nullptr) return result;
    // The length is checked before the cast, so a truncated address gives no address instead of a
    // read past its end.
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        return NetAddress(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        auto* out = reinterpret_cast<sockaddr_in6*>(&result.storage_);
        const auto* in = reinterpret_cast<const sockaddr_in6*>(address);
        out->sin6_family = AF_INET6;
        out->sin6_addr = in->sin6_addr;
        // The scope is kept because a link-local address needs its interface to connect.
        out->sin6_scope_id = in->sin6_scope_id;
    }
    return result;
}

std::optional<NetAddress> NetAddress::fromNumeric(std::string_view text) {
    // inet_pton wants a terminated string, which a view need not be. It takes only the full
    // four-part IPv4 form, so "127.1" is refused here.
    const std::string copy(text);
    in_addr v4{};
    if (::inet_pton(AF_INET, copy.c_str(), &v4) == 1) return NetAddress(v4.s_addr);
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, copy.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return fromSocketAddress(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> NetAddress::ipv4() const {
    if (family() != AF_INET) return std::nullopt;
    return reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr;
}

socklen_t NetAddress::socketAddress(int port, sockaddr_storage& out) const {
    std::memset(&out, 0, sizeof out);
    // Network byte order: port 80 becomes the bytes 0 and 80.
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (family() == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        *in = *reinterpret_cast<const sockaddr_in*>(&storage_);
        in->sin_port = networkPort;
        return sizeof(sockaddr_in);
    }
    if (family() == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        *in6 = *reinterpret_cast<const sockaddr_in6*>(&storage_);
        in6->sin6_port = networkPort;
        return sizeof(sockaddr_in6);
    }
    return 0;
}

bool operator==(const NetAddress& a, const NetAddress& b) {
    if (a.family() != b.family()) return false;
    if (a.family() == AF_INET) return a.ipv4() == b.ipv4();
    if (a.family() == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(&a.storage_);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(&b.storage_);
        // The scope counts: fe80::1 on two interfaces is two addresses.
        return std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0 &&
               x->sin6_scope_id == y->sin6_scope_id;
    }
    // Both hold no address, as no other family is ever stored.
    return true;
}

std::string NetAddress::text() const {
    // Room for the longest text of either family. The scope is not printed, so two unequal
    // addresses can have the same text.
    char out[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage_);
        if (inet_ntop(AF_INET, &in->sin_addr, out, sizeof out)) return out;
    } else if (family() == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
        if (inet_ntop(AF_INET6, &in6->sin6_addr, out, sizeof out)) return out;
    }
    return {};
}

NetAddress peerAddress(int socket) {
    if (socket < 0) return AddressNone;
    sockaddr_storage peer{};
    // getpeername reads this as the room available and writes back the size of the address.
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return AddressNone;
    return NetAddress::fromSocketAddress(reinterpret_cast<const sockaddr*>(&peer), length);
}

}  // namespace arv
