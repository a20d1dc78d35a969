// The proxies the environment names: http_proxy for http addresses, https_proxy for https ones
// (each also in upper case, the lower-case form first), except for the hosts no_proxy lists
// (comma- or blank-separated host names, each matching itself and every name below it, a leading
// "." allowed; "*" matches every host). Read when a fetch is set up, so a proxy set while the
// program runs counts from the next fetch. Also the reading of a proxy's address, as the
// environment and the command line write it: "[http://][user:password@]host[:port][/]".
// Not here: the proxy set in the preferences or on the command line, which always wins
// (http/request.cpp prepareFetchRequest).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arv {

// The port of a proxy whose address names none.
inline constexpr int DefaultProxyPort = 1080;

struct ProxyPlace {
    std::string Host;
    int Port = DefaultProxyPort;
    std::string UserName;  // percent-decoded
    std::string Password;
};

// A proxy's address read; nullopt when it is not one (another scheme, no host, a bad port). With
// needPort an address without a port is refused.
[[nodiscard]] std::optional<ProxyPlace> parseProxyAddress(std::string_view text, bool needPort = false);

// Whether host is this machine by its name or address: localhost, 127.0.0.0/8, ::1.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

// Whether a no_proxy list leaves host out of the proxy.
[[nodiscard]] bool noProxyMatches(std::string_view list, std::string_view host);

// The environment's proxy for the address, nullopt for none.
[[nodiscard]] std::optional<ProxyPlace> environmentProxyFor(std::string_view address);

}  // namespace arv
