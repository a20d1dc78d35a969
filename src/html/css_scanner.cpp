#include "html/css_scanner.h"

#include <array>
#include <cstring>

#include "support/strings.h"

namespace arv {

namespace {

bool isCssBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte that continues a name: "myurl(" is no url(.
bool isNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '\\' || u >= 0x80;
}

// The bytes the scan stops at; every other byte is passed over at once.
constexpr std::array<bool, 256> makeStops() {
    std::array<bool, 256> stops{};
    for (unsigned char c : {'/', '"', '\'', '\\', 'u', 'U', '@'}) stops[c] = true;
    return stops;
}
constexpr std::array<bool, 256> Stops = makeStops();

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (foldLower(text[at + k]) != word[k]) return false;
    return true;
}

// An escape at text[i] == '\\' (i + 1 < size): its value goes to out; answers where it ends.
std::size_t decodeEscape(std::string_view text, std::size_t i, std::string& out) {
    ++i;
    if (!isHex(text[i])) {
        out += text[i];
        return i + 1;
    }
    unsigned long code = 0;
    std::size_t digits = 0;
    while (i < text.size() && digits < 6 && isHex(text[i])) {
        code = code * 16 + static_cast<unsigned long>(hexValue(text[i]));
        ++i;
        ++digits;
    }
    // One blank after the digits belongs to the escape (a CR LF counts as one).
    if (i < text.size() && isCssBlank(text[i])) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
    }
    appendUtf8(out, code);
    return i;
}

// A string from its opening quote at text[i]: its value into value (when given); answers the
// index after its closing quote, or where it ended without one (a line end or the sheet's end).
// closed says which.
std::size_t readString(std::string_view text, std::size_t i, std::string* value, bool& closed) {
    const char quote = text[i++];
    closed = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == quote) {
            closed = true;
            return i + 1;
        }
        if (c == '\n' || c == '\r' || c == '\f') return i;
        if (c == '\\') {
            if (i + 1 >= text.size()) return i + 1;
            const char next = text[i + 1];
            if (next == '\n' || next == '\f') {  // a line continued
                i += 2;
                continue;
            }
            if (next == '\r') {
                i += (i + 2 < text.size() && text[i + 2] == '\n') ? 3 : 2;
                continue;
            }
            if (value) {
                i = decodeEscape(text, i, *value);
            } else {
                i += 2;
            }
            continue;
        }
        if (value) *value += c;
        ++i;
    }
    return i;
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && isCssBlank(text[i])) ++i;
    return i;
}

// A url( whose "u" is at text[i]: the link and where the token ends (after its ")"); false for
// a bad url (a quote, "(" or blank inside an unquoted one, or no ")"), which is no link.
bool readUrl(std::string_view text, std::size_t i, std::string& link, std::size_t& end) {
    link.clear();
    std::size_t k = skipBlanks(text, i + 4);
    if (k >= text.size()) return false;
    if (text[k] == '"' || text[k] == '\'') {
        bool closed = false;
        k = readString(text, k, &link, closed);
        if (!closed) return false;
        k = skipBlanks(text, k);
        if (k >= text.size() || text[k] != ')') return false;
        end = k + 1;
        return true;
    }
    while (k < text.size()) {
        const char c = text[k];
        if (c == ')') {
            end = k + 1;
            return true;
        }
        if (isCssBlank(c)) {
            k = skipBlanks(text, k);
            if (k < text.size() && text[k] == ')') {
                end = k + 1;
                return true;
            }
            return false;
        }
        if (c == '"' || c == '\'' || c == '(') return false;
        if (c == '\\') {
            if (k + 1 >= text.size() || text[k + 1] == '\n') return false;
            k = decodeEscape(text, k, link);
            continue;
        }
        link += c;
        ++k;
    }
    return false;
}

// The comment right at text[i] ("/*" there, closed by "*/"), if any, into found.comment.
void readCommentAfter(std::string_view text, std::size_t i, StylesheetLink& found) {
    found.comment = {};
    if (text.compare(i, 2, "/*") != 0) return;
    const std::size_t close = text.find("*/", i + 2);
    if (close == std::string_view::npos) return;
    found.comment = text.substr(i, close + 2 - i);
}

// Where the scan goes on after a link that ends at end: past the comment right after it, if any.
std::size_t afterLink(std::size_t end, const StylesheetLink& found) { return end + found.comment.size(); }

// Whether the string opening at text[quote] is an argument of an image-set() (or a prefixed
// one), where a string is an address: right after its "(", or after a "," with the image-set's
// "(" the nearest unclosed one before it (looked for within 1024 bytes, not past a rule's
// punctuation).
bool insideImageSet(std::string_view text, std::size_t quote) {
    std::size_t i = quote;
    while (i > 0 && isCssBlank(text[i - 1])) --i;
    if (i == 0) return false;
    std::size_t open = std::string_view::npos;
    if (text[i - 1] == '(') {
        open = i - 1;
    } else if (text[i - 1] == ',') {
        int depth = 0;
        const std::size_t floor = i > 1024 ? i - 1024 : 0;
        for (std::size_t k = i - 1; k > floor;) {
            --k;
            const char c = text[k];
            if (c == ';' || c == '{' || c == '}') return false;
            if (c == ')') ++depth;
            if (c == '(') {
                if (depth == 0) {
                    open = k;
                    break;
                }
                --depth;
            }
        }
    }
    constexpr std::string_view Name = "image-set";
    if (open == std::string_view::npos || open < Name.size()) return false;
    for (std::size_t k = 0; k < Name.size(); ++k)
        if (foldLower(text[open - Name.size() + k]) != Name[k]) return false;
    const std::size_t before = open - Name.size();
    return before == 0 || text[before - 1] == '-' || !isNameByte(text[before - 1]);
}

