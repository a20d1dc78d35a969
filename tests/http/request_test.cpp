#include "http/request.h"

#include <gtest/gtest.h>

#include "http/content_decoder.h"

namespace arv {
namespace {

std::string line(const std::string& text, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find("\r\n", start) + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

TEST(RequestTest, FirstRequestDirectAndThroughAProxy) {
    struct Case {
        std::string address;
        bool proxy;
        std::string working;
        std::string requestLine;
        std::string hostLine;
        std::string connectHost;
        int connectPort;
    };
    const Case cases[] = {
        {"http://example/", false, "http://example/", "GET / HTTP/1.0", "Host: example:80", "example", 80},
        {"http://example", false, "http://example", "GET / HTTP/1.0", "Host: example:80", "example", 80},
        {"www.example/a/b.htm?x=1", false, "http://www.example/a/b.htm?x=1", "GET /a/b.htm?x=1 HTTP/1.0",
         "Host: www.example:80", "www.example", 80},
        {"www.example/a/b.htm?x=1", true, "http://www.example/a/b.htm?x=1",
         "GET http://www.example/a/b.htm?x=1 HTTP/1.0", "Host: www.example:80", "proxy.local", 3128},
        {"http://example:8080/x", false, "http://example:8080/x", "GET /x HTTP/1.0", "Host: example:8080",
         "example", 8080},
        {"HTTP://Example:8080/x", true, "http://Example:8080/x", "GET http://Example:8080/x HTTP/1.0",
         "Host: Example:8080", "proxy.local", 3128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FetchRequest request;
        request.Address = c.address;
        request.UseProxy = c.proxy;
        request.ProxyHost = "proxy.local";
        request.ProxyPort = 3128;
        FirstRequest first;
        ASSERT_TRUE(composeFirstRequest(request, first));
        EXPECT_EQ(request.WorkingAddress, c.working);
        EXPECT_EQ(request.Address, c.address);
        EXPECT_EQ(line(first.Text, 0), c.requestLine);
        EXPECT_EQ(line(first.Text, 3), c.hostLine);
        EXPECT_EQ(first.ConnectHost, c.connectHost);
        EXPECT_EQ(first.ConnectPort, c.connectPort);
    }
}

TEST(RequestTest, TheWholeRequestByteForByte) {
    FetchRequest request;
    request.Address = "http://example/p.htm";
    FirstRequest first;
    ASSERT_TRUE(composeFirstRequest(request, first));
    EXPECT_EQ(first.Text,
              "GET /p.htm HTTP/1.0\r\n"
              "Connection: Keep-Alive\r\n"
              "User-Agent: Mozilla/3.0b4Gold (WinNT; I)\r\n"
              "Host: example:80\r\n"
              "Accept: */*\r\n"
              "\r\n");
}

TEST(RequestTest, CredentialsOnlyWhenBothAreGivenAndBeforeTheDate) {
    const DateStamp date{6, 11, 1994, 8, 49, 37};
    struct Case {
        std::string user;
        std::string password;
        bool authorization;
    };
    const Case cases[] = {
        {"Aladdin", "open sesame", true}, {"", "secret", false}, {"user", "", false}, {"", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + ":" + c.password);
        std::string text;
        const Credentials credentials{c.user, c.password};
        const int length = composeRequest(text, "http://example/", "/", &credentials, date);
        EXPECT_EQ(length, static_cast<int>(text.size()));
        const std::size_t auth = text.find("Authorization: ");
        const std::size_t since = text.find("If-Modified-Since: ");
        EXPECT_EQ(auth != std::string::npos, c.authorization);
        ASSERT_NE(since, std::string::npos);
        EXPECT_EQ(text.find("If-Modified-Since: ", since + 1), std::string::npos);
        EXPECT_NE(text.find("If-Modified-Since: " + formatHttpDate(date) + "\r\n\r\n"), std::string::npos);
        if (c.authorization) {
            EXPECT_LT(auth, since);
            EXPECT_NE(text.find("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
        }
    }
}

TEST(RequestTest, LongCredentialsAreSentWhole) {
    const std::string user(120, 'u');
    const std::string password(120, 'p');
    std::string text;
    const Credentials credentials{user, password};
    composeRequest(text, "http://example/", "/", &credentials, std::nullopt);
    const std::string pair = user + ":" + password;
    EXPECT_NE(text.find("Authorization: Basic " + encodeBase64(pair.data(), static_cast<int>(pair.size())) +
                        "\r\n"),
              std::string::npos);
}

TEST(RequestTest, AProxyHostTooLongForTheConnectHostIsRefused) {
    FetchRequest request;
    request.Address = "http://example/";
    request.UseProxy = true;
    request.ProxyHost = std::string(95, 'p');
    FirstRequest first;
    EXPECT_FALSE(composeFirstRequest(request, first));
    request.ProxyHost = std::string(94, 'p');
    EXPECT_TRUE(composeFirstRequest(request, first));
}

TEST(RequestTest, RequestTargetFallsBackToTheRoot) {
    EXPECT_EQ(requestTarget("http://example", false), "/");
    EXPECT_EQ(requestTarget("http://example/a?b#c", false), "/a?b#c");
    EXPECT_EQ(requestTarget("http://example", true), "http://example");
}

TEST(Base64Test, KnownVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\x00", "//4A"},
    };
    for (const auto& [input, encoded] : cases) {
        const std::string bytes = input == "\xff\xfe\x00" ? std::string("\xff\xfe\x00", 3) : input;
        EXPECT_EQ(encodeBase64(bytes.data(), static_cast<int>(bytes.size())), encoded) << input;
    }
}

}  // namespace
}  // namespace arv

namespace arv {
namespace {

TEST(RequestTest, HeaderLinesThatCannotBeSentAreRefusedByName) {
    struct Case {
        std::string line;
        std::string words;  // empty: accepted
    };
    const Case cases[] = {
        {"X-Token: abc", ""},
        {"Accept-Language:en", ""},
        {"X-Empty:", ""},
        {"Host: evil.example", R"(the header "Host" frames the request and cannot be set)"},
        {"content-length: 5", R"(the header "content-length" frames the request and cannot be set)"},
        {"Transfer-Encoding: chunked",
         R"(the header "Transfer-Encoding" frames the request and cannot be set)"},
        {"CONNECTION: close", R"(the header "CONNECTION" frames the request and cannot be set)"},
        {"X-A: b\r\nHost: evil", R"(the header "X-A" holds a line break or a NUL byte)"},
        {"X-A: b\nX-B: c", R"(the header "X-A" holds a line break or a NUL byte)"},
        {std::string("X-A: b\0c", 8), R"(the header "X-A" holds a line break or a NUL byte)"},
        {"X-A: b\x01", R"(the header "X-A" holds a control byte)"},
        {"no colon", R"(the header "no colon" is not of the form 'Name: value')"},
        {": value", R"(the header ": value" is not of the form 'Name: value')"},
        {"Bad Name: v", R"(the header name "Bad Name" holds a character a name cannot hold)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(checkHeaderLine(c.line), c.words);
    }
}

TEST(RequestTest, ExtrasComeAfterTheConditionsInTheirOrder) {
    const Credentials site{"u", "p"};
    const Credentials proxy{"pu", "pp"};
    const std::vector<std::string> headers{"X-One: 1", "Host: refused-late", "X-Two:  2  "};
    RequestExtras extras;
    extras.Proxy = &proxy;
    extras.Headers = &headers;
    std::string text;
    composeRequest11(text, "http://example.com/a", "http://example.com/a", &site, std::nullopt, "\"tag\"",
                     "agent", "c=1", &extras);
    EXPECT_EQ(text,
              "GET http://example.com/a HTTP/1.1\r\nHost: example.com\r\nUser-Agent: agent\r\nAccept: */*\r\n"
              "Accept-Encoding: " +
                  std::string(acceptedEncodings()) +
                  "\r\nConnection: keep-alive\r\n"
                  "Authorization: Basic " +
                  encodeBase64("u:p", 3) + "\r\nProxy-Authorization: Basic " + encodeBase64("pu:pp", 5) +
                  "\r\nIf-None-Match: \"tag\"\r\nCookie: c=1\r\nX-One: 1\r\nX-Two: 2\r\n\r\n");
    // The tunnel request carries the proxy's credentials, answered for CONNECT.
    EXPECT_EQ(composeTunnelRequest("example.com", 443, "agent", &proxy),
              "CONNECT example.com:443 HTTP/1.0\r\nHost: example.com:443\r\nUser-Agent: agent\r\n"
              "Proxy-Authorization: Basic " +
                  encodeBase64("pu:pp", 5) + "\r\n\r\n");
}

// A user's line that names one of the program's own fields takes its place, in any letter case,
// in both request forms; a second line of that name and every other line come after, in order.
TEST(RequestTest, AUsersHeaderReplacesTheProgramsOwnField) {
    const Credentials site{"u", "p"};
    const std::vector<std::string> headers{"user-agent: Mine/2", "X-One: 1",
                                           "Accept: text/html",  "Cookie: from=user",
                                           "Accept: image/png",  "Authorization: Bearer t"};
    RequestExtras extras;
    extras.Headers = &headers;
    std::string text;
    composeRequest11(text, "http://example.com/a", "/a", &site, std::nullopt, "", "agent", "c=1", &extras);
    EXPECT_EQ(text,
              "GET /a HTTP/1.1\r\nHost: example.com\r\nuser-agent: Mine/2\r\nAccept: text/html\r\n"
              "Accept-Encoding: " +
                  std::string(acceptedEncodings()) +
                  "\r\nConnection: keep-alive\r\nAuthorization: Bearer t\r\nCookie: from=user\r\n"
                  "X-One: 1\r\nAccept: image/png\r\n\r\n");
    composeRequest(text, "http://example.com/a", "/a", nullptr, std::nullopt, "agent", "", &extras);
    EXPECT_EQ(text,
              "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nuser-agent: Mine/2\r\nHost: example.com:80\r\n"
              "Accept: text/html\r\nX-One: 1\r\nCookie: from=user\r\nAccept: image/png\r\n"
              "Authorization: Bearer t\r\n\r\n");
    // A name that only begins like one of the program's fields is a field of its own.
    const std::vector<std::string> lookalike{"Accept-Language: fr", "Accept-X: 1"};
    RequestExtras more;
    more.Headers = &lookalike;
    composeRequest(text, "http://example.com/", "/", nullptr, std::nullopt, "agent", "", &more);
    EXPECT_EQ(text,
              "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\nUser-Agent: agent\r\nHost: example.com:80\r\n"
              "Accept: */*\r\nAccept-Language: fr\r\nAccept-X: 1\r\n\r\n");
}

}  // namespace
}  // namespace arv
