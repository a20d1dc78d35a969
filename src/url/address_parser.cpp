/*
 * Reads web addresses by position and rebuilds them only where something has to change.
 * authorityOf finds the offsets of the authority and its last "@", on which parseWebAddress and
 * the userinfo helpers rest. parseWebAddress cuts out host, port, path, query and fragment,
 * refuses what cannot be read, returns early when no part would change, and otherwise writes the
 * parts back in order. The page's character set, which pageCharset finds, matters to the path
 * alone: the query's bytes are escaped as they stand.
 */
#include "url/address_parser.h"

#include <algorithm>

#include "support/strings.h"
#include "url/host_parser.h"
#include "url/web_address.h"

namespace arv {
namespace {

constexpr std::size_t MetaScanBytes = 1024;

// Folds byte by byte, so the result is as long as the text and an offset found in it holds for the
// text itself; charsetLabelIn and pageCharset depend on that.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = foldLower(c);
    return out;
}

// Where the authority of an address lies: after "scheme://", up to the first "/", "?" or "#".
struct Authority {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t at = std::string_view::npos;  // the last "@" inside it, which ends the userinfo
};

Authority authorityOf(std::string_view address) {
    Authority a;
    const std::size_t marker = address.find("://");
    // Only an address with "scheme://" has an authority: "mailto:u@h" or a relative link has none.
    if (marker == std::string_view::npos ||
        findAnyOf(address.substr(0, marker), "/?#@") != std::string_view::npos)
        return a;
    a.start = marker + 3;
    a.end = findAnyOf(address, "/?#", a.start);
    if (a.end == std::string_view::npos) a.end = address.size();
    const std::size_t at = address.substr(a.start, a.end - a.start).rfind('@');
    if (at != std::string_view::npos) a.at = a.start + at;
    return a;
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0x0F]);
}

// windows-1252's code points for 0x80..0x9F (the rest of the upper half is Latin-1 itself).
constexpr unsigned short Windows1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

unsigned windows1252(unsigned char c) { return c >= 0x80 && c < 0xA0 ? Windows1252High[c - 0x80] : c; }

// The length of the valid UTF-8 sequence at text[i] (overlong forms, surrogates and values above
// U+10FFFF are not valid), or 0.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned value = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid; this also keeps the reads below
    // inside the text.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for C3 A9 the value goes from 3 to 3 * 64 + 0x29 =
        // 0xE9.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 is overlong, ED A0 80 is the surrogate
    // U+D800 and F4 90 80 80 is U+110000.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

// Only bytes above ASCII are escaped: an ASCII address is fetched, stored and logged byte for byte
// as it was written (a control byte in it is escaped where it is shown).
bool pathEscapes(unsigned char c) { return c >= 0x80; }
bool queryEscapes(unsigned char c) { return c >= 0x80; }

// The path as UTF-8 percent-encoding: each non-ASCII character of the page's character set is
// written as its UTF-8 bytes, escaped.
void appendPath(std::string& out, std::string_view path, LinkCharset charset) {
    // The byte E9 with no continuation after it shows the cases: as SingleByte or Unknown it is
    // read as windows-1252 and written "%C3%A9", as Utf8 it stays the single escape "%E9". A valid
    // sequence such as C3 A9 is escaped byte for byte, except for SingleByte, where each of its
    // bytes is a character of its own.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (!pathEscapes(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const std::size_t sequence = charset == LinkCharset::SingleByte ? 0 : utf8SequenceAt(path, i);
        if (sequence > 0) {
            for (std::size_t k = 0; k < sequence; ++k)
                appendEscaped(out, static_cast<unsigned char>(path[i + k]));
            i += sequence - 1;
        } else if (charset == LinkCharset::Utf8) {
            appendEscaped(out, c);  // not UTF-8 after all: the byte itself, as the server wrote it
        } else {
            std::string encoded;
            appendUtf8(encoded, windows1252(c));
            for (const char e : encoded) appendEscaped(out, static_cast<unsigned char>(e));
        }
    }
}

void appendEscapedSet(std::string& out, std::string_view text, bool (*escapes)(unsigned char)) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (escapes(c))
            appendEscaped(out, c);
        else
            out.push_back(ch);
    }
}