// A link written as a string (an @import's, or one inside image-set()) at text[i]: when the string
// is closed, found holds it and what follows it; answers where the string ends either way.
std::size_t readStringLink(std::string_view text, std::size_t i, bool import, StylesheetLink& found,
                           bool& closed) {
    found.link.clear();
    const std::size_t end = readString(text, i, &found.link, closed);
    if (closed) {
        found.offset = i;
        found.length = end - i;
        found.import = import;
        found.string = true;
        readCommentAfter(text, end, found);
    }
    return end;
}

}  // namespace

bool nextStylesheetLink(std::string_view sheet, std::size_t& position, StylesheetLink& found) {
    const std::size_t n = sheet.size();
    std::size_t i = position;
    while (i < n) {
        while (i < n && !Stops[static_cast<unsigned char>(sheet[i])]) ++i;
        if (i >= n) break;
        const char c = sheet[i];
        if (c == '/') {
            if (i + 1 < n && sheet[i + 1] == '*') {
                const std::size_t close = sheet.find("*/", i + 2);
                i = close == std::string_view::npos ? n : close + 2;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            bool closed = false;
            if (insideImageSet(sheet, i)) {
                const std::size_t end = readStringLink(sheet, i, false, found, closed);
                if (closed) {
                    position = afterLink(end, found);
                    return true;
                }
                i = end;
                continue;
            }
            i = readString(sheet, i, nullptr, closed);
            continue;
        }
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '@') {
            if (startsWithNoCase(sheet, i + 1, "namespace")) {
                // A namespace's url() names no file: it must stay exactly as written.
                const std::size_t end = sheet.find(';', i);
                i = end == std::string_view::npos ? n : end + 1;
                continue;
            }
            if (!startsWithNoCase(sheet, i + 1, "import")) {
                ++i;
                continue;
            }
            std::size_t k = skipBlanks(sheet, i + 7);
            if (k < n && (sheet[k] == '"' || sheet[k] == '\'')) {
                bool closed = false;
                const std::size_t end = readStringLink(sheet, k, true, found, closed);
                if (closed) {
                    position = afterLink(end, found);
                    return true;
                }
                i = end;
                continue;
            }
            i = k;  // an @import url(...) is found as a url( next
            continue;
        }
        // "u" or "U"
        if (startsWithNoCase(sheet, i, "url(") && (i == 0 || !isNameByte(sheet[i - 1]))) {
            std::size_t end = 0;
            if (readUrl(sheet, i, found.link, end)) {
                found.offset = i;
                found.length = end - i;
                found.import = false;
                found.string = false;
                readCommentAfter(sheet, end, found);
                position = afterLink(end, found);
                return true;
            }
            i += 4;
            continue;
        }
        ++i;
    }
    position = n;
    return false;
}

void appendCssUnescaped(std::string& out, std::string_view text) {
    for (std::size_t k = 0; k < text.size();) {
        if (text[k] == '\\' && k + 1 < text.size()) {
            k = decodeEscape(text, k, out);
        } else {
            out += text[k++];
        }
    }
}

bool mayHoldStyleLink(std::string_view text) {
    const char* data = text.data();
    std::size_t i = 3;
    while (i < text.size()) {
        const void* open = std::memchr(data + i, '(', text.size() - i);
        if (!open) return false;
        i = static_cast<std::size_t>(static_cast<const char*>(open) - data);
        if (foldLower(data[i - 3]) == 'u' && foldLower(data[i - 2]) == 'r' && foldLower(data[i - 1]) == 'l')
            return true;
        ++i;
    }
    return false;
}

void appendCssString(std::string& out, std::string_view link, char quote) {
    out += quote;
    for (char c : link) {
        // Angle brackets and quotes as escapes: a sheet inside a page (a <style> block, a style
        // attribute) must not be ended by a link's text.
        if (c == '<' || c == '>' || (c != quote && (c == '"' || c == '\''))) {
            static constexpr char Hex[] = "0123456789abcdef";
            out += '\\';
            out += Hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += Hex[static_cast<unsigned char>(c) & 0xF];
            out += ' ';
        } else if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\a ";
        } else if (c == '\r') {
            out += "\\d ";
        } else if (c == '\f') {
            out += "\\c ";
        } else {
            out += c;
        }
    }
    out += quote;
}

void appendCssUrl(std::string& out, std::string_view link, char quoteWith) {
    out += "url(";
    bool bare = !link.empty();
    for (char c : link) {
        const auto u = static_cast<unsigned char>(c);
        if (isCssBlank(c) || c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\' || c == '<' ||
            c == '>' || u < 0x20 || u == 0x7F) {
            bare = false;
            break;
        }
    }
    if (bare) {
        out += link;
    } else {
        appendCssString(out, link, quoteWith);
    }
    out += ')';
}

}  // namespace arv
