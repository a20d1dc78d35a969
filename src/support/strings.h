// Bounded text operations on byte strings. The program's texts have fixed maxima that stored
// addresses, local names and file fields depend on; these operations cut or refuse exactly as
// those maxima require. Case-insensitive comparisons fold ASCII letters only, never bytes above
// 127. Also the small tokenizer, ";"-separated lists and index helpers for list navigation.
// Wildcard patterns live in support/wildcard.h.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool isBlank(unsigned char c);
constexpr char foldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char foldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool equalNoCase(std::string_view a, std::string_view b);
// The first index from `from` on of a byte of the set, or npos: one pass over the text, for the
// short sets of the address and tag scanners (std::string_view::find_first_of asks memchr of the
// set once for every byte of the text).
constexpr std::size_t findAnyOf(std::string_view text, std::string_view set, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i)
        for (const char c : set)
            if (text[i] == c) return i;
    return std::string_view::npos;
}
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// At most n bytes; answers the number copied.
int copyMax(std::string& target, std::string_view source, int n);
// At most capacity - 1 bytes (for capacities above 1); answers the number copied.
int copyToCapacity(std::string& target, std::string_view source, int capacity);
// Whole source appended when target + source stays below capacity - 1; else target unchanged.
bool appendWhole(std::string& target, std::string_view source, int capacity);
void replaceChar(std::string& text, char from, char to);
// The source, or its first k bytes, "..." and its last k bytes with k = (n - 3) / 2.
std::string shortenMiddle(std::string_view source, int n);
// The text with every control byte (below 32, and 127) written as "%XX" (upper-case hex), so that
// an address from outside cannot end a log line early, forge one, or drive a terminal. "%" itself
// stays: an address keeps reading as the address it was.
std::string escapeControlBytes(std::string_view text);

// Byte-for-byte searches of the first occurrence; -1 when absent (or the needle is empty).
int findSubstring(std::string_view text, std::string_view needle);
int findText(std::string_view text, int length, std::string_view needle);
// Index just past the occurrence, 0 when absent.
int findTextEnd(std::string_view text, int length, std::string_view needle);
int findTextCase(std::string_view text, int length, std::string_view needle, bool caseSensitive);
// Restricted to indexes from..to inclusive; the index within the whole text, or -1.
int findTextIn(std::string_view text, int from, int to, std::string_view needle);

enum class TrimMode { Leading = 1, Trailing = 2, Both = 3, All = 4 };
std::string trimBlanks(TrimMode mode, std::string_view source);
// The bytes isBlank answers true for.
inline constexpr std::string_view BlankBytes = " \t\n\v\f\r";
// The part of text without the given blank bytes at either end, viewing the same bytes; for a
// reader whose format names its own blanks (robots.txt's space and tab, say).
std::string_view trimBlanks(std::string_view text, std::string_view blanks = BlankBytes);
// First non-blank character folded to upper case; 0 for an empty or all-blank text.
char firstLetterUpper(std::string_view text);

// The tokenizer keeps one shared state: a new split discards the old one.
enum class TokenKind { None = 0, Word = 2, Number = 3, Quoted = 4 };
// Starts a new split when text is given, else continues; nullopt when exhausted.
std::optional<std::string> nextToken(std::string_view text, std::string_view delimiters);
std::optional<std::string> nextToken(std::string_view delimiters);
TokenKind lastTokenKind();

// Items of a ";"-separated list, blanks trimmed at both ends.
std::optional<std::string> firstListItem(std::string_view list);
std::optional<std::string> nextListItem();
bool inList(std::string_view list, std::string_view word, bool caseSensitive);

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// text with every "%" and two hexadecimal digits read as the byte they name; any other "%" stays.
std::string percentDecoded(std::string_view text);

// At most maxBytes of text, never ending inside a UTF-8 sequence: a cut name stays valid text that
// file managers and browsers show, not a name with a broken last character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// List navigation (main window).
int findFreeSlot(int start, int count, bool skipStart, const std::function<bool(int)>& test);
int clampIndex(int value, int low, int count, bool wrap);
bool moveIndex(int& index, int count, int mode, int step);

// Byte-by-byte writes that stop at the first failure; answer the bytes written.
int writeBytes(std::FILE* file, const void* bytes, int n);
int writeText(std::FILE* file, std::string_view text);

// The UTF-8 bytes of a code point appended to out; NUL, surrogates and values past U+10FFFF give
// U+FFFD, as a browser decodes such a reference or escape.
void appendUtf8(std::string& out, unsigned long code);

}  // namespace arv
