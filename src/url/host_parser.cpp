/*
 * Turns the host part of an address into one written form, or gives a reason why it has none.
 * parseHost sends a bracketed host through parseIpv6 and formatIpv6; anything else is
 * percent-decoded, converted to lower-case ASCII, checked for forbidden characters and, when its
 * last label is a number, read as an IPv4 address. That order matters, since each step works on
 * what the one before produced. hostNeedsParsing lets a caller skip all this for names that
 * parseHost would only lower-case.
 */
#include "url/host_parser.h"

#include <idn2.h>

#include "support/strings.h"

namespace arv {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The code points no domain may hold, whatever it came from: they would end the host, begin a
// port, a path or a userinfo, or stand for nothing a name server knows.
bool isForbiddenDomainByte(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
        // A "%" that is still there after parseHost has percent-decoded the host once is refused,
        // not decoded again.
        case '%':
            return true;
        default:
            return false;
    }
}

bool hasNonAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// A label that begins "xn--" in any letter case.
bool hasPunycodeLabel(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view label = name.substr(start, end - start);
        if (label.size() >= 4 && lowerAscii(label[0]) == 'x' && lowerAscii(label[1]) == 'n' &&
            label[2] == '-' && label[3] == '-')
            return true;
        start = end + 1;
    }
    return false;
}

// The last label (one trailing empty label ignored) is all digits, or "0x" and hex digits: then
// the name is read as an IPv4 address, and fails if it is none.
bool endsInNumber(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    const std::size_t dot = name.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (const char c : last) digits = digits && isAsciiDigit(c);
    if (digits) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (const char c : last.substr(2))
            if (hexValue(c) < 0) return false;
        return true;
    }
    return false;
}

// One part of an IPv4 address: decimal, "0x" hex or "0" octal; -1 when it is none. Values are
// capped just above what any part may be, so that a long run of digits cannot overflow.
long long ipv4Part(std::string_view part) {
    if (part.empty()) return -1;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        // A lone "0" is too short for this branch and stays decimal. "010" is octal 8, and "08"
        // gives -1 because the digit 8 is not below the radix.
        radix = 8;
        part.remove_prefix(1);
    }
    // The largest bound parseIpv4 tests against is 2^32, so a capped value still fails there, and
    // the cap times 16 is far from overflowing.
    constexpr long long Cap = 1LL << 33;
    long long value = 0;
    for (const char c : part) {
        const int digit = hexValue(c);
        if (digit < 0 || digit >= radix) return -1;
        value = value * radix + digit;
        if (value > Cap) value = Cap;
    }
    return value;
}

std::string formatIpv4(unsigned long value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((value >> shift) & 0xFF);
        if (shift > 0) out.push_back('.');
    }
    return out;
}

// libidn2's ASCII form: non-transitional first, as browsers read names; transitional when that
// fails (it accepts the symbols and already-ASCII labels the first refuses).
bool toAscii(const std::string& name, std::string& out, std::string& reason) {
    char* converted = nullptr;
    // The order of the two calls matters for letters such as the German sharp s: the first keeps
    // it, in "xn--" form, while the second writes "ss", which is a different domain name.
    int rc = idn2_to_ascii_8z(name.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) {
        idn2_free(converted);
        converted = nullptr;
        rc = idn2_to_ascii_8z(name.c_str(), &converted, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    }
    if (rc != IDN2_OK) {
        idn2_free(converted);
        reason =
            std::string("an international name that cannot be written in ASCII (") + idn2_strerror(rc) + ")";
        return false;
    }
    out.assign(converted);
    idn2_free(converted);
    for (char& c : out) c = lowerAscii(c);
    return true;
}

HostParse failed(std::string reason) {
    HostParse parse;
    parse.reason = std::move(reason);
    return parse;
}

}  // namespace

long long parseIpv4(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    long long parts[4];
    int count = 0;
    std::size_t start = 0;
    while (true) {
        if (count == 4) return -1;
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        parts[count] = ipv4Part(text.substr(start, end - start));
        if (parts[count] < 0) return -1;
        ++count;
        if (end == text.size()) break;
        start = end + 1;
    }
    for (int i = 0; i < count - 1; ++i)
        if (parts[i] > 255) return -1;
    const long long lastMax = 1LL << (8 * (5 - count));
    if (parts[count - 1] >= lastMax) return -1;
    long long value = parts[count - 1];
    for (int i = 0; i < count - 1; ++i) value += parts[i] << (8 * (3 - i));
    return value;
}

