#include "http/request.h"

#include <algorithm>
#include <ctime>

#include "http/content_decoder.h"
#include "http/cookie_jar.h"
#include "http/proxy_environment.h"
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
    composeRequestFor(request, nullptr, first.Text, nullptr, firstMethod(request));
    return true;
}

RequestMethod firstMethod(const FetchRequest& request) {
    return request.BodyType.empty() ? RequestMethod::Get : RequestMethod::Post;
}

std::string_view methodName(RequestMethod method) {
    switch (method) {
        case RequestMethod::Head:
            return "HEAD";
        case RequestMethod::Post:
            return "POST";
        case RequestMethod::Get:
            break;
    }
    return "GET";
}

void composeRequestFor(const FetchRequest& request, const Credentials* credentials, std::string& text,
                       const Credentials* proxyCredentials, RequestMethod method) {
    const std::string target = requestTarget(request.WorkingAddress, request.UseProxy);
    // The jar's cookies for the address asked for now: after a redirection they are the new site's.
    const std::string cookies = request.Cookies
                                    ? request.Cookies->cookieField(request.WorkingAddress, std::time(nullptr))
                                    : std::string();
    // The proxy sees a plain request itself; a tunnelled one it never sees.
    const bool proxySees = request.UseProxy && !isSecureAddress(request.WorkingAddress);
    RequestExtras extras;
    extras.Proxy = proxySees ? proxyCredentials : nullptr;
    extras.Headers = &request.Headers;
    extras.Method = method;
    if (method == RequestMethod::Post) {
        extras.Body = request.Body;
        extras.BodyType = request.BodyType;
    }
    if (request.Http11 && request.ResumeFrom > 0 && !request.IfRange.empty()) {
        extras.RangeFrom = request.ResumeFrom;
        extras.IfRange = request.IfRange;
    }
    if (request.Http11)
        composeRequest11(text, request.WorkingAddress, target, credentials, request.ModifiedSince,
                         request.IfNoneMatch, requestUserAgent(request), cookies, &extras);
    else
        composeRequest(text, request.WorkingAddress, target, credentials, request.ModifiedSince,
                       requestUserAgent(request), cookies, &extras);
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
    request.ProxyUserName = settings.ProxyUserName;
    request.ProxyPassword = settings.ProxyPassword;
    if (!settings.UseProxy && settings.EnvironmentProxy) {
        if (const std::optional<ProxyPlace> place = environmentProxyFor(address)) {
            request.UseProxy = true;
            request.ProxyHost = place->Host;
            request.ProxyPort = place->Port;
            // The address's own credentials, when it has them, are the ones for that proxy.
            if (!place->UserName.empty()) {
                request.ProxyUserName = place->UserName;
                request.ProxyPassword = place->Password;
            }
        }
    }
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

bool safeFieldValue(std::string_view text) {
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Where the field called name (in any letter case) begins among the first end bytes of a request
// (its request line passed over); npos when it is not there.
std::size_t findProgramField(const std::string& text, std::string_view name, std::size_t end) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < end;
         at = text.find("\r\n", at + 2)) {
        const std::size_t start = at + 2;
        if (start + name.size() < end && text[start + name.size()] == ':' &&
            equalNoCase(std::string_view(text).substr(start, name.size()), name))
            return start;
    }
    return std::string::npos;
}

// The credentials' field value for one request: Digest when their state answers a Digest
// challenge, Basic otherwise (when both parts are given). Empty: no field.
std::string authorizationValue(const Credentials& credentials, std::string_view method,
                               std::string_view uri) {
    if (credentials.UserName.empty() || credentials.Password.empty()) return {};
    AuthState* state = credentials.State;
    if (state != nullptr &&
        (state->Scheme == AuthScheme::DigestMd5 || state->Scheme == AuthScheme::DigestSha256)) {
        std::string value =
            digestAuthorization(*state, credentials.UserName, credentials.Password, method, uri);
        // The challenge's texts are echoed: none may end the field early.
        return safeFieldValue(value) ? value : std::string();
    }
    // Sized to fit: cutting the pair would send wrong credentials.
    std::string pair;
    pair.append(credentials.UserName).append(":").append(credentials.Password);
    return "Basic " + encodeBase64(pair.data(), static_cast<int>(pair.size()));
}

