#include "html/script_addresses.h"

#include <array>

#include "html/file_class.h"
#include "html/tag_scanner.h"

namespace arv {

namespace {

constexpr std::string_view LazyAttributes[] = {"DATA-SRC", "DATA-SRCSET", "DATA-ORIGINAL", "DATA-LAZY-SRC",
                                               "DATA-BG"};
constexpr std::string_view RustdocScriptAttributes[] = {"DATA-SEARCH-INDEX-JS", "DATA-SEARCH-JS",
                                                        "DATA-SETTINGS-JS"};

constexpr std::string_view RustdocScripts[] = {"search-index", "search", "settings"};

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isIdentifierByte(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
constexpr bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// After which byte a "/" begins a regular expression rather than a division: an operator or an
// opening bracket, or nothing at all. After a name, a number or a closing bracket it divides.
constexpr bool regexMayFollow(char previous) {
    if (previous == 0) return true;
    switch (previous) {
        case '(':
        case ',':
        case '=':
        case ':':
        case '[':
        case '!':
        case '&':
        case '|':
        case '?':
        case '{':
        case '}':
        case ';':
        case '+':
        case '-':
        case '*':
        case '%':
        case '<':
        case '>':
        case '~':
        case '^':
            return true;
        default:
            return false;
    }
}

// Past the regular expression literal whose "/" is at script[i]; stops at the line's end, where
// a literal cannot go on (an error in the script, or a division after all).
std::size_t skipRegex(std::string_view script, std::size_t i) {
    bool inClass = false;
    for (++i; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '\n' || c == '\r') return i;
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '[') inClass = true;
        if (c == ']') inClass = false;
        if (c == '/' && !inClass) return i + 1;
    }
    return i;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    return text.size() - at >= word.size() && equalLettersNoCase(text.substr(at, word.size()), word);
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && isBlank(text[i])) ++i;
    return i;
}

// The extension of the text's file name is of a known kind: a page, an image, sound, video, a
// script, a program or archive, a document, a sheet or font. Not by a query (list.php?x).
bool hasKnownExtension(std::string_view path) {
    const std::size_t cut = path.find_first_of("?#");
    const std::string_view bare = path.substr(0, cut);
    if (fileNameExtension(bare.substr(bare.rfind('/') + 1)).empty()) return false;
    const FileClass kind = fileClassOf(bare);
    return kind != FileClass::Other && kind != FileClass::NoExtension && kind != FileClass::ActiveX &&
           kind != FileClass::Plugin;
}

// Whether the "=" before the quote at script[quote] is the end of a "+=".
bool joinedBefore(std::string_view script, std::size_t quote) {
    std::size_t k = quote;
    while (k > 0 && isBlank(script[k - 1])) --k;
    return k >= 2 && script[k - 1] == '=' && script[k - 2] == '+';
}

}  // namespace

bool nextScriptString(std::string_view script, std::size_t& position, ScriptString& found) {
    std::size_t i = position;
    // The last byte that was neither blank nor comment, for the regular expression question.
    char previous = 0;
    if (i > 0) {
        std::size_t k = i;
        while (k > 0 && isBlank(script[k - 1])) --k;
        if (k > 0) previous = script[k - 1];
    }
    while (i < script.size()) {
        const char c = script[i];
        if (c == '/' && i + 1 < script.size() && script[i + 1] == '/') {
            const std::size_t end = script.find('\n', i);
            i = end == std::string_view::npos ? script.size() : end;
            continue;
        }
        if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
            const std::size_t end = script.find("*/", i + 2);
            i = end == std::string_view::npos ? script.size() : end + 2;
            continue;
        }
        if (c == '/' && regexMayFollow(previous)) {
            i = skipRegex(script, i);
            previous = '/';
            continue;
        }
        if (c == '"' || c == '\'' || c == '`') {
            ScriptString string;
            string.quote = c;
            string.offset = i + 1;
            bool template_ = false;
            std::size_t k = i + 1;
            bool closed = false;
            for (; k < script.size(); ++k) {
                const char d = script[k];
                if (d == '\\') {
                    string.escaped = true;
                    ++k;
                    continue;
                }
                if (d == c) {
                    closed = true;
                    break;
                }
                // A line ends a quoted string that did not close: the script is broken there,
                // and reading on would take its code for text.
                if ((d == '\n' || d == '\r') && c != '`') break;
                if (c == '`' && d == '$' && k + 1 < script.size() && script[k + 1] == '{') template_ = true;
            }
            if (!closed) {
                i = k;
                previous = 0;
                continue;
            }
            i = k + 1;
            if (template_) {
                previous = c;
                continue;
            }
            string.length = k - string.offset;
            const std::size_t after = skipBlanks(script, i);
            string.joined = previous == '+' || (previous == '=' && joinedBefore(script, string.offset - 1)) ||
                            (after < script.size() && script[after] == '+');
            previous = c;
            found = string;
            position = i;
            return true;
        }
        if (!isBlank(c)) previous = c;
        if (isIdentifierByte(c)) {
            // A name or number is read whole, so that "/" after it divides.
            while (i < script.size() && isIdentifierByte(script[i])) ++i;
            previous = 'a';
            continue;
        }
        ++i;
    }
    position = script.size();
    return false;
}

