/*
 * Decodes HTML character references in one left-to-right pass and, in the other direction, escapes
 * ampersands. The decoder copies plain runs and hands each "&" to a helper that either appends a
 * value or reports no progress, in which case the "&" is kept literally. Decoded text is not
 * scanned again, so "&amp;lt;" becomes "&lt;".
 */
#include "html/character_references.h"

#include <array>

#include "support/strings.h"

namespace arv {

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view value;
    bool legacy;  // also decoded without its ";"
};

constexpr std::array<NamedReference, 6> Names = {{
    {"amp", "&", true},
    {"lt", "<", true},
    {"gt", ">", true},
    {"quot", "\"", true},
    {"apos", "'", false},
    {"nbsp", "\xC2\xA0", true},
}};

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reference at text[i] == '&': its value appended to out and the index after it, or i when
// there is none there.
std::size_t decodeOne(std::string_view text, std::size_t i, std::string& out) {
    std::size_t k = i + 1;
    if (k < text.size() && text[k] == '#') {
        ++k;
        const bool hex = k < text.size() && (text[k] == 'x' || text[k] == 'X');
        if (hex) ++k;
        unsigned long code = 0;
        std::size_t digits = 0;
        // Every digit is consumed, but code stops growing once past 0x10FFFF, so a long run cannot
        // overflow it: "&#x1100000;" leaves 0x110000 here.
        for (int d; k < text.size() && (d = digitValue(text[k], hex)) >= 0; ++k, ++digits)
            if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        if (digits == 0) return i;
        if (k < text.size() && text[k] == ';') ++k;
        appendUtf8(out, code);
        return k;
    }
    // No name in the table is a prefix of another, so the first match decides; adding one that is
    // would make the order matter.
    for (const NamedReference& reference : Names) {
        if (text.compare(k, reference.name.size(), reference.name) != 0) continue;
        const std::size_t end = k + reference.name.size();
        if (end < text.size() && text[end] == ';') {
            out += reference.value;
            return end + 1;
        }
        if (!reference.legacy) return i;
        // Without ";", a following "=" or alphanumeric leaves the text as it stands: "?x=1&lt=2"
        // is kept, while "&lt " decodes.
        if (end < text.size() && (text[end] == '=' || isAlnum(text[end]))) return i;
        out += reference.value;
        return end;
    }
    return i;
}

}  // namespace

void decodeCharacterReferences(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t mark = text.find('&', i);
        if (mark == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, mark - i));
        const std::size_t next = decodeOne(text, mark, out);
        // An unchanged index means nothing was appended; stepping over just the "&" lets "&&lt;"
        // give "&<".
        if (next == mark) {
            out += '&';
            i = mark + 1;
        } else {
            i = next;
        }
    }
}

void appendWithAmpersandsEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
}

}  // namespace arv