// The fields that differ from one request of a fetch to the next, after the fixed ones and in
// this order: the credentials (Basic or Digest), the proxy's, the update's conditions, the
// cookies, the range of a partial file being continued, then the entry's own header lines.
void appendConditions(std::string& text, std::string_view target, const Credentials* credentials,
                      const std::optional<DateStamp>& modifiedSince, std::string_view ifNoneMatch,
                      std::string_view cookies, const RequestExtras* extras) {
    const std::string_view method = methodName(extras != nullptr ? extras->Method : RequestMethod::Get);
    if (credentials != nullptr) {
        const std::string value = authorizationValue(*credentials, method, target);
        if (!value.empty()) appendField(text, "Authorization", value);
    }
    if (extras != nullptr && extras->Proxy != nullptr) {
        const std::string value = authorizationValue(*extras->Proxy, method, target);
        if (!value.empty()) appendField(text, "Proxy-Authorization", value);
    }
    if (modifiedSince) appendField(text, "If-Modified-Since", formatHttpDate(*modifiedSince));
    if (!ifNoneMatch.empty()) appendField(text, "If-None-Match", ifNoneMatch);
    if (!cookies.empty()) appendField(text, "Cookie", cookies);
    if (extras != nullptr && extras->RangeFrom > 0) {
        appendField(text, "Range", "bytes=" + std::to_string(extras->RangeFrom) + "-");
        appendField(text, "If-Range", extras->IfRange);
    }
    if (extras != nullptr && extras->Headers != nullptr) {
        // A user's line naming one of the program's own fields (User-Agent, Accept, Cookie...) takes
        // that field's place, so that no server sees two copies of it; the rest follow in order.
        std::size_t programsEnd = text.size();
        std::vector<std::string_view> replaced;
        for (const std::string& line : *extras->Headers) {
            // Checked when the entry took it; one that slipped by is left out, never sent.
            if (!checkHeaderLine(line).empty()) continue;
            const std::size_t colon = line.find(':');
            const std::string_view name = std::string_view(line).substr(0, colon);
            const std::string value = trimBlanks(TrimMode::Both, std::string_view(line).substr(colon + 1));
            const bool again = std::any_of(replaced.begin(), replaced.end(),
                                           [&](std::string_view done) { return equalNoCase(done, name); });
            const std::size_t at = again ? std::string::npos : findProgramField(text, name, programsEnd);
            if (at == std::string::npos) {
                appendField(text, name, value);
                continue;
            }
            std::string field;
            appendField(field, name, value);
            const std::size_t end = text.find("\r\n", at) + 2;
            text.replace(at, end - at, field);
            programsEnd = programsEnd + field.size() - (end - at);
            replaced.push_back(name);
        }
    }
    // The body's own fields come last; the blank line and the body follow (appendBody).
    if (extras != nullptr && extras->Method == RequestMethod::Post && safeFieldValue(extras->BodyType)) {
        appendField(text, "Content-Type", extras->BodyType);
        appendField(text, "Content-Length", std::to_string(extras->Body.size()));
    }
}

// The blank line that ends the header, and a POST's body after it.
void appendBody(std::string& text, const RequestExtras* extras) {
    text.append("\r\n");
    if (extras != nullptr && extras->Method == RequestMethod::Post && safeFieldValue(extras->BodyType))
        text.append(extras->Body);
}

}  // namespace

int composeRequest11(std::string& text, std::string_view workingAddress, std::string_view target,
                     const Credentials* credentials, const std::optional<DateStamp>& modifiedSince,
                     std::string_view ifNoneMatch, std::string_view userAgent, std::string_view cookies,
                     const RequestExtras* extras) {
    std::string hostName;
    int port = DefaultHttpPort;
    addressHostPort(workingAddress, hostName, port);

    text.clear();
    text.reserve(320 + target.size() + ifNoneMatch.size());
    text.append(methodName(extras != nullptr ? extras->Method : RequestMethod::Get))
        .append(" ")
        .append(target)
        .append(" HTTP/1.1\r\n");
    std::string host = hostField(hostName);
    if (port != defaultPortFor(workingAddress)) host.append(":").append(std::to_string(port));
    appendField(text, "Host", host);
    appendField(text, "User-Agent", userAgent);
    appendField(text, "Accept", "*/*");
    const bool resuming = extras != nullptr && extras->RangeFrom > 0;
    appendField(text, "Accept-Encoding", resuming ? std::string_view("identity") : acceptedEncodings());
    appendField(text, "Connection", "keep-alive");
    appendConditions(text, target, credentials, modifiedSince, ifNoneMatch, cookies, extras);
    appendBody(text, extras);
    return static_cast<int>(text.size());
}

