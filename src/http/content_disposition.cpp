/*
 * Gets a file name out of a Content-Disposition field in two separate steps. dispositionFileName
 * walks the parameters and returns the chosen name as UTF-8, which may still hold folders and
 * control characters; cleanOfferedFileName removes those, replaces some punctuation and cuts the
 * name to a byte limit. Both rely on utf8SequenceAt to tell UTF-8 from ISO-8859-1. An empty result
 * from either means there is no usable name.
 */
#include "http/content_disposition.h"

#include <algorithm>
#include <optional>

#include "support/strings.h"

namespace arv {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The length of the UTF-8 sequence at text[at], 0 when none starts there (overlong forms,
// surrogates and code points past U+10FFFF included).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must pass an at below text.size(); it is not checked here.
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range allowed for the second byte, narrowed below for four leads: E0 and F0 refuse
    // overlong forms, ED surrogates, F4 anything past U+10FFFF. So ED A0 80, which would be
    // U+D800, gives 0.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence broken off by the end of the text is no sequence.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

bool validUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // An ISO-8859-1 byte is its own code point, so two bytes suffice: E9 becomes C3 (C0 |
            // 3) and A9 (80 | 29).
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// UTF-8 as it is, anything else read as ISO-8859-1 (what old servers send raw).
std::string asUtf8(std::string_view text) { return validUtf8(text) ? std::string(text) : latin1ToUtf8(text); }

// An RFC 8187 value: charset, "'", an optional language, "'", percent-encoded bytes.
std::optional<std::string> extendedValue(std::string_view value) {
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view charset = value.substr(0, first);
    const bool utf8 = equalNoCase(charset, "utf-8");
    if (!utf8 && !equalNoCase(charset, "iso-8859-1")) return std::nullopt;
    std::string bytes;
    for (std::size_t i = second + 1; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // An escape needs both digits inside the value; a broken one discards the whole value, so
        // the plain filename can be used instead.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexValue(value[i + 1]);
        const int low = hexValue(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only after all escapes are undone, since one character may span several:
    // UTF-8''%C3%A9.txt yields the bytes C3 A9 followed by ".txt".
    if (utf8) {
        if (!validUtf8(bytes)) return std::nullopt;
        return bytes;
    }
    return latin1ToUtf8(bytes);
}

// One parameter's value from at: a quoted string (its backslash escapes undone) or the text up to
// the next ";". at is left after the value.
std::string parameterValue(std::string_view field, std::size_t& at) {
    while (at < field.size() && blank(field[at])) ++at;
    std::string value;
    if (at < field.size() && field[at] == '"') {
        ++at;
        while (at < field.size() && field[at] != '"') {
            // Steps over the backslash so that an escaped quote is taken as text and does not end
            // the value. A backslash that is the field's last character is kept.
            if (field[at] == '\\' && at + 1 < field.size()) ++at;
            value += field[at++];
        }
        if (at < field.size()) ++at;  // the closing quote
        while (at < field.size() && field[at] != ';') ++at;
        return value;
    }
    // Without a further ";" find gives npos, and the minimum turns that into the field's end.
    const std::size_t end = std::min(field.find(';', at), field.size());
    value.assign(trimmed(field.substr(at, end - at)));
    at = end;
    return value;
}

// Where the cut of a name to maxBytes may fall: never inside a UTF-8 sequence.
std::size_t utf8Cut(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // text[n] is the first byte left out; while it is a continuation byte the cut would split a
    // character. For 61 C3 A9 and a limit of 2, n goes from 2 to 1 and only 61 stays.
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

std::string dispositionFileName(std::string_view field) {
    std::optional<std::string> plain, extended;
    std::size_t at = field.find(';');
    while (at != std::string_view::npos && at < field.size()) {
        ++at;  // the ";"
        const std::size_t equals = field.find_first_of("=;", at);
        if (equals == std::string_view::npos) break;
        const std::string_view name = trimmed(field.substr(at, equals - at));
        // A parameter without "=" is skipped; at rests on its ";", which the next round steps
        // over.
        if (field[equals] == ';') {
            at = equals;
            continue;
        }
        at = equals + 1;
        std::string value = parameterValue(field, at);
        // The first of each counts; a second one is a server's mistake.
        if (equalNoCase(name, "filename*")) {
            // A value that cannot be decoded leaves extended unset, so a later filename* still
            // gets its chance.
            if (!extended) extended = extendedValue(value);
        } else if (equalNoCase(name, "filename")) {
            if (!plain && !value.empty()) plain = asUtf8(value);
        }
        at = field.find(';', at);
    }
    // filename* wins over filename in whichever order they came.
    if (extended && !extended->empty()) return *extended;
    return plain.value_or(std::string());
}

std::string cleanOfferedFileName(std::string_view offered, std::size_t maxBytes) {
    // Either slash ends a folder: "a\b/c.txt" becomes "c.txt".
    const std::size_t slash = offered.find_last_of("/\\");
    if (slash != std::string_view::npos) offered.remove_prefix(slash + 1);
    const std::string name = asUtf8(offered);
    std::string clean;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8SequenceAt(name, at);
        const auto lead = static_cast<unsigned char>(name[at]);
        // The control characters U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so the second byte
        // has to be looked at too.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0;
        if (lead < 0x20 || lead == 0x7F || c1) {
            // a control character is dropped
        } else if (length == 1 && std::string_view(":*?\"<>|#%").find(name[at]) != std::string_view::npos) {
            clean += '_';
        } else {
            clean.append(name, at, length);
        }
        at += length > 0 ? length : 1;
    }
    std::string_view kept = clean;
    while (!kept.empty() && (kept.front() == '.' || blank(kept.front()))) kept.remove_prefix(1);
    while (!kept.empty() && (kept.back() == '.' || blank(kept.back()))) kept.remove_suffix(1);
    if (kept.size() <= maxBytes) return std::string(kept);
    const std::size_t dot = kept.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : kept.substr(dot);
    // An extension longer than half the limit is given up and cut like the rest. This also keeps
    // the subtraction below from wrapping around.
    if (extension.size() * 2 > maxBytes) extension = {};
    const std::string_view stem = kept.substr(0, kept.size() - extension.size());
    // The limit counts bytes, extension included: "photograph.jpg" at 10 leaves 6 for the stem and
    // gives "photog.jpg".
    std::string cut(stem.substr(0, utf8Cut(stem, maxBytes - extension.size())));
    while (!cut.empty() && (cut.back() == '.' || blank(cut.back()))) cut.pop_back();
    // If no whole character of the stem fits, the result is empty rather than a bare extension.
    if (cut.empty()) return {};
    cut += extension;
    return cut;
}

}  // namespace arv
