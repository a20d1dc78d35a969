// The GET request of a fetch, sent to the origin server or to an HTTP proxy: either the old
// HTTP/1.0 form with its fixed set of header fields, or HTTP/1.1 asking to keep the connection and
// for compressed bodies; where the connection goes (the preferences' proxy, or the environment's,
// http/proxy_environment.h); the request target; Base64 for Basic credentials and the Digest
// answer (http/digest_auth.h); the check of a user's own header line. Composition never fails: its inputs are
// already bounded. Not here: reading answers (http/response.h), the fetch itself (http/fetch.h). Every header
// field goes through one function (request.cpp appendField), and the fields that vary between the requests of
// one fetch through one more (appendConditions). Called by the crawl to set up each fetch's request
// (prepareFetchRequest) and by the fetch for the first request, every redirection and the retry with
// credentials.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/answer.h"
#include "http/digest_auth.h"
#include "http/fetch_request.h"
#include "support/date_stamp.h"
#include "url/origin.h"
#include "url/web_address.h"

namespace arv {

inline constexpr int RequestTextMax = 7000;
inline constexpr int ConnectHostMax = 94;
// The browser-like text the first versions sent; still sent when a request names no User-Agent of
// its own (the crawl always names one: the program's, or the preference's).
inline constexpr std::string_view UserAgent = "Mozilla/3.0b4Gold (WinNT; I)";

// A user name and password, answered with Basic unless State holds a Digest challenge (whose
// nonce count each request composed with it advances).
struct Credentials {
    std::string_view UserName;
    std::string_view Password;
    AuthState* State = nullptr;
};

// The fields of a request beyond the fixed ones and the conditions: the proxy's credentials and
// the entry's own header lines ("Name: value", already checked by checkHeaderLine); the method,
// and for a POST its body and the body's type (Content-Type and Content-Length are written for it).
struct RequestExtras {
    const Credentials* Proxy = nullptr;
    const std::vector<std::string>* Headers = nullptr;
    RequestMethod Method = RequestMethod::Get;
    std::string_view Body;
    std::string_view BodyType;
    // Continue a partial file of RangeFrom bytes (> 0) whose first answer gave the validator
    // IfRange: Range and If-Range are sent and only the identity coding is accepted, since the
    // offset counts the server's own bytes.
    std::int64_t RangeFrom = 0;
    std::string_view IfRange;
};

// "GET", "HEAD" or "POST".
[[nodiscard]] std::string_view methodName(RequestMethod method);

struct FirstRequest {
    std::string Text;         // the whole request, blank line included
    std::string ConnectHost;  // the origin host or the proxy host, at most ConnectHostMax bytes
    int ConnectPort = DefaultHttpPort;
};

// What every fetch of a crawl shares: the proxy, the protocol, the pool and the User-Agent; the
// proxy's credentials; and whether the environment's proxies (http_proxy, https_proxy, no_proxy)
// apply when no proxy is set.
struct FetchSettings {
    bool UseProxy = false;
    std::string ProxyHost;
    std::int32_t ProxyPort = 0;
    bool Http11 = false;
    ConnectionPool* Pool = nullptr;
    std::string UserAgent;
    std::string ProxyUserName;
    std::string ProxyPassword;
    bool EnvironmentProxy = false;
};

// The one place a fetch's request is set up: request starts afresh for address with the shared
// settings; the caller then adds what is its own (where the body goes, credentials, conditions).
void prepareFetchRequest(FetchRequest& request, std::string_view address, const FetchSettings& settings);

// Sets the request's working address (the address with "http://" ensured) and composes its first
// request (HTTP/1.1 when the request asks for it): no credentials, the conditions when given. False when the
// proxy host does not fit ConnectHostMax (it would be cut into another host's name).
[[nodiscard]] bool composeFirstRequest(FetchRequest& request, FirstRequest& first);

// The request text for the request's working address, in the version it asks for, with the
// credentials when given (the first request and every one after a redirection or a 401), the
// proxy's when given, and the request's own header lines. A POST carries the request's body.
void composeRequestFor(const FetchRequest& request, const Credentials* credentials, std::string& text,
                       const Credentials* proxyCredentials = nullptr,
                       RequestMethod method = RequestMethod::Get);

// The method of a request's first exchange: POST when it has a body type, else GET.
[[nodiscard]] RequestMethod firstMethod(const FetchRequest& request);

// The request text for the working address and target; the Authorization line only when both
// user name and password are non-empty. Answers the text's length.
int composeRequest(std::string& text, std::string_view workingAddress, std::string_view target,
                   const Credentials* credentials, const std::optional<DateStamp>& modifiedSince,
                   std::string_view userAgent = UserAgent, std::string_view cookies = {},
                   const RequestExtras* extras = nullptr);

// The HTTP/1.1 request: Host without the default port, Accept-Encoding, Connection: keep-alive,
// and If-None-Match when an entity tag is given.
int composeRequest11(std::string& text, std::string_view workingAddress, std::string_view target,
                     const Credentials* credentials, const std::optional<DateStamp>& modifiedSince,
                     std::string_view ifNoneMatch, std::string_view userAgent = UserAgent,
                     std::string_view cookies = {}, const RequestExtras* extras = nullptr);

// Without a proxy the address's path and query ("/" when empty); with one the whole address,
// except for an https address, which goes through a tunnel and is asked for as without one.
std::string requestTarget(std::string_view workingAddress, bool useProxy);

// The proxy's CONNECT request for a tunnel to host:port, with the proxy's credentials when given.
std::string composeTunnelRequest(std::string_view host, int port, std::string_view userAgent = UserAgent,
                                 const Credentials* proxyCredentials = nullptr);

// Why a user's header line cannot be sent, in words naming the header; empty when it can. It must
// be "Name: value" with a token for a name, no CR, LF or NUL anywhere, and not one of the fields
// that frame the message (Host, Content-Length, Transfer-Encoding, Connection).
std::string checkHeaderLine(std::string_view line);

// The User-Agent a request sends: its own text with control bytes made blanks (a line break would
// start a header field of the text's choosing), or UserAgent when it names none.
std::string requestUserAgent(const FetchRequest& request);

// RFC 2045 Base64 without line breaks; no bytes give the empty text.
std::string encodeBase64(const void* bytes, int count);

}  // namespace arv