bool looksLikeScriptAddress(std::string_view text) {
    if (text.size() < 3 || text.size() > ScriptAddressMax) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c == 0x7f) return false;
        switch (c) {
            case '"':
            case '\'':
            case '<':
            case '>':
            case '{':
            case '}':
            case '*':
            case '\\':
            case '|':
            case '^':
            case '`':
                return false;
            case '%':
                if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
                break;
            default:
                break;
        }
    }
    if (startsWithNoCase(text, 0, "http://") || startsWithNoCase(text, 0, "https://")) {
        // A host must follow: "http://" alone, or a host of blanks, is nobody's address.
        const std::size_t host = text.find("//") + 2;
        return host < text.size() && text[host] != '/' && text[host] != '.';
    }
    if (text.starts_with("//")) return text.size() > 2 && isLetter(text[2]) && hasKnownExtension(text);
    // A colon before the first "/" would be a scheme (mailto:, javascript:, data:) or a port
    // without a host.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon < text.find('/')) return false;
    if (text[0] == '#' || text[0] == '?' || text[0] == '-' || text[0] == '@') return false;
    return hasKnownExtension(text);
}

bool nextNavigationLiteral(std::string_view code, std::size_t& position, ScriptString& found) {
    std::size_t i = position;
    while (i < code.size()) {
        std::size_t at = std::string_view::npos;
        std::size_t after = 0;
        bool call = false;
        for (std::size_t k = i; k < code.size(); ++k) {
            const char c = code[k];
            if (c != 'l' && c != 'L' && c != 'w' && c != 'W') continue;
            if (k > 0 && isIdentifierByte(code[k - 1])) continue;
            if (startsWithNoCase(code, k, "location")) {
                std::size_t j = k + 8;
                if (j < code.size() && isIdentifierByte(code[j])) continue;
                j = skipBlanks(code, j);
                if (j < code.size() && code[j] == '.') {
                    const std::size_t member = skipBlanks(code, j + 1);
                    if (startsWithNoCase(code, member, "href")) {
                        j = skipBlanks(code, member + 4);
                    } else if (startsWithNoCase(code, member, "assign")) {
                        j = member + 6;
                        call = true;
                    } else if (startsWithNoCase(code, member, "replace")) {
                        j = member + 7;
                        call = true;
                    } else {
                        continue;
                    }
                    j = skipBlanks(code, j);
                }
                if (call) {
                    if (j >= code.size() || code[j] != '(') {
                        call = false;
                        continue;
                    }
                } else if (j >= code.size() || code[j] != '=' ||
                           (j + 1 < code.size() && code[j + 1] == '=')) {
                    continue;
                }
                at = k;
                after = j + 1;
                break;
            }
            if (startsWithNoCase(code, k, "window")) {
                std::size_t j = skipBlanks(code, k + 6);
                if (j >= code.size() || code[j] != '.') continue;
                j = skipBlanks(code, j + 1);
                if (!startsWithNoCase(code, j, "open")) continue;
                j = skipBlanks(code, j + 4);
                if (j >= code.size() || code[j] != '(') continue;
                at = k;
                after = j + 1;
                break;
            }
        }
        if (at == std::string_view::npos) break;
        std::size_t j = skipBlanks(code, after);
        i = after;
        if (j >= code.size() || (code[j] != '"' && code[j] != '\'')) continue;
        const char quote = code[j];
        std::size_t end = j + 1;
        bool escaped = false;
        while (end < code.size() && code[end] != quote && code[end] != '\n') {
            if (code[end] == '\\') {
                escaped = true;
                ++end;
            }
            ++end;
        }
        if (end >= code.size() || code[end] != quote) continue;
        // Only a whole literal is an address: "x.htm?id=" + id is built at run time.
        const std::size_t next = skipBlanks(code, end + 1);
        if (next < code.size() && code[next] == '+') {
            i = next;
            continue;
        }
        found.offset = j + 1;
        found.length = end - j - 1;
        found.quote = quote;
        found.escaped = escaped;
        position = end + 1;
        return true;
    }
    position = code.size();
    return false;
}

std::span<const std::string_view> lazyLinkAttributes() { return LazyAttributes; }

bool isSrcsetAttribute(std::string_view name) {
    return equalLettersNoCase(name, "SRCSET") || equalLettersNoCase(name, "DATA-SRCSET");
}

bool mayHoldScriptedLink(std::string_view tagText) {
    for (std::size_t i = 0; i + 3 < tagText.size(); ++i) {
        if (!isBlank(tagText[i])) continue;
        const char a = tagText[i + 1];
        if ((a == 'd' || a == 'D') && startsWithNoCase(tagText, i + 1, "data-")) return true;
        if ((a == 'o' || a == 'O') && (tagText[i + 2] == 'n' || tagText[i + 2] == 'N') &&
            isLetter(tagText[i + 3]))
            return true;
    }
    return false;
}

bool isHandlerAttribute(std::string_view name) {
    return name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N') &&
           isLetter(name[2]);
}

std::span<const std::string_view> rustdocBuiltScripts() { return RustdocScripts; }
std::span<const std::string_view> rustdocScriptAttributes() { return RustdocScriptAttributes; }

bool isJavascriptLink(std::string_view link, std::string_view& code) {
    std::size_t i = skipBlanks(link, 0);
    if (!startsWithNoCase(link, i, "javascript:")) return false;
    code = link.substr(i + 11);
    return true;
}

}  // namespace arv
