// Where an address leads: its host name and port (the scheme's own port when it names none), and
// the keys built from them. Each key has one form, for every caller that means the same thing:
//  - originKey: "scheme://host:port", host in lower case (an IPv6 host in brackets). Also a
//    prefix an address can be built on ("/robots.txt" appended); the crawl's per-host politeness,
//    robots.txt and sites for credentials use it, so http and https of one host are two origins.
//  - hostPortKey: "host:port", host in lower case, no scheme. The connection pool's origin part
//    uses it: http://h:443 and https://h share it.
//  - sameSite: host (case ignored) and port, each scheme's own port standing for none, so
//    http://h and https://h are one site (where a fetch's credentials may go).
// Not here: splitting the address (url/web_address.h). Called by http/ and crawl/.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// Host name and port of a web address (port 80, or 443 for https, when it names none); the host
// as written, a userinfo never part of it, and an IPv6 literal without its brackets ("::1"), as a
// socket address takes it.
void addressHostPort(std::string_view address, std::string& hostName, int& port);

[[nodiscard]] std::string originKey(std::string_view address);
[[nodiscard]] std::string hostPortKey(std::string_view address);
[[nodiscard]] bool sameSite(std::string_view a, std::string_view b);

}  // namespace arv
