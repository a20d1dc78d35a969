/*
 * Converts between HTTP/1.1 header text and HTTP/2 field lists, keeping no state. h2RequestFields
 * cuts a request text into lines, gathers the ordinary fields apart and puts the pseudo-fields in
 * front of them; http11AnswerHead goes the other way and writes a status line, with reasonPhrase's
 * words, and the fields below it. A field line without a name is skipped, while a request line
 * without its two spaces empties the whole result.
 */
#include "http/h2_fields.h"

#include <array>

namespace arv {
namespace {

// RFC 9113 section 8.2.2: fields that belong to one HTTP/1.1 connection, not to the message.
bool connectionSpecific(std::string_view name) {
    // Compared exactly, so the name has to be in lower case already. Host is listed because its
    // value travels as :authority.
    constexpr std::array<std::string_view, 6> Names = {"connection",        "keep-alive", "proxy-connection",
                                                       "transfer-encoding", "upgrade",    "host"};
    for (std::string_view known : Names)
        if (name == known) return true;
    return false;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The '\r' goes only at the end: lines are split at '\n', which leaves it there.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// HTTP/2 requires lower-case field names; only ASCII letters change, whatever the locale.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::vector<H2Field> h2RequestFields(std::string_view requestText, std::string_view scheme) {
    std::vector<H2Field> fields;
    std::size_t lineEnd = requestText.find('\n');
    if (lineEnd == std::string_view::npos) return fields;
    const std::string_view line = trimmed(requestText.substr(0, lineEnd));
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    // "GET /" has one space, so both positions are 3 and the result is empty.
    if (firstSpace == std::string_view::npos || lastSpace <= firstSpace) return fields;
    const std::string_view method = line.substr(0, firstSpace);
    // "GET /a b HTTP/1.1" has its outer spaces at 3 and 8, so four characters from 4 on are taken:
    // the target "/a b" keeps its inner space.
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    std::string authority;
    std::vector<H2Field> rest;
    std::size_t position = lineEnd + 1;
    while (position < requestText.size()) {
        lineEnd = requestText.find('\n', position);
        if (lineEnd == std::string_view::npos) lineEnd = requestText.size();
        const std::string_view fieldLine = trimmed(requestText.substr(position, lineEnd - position));
        position = lineEnd + 1;
        if (fieldLine.empty()) break;
        const std::size_t colon = fieldLine.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string name = lowerCase(trimmed(fieldLine.substr(0, colon)));
        const std::string_view value = trimmed(fieldLine.substr(colon + 1));
        // Read before the filter below drops the field; without a Host line :authority goes out
        // empty.
        if (name == "host") authority.assign(value);
        // TE may only say that trailers are welcome.
        if (connectionSpecific(name) || (name == "te" && value != "trailers")) continue;
        rest.emplace_back(std::move(name), std::string(value));
    }
    // HTTP/2 wants the pseudo-fields ahead of the others, and Host may stand on any line, so the
    // others waited in rest.
    fields.emplace_back(":method", std::string(method));
    fields.emplace_back(":scheme", std::string(scheme));
    fields.emplace_back(":authority", std::move(authority));
    fields.emplace_back(":path", std::string(target));
    for (H2Field& field : rest) fields.push_back(std::move(field));
    return fields;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 410:
            return "Gone";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

// Status 200 with the field content-type: text/html gives "HTTP/1.1 200 OK", "content-type:
// text/html" and an empty line, each ended by CRLF. A status without a phrase keeps the space
// after its number.
std::string http11AnswerHead(int status, const std::vector<H2Field>& fields) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head += reasonPhrase(status);
    head += "\r\n";
    for (const H2Field& field : fields) {
        if (!field.first.empty() && field.first[0] == ':') continue;
        head += field.first;
        head += ": ";
        head += field.second;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

}  // namespace arv
