/*
 * Builds strings for the window and for commands handed to other programs, and bounds what the
 * user typed. The captions go through fillPattern, which copies arguments straight to the output,
 * so a '%' in a file name stays plain text. The functions keep no state, and results are returned
 * as new strings.
 */
#include "app/core/window_texts.h"

#include <unistd.h>

#include <climits>

#include "crawl/store/link_table.h"
#include "platform/text_table.h"
#include "project/project.h"
#include "project/project_summary.h"
#include "support/strings.h"

namespace arv {

std::string fillPattern(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string out;
    out.reserve(pattern.size());
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            char d = pattern[i + 1];
            if (d == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (d == 's' || d == 'd') {
                if (next != arguments.end()) out.append(*next++);
                ++i;
                continue;
            }
        }
        // A '%' that ends the pattern or stands before any other character also lands here and is
        // copied as it is.
        out += c;
    }
    return out;
}

std::string captionText(std::string_view projectFileName) {
    // The document first, then the program; "[*]" is where the window shows its modified mark.
    if (projectFileName.empty())
        return fillPattern("%s[*] \u2014 %s", {text(TextNoFile), text(TextProgramName)});
    std::size_t slash = projectFileName.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? projectFileName : projectFileName.substr(slash + 1);
    return fillPattern("%s[*] \u2014 %s", {name, text(TextProgramName)});
}

EntryRowTexts entryRowTexts(const ProjectEntry& entry) {
    return EntryRowTexts{enabledText(entry), std::to_string(entry.MaxLevel), entry.Url, entry.Description};
}

std::string reportPagePath(std::string_view projectFileName, std::string_view baseDirectory) {
    if (projectFileName.empty()) return {};
    std::string path(baseDirectory);
    if (path.empty() || path.back() != '/') path += '/';
    path += projectFileStem(projectFileName);
    path += ".htm";
    return path;
}

std::string absoluteLocalPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    char buffer[4096];
    // getcwd fails when the directory is gone or its path exceeds the buffer; "/" then keeps the
    // result absolute.
    std::string base = ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
    if (base.empty() || base.back() != '/') base += '/';
    // Only one leading "./" is dropped: in /home, "./a" gives /home/a, while "../a" stays as
    // /home/../a.
    if (path.substr(0, 2) == "./") path.remove_prefix(2);
    return base + std::string(path);
}

std::string programCommandWord(std::string_view path) {
    if (path.find_first_of(" \t\"'\\") == std::string_view::npos) return std::string(path);
    std::string word = "\"";
    for (char c : path) {
        // For example, a b"c becomes "a b\"c".
        if (c == '"' || c == '\\') word += '\\';
        word += c;
    }
    word += '"';
    return word;
}

std::string cutUtf8(std::string_view text, int maxBytes) {
    if (maxBytes <= 0) return {};
    if (text.size() <= static_cast<std::size_t>(maxBytes)) return std::string(text);
    std::size_t end = static_cast<std::size_t>(maxBytes);
    // Back off over continuation bytes so that the cut falls before a lead byte.
    std::size_t back = end;
    while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // With "a€" (1 + 3 bytes) and a limit of 3, the scan steps back to the lead byte at 1 and
    // leaves "a". At index 0 a lead byte gives an empty result, but a stray continuation byte
    // means there is no character start to keep, so the cut stays at maxBytes.
    if (back > 0 || (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80) end = back;
    return std::string(text.substr(0, end));
}

int readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // Capping at each digit keeps long input from overflowing. The cap is one above INT_MAX
        // because -2147483648 needs that magnitude; a positive value is brought down to INT_MAX
        // after the sign is applied.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
        ++i;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

}  // namespace arv
