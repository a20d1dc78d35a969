/*
 * Cuts, searches, splits and converts byte strings, and moves indexes through lists. The text
 * searches reduce to searchIn, which compares windows through equalBytes and reports int offsets.
 * The tokenizer and the list walk each keep a private copy of their text in thread-local state:
 * the first call loads it, later calls continue from the stored position, so two walks of the same
 * kind cannot be interleaved on one thread. The other functions keep no state between calls.
 */
#include "support/strings.h"

#include <algorithm>

namespace arv {

namespace {

// The tokenizer copies at most this many bytes of the text it splits.
constexpr int TokenizerCapacity = 255;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalBytes(std::string_view a, std::string_view b, bool caseSensitive) {
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldUpper(a[i]) != foldUpper(b[i])) return false;
    }
    return true;
}

// Naive search within text; -1 when absent or the needle is empty.
int searchIn(std::string_view text, std::string_view needle, bool caseSensitive) {
    // The size test must come before the subtraction below, which would wrap around for a needle
    // longer than the text.
    if (needle.empty() || needle.size() > text.size()) return -1;
    std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (equalBytes(text.substr(i, needle.size()), needle, caseSensitive)) return static_cast<int>(i);
    }
    return -1;
}

// The first length bytes of text (length clamped to the text).
std::string_view prefixOf(std::string_view text, int length) {
    if (length <= 0) return {};
    return text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(length), text.size()));
}

// position is the index of the first unread byte of text; kind describes the token handed out last
// and returns to None once the text is used up.
struct Tokenizer {
    std::string text;
    std::size_t position = 0;
    TokenKind kind = TokenKind::None;
};

// One state shared by every caller of a thread, as the callers expect a new split to discard
// the old one.
thread_local Tokenizer tokenizer;

// done starts true, so nextListItem answers nullopt until firstListItem has loaded a list.
struct ListCursor {
    std::string list;
    std::size_t position = 0;
    bool done = true;
};
// The same for the list walk: a new list given restarts it, as its callers expect.
thread_local ListCursor listCursor;

}  // namespace

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool equalNoCase(std::string_view a, std::string_view b) { return equalBytes(a, b, false); }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalBytes(text.substr(0, prefix.size()), prefix, false);
}

int copyMax(std::string& target, std::string_view source, int n) {
    std::size_t count = n <= 0 ? 0 : std::min<std::size_t>(source.size(), static_cast<std::size_t>(n));
    target.assign(source.substr(0, count));
    return static_cast<int>(count);
}

int copyToCapacity(std::string& target, std::string_view source, int capacity) {
    return copyMax(target, source, capacity > 1 ? capacity - 1 : 0);
}

// One byte stricter than copyToCapacity: for capacity 10 that one stores up to 9 bytes, while this
// accepts a total of at most 8. The sum is taken in long long so that large sizes cannot overflow
// an int.
bool appendWhole(std::string& target, std::string_view source, int capacity) {
    long long total = static_cast<long long>(target.size()) + static_cast<long long>(source.size());
    if (total >= static_cast<long long>(capacity) - 1) return false;
    target.append(source);
    return true;
}

void replaceChar(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

std::string shortenMiddle(std::string_view source, int n) {
    if (n >= 0 && source.size() <= static_cast<std::size_t>(n)) return std::string(source);
    // For n = 10, k is 3 and the result has 3 + 3 + 3 = 9 bytes; an odd n is filled exactly. With
    // n of 3 or less, k is 0 and a source that does not fit becomes "..." alone.
    std::size_t k = n > 3 ? static_cast<std::size_t>((n - 3) / 2) : 0;
    std::string result(source.substr(0, k));
    result += "...";
    result += source.substr(source.size() - k);
    return result;
}

int findSubstring(std::string_view text, std::string_view needle) { return searchIn(text, needle, true); }

int findText(std::string_view text, int length, std::string_view needle) {
    return searchIn(prefixOf(text, length), needle, true);
}

// 0 is free to mean absent: an empty needle is never found, so the end of a real match is at least
// 1.
int findTextEnd(std::string_view text, int length, std::string_view needle) {
    int at = findText(text, length, needle);
    return at < 0 ? 0 : at + static_cast<int>(needle.size());
}

int findTextCase(std::string_view text, int length, std::string_view needle, bool caseSensitive) {
    return searchIn(prefixOf(text, length), needle, caseSensitive);
}

// The range is first clamped to the text, then searched as a slice, and the match must lie wholly
// inside it. In "abcabc" with from 1 and to 5, "abc" is found at 2 in "bcabc", which gives 3.
int findTextIn(std::string_view text, int from, int to, std::string_view needle) {
    if (text.empty()) return -1;
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(text.size()) - 1);
    if (to < from) return -1;
    int at = searchIn(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1)),
                      needle, true);
    return at < 0 ? -1 : at + from;
}

