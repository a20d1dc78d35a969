/*
 * Chooses the proxy for an address from environment variables and parses a proxy address into
 * host, port and credentials. environmentProxyFor picks the variable by scheme, then puts the host
 * through the loopback test and the no_proxy list before parsing the value, so an exempt host gets
 * no proxy even when the value is malformed. Nothing is cached: each call reads the environment
 * again.
 */
#include "http/proxy_environment.h"

#include <cstdlib>

#include "support/strings.h"
#include "url/origin.h"
#include "url/web_address.h"

namespace arv {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes above 0x7f pass
// unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first of the two names that is set and not empty.
std::string_view environmentValue(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, so an empty lower-case form falls
        // through to the upper-case one. The returned view points into the environment's own
        // storage and must be used before that variable changes.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace

std::optional<ProxyPlace> parseProxyAddress(std::string_view given, bool needPort) {
    const std::string trimmed = trimBlanks(TrimMode::Both, given);
    // The views cut below all point into trimmed, which therefore has to outlive them.
    std::string_view text = trimmed;
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        if (!equalNoCase(text.substr(0, scheme), "http")) return std::nullopt;
        text.remove_prefix(scheme + 3);
    }
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        // Only a bare "/" may follow the authority.
        if (slash + 1 != text.size()) return std::nullopt;
        text = text.substr(0, slash);
    }
    ProxyPlace place;
    // The last '@' ends the credentials and the first ':' inside them ends the user name, so
    // "u:p@s:s@host:80" gives user "u", password "p@s:s" and host "host". Decoding comes after the
    // split, so an encoded %40 or %3A never acts as a separator.
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = text.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        place.UserName = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) place.Password = percentDecoded(userInfo.substr(colon + 1));
        text.remove_prefix(at + 1);
    }
    std::string_view host = text;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:8080" gives host
    // "::1", without brackets, and port "8080".
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    // The cast matters where char is signed: bytes above 0x7f would otherwise be negative and be
    // refused as control characters.
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '/' || c == 0x7f) return std::nullopt;
    if (port.empty() && needPort) return std::nullopt;
    // Without a port, place.Port keeps DefaultProxyPort.
    if (!port.empty()) {
        int number = 0;
        for (const char c : port) {
            // Testing number before each further digit keeps it from overflowing on a long string
            // of digits; the largest value it can reach is 655359, which the range test below
            // refuses.
            if (c < '0' || c > '9' || number > 65535) return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535) return std::nullopt;
        place.Port = number;
    }
    place.Host.assign(host);
    return place;
}

// The digits-and-dots test keeps a name such as "127.example.com" from passing as loopback.
bool isLoopbackHost(std::string_view host) {
    const std::string name = lowered(host);
    if (name == "localhost" || name.ends_with(".localhost") || name == "::1" || name == "[::1]") return true;
    // 127.0.0.0/8, written as the parser leaves a host: dotted decimal.
    return name.starts_with("127.") && name.find_first_not_of("0123456789.") == std::string::npos;
}

bool noProxyMatches(std::string_view list, std::string_view host) {
    const std::string name = lowered(host);
    std::size_t from = 0;
    while (from < list.size()) {
        std::size_t end = list.find_first_of(", \t", from);
        if (end == std::string_view::npos) end = list.size();
        std::string entry = lowered(list.substr(from, end - from));
        // Steps over one separator, so ", " yields an empty entry, which is skipped below.
        from = end + 1;
        if (entry == "*") return true;
        // "host:port" and "[v6]" name the host alone here.
        if (!entry.empty() && entry.front() == '[') {
            const std::size_t close = entry.find(']');
            entry = close == std::string::npos ? std::string() : entry.substr(1, close - 1);
        } else if (entry.find(':') == entry.rfind(':')) {
            entry = entry.substr(0, entry.find(':'));
        }
        while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (name == entry) return true;
        if (name.size() > entry.size() && name.ends_with(entry) &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<ProxyPlace> environmentProxyFor(std::string_view address) {
    const bool secure = isSecureAddress(address);  // an address without a scheme is http
    const std::string_view value = secure ? environmentValue("https_proxy", "HTTPS_PROXY")
                                          : environmentValue("http_proxy", "HTTP_PROXY");
    if (value.empty()) return std::nullopt;
    std::string working;
    std::string given(address);
    ensureHttpScheme(given, working);
    std::string host;
    int port = 0;
    addressHostPort(working, host, port);
    // This machine's own addresses never go out through a proxy, as browsers have them: a proxy
    // set for the outside world would otherwise receive what a local server serves.
    if (isLoopbackHost(host)) return std::nullopt;
    if (noProxyMatches(environmentValue("no_proxy", "NO_PROXY"), host)) return std::nullopt;
    // A value that does not parse gives nullopt, which the caller cannot tell from no proxy being
    // set.
    return parseProxyAddress(value);
}

}  // namespace arv