// Must be asked with the same predicate that later writes the text: parseWebAddress returns an
// address unchanged on this answer, so a byte not reported here would go out unescaped.
bool needsEscapes(std::string_view text, bool (*escapes)(unsigned char)) {
    for (const char c : text)
        if (escapes(static_cast<unsigned char>(c))) return true;
    return false;
}

AddressParse malformed(std::string_view address, std::string_view why) {
    AddressParse parse;
    (void)address;
    parse.reason = "malformed address: " + std::string(why);
    return parse;
}

// The value of a charset parameter or attribute at text[from...]: quotes and blanks around it
// dropped, ended by a quote, ";", a blank, "/" or ">".
std::string_view charsetValueAt(std::string_view text, std::size_t from) {
    while (from < text.size() && (text[from] == ' ' || text[from] == '"' || text[from] == '\'')) ++from;
    std::size_t end = from;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ';' &&
           text[end] != ' ' && text[end] != '>' && text[end] != '/')
        ++end;
    return text.substr(from, end - from);
}

// The label after "charset=" in text (ASCII case ignored), or empty.
std::string_view charsetLabelIn(std::string_view text) {
    const std::string lowered = lowerCase(text);
    const std::size_t at = lowered.find("charset=");
    if (at == std::string::npos) return {};
    return charsetValueAt(text, at + 8);
}

}  // namespace

LinkCharset charsetFromLabel(std::string_view label) {
    const std::string name = lowerCase(label);
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8") return LinkCharset::Utf8;
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1" ||
        name == "iso_8859-1" || name == "windows-1252" || name == "cp1252" || name == "x-cp1252" ||
        name == "us-ascii" || name == "ascii" || name == "cp819" || name == "ibm819")
        return LinkCharset::SingleByte;
    return LinkCharset::Unknown;
}

LinkCharset pageCharset(std::string_view contentType, std::string_view pageStart) {
    // The header wins only when its label is one the enum covers; with any other label, or none,
    // the page's own meta tags are asked.
    if (const std::string_view label = charsetLabelIn(contentType); !label.empty()) {
        const LinkCharset charset = charsetFromLabel(label);
        if (charset != LinkCharset::Unknown) return charset;
    }
    const std::string_view start = pageStart.substr(0, std::min(pageStart.size(), MetaScanBytes));
    const std::string lowered = lowerCase(start);
    for (std::size_t meta = lowered.find("<meta"); meta != std::string::npos;
         meta = lowered.find("<meta", meta + 5)) {
        const std::size_t close = lowered.find('>', meta);
        // The offsets come from the folded copy and hold for start too. A tag with no ">" among
        // the scanned bytes runs to their end and may still give its label.
        const std::string_view tag =
            start.substr(meta, close == std::string::npos ? std::string_view::npos : close - meta);
        // The first meta tag with a label decides, even when that label gives Unknown; later tags
        // are not read.
        if (const std::string_view label = charsetLabelIn(tag); !label.empty())
            return charsetFromLabel(label);
    }
    return LinkCharset::Unknown;
}

