/*
 * Pins the edge cases of the string helpers: bounded copies, case folding, searches, trimming,
 * tokens, lists, index arithmetic, counted file output and escaping. Most are plain calls checked
 * against a table of cases. The tokenizer and the list reader instead remember their place between
 * calls: a call that passes the text starts a split, the calls without it continue, and a new
 * start discards the old place.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace arv {
namespace {

TEST(Strings, BoundedCopies) {
    // copyMax takes the limit as a count of bytes, while copyToCapacity keeps one byte of it free:
    // with limit 4, "abcd" copies as "abcd" and as "abc". Both return the number of bytes copied.
    struct Case {
        std::string source;
        int limit;
        std::string max;       // copyMax with limit
        std::string capacity;  // copyToCapacity with limit
    };
    for (const Case& c :
         {Case{"abcdef", 4, "abcd", "abc"}, Case{"abc", 4, "abc", "abc"}, Case{"abcd", 4, "abcd", "abc"},
          Case{"abc", 1, "a", ""}, Case{"abc", 0, "", ""}, Case{"abc", -3, "", ""}, Case{"", 5, "", ""}}) {
        // The old content must be gone even when a limit of 0 or below copies nothing.
        std::string target = "previous";
        EXPECT_EQ(copyMax(target, c.source, c.limit), static_cast<int>(c.max.size()));
        EXPECT_EQ(target, c.max) << c.source << " " << c.limit;
        EXPECT_EQ(copyToCapacity(target, c.source, c.limit), static_cast<int>(c.capacity.size()));
        EXPECT_EQ(target, c.capacity) << c.source << " " << c.limit;
    }
}

TEST(Strings, AppendWholeOrNothing) {
    struct Case {
        std::string target;
        std::string source;
        int capacity;
        bool appended;
    };
    // The joined text must stay at least two bytes below the capacity: 4 + 3 = 7 is refused at 8
    // and fits at 9. Even two empty texts need a capacity of 2. Capacity 0 matters because an
    // unsigned 0 - 2 would wrap to a huge room.
    for (const Case& c : {Case{"abcd", "efg", 8, false}, Case{"abcd", "efg", 9, true}, Case{"", "", 1, false},
                          Case{"", "", 2, true}, Case{"a", "b", 0, false}}) {
        std::string target = c.target;
        EXPECT_EQ(appendWhole(target, c.source, c.capacity), c.appended) << c.target << "+" << c.source;
        EXPECT_EQ(target, c.appended ? c.target + c.source : c.target);
    }
}

TEST(Strings, ShortenMiddle) {
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += static_cast<char>('A' + i % 26);
    // The limit less three dots is shared equally between head and tail: (35 - 3) / 2 = 16 bytes
    // each. At 36 the odd byte is left unused, so the result is the same 35 bytes.
    EXPECT_EQ(shortenMiddle(forty, 35), forty.substr(0, 16) + "..." + forty.substr(24));
    EXPECT_EQ(shortenMiddle(forty, 35).size(), 35u);
    EXPECT_EQ(shortenMiddle(forty, 40), forty);
    EXPECT_EQ(shortenMiddle(forty, 36), forty.substr(0, 16) + "..." + forty.substr(24));
    // The dots are written even where they exceed the limit.
    EXPECT_EQ(shortenMiddle("abcdef", 2), "...");
}

TEST(Strings, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(foldUpper('a'), 'A');
    EXPECT_EQ(foldUpper('z'), 'Z');
    EXPECT_EQ(foldUpper('{'), '{');
    EXPECT_EQ(foldUpper('\xe9'), '\xe9');
    EXPECT_EQ(foldLower('Q'), 'q');
    EXPECT_EQ(foldLower('\xc9'), '\xc9');
    EXPECT_TRUE(equalNoCase("Http://HOST", "http://host"));
    // These two bytes differ only in bit 0x20, just as "a" and "A" do, so folding by that bit
    // without a range check would make them equal.
    EXPECT_FALSE(equalNoCase("\xe9", "\xc9"));
    EXPECT_FALSE(equalNoCase("abc", "abcd"));
    EXPECT_TRUE(startsWithNoCase("HTTP://x", "http://"));
    EXPECT_FALSE(startsWithNoCase("htt", "http"));
    // The bytes are held as unsigned char so that 0xa0 reaches isBlank as 160 and not as a
    // negative value.
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(isBlank(c)) << int(c);
    for (unsigned char c : {'a', '\0', '\x1f', '\xa0'}) EXPECT_FALSE(isBlank(c)) << int(c);
}

TEST(Strings, Searches) {
    const std::string text = "abcabcABC";
    EXPECT_EQ(findSubstring(text, "cab"), 2);
    EXPECT_EQ(findSubstring(text, "ABC"), 6);
    EXPECT_EQ(findSubstring(text, "x"), -1);
    EXPECT_EQ(findSubstring(text, ""), -1);
    EXPECT_EQ(findSubstring("aab", "ab"), 1);  // resumes just after a failed partial match
    // The number is how many leading bytes are searched, and a match must lie wholly inside them;
    // a number past the end of the text means all of it.
    EXPECT_EQ(findText(text, 5, "abc"), 0);
    EXPECT_EQ(findText(text, 5, "ca"), 2);
    EXPECT_EQ(findText(text, 4, "cab"), -1);  // would end past the first 4 bytes
    EXPECT_EQ(findText(text, 100, "ABC"), 6);
    // This form returns the position just after the match, 1 + 3 = 4, and reports a miss as 0
    // rather than -1.
    EXPECT_EQ(findTextEnd(text, 9, "bca"), 4);
    EXPECT_EQ(findTextEnd(text, 9, "zz"), 0);
    // The last argument asks for an exact case match.
    EXPECT_EQ(findTextCase(text, 9, "CAB", false), 2);
    EXPECT_EQ(findTextCase(text, 9, "CAB", true), -1);
    EXPECT_EQ(findTextIn(text, 1, 8, "abc"), 3);
    EXPECT_EQ(findTextIn(text, 4, 8, "abc"), -1);
    // Both bounds are inclusive: "abc" at 3 uses bytes 3 to 5, so a last position of 5 finds it
    // and 4 does not. A range whose end lies before its start finds nothing.
    EXPECT_EQ(findTextIn(text, 3, 5, "abc"), 3);
    EXPECT_EQ(findTextIn(text, 3, 4, "abc"), -1);
    EXPECT_EQ(findTextIn(text, 6, 100, "ABC"), 6);
    EXPECT_EQ(findTextIn(text, 5, 2, "a"), -1);
}

TEST(Strings, TrimBlanks) {
    struct Case {
        TrimMode mode;
        std::string source;
        std::string result;
    };
    // Mode All also removes the blanks between words; the other modes leave inner blanks alone.
    for (const Case& c :
         {Case{TrimMode::Both, "  a  ", "a"}, Case{TrimMode::Both, " \t\r\n", ""},
          Case{TrimMode::Leading, " \ta b ", "a b "}, Case{TrimMode::Trailing, " a b \n", " a b"},
          Case{TrimMode::All, " a\tb c\n", "abc"}, Case{TrimMode::Trailing, "   ", ""},
          Case{TrimMode::Both, "", ""}}) {
        EXPECT_EQ(trimBlanks(c.mode, c.source), c.result)
            << static_cast<int>(c.mode) << " [" << c.source << "]";
    }
    EXPECT_EQ(firstLetterUpper("  \txyz"), 'X');
    EXPECT_EQ(firstLetterUpper("  "), 0);
    EXPECT_EQ(firstLetterUpper(""), 0);
}

// The view form names its blanks: a reader of a format that means only space and tab must keep
// a form feed, and the result views the caller's bytes rather than a copy.
TEST(Strings, TrimBlanksView) {
    struct Case {
        std::string_view source;
        std::string_view blanks;
        std::string_view result;
    };
    // Only the named bytes are trimmed, so a NUL stays. The case with NULs gives its lengths
    // because a literal alone would end at the first one.
    for (const Case& c :
         {Case{" \ta b\t ", " \t", "a b"}, Case{"\fa\f", " \t", "\fa\f"}, Case{"\fa\v\r\n", BlankBytes, "a"},
          Case{" \t ", " \t", ""}, Case{"", " ", ""}, Case{"a\r", " \t\r", "a"}, Case{"x", " ", "x"},
          Case{std::string_view(" \0a\0 ", 5), " ", std::string_view("\0a\0", 3)}}) {
        const std::string_view trimmed = trimBlanks(c.source, c.blanks);
        EXPECT_EQ(trimmed, c.result) << "[" << c.source << "]";
        if (!trimmed.empty()) {
            EXPECT_GE(trimmed.data(), c.source.data());
            EXPECT_LE(trimmed.data() + trimmed.size(), c.source.data() + c.source.size());
        }
    }
    EXPECT_EQ(trimBlanks(std::string_view(" \v a \f ")), "a");
}

TEST(Strings, HexValue) {
    struct Case {
        char digit;
        int value;
    };
    // The refused characters are mostly the direct neighbours of the three digit ranges, and 0xe1
    // is "a" with the high bit set.
    for (const Case& c : {Case{'0', 0}, Case{'9', 9}, Case{'a', 10}, Case{'f', 15}, Case{'A', 10},
                          Case{'F', 15}, Case{'g', -1}, Case{'G', -1}, Case{'/', -1}, Case{':', -1},
                          Case{'@', -1}, Case{'`', -1}, Case{'\0', -1}, Case{'\xe1', -1}}) {
        EXPECT_EQ(hexValue(c.digit), c.value) << int(static_cast<unsigned char>(c.digit));
    }
}

TEST(Strings, ReplaceChar) {
    std::string text = "a%20b%20";
    replaceChar(text, '%', '_');
    EXPECT_EQ(text, "a_20b_20");
}

struct Token {
    std::string text;
    TokenKind kind;
    bool operator==(const Token&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show tokens in failure
// messages.
void PrintTo(const Token& t, std::ostream* os) {
    *os << "{\"" << t.text << "\", " << static_cast<int>(t.kind) << "}";
}

// Collects a whole split. The kind belongs to the latest nextToken call, so it is read before the
// next one replaces it; after the end it must be None.
std::vector<Token> split(const std::string& text, const std::string& delimiters) {
    std::vector<Token> tokens;
    for (auto t = nextToken(text, delimiters); t; t = nextToken(delimiters))
        tokens.push_back({*t, lastTokenKind()});
    EXPECT_EQ(lastTokenKind(), TokenKind::None);
    return tokens;
}

TEST(Tokenizer, Kinds) {
    using K = TokenKind;
    struct Case {
        std::string text;
        std::string delimiters;
        std::vector<Token> tokens;
    };
    // A word takes one delimiter with it. Leading spaces are then skipped but commas are not, so
    // "a,,b" has an empty word in the middle. Inside quotes a delimiter is plain text, a doubled
    // quote stands for one, and a missing closing quote lets the token run to the end.
    const Case cases[] = {
        {"*.gif *.jpg", " ", {{"*.gif", K::Word}, {"*.jpg", K::Word}}},
        {"a,,b", ",", {{"a", K::Word}, {"", K::Word}, {"b", K::Word}}},
        {"  word", " ", {{"word", K::Word}}},
        {"a  ", " ", {{"a", K::Word}, {"", K::Word}}},           // trailing blanks give a last, empty word
        {"123abc", " ", {{"123", K::Number}, {"bc", K::Word}}},  // the byte after digits is dropped
        {"12 34", " ", {{"12", K::Number}, {"34", K::Number}}},
        {"\"a b\" c", " ", {{"a b", K::Quoted}, {"c", K::Word}}},
        {"\"a\",b", ",", {{"a", K::Quoted}, {"", K::Word}, {"b", K::Word}}},  // the byte after a quote stays
        {"'it''s'", " ", {{"it's", K::Quoted}}},
        {"\"open", " ", {{"open", K::Quoted}}},
        {"", " ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, c.delimiters), c.tokens) << c.text;
}

TEST(Tokenizer, CopiesAtMost255BytesAndANewSplitDiscardsTheOld) {
    std::string longWord(300, 'w');
    auto first = nextToken(longWord, " ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 255u);
    // The 45 bytes beyond the limit are dropped, not returned as another token.
    EXPECT_FALSE(nextToken(" "));

    ASSERT_EQ(nextToken("a b c", " "), "a");
    ASSERT_EQ(nextToken("x y", " "), "x");
    EXPECT_EQ(nextToken(" "), "y");
    EXPECT_FALSE(nextToken(" "));
}

TEST(Lists, ItemsAndMembership) {
    std::vector<std::string> items;
    for (auto item = firstListItem(" gif ; jpg;;jpeg "); item; item = nextListItem()) items.push_back(*item);
    // Items are trimmed and an empty one between two semicolons counts, but a semicolon at the
    // very end opens no further item.
    EXPECT_EQ(items, (std::vector<std::string>{"gif", "jpg", "", "jpeg"}));
    EXPECT_FALSE(firstListItem(""));
    items.clear();
    for (auto item = firstListItem("a;"); item; item = nextListItem()) items.push_back(*item);
    EXPECT_EQ(items, std::vector<std::string>{"a"});

    const std::string images = "gif;jpg;jpeg;png;bmp;xbm";
    EXPECT_TRUE(inList(images, "JPG", false));
    EXPECT_FALSE(inList(images, "JPG", true));
    EXPECT_TRUE(inList(images, "jpg", true));
    EXPECT_FALSE(inList(images, "jp", false));
    // An empty list has no items, so not even the empty text is in it.
    EXPECT_FALSE(inList("", "", false));
}

TEST(IndexNavigation, FindFreeSlotWrapsAround) {
    std::vector<bool> busy = {true, false, true, true, false};
    // Returns true for a busy slot. It captures by reference, so the new contents assigned to busy
    // below are seen.
    auto test = [&](int i) { return static_cast<bool>(busy[static_cast<std::size_t>(i)]); };
    EXPECT_EQ(findFreeSlot(2, 5, false, test), 4);
    EXPECT_EQ(findFreeSlot(4, 5, false, test), 4);
    // With true the search begins after the given slot: from 4 it wraps to 0, which is busy, and
    // finds 1. The starting slot itself is never the answer, hence the -1 when only 4 is free.
    EXPECT_EQ(findFreeSlot(4, 5, true, test), 1);
    EXPECT_EQ(findFreeSlot(1, 5, true, test), 4);
    busy = {true, true, true, true, false};
    EXPECT_EQ(findFreeSlot(4, 5, true, test), -1);
    EXPECT_EQ(findFreeSlot(0, 0, false, test), -1);
}

TEST(IndexNavigation, ClampAndMove) {
    struct Clamp {
        int value, low, count;
        bool wrap;
        int result;
    };
    // The valid range is low to low + count - 1, here 2 to 4. Without wrap a value outside goes to
    // the nearer end, with wrap to the opposite one.
    for (Clamp c : {Clamp{5, 0, 0, false, 0}, Clamp{5, 2, 3, false, 4}, Clamp{1, 2, 3, false, 2},
                    Clamp{1, 2, 3, true, 4}, Clamp{5, 2, 3, true, 2}, Clamp{3, 2, 3, true, 3}}) {
        EXPECT_EQ(clampIndex(c.value, c.low, c.count, c.wrap), c.result)
            << c.value << " " << c.low << " " << c.count;
    }
    struct Move {
        int index, count, mode, step;
        int result;
        bool changed;
    };
    // Mode 0 goes to the first index, 1 to the last and 2 moves by step, held within 0 to count -
    // 1: 8 + 5 gives 9. The return value tells whether the index changed, so a step of 0 from 20
    // still reports true.
    for (Move m : {Move{3, 0, 2, 1, 0, true}, Move{0, 0, 2, 1, 0, false}, Move{3, 10, 0, 0, 0, true},
                   Move{3, 10, 1, 0, 9, true}, Move{3, 10, 2, 4, 7, true}, Move{8, 10, 2, 5, 9, true},
                   Move{9, 10, 2, 5, 9, false}, Move{0, 10, 2, -1, 0, false}, Move{20, 10, 2, 0, 9, true}}) {
        int index = m.index;
        EXPECT_EQ(moveIndex(index, m.count, m.mode, m.step), m.changed)
            << m.index << " " << m.mode << " " << m.step;
        EXPECT_EQ(index, m.result);
    }
}

TEST(FileOutput, WriteBytesCountsWhatWasWritten) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(writeText(file, "hello"), 5);
    EXPECT_EQ(writeBytes(file, "\0x", 2), 2);
    // A stream must be repositioned between writing and reading.
    std::rewind(file);
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 7u);
    EXPECT_EQ(std::string(back, 7), std::string("hello\0x", 7));
    std::fclose(file);
    EXPECT_EQ(writeText(nullptr, "x"), 0);
    // A stream that refuses writes stops at once.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full != nullptr) {
        // Without a buffer the refusal shows at the write itself; a buffered stream would accept
        // the three bytes and fail only when flushed.
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(writeText(full, "abc"), 0);
        std::fclose(full);
    }
}

}  // namespace
}  // namespace arv

namespace arv {
namespace {

// Because "%" is left as it is, the result can't be reversed: a carriage return and the literal
// text "%0D" come out the same.
TEST(Strings, EscapeControlBytesWritesEachAsPercentHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/a.htm", "http://h/a.htm"},
        {"a\r\nb", "a%0D%0Ab"},
        {std::string("\0\x1f\x7f", 3), "%00%1F%7F"},
        {"100% \xc3\xa9", "100% \xc3\xa9"},  // "%" and bytes above 127 stay
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escapeControlBytes(in), out);
}

}  // namespace
}  // namespace arv