std::string trimBlanks(TrimMode mode, std::string_view source) {
    auto blank = [](char c) { return isBlank(static_cast<unsigned char>(c)); };
    // All removes blanks inside the text as well, so "a b" becomes "ab"; the other modes touch
    // only the ends.
    if (mode == TrimMode::All) {
        std::string result;
        for (char c : source) {
            if (!blank(c)) result += c;
        }
        return result;
    }
    std::size_t begin = 0;
    std::size_t end = source.size();
    if (mode == TrimMode::Leading || mode == TrimMode::Both) {
        while (begin < end && blank(source[begin])) ++begin;
    }
    if (mode == TrimMode::Trailing || mode == TrimMode::Both) {
        while (end > begin && blank(source[end - 1])) --end;
    }
    return std::string(source.substr(begin, end - begin));
}

std::string_view trimBlanks(std::string_view text, std::string_view blanks) {
    const std::size_t begin = text.find_first_not_of(blanks);
    // An all-blank text gives an empty view at its own end, so the result still points into the
    // caller's bytes.
    if (begin == std::string_view::npos) return text.substr(text.size());
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

char firstLetterUpper(std::string_view text) {
    for (char c : text) {
        if (!isBlank(static_cast<unsigned char>(c))) return foldUpper(c);
    }
    return 0;
}

std::optional<std::string> nextToken(std::string_view text, std::string_view delimiters) {
    // The copy ends at a NUL byte, as the split text always did.
    std::string_view cut = text.substr(0, std::min(text.find('\0'), text.size()));
    // The tokenizer works on its own copy, so the caller's text need not outlive this call.
    copyMax(tokenizer.text, cut, TokenizerCapacity);
    tokenizer.position = 0;
    tokenizer.kind = TokenKind::None;
    return nextToken(delimiters);
}

// Skips blanks, then lets the first byte choose the token's form. With "," as delimiter, the text
// 12,"a""b" x gives Number 12, Quoted a"b and Word x. An empty token is a real answer: "a,,b"
// yields "a", "" and "b", so callers must test the optional, not the string.
std::optional<std::string> nextToken(std::string_view delimiters) {
    const std::string& s = tokenizer.text;
    std::size_t pos = tokenizer.position;
    const std::size_t end = s.size();
    if (pos >= end) {
        tokenizer.kind = TokenKind::None;
        return std::nullopt;
    }
    while (pos < end && isBlank(static_cast<unsigned char>(s[pos]))) ++pos;

    std::string token;
    const std::size_t limit = TokenizerCapacity;
    if (pos < end && (s[pos] == '"' || s[pos] == '\'')) {
        char quote = s[pos++];
        while (pos < end && token.size() < limit) {
            if (s[pos] == quote) {
                // A doubled quote stands for one quote character and does not close the token.
                if (pos + 1 < end && s[pos + 1] == quote) {
                    token += quote;
                    pos += 2;
                    continue;
                }
                break;
            }
            token += s[pos++];
        }
        if (pos < end && s[pos] == quote) ++pos;
        tokenizer.kind = TokenKind::Quoted;
    } else if (pos < end && isDigit(s[pos])) {
        while (pos < end && isDigit(s[pos]) && token.size() < limit) token += s[pos++];
        // The byte that ended the digits is consumed as the separator without being looked up in
        // delimiters.
        if (pos < end) ++pos;
        tokenizer.kind = TokenKind::Number;
    } else {
        while (pos < end && delimiters.find(s[pos]) == std::string_view::npos && token.size() < limit) {
            token += s[pos++];
        }
        // Steps over the delimiter, so that the next call starts behind it instead of yielding an
        // empty token.
        if (pos < end) ++pos;
        tokenizer.kind = TokenKind::Word;
    }
    tokenizer.position = pos;
    return token;
}

TokenKind lastTokenKind() { return tokenizer.kind; }

std::optional<std::string> firstListItem(std::string_view list) {
    listCursor.list.assign(list);
    listCursor.position = 0;
    listCursor.done = list.empty();
    return nextListItem();
}

// Cuts up to the next ";" and trims the piece. " a ;b;" gives "a" and "b"; an empty item between
// two separators is returned as an empty string, and only nullopt ends the walk.
std::optional<std::string> nextListItem() {
    if (listCursor.done) return std::nullopt;
    const std::string& s = listCursor.list;
    std::size_t separator = s.find(';', listCursor.position);
    std::size_t stop = separator == std::string::npos ? s.size() : separator;
    std::string item = trimBlanks(
        TrimMode::Both, std::string_view(s).substr(listCursor.position, stop - listCursor.position));
    // A ";" that ends the list does not open one more, empty item.
    if (separator == std::string::npos || separator + 1 >= s.size()) {
        listCursor.done = true;
    } else {
        listCursor.position = separator + 1;
    }
    return item;
}

// Walks with the shared list cursor, so calling it inside a firstListItem loop on the same thread
// discards that loop's list and position.
bool inList(std::string_view list, std::string_view word, bool caseSensitive) {
    for (auto item = firstListItem(list); item; item = nextListItem()) {
        if (equalBytes(*item, word, caseSensitive)) return true;
    }
    return false;
}

// test answers true for a slot that is taken. The search runs from start to the end, then from 0
// up to start: with start 2, count 5 and skipStart, the order is 3, 4, 0, 1, and slot 2 itself is
// not tried.
int findFreeSlot(int start, int count, bool skipStart, const std::function<bool(int)>& test) {
    if (count <= 0) return -1;
    start = std::clamp(start, 0, count - 1);
    for (int i = skipStart ? start + 1 : start; i < count; ++i) {
        if (!test(i)) return i;
    }
    for (int i = 0; i < start; ++i) {
        if (!test(i)) return i;
    }
    return -1;
}

// The valid range is low to low + count - 1. For low 0 and count 5, the value 5 becomes 4, or 0
// with wrap, and -1 becomes 0, or 4 with wrap. An empty range gives low.
int clampIndex(int value, int low, int count, bool wrap) {
    if (count <= 0) return low;
    long long high = static_cast<long long>(low) + count - 1;
    if (value < low) return wrap ? static_cast<int>(high) : low;
    if (value > high) return wrap ? low : static_cast<int>(high);
    return value;
}

// Mode 0 goes to the first index, 1 to the last, any other value moves by step without wrapping.
// The answer tells whether index changed, which is also true when an out-of-range index was merely
// pulled back into range.
bool moveIndex(int& index, int count, int mode, int step) {
    int old = index;
    if (count <= 0) {
        index = 0;
        return index != old;
    }
    int value = std::clamp(index, 0, count - 1);
    if (mode == 0) {
        value = 0;
    } else if (mode == 1) {
        value = count - 1;
    } else {
        // Added in long long so that a large step reaches the clamp instead of overflowing int.
        long long moved = static_cast<long long>(value) + step;
        value = static_cast<int>(std::clamp<long long>(moved, 0, count - 1));
    }
    index = value;
    return index != old;
}

int writeBytes(std::FILE* file, const void* bytes, int n) {
    if (file == nullptr) return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    int written = 0;
    while (written < n) {
        if (std::fputc(p[written], file) == EOF) break;
        ++written;
    }
    return written;
}

int writeText(std::FILE* file, std::string_view text) {
    // The length is capped at the largest int, since writeBytes counts in int.
    return writeBytes(file, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 0x7fffffff)));
}

std::string escapeControlBytes(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because bytes above 127 could be negative as char and would then pass the test
        // for below 32. A line feed, byte 10, becomes "%0A".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Decodes in a single pass, so a decoded "%" is not read again: "%2541" gives "%41", not "A".
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Looks at the first byte that would be dropped: while it is a continuation byte (10xxxxxx), the
// cut lies inside a sequence and moves back. For the bytes 61 C3 A9 and maxBytes 2, A9 moves the
// cut to C3, leaving only 61.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

void appendUtf8(std::string& out, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three-byte form: four bits, then six and six. U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace arv
