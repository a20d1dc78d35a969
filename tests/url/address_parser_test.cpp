#include "url/address_parser.h"

#include <gtest/gtest.h>

#include "url/local_directory.h"
#include "url/origin.h"
#include "url/web_address.h"

namespace arv {
namespace {

struct AddressCase {
    const char* input;
    LinkCharset charset;
    const char* fetched;  // nullptr: malformed
};

TEST(AddressParser, GivesTheFormAnAddressIsFetchedIn) {
    const AddressCase cases[] = {
        // Plain addresses come back byte for byte, letter case and all.
        {"http://Example.COM/A b?c d#e", LinkCharset::Unknown, "http://Example.COM/A b?c d#e"},
        {"http://h:8080/x", LinkCharset::Unknown, "http://h:8080/x"},
        {"mailto:a@b", LinkCharset::Unknown, "mailto:a@b"},
        // The userinfo is split off and never taken for the host.
        {"http://user:pass@host/", LinkCharset::Unknown, "http://host/"},
        {"http://u@evil@Host:81/x", LinkCharset::Unknown, "http://Host:81/x"},
        {"https://user:p%40ss@host:443/", LinkCharset::Unknown, "https://host/"},
        {"http://h/a?x=u:p@b", LinkCharset::Unknown,
         "http://h/a?x=u:p@b"},  // an "@" in the query is no userinfo
        // Hosts as browsers read them.
        {"http://[::1]:8080/", LinkCharset::Unknown, "http://[::1]:8080/"},
        {"http://[0:0::1]/", LinkCharset::Unknown, "http://[::1]/"},
        {"http://0x7f.1/", LinkCharset::Unknown, "http://127.0.0.1/"},
        {"http://2130706433:80/x", LinkCharset::Unknown, "http://127.0.0.1/x"},
        {"HTTP://b\xc3\xbc"
         "cher.example/",
         LinkCharset::Unknown, "http://xn--bcher-kva.example/"},
        {"http://exa%41mple.com?q", LinkCharset::Unknown, "http://exaample.com/?q"},
        {"http://h:080/", LinkCharset::Unknown, "http://h/"},
        // Non-ASCII in a path is UTF-8 escaped whatever the page's character set; a query keeps
        // the page's bytes, escaped.
        {"http://h/caf\xe9.html", LinkCharset::SingleByte, "http://h/caf%C3%A9.html"},
        {"http://h/caf\xe9.html", LinkCharset::Unknown, "http://h/caf%C3%A9.html"},
        {"http://h/caf\xc3\xa9.html", LinkCharset::Utf8, "http://h/caf%C3%A9.html"},
        {"http://h/caf\xc3\xa9.html", LinkCharset::Unknown, "http://h/caf%C3%A9.html"},
        {"http://h/caf\xc3\xa9.html", LinkCharset::SingleByte, "http://h/caf%C3%83%C2%A9.html"},
        {"http://h/\x80.html", LinkCharset::SingleByte, "http://h/%E2%82%AC.html"},  // windows-1252's euro
        {"http://h/s?q=caf\xe9", LinkCharset::SingleByte, "http://h/s?q=caf%E9"},
        {"http://h/s?q=caf\xc3\xa9", LinkCharset::Utf8, "http://h/s?q=caf%C3%A9"},
        {"http://h/s#caf\xc3\xa9", LinkCharset::Utf8, "http://h/s#caf\xc3\xa9"},
        // Malformed: no address at all.
        {"http://[", LinkCharset::Unknown, nullptr},
        {"http://[::1/x", LinkCharset::Unknown, nullptr},
        {"http://[::1]x/", LinkCharset::Unknown, nullptr},
        {"http://u:p@/", LinkCharset::Unknown, nullptr},
        {"http://h:99999/", LinkCharset::Unknown, nullptr},
        {"http://h:8o/", LinkCharset::Unknown, nullptr},
        {"http://1.2.3.999/", LinkCharset::Unknown, nullptr},
        {"http://a%2Fb/", LinkCharset::Unknown, nullptr},
        {"https://xn--a.com/", LinkCharset::Unknown, nullptr},
    };
    for (const AddressCase& c : cases) {
        const AddressParse parse = parseWebAddress(c.input, c.charset);
        EXPECT_EQ(parse.ok, c.fetched != nullptr) << c.input;
        if (!c.fetched) {
            EXPECT_EQ(parse.reason.rfind("malformed address: ", 0), 0u) << c.input << ": " << parse.reason;
            continue;
        }
        EXPECT_EQ(parse.unchanged ? std::string(c.input) : parse.address, c.fetched) << c.input;
    }
}

TEST(AddressParser, NoShownOrStoredFormKeepsThePassword) {
    struct Case {
        const char* input;
        const char* shown;
        const char* stored;
    };
    const Case cases[] = {
        {"http://user:pass@host/", "http://user@host/", "http://host/"},
        {"mailto:u:p@host", "mailto:u:p@host", "mailto:u:p@host"},  // no authority, no userinfo
        {"a:b@c.htm", "a:b@c.htm", "a:b@c.htm"},
        {"https://a:b@c@h:81/p?q@r", "https://a@h:81/p?q@r", "https://h:81/p?q@r"},  // the password is "b@c"
        {"http://user@host/", "http://user@host/", "http://host/"},
        {"http://host/a@b:c", "http://host/a@b:c", "http://host/a@b:c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutPassword(c.input), c.shown) << c.input;
        EXPECT_EQ(withoutUserinfo(c.input), c.stored) << c.input;
    }
    std::string user, password;
    EXPECT_TRUE(addressCredentials("http://us%65r:p%40ss:w@host/", user, password));
    EXPECT_EQ(user, "user");
    EXPECT_EQ(password, "p@ss:w");
    EXPECT_FALSE(addressCredentials("http://host/a@b", user, password));
    EXPECT_EQ(withUserinfoOf("http://u:p@B\xc3\xbc"
                             "cher.example/x",
                             "http://xn--bcher-kva.example/x"),
              "http://u:p@xn--bcher-kva.example/x");
}

TEST(AddressParser, TheHostOfEverySplitLeavesTheUserinfoOut) {
    std::string host;
    int port = 0;
    addressHostPort("http://user:pass@host:8080/", host, port);
    EXPECT_EQ(host, "host");
    EXPECT_EQ(port, 8080);
    addressHostPort("http://[::1]:8080/", host, port);
    EXPECT_EQ(host, "::1");  // the connect side takes it without brackets
    EXPECT_EQ(port, 8080);
    addressHostPort("https://[::1]/", host, port);
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 443);
    EXPECT_EQ(hostPortKey("http://[::1]:8080/"), "[::1]:8080");
    EXPECT_TRUE(sameHost("http://u:p@h/a", "http://h/b"));
    EXPECT_TRUE(sameSite("http://u:p@h/", "https://h/"));
}

// One rule names the folder of a host wherever the copy lies: IPv6 in brackets with "-" for ":",
// an international name in its punycode form (the form every address is fetched in).
TEST(AddressParser, HostFoldersFollowOneRule) {
    struct Case {
        const char* address;
        const char* folder;
    };
    const Case cases[] = {
        {"http://[::1]:8080/a/b.htm", "[--1]"},
        {"http://[2001:db8::1]/", "[2001-db8--1]"},
        {"http://user:pass@host/a.htm", "host"},
        {"http://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        {"http://[/x", "_"},
    };
    for (const Case& c : cases) {
        std::string folder;
        siteDirectory(c.address, folder);
        EXPECT_EQ(folder, c.folder) << c.address;
        localPathDirectory(c.address, "/base", folder);
        EXPECT_EQ(folder.rfind("/base/", 0), 0u) << c.address;
        EXPECT_EQ(folder.find(':'), std::string::npos) << c.address;
    }
}

TEST(AddressParser, ThePageCharsetComesFromTheContentTypeOrAMetaTag) {
    EXPECT_EQ(pageCharset("text/html; charset=ISO-8859-1", "<meta charset=utf-8>"), LinkCharset::SingleByte);
    EXPECT_EQ(pageCharset("text/html", "<html><META CHARSET=\"windows-1252\">"), LinkCharset::SingleByte);
    EXPECT_EQ(pageCharset("", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"),
              LinkCharset::Utf8);
    EXPECT_EQ(pageCharset("", "<html><body>charset=latin1</body>"), LinkCharset::Unknown);
    EXPECT_EQ(pageCharset("", std::string(1100, ' ') + "<meta charset=latin1>"), LinkCharset::Unknown);
    EXPECT_EQ(pageCharset("text/html; charset=shift_jis", ""), LinkCharset::Unknown);
}

}  // namespace
}  // namespace arv
