// The host of a web address as a browser reads it: percent-decoded first, then an IPv6 literal in
// brackets, an IPv4 address in any of its forms ("0x7f.1", "127.1", "2130706433") or a domain
// name; a name with a non-ASCII or "xn--" label is turned into its ASCII (punycode) form through
// libidn2 (UTS #46, non-transitional, with transitional processing as the fallback, without the
// STD3 rules, which would silently delete "_" or "%"). The answer is the host's one written form:
// IPv6 compressed in lower case inside brackets, IPv4 dotted, names in lower case. A host that
// cannot be read gives no host at all and a reason, never a part of what was written.
// Does not split addresses (url/web_address.h, url/address_parser.h). Called by the address parser,
// the fuzz target and the tests.
#pragma once

#include <string>
#include <string_view>

namespace arv {

enum class HostKind { None, Name, Ipv4, Ipv6 };

// Why a host could not be read, in words for the log ("an IPv6 address in brackets that does not
// end"); empty for a host that was read.
struct HostParse {
    HostKind kind = HostKind::None;
    std::string host;    // the host's written form; empty when kind is None
    std::string reason;  // set when kind is None
};

[[nodiscard]] HostParse parseHost(std::string_view input);

// The 32-bit value of an IPv4 host in any form a browser reads, or -1 when the text is none
// (a name, a part too large). "1.2.3" is 1.2.0.3; "0x7f.1" is 127.0.0.1.
[[nodiscard]] long long parseIpv4(std::string_view text);
// The eight 16-bit pieces of an IPv6 literal (without brackets); false when it is none.
[[nodiscard]] bool parseIpv6(std::string_view text, unsigned short (&pieces)[8]);
// The compressed lower-case form of the pieces, without brackets: "::1", "::ffff:7f00:1".
[[nodiscard]] std::string formatIpv6(const unsigned short (&pieces)[8]);

// True when a name needs the full host parse to reach its written form: anything but lower- or
// upper-case ASCII letters, digits, "-", "." and "_", a "xn--" label, or a last label that may be a
// number. Such plain names are kept as written (hosts compare without case everywhere).
[[nodiscard]] bool hostNeedsParsing(std::string_view host);

}  // namespace arv
