#include "http/request.h"

#include <ctime>

#include "http/content_decoder.h"
#include "http/cookie_jar.h"
#include "support/strings.h"
#include "url/web_address.h"

namespace arv {

bool composeFirstRequest(FetchRequest& request, FirstRequest& first) {
    // A copy: the engine's address stays as the engine wrote it.
    std::string address = request.Address;
    std::string working;
    ensureHttpScheme(address, working);
    copyToCapacity(request.WorkingAddress, working, WorkingAddressCapacity);

    if (request.UseProxy) {
        if (static_cast<int>(request.ProxyHost.size()) > ConnectHostMax) return false;
        first.ConnectHost = request.ProxyHost;
        first.ConnectPort = request.ProxyPort;
    } else {
        addressHostPort(request.WorkingAddress, first.ConnectHost, first.ConnectPort);
    }
    composeRequestFor(request, nullptr, first.Text);
    return true;
}

void composeRequestFor(const FetchRequest& request, const Credentials* credentials, std::string& text) {
    const std::string target = requestTarget(request.WorkingAddress, request.UseProxy);
    // The jar's cookies for the address asked for now: after a redirection they are the new site's.
    const std::string cookies = request.Cookies
                                    ? request.Cookies->cookieField(request.WorkingAddress, std::time(nullptr))
                                    : std::string();
    if (request.Http11)
        composeRequest11(text, request.WorkingAddress, target, credentials, request.ModifiedSince,
                         request.IfNoneMatch, requestUserAgent(request), cookies);
    else
        composeRequest(text, request.WorkingAddress, target, credentials, request.ModifiedSince,
                       requestUserAgent(request), cookies);
}

void prepareFetchRequest(FetchRequest& request, std::string_view address, const FetchSettings& settings) {
    request = FetchRequest{};
    request.Address.assign(address);
    request.WorkingAddress.assign(address);
    request.UseProxy = settings.UseProxy;
    request.ProxyHost = settings.ProxyHost;
    request.ProxyPort = settings.ProxyPort;
    request.Http11 = settings.Http11;
    request.Pool = settings.Pool;
    request.UserAgent = settings.UserAgent;
}

namespace {

// An IPv6 host is written in brackets wherever a port may follow it.
std::string hostField(std::string_view hostName) {
    if (hostName.find(':') == std::string_view::npos) return std::string(hostName);
    return "[" + std::string(hostName) + "]";
}

// Every header field of every request goes through here.
void appendField(std::string& text, std::string_view name, std::string_view value) {
    text.append(name).append(": ").append(value).append("\r\n");
}

// The fields that differ from one request of a fetch to the next, after the fixed ones and in
// this order: the credentials (Basic, when both parts are given), the update's conditions, then
// the cookies. Fields still to come (other authentication schemes, the user's own) belong here.
void appendConditions(std::string& text, const Credentials* credentials,
                      const std::optional<DateStamp>& modifiedSince, std::string_view ifNoneMatch,
                      std::string_view cookies) {
    if (credentials != nullptr && !credentials->UserName.empty() && !credentials->Password.empty()) {
        // Sized to fit: cutting the pair would send wrong credentials.
        std::string pair;
        pair.append(credentials->UserName).append(":").append(credentials->Password);
        appendField(text, "Authorization",
                    "Basic " + encodeBase64(pair.data(), static_cast<int>(pair.size())));
    }
    if (modifiedSince) appendField(text, "If-Modified-Since", formatHttpDate(*modifiedSince));
    if (!ifNoneMatch.empty()) appendField(text, "If-None-Match", ifNoneMatch);
    if (!cookies.empty()) appendField(text, "Cookie", cookies);
}

}  // namespace

int composeRequest11(std::string& text, std::string_view workingAddress, std::string_view target,
                     const Credentials* credentials, const std::optional<DateStamp>& modifiedSince,
                     std::string_view ifNoneMatch, std::string_view userAgent, std::string_view cookies) {
    std::string hostName;
    int port = DefaultHttpPort;
    addressHostPort(workingAddress, hostName, port);

    text.clear();
    text.reserve(320 + target.size() + ifNoneMatch.size());
    text.append("GET ").append(target).append(" HTTP/1.1\r\n");
    std::string host = hostField(hostName);
    if (port != defaultPortFor(workingAddress)) host.append(":").append(std::to_string(port));
    appendField(text, "Host", host);
    appendField(text, "User-Agent", userAgent);
    appendField(text, "Accept", "*/*");
    appendField(text, "Accept-Encoding", acceptedEncodings());
    appendField(text, "Connection", "keep-alive");
    appendConditions(text, credentials, modifiedSince, ifNoneMatch, cookies);
    text.append("\r\n");
    return static_cast<int>(text.size());
}

int composeRequest(std::string& text, std::string_view workingAddress, std::string_view target,
                   const Credentials* credentials, const std::optional<DateStamp>& modifiedSince,
                   std::string_view userAgent, std::string_view cookies) {
    std::string hostName;
    int port = DefaultHttpPort;
    addressHostPort(workingAddress, hostName, port);

    text.clear();
    text.reserve(256 + target.size());
    text.append("GET ").append(target).append(" HTTP/1.0\r\n");
    appendField(text, "Connection", "Keep-Alive");
    appendField(text, "User-Agent", userAgent);
    appendField(text, "Host", hostField(hostName) + ":" + std::to_string(port));
    appendField(text, "Accept", "*/*");
    appendConditions(text, credentials, modifiedSince, {}, cookies);
    text.append("\r\n");
    return static_cast<int>(text.size());
}

std::string requestUserAgent(const FetchRequest& request) {
    if (request.UserAgent.empty()) return std::string(UserAgent);
    std::string text = request.UserAgent;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

std::string composeTunnelRequest(std::string_view host, int port, std::string_view userAgent) {
    const std::string authority = hostField(host) + ":" + std::to_string(port);
    std::string text;
    text.append("CONNECT ").append(authority).append(" HTTP/1.0\r\n");
    appendField(text, "Host", authority);
    appendField(text, "User-Agent", userAgent);
    text.append("\r\n");
    return text;
}

std::string requestTarget(std::string_view workingAddress, bool useProxy) {
    if (useProxy && !isSecureAddress(workingAddress)) return std::string(workingAddress);
    std::string target;
    splitRequestTarget(workingAddress, nullptr, &target);
    if (target.empty()) return std::string(1, '/');
    return target;
}

std::string encodeBase64(const void* bytes, int count) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (count <= 0) return out;
    out.reserve(static_cast<std::size_t>((count + 2) / 3 * 4));
    int i = 0;
    for (; i + 2 < count; i += 3) {
        const unsigned group = (in[i] << 16u) | (in[i + 1] << 8u) | in[i + 2];
        out += Alphabet[(group >> 18) & 63];
        out += Alphabet[(group >> 12) & 63];
        out += Alphabet[(group >> 6) & 63];
        out += Alphabet[group & 63];
    }
    if (i < count) {
        const bool two = i + 1 < count;
        const unsigned group = (in[i] << 16u) | (two ? in[i + 1] << 8u : 0u);
        out += Alphabet[(group >> 18) & 63];
        out += Alphabet[(group >> 12) & 63];
        out += two ? Alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace arv