int composeRequest(std::string& text, std::string_view workingAddress, std::string_view target,
                   const Credentials* credentials, const std::optional<DateStamp>& modifiedSince,
                   std::string_view userAgent, std::string_view cookies, const RequestExtras* extras) {
    std::string hostName;
    int port = DefaultHttpPort;
    addressHostPort(workingAddress, hostName, port);

    text.clear();
    text.reserve(256 + target.size());
    text.append(methodName(extras != nullptr ? extras->Method : RequestMethod::Get))
        .append(" ")
        .append(target)
        .append(" HTTP/1.0\r\n");
    appendField(text, "Connection", "Keep-Alive");
    appendField(text, "User-Agent", userAgent);
    appendField(text, "Host", hostField(hostName) + ":" + std::to_string(port));
    appendField(text, "Accept", "*/*");
    appendConditions(text, target, credentials, modifiedSince, {}, cookies, extras);
    appendBody(text, extras);
    return static_cast<int>(text.size());
}

std::string requestUserAgent(const FetchRequest& request) {
    if (request.UserAgent.empty()) return std::string(UserAgent);
    std::string text = request.UserAgent;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as
    // below 0x20 and be blanked. A tab becomes a blank too.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

std::string composeTunnelRequest(std::string_view host, int port, std::string_view userAgent,
                                 const Credentials* proxyCredentials) {
    const std::string authority = hostField(host) + ":" + std::to_string(port);
    std::string text;
    text.append("CONNECT ").append(authority).append(" HTTP/1.0\r\n");
    appendField(text, "Host", authority);
    appendField(text, "User-Agent", userAgent);
    if (proxyCredentials != nullptr) {
        const std::string value = authorizationValue(*proxyCredentials, "CONNECT", authority);
        if (!value.empty()) appendField(text, "Proxy-Authorization", value);
    }
    text.append("\r\n");
    return text;
}

std::string checkHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    const std::string name = trimBlanks(TrimMode::Both, line.substr(0, colon));
    const std::string shown = "\"" + name.substr(0, 60) + "\"";
    if (!safeFieldValue(line)) return "the header " + shown + " holds a line break or a NUL byte";
    if (colon == std::string_view::npos || name.empty())
        return "the header \"" + std::string(line.substr(0, 60)) + "\" is not of the form 'Name: value'";
    for (const char c : line.substr(0, colon)) {
        const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!token) return "the header name " + shown + " holds a character a name cannot hold";
    }
    for (const std::string_view framing : {"Host", "Content-Length", "Transfer-Encoding", "Connection"})
        if (equalNoCase(name, framing))
            return "the header " + shown + " frames the request and cannot be set";
    for (const char c : line.substr(colon + 1))
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return "the header " + shown + " holds a control byte";
    return {};
}

std::string requestTarget(std::string_view workingAddress, bool useProxy) {
    // A proxy needs the whole address to know where to go. Inside a tunnel the request reaches the
    // origin itself, which expects just the path.
    if (useProxy && !isSecureAddress(workingAddress)) return std::string(workingAddress);
    std::string target;
    splitRequestTarget(workingAddress, nullptr, &target);
    if (target.empty()) return std::string(1, '/');
    return target;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits: "Man" is 0x4D616E, digits
// 19, 22, 5 and 46, giving "TWFu".
std::string encodeBase64(const void* bytes, int count) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (count <= 0) return out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(static_cast<std::size_t>((count + 2) / 3 * 4));
    int i = 0;
    for (; i + 2 < count; i += 3) {
        const unsigned group = (in[i] << 16u) | (in[i + 1] << 8u) | in[i + 2];
        out += Alphabet[(group >> 18) & 63];
        out += Alphabet[(group >> 12) & 63];
        out += Alphabet[(group >> 6) & 63];
        out += Alphabet[group & 63];
    }
    // One or two bytes are left over. Missing bits are zero and the group is padded to four
    // characters: "Ma" gives "TWE=" and "M" gives "TQ==".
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
