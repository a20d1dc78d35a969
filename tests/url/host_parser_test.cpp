#include "url/host_parser.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

struct HostCase {
    const char* input;
    const char* host;  // nullptr: no host
    HostKind kind;
};

// What browsers make of each host; the two rows where libidn2's rules differ from theirs
// ("-x.example", "ab--c.example" are refused as hyphen misuse) are kept as libidn2 gives them,
// since names like these never go to libidn2: they are plain ASCII.
TEST(HostParser, GivesTheHostBrowsersReach) {
    const HostCase cases[] = {
        {"fa\xc3\x9f.de", "xn--fa-hia.de", HostKind::Name},
        {"\xe2\x98\x95.us", "xn--53h.us", HostKind::Name},  // transitional fallback
        {"xn--53h.us", "xn--53h.us", HostKind::Name},
        {"XN--53H.US", "xn--53h.us", HostKind::Name},
        {"\xc3\x89XAMPLE.com", "xn--xample-9ua.com", HostKind::Name},
        {"\xef\xbd\x85\xef\xbd\x98\xef\xbd\x81\xef\xbd\x8d\xef\xbd\x90\xef\xbd\x8c\xef\xbd\x85\xef\xbc\x8e"
         "\xef\xbd\x83\xef\xbd\x8f\xef\xbd\x8d",
         "example.com", HostKind::Name},
        {"b\xc3\xbc"
         "cher.example",
         "xn--bcher-kva.example", HostKind::Name},
        {"-x.example", "-x.example", HostKind::Name},
        {"ab--c.example", "ab--c.example", HostKind::Name},
        {"a_b.example.com", "a_b.example.com", HostKind::Name},  // never the STD3 rules
        {"exa%41mple.com", "exaample.com", HostKind::Name},
        {"Example.COM", "example.com", HostKind::Name},
        {"0x7f.1", "127.0.0.1", HostKind::Ipv4},
        {"127.1", "127.0.0.1", HostKind::Ipv4},
        {"2130706433", "127.0.0.1", HostKind::Ipv4},
        {"0177.0.0.01", "127.0.0.1", HostKind::Ipv4},
        {"192.168.0.1.", "192.168.0.1", HostKind::Ipv4},
        {"%31%32%37.0.0.1", "127.0.0.1", HostKind::Ipv4},
        {"[::ffff:127.0.0.1]", "[::ffff:7f00:1]", HostKind::Ipv6},
        {"[::1]", "[::1]", HostKind::Ipv6},
        {"[2001:DB8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]", HostKind::Ipv6},
        {"[0:0:0:0:0:0:0:0]", "[::]", HostKind::Ipv6},
        {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]", HostKind::Ipv6},
        // None of these is a host: no part of what was written is taken for one.
        {"xn--a.com", nullptr, HostKind::None},
        {"[", nullptr, HostKind::None},
        {"[::1", nullptr, HostKind::None},
        {"[:::1]", nullptr, HostKind::None},
        {"[1:2:3:4:5:6:7:8:9]", nullptr, HostKind::None},
        {"[::1.2.3.256]", nullptr, HostKind::None},
        {"", nullptr, HostKind::None},
        {"a b", nullptr, HostKind::None},
        {"a%2Fb", nullptr, HostKind::None},
        {"a%40b", nullptr, HostKind::None},
        {"a%00b", nullptr, HostKind::None},
        {"256.0.0.0.1", nullptr, HostKind::None},
        {"1.2.3.4.5", nullptr, HostKind::None},
        {"4294967296", nullptr, HostKind::None},
        {"0x100000000", nullptr, HostKind::None},
        {"1.256.1", nullptr, HostKind::None},
        {"example.09", nullptr, HostKind::None},  // 09 is no octal number
        {"\xff\xfe.example", nullptr, HostKind::None},
    };
    for (const HostCase& c : cases) {
        const HostParse parse = parseHost(c.input);
        EXPECT_EQ(parse.kind, c.kind) << c.input;
        EXPECT_EQ(parse.host, c.host ? c.host : "") << c.input;
        EXPECT_EQ(parse.reason.empty(), c.host != nullptr) << c.input;
    }
}

TEST(HostParser, OnlyNamesThatNeedItAreParsed) {
    for (const char* plain : {"example.com", "Example.COM", "a_b-c.d", "host.3com"})
        EXPECT_FALSE(hostNeedsParsing(plain)) << plain;
    for (const char* other : {"", "127.1", "1.2.3.4", "x.0x10", "xn--53h.us", "a.XN--b", "[::1]", "a%41",
                              "b\xc3\xbc", "u@h", "h:80"})
        EXPECT_TRUE(hostNeedsParsing(other)) << other;
}

}  // namespace
}  // namespace arv