AddressParse parseWebAddress(std::string_view address, LinkCharset charset) {
    const std::size_t schemeLength = webSchemeLength(address);
    if (schemeLength == 0) {
        AddressParse parse;
        parse.ok = true;
        parse.unchanged = true;
        return parse;
    }
    const Authority authority = authorityOf(address);
    const std::size_t hostStart = authority.at == std::string_view::npos ? authority.start : authority.at + 1;
    const std::string_view hostPort = address.substr(hostStart, authority.end - hostStart);

    std::string_view host = hostPort;
    std::string_view port;
    bool hasPort = false;
    // Brackets come first because an IPv6 address holds colons itself: in "[::1]:8080" only what
    // follows the "]" can be a port. The brackets stay part of host, as parseHost expects them.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return malformed(address, "an IPv6 address in brackets that does not end");
        host = hostPort.substr(0, close + 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && after.front() != ':') return malformed(address, "text after an IPv6 address");
        if (!after.empty()) {
            hasPort = true;
            port = after.substr(1);
        }
    } else if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
        hasPort = true;
    }
    long portValue = -1;
    if (!port.empty()) {
        portValue = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') return malformed(address, "a port that is not a number");
            portValue = portValue * 10 + (c - '0');
            // Checked after each digit, so the value never gets past 655359 and a long run of
            // digits cannot overflow.
            if (portValue > 65535) return malformed(address, "a port above 65535");
        }
    }
    if (host.empty()) return malformed(address, "no host");

    const std::string_view rest = address.substr(authority.end);
    const std::size_t queryMark = findAnyOf(rest, "?#");
    const std::string_view path = rest.substr(0, queryMark);
    const std::string_view afterPath =
        queryMark == std::string_view::npos ? std::string_view{} : rest.substr(queryMark);
    const std::size_t fragmentMark = afterPath.find('#');
    const std::string_view query = afterPath.substr(0, fragmentMark);
    const std::string_view fragment =
        fragmentMark == std::string_view::npos ? std::string_view{} : afterPath.substr(fragmentMark);

    // A port is not plain when it is empty, begins with 0 or is the scheme's default: a bare ":"
    // and the default are dropped, and ":0081" becomes ":81".
    const bool portPlain =
        !hasPort || (!port.empty() && port.front() != '0' && portValue != defaultPortFor(address));
    const bool plain = authority.at == std::string_view::npos && !hostNeedsParsing(host) && portPlain &&
                       (!path.empty() || afterPath.empty()) && !needsEscapes(path, pathEscapes) &&
                       !needsEscapes(query, queryEscapes);
    AddressParse parse;
    parse.ok = true;
    if (plain) {
        parse.unchanged = true;
        return parse;
    }

    std::string written;
    if (hostNeedsParsing(host)) {
        HostParse hostParse = parseHost(host);
        if (hostParse.kind == HostKind::None) return malformed(address, hostParse.reason);
        written = std::move(hostParse.host);
    } else {
        written.assign(host);
    }
    std::string& out = parse.address;
    out.reserve(address.size() + 16);
    // The scheme's length covers its "://" as well, since the host follows directly. The userinfo
    // is never appended, which is how it drops out of the fetched form.
    for (std::size_t i = 0; i < schemeLength; ++i) out.push_back(foldLower(address[i]));
    out += written;
    if (portValue >= 0 && portValue != defaultPortFor(address))
        out.append(":").append(std::to_string(portValue));
    // A query or fragment right after the host stands on the root path.
    if (path.empty() && !afterPath.empty()) out.push_back('/');
    appendPath(out, path, charset);
    appendEscapedSet(out, query, queryEscapes);
    out += fragment;
    return parse;
}

// Both strings are cleared before the address is read, so the address must not be a view into
// either. They stay empty when there is no userinfo.
bool addressCredentials(std::string_view address, std::string& userName, std::string& password) {
    userName.clear();
    password.clear();
    const Authority authority = authorityOf(address);
    if (authority.at == std::string_view::npos) return false;
    const std::string_view userinfo = address.substr(authority.start, authority.at - authority.start);
    const std::size_t colon = userinfo.find(':');
    // The split at the first colon comes before the decoding, so a "%3A" in the user name does not
    // end it: "a%3Ab:p:q@" gives "a:b" and "p:q". Without a colon the whole userinfo is the user
    // name, the password stays empty and the result is still true.
    userName = percentDecoded(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) password = percentDecoded(userinfo.substr(colon + 1));
    return true;
}

std::string withoutPassword(std::string_view address) {
    const Authority authority = authorityOf(address);
    if (authority.at == std::string_view::npos) return std::string(address);
    const std::string_view userinfo = address.substr(authority.start, authority.at - authority.start);
    const std::size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, authority.start + colon));
    out += address.substr(authority.at);
    return out;
}

std::string withoutUserinfo(std::string_view address) {
    const Authority authority = authorityOf(address);
    if (authority.at == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, authority.start));
    out += address.substr(authority.at + 1);
    return out;
}

std::string withUserinfoOf(std::string_view original, std::string_view address) {
    const Authority from = authorityOf(original);
    if (from.at == std::string_view::npos) return std::string(address);
    const Authority to = authorityOf(address);
    std::string out(address.substr(0, to.start));
    out += original.substr(from.start, from.at + 1 - from.start);
    out += address.substr(to.at == std::string_view::npos ? to.start : to.at + 1);
    return out;
}

bool hasUserinfo(std::string_view address) { return authorityOf(address).at != std::string_view::npos; }

}  // namespace arv
