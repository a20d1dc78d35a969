// Web addresses: the one kind of address the program fetches, "http://...", "https://..." or a
// scheme-less "www...." (which means http). Splits out host (port included), path, query and request target,
// host name and port, and answers the crawl rules' questions (same host, same directory or below). Every
// output is a caller's text, first emptied, and cut at the field's maximum; a null output is not written.
// Does not handle other schemes, escapes or resolution (url/resolve.h).
// Called by the crawl rules, local naming, the HTTP request and fetch, and the entry editor.
#pragma once

#include <string>
#include <string_view>

namespace arv {

inline constexpr int WebHostMax = 99;
inline constexpr int WebPathMax = 999;
inline constexpr int WebQueryMax = 999;
inline constexpr int HostNameMax = 94;
inline constexpr int RequestTargetMax = 1999;
// splitUrlPath looks for the last "/" among this many leading characters; the file name is cut
// at the same length.
inline constexpr int UrlFileNameMax = 255;
// splitHostPort reads at most this many characters of a port.
inline constexpr int PortDigitsMax = 9;

struct WebAddressParts {
    std::string host;   // port included; a "www." address keeps its "www."
    std::string path;   // from the first "/" after the host up to the first "?"
    std::string query;  // after that "?"; a fragment stays inside path or query
};

// True when the address begins with "http://" or "https://" (any case, with at least one more
// character) or "www." (any case, likewise). The scheme is not part of the host: http://h and
// https://h lie on one host for every rule.
bool splitWebAddress(std::string_view address, std::string* host, std::string* path, std::string* query);
bool splitWebAddress(std::string_view address, WebAddressParts& parts);
// splitWebAddress accepts it and its host is not empty.
bool isWebAddress(std::string_view address);
// As splitWebAddress, giving the host and everything from the first "/" after it to the end.
bool splitRequestTarget(std::string_view address, std::string* host, std::string* target);
// Always true. Port -1 when the host field holds no port; the digits are read the way atoi reads
// them (leading blanks and a sign allowed, no digits give 0).
bool splitHostPort(std::string_view hostField, std::string* hostName, int* port);

// Hosts (port included) equal ignoring ASCII case; two non-web texts count as the same host.
bool sameHost(std::string_view a, std::string_view b);
// b lies on a's host, in a's directory or below it.
bool sameDirectoryOrBelow(std::string_view a, std::string_view b);

// Always true. The directory keeps its final "/"; the file name ends at ";", "?" or a "/" beyond
// the scanned stretch, and never holds a "/".
bool splitUrlPath(std::string_view path, std::string* directory, std::string* fileName);
// View form of splitUrlPath for the per-link path.
void splitUrlPathViews(std::string_view path, std::string_view& directory, std::string_view& fileName);

// The target receives the source with "http://" in front unless it already begins with "http://"
// or "https://" in some letter case; then that prefix is lowered in the source itself. Source and
// target may be the same text.
void ensureHttpScheme(std::string& source, std::string& target);
// Puts "http://" in front of an address beginning with the lower-case "www."; true when it did.
bool prefixWwwAddress(std::string& address);

inline constexpr int DefaultHttpPort = 80;
inline constexpr int DefaultHttpsPort = 443;
// The address begins with "https://" (any case): fetched over TLS.
[[nodiscard]] bool isSecureAddress(std::string_view address);
// The port an address of this scheme uses when its host names none: 443 for https, else 80.
[[nodiscard]] int defaultPortFor(std::string_view address);
// Where a web address's scheme ends ("http://" or "https://", any case): 7, 8, or 0 for none.
[[nodiscard]] std::size_t webSchemeLength(std::string_view address);

}  // namespace arv