// Takes the text without its brackets. Pieces are filled from the left, and those after a "::" are
// moved to the right end once the text is read. On false, pieces may be partly filled and must not
// be used.
bool parseIpv6(std::string_view text, unsigned short (&pieces)[8]) {
    for (auto& piece : pieces) piece = 0;
    int pieceIndex = 0;
    int compress = -1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == ':') {
        if (i + 1 >= n || text[i + 1] != ':') return false;
        i += 2;
        // compress is the index just after the first zero piece the "::" stands for, so a "::"
        // takes up at least one piece; -1 means there was none.
        compress = ++pieceIndex;
    }
    while (i < n) {
        if (pieceIndex == 8) return false;
        if (text[i] == ':') {
            if (compress != -1) return false;
            ++i;
            compress = ++pieceIndex;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits are read; a fifth is neither ":" nor ".", so it is refused
        // below.
        while (length < 4 && i < n && hexValue(text[i]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hexValue(text[i]));
            ++i;
            ++length;
        }
        if (i < n && text[i] == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0 || pieceIndex > 6) return false;
            // The digits just read as hex were the first decimal number, so they are read again.
            i -= static_cast<std::size_t>(length);
            int numbersSeen = 0;
            while (i < n) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (text[i] != '.' || numbersSeen >= 4) return false;
                    ++i;
                }
                if (i >= n || !isAsciiDigit(text[i])) return false;
                while (i < n && isAsciiDigit(text[i])) {
                    const int number = text[i] - '0';
                    // After a 0 another digit is refused, so octal-looking numbers such as "01" do
                    // not pass here, unlike in parseIpv4.
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return false;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255) return false;
                    ++i;
                }
                // Two numbers share a piece: 192 and 168 make 0xC0 * 0x100 + 0xA8 = 0xC0A8. The
                // index moves on after the second and the fourth.
                pieces[pieceIndex] = static_cast<unsigned short>(pieces[pieceIndex] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
            }
            if (numbersSeen != 4) return false;
            break;
        }
        if (i < n && text[i] == ':') {
            ++i;
            if (i >= n) return false;
        } else if (i < n) {
            return false;
        }
        if (length == 0) return false;
        pieces[pieceIndex++] = static_cast<unsigned short>(value);
    }
    if (compress != -1) {
        // For "::1" the 1 was stored at index 1 with compress 1, so swaps is 1 and pieces 1 and 7
        // change places. Going from the right end leaves the zeros in the gap.
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            const unsigned short moved = pieces[compress + swaps - 1];
            pieces[compress + swaps - 1] = pieces[pieceIndex];
            pieces[pieceIndex] = moved;
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return false;
    }
    return true;
}

std::string formatIpv6(const unsigned short (&pieces)[8]) {
    // The first longest run of two or more zero pieces is written "::".
    int bestStart = -1;
    // Starting at 1 keeps a single zero piece written as "0", and the strict > below keeps the
    // first of two equal runs.
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            // The piece before the run has already written one ":", so one more makes "::"; only a
            // run at the start writes both. 2001:db8:0:0:0:0:0:1 becomes "2001:db8::1".
            out += i == 0 ? "::" : ":";
            i += bestLength - 1;
            continue;
        }
        unsigned value = pieces[i];
        char digits[4];
        int count = 0;
        do {
            digits[count++] = hex[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count > 0) out.push_back(digits[--count]);
        if (i != 7) out.push_back(':');
    }
    return out;
}

bool hostNeedsParsing(std::string_view host) {
    if (host.empty()) return true;
    for (const char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '-' ||
                           c == '.' || c == '_';
        if (!plain) return true;
    }
    return hasPunycodeLabel(host) || endsInNumber(host);
}

HostParse parseHost(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return failed("an IPv6 address in brackets that does not end");
        unsigned short pieces[8];
        if (!parseIpv6(input.substr(1, input.size() - 2), pieces))
            return failed("an IPv6 address that is none");
        HostParse parse;
        parse.kind = HostKind::Ipv6;
        parse.host = "[" + formatIpv6(pieces) + "]";
        return parse;
    }
    if (input.empty()) return failed("no host");
    const std::string decoded = percentDecoded(input);
    std::string name;
    if (hasNonAscii(decoded) || hasPunycodeLabel(decoded)) {
        std::string reason;
        if (!toAscii(decoded, name, reason)) return failed(std::move(reason));
    } else {
        name = decoded;
        for (char& c : name) c = lowerAscii(c);
    }
    if (name.empty()) return failed("no host");
    for (const char c : name)
        if (isForbiddenDomainByte(static_cast<unsigned char>(c)))
            return failed("a host holding a character no host name may hold");
    if (endsInNumber(name)) {
        const long long value = parseIpv4(name);
        if (value < 0) return failed("a host ending in a number that is no IPv4 address");
        HostParse parse;
        parse.kind = HostKind::Ipv4;
        parse.host = formatIpv4(static_cast<unsigned long>(value));
        return parse;
    }
    HostParse parse;
    parse.kind = HostKind::Name;
    parse.host = std::move(name);
    return parse;
}

}  // namespace arv
