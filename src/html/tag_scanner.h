// The small tokenizer that reads the inside of one HTML tag (the text between "<" and ">"):
// its name, its attribute tokens, the value of a named attribute, and the tag rebuilt with the
// value of an attribute replaced. It is not an HTML parser: there are no escapes, no character
// entities and no nesting; a quote inside a word belongs to the word, and an unquoted value ends
// at the first blank, ";" or "=". The page pass and the link rewriting call these; which tag
// holds a link is in html/tag_link_table.h.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// A tag name is cut at this many bytes.
inline constexpr int MaxTagName = 72;
// A value handed out by getAttribute is cut at this many bytes.
inline constexpr int MaxAttributeValue = 1023;
// Output capacities of replaceAttribute: a whole tag, and a refresh CONTENT value.
inline constexpr int TagTextCapacity = 4096;
inline constexpr int ContentValueCapacity = 1024;

// A set of bytes that separate tokens.
struct BlankSet {
    std::array<bool, 256> member{};
    std::array<bool, 256> endsWord{};  // the blanks and "="
    constexpr bool contains(char c) const { return member[static_cast<unsigned char>(c)]; }
    constexpr bool isWordEnd(char c) const { return endsWord[static_cast<unsigned char>(c)]; }
};

constexpr BlankSet makeBlankSet(std::string_view chars) {
    BlankSet set;
    for (char c : chars)
        set.member[static_cast<unsigned char>(c)] = set.endsWord[static_cast<unsigned char>(c)] = true;
    set.endsWord[static_cast<unsigned char>('=')] = true;
    return set;
}

// ASCII letters compared without case, inline for the per-tag path (the same comparison as
// support/strings.h's equalNoCase).
constexpr bool equalLettersNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Line feed, carriage return, tab, space.
inline constexpr BlankSet TagNameBlanks = makeBlankSet("\n\r\t ");
// The same and ";", so that a refresh CONTENT value "5;URL=x" splits into its pieces.
inline constexpr BlankSet AttributeBlanks = makeBlankSet("\n\r\t ;");

enum class AttributeTokenKind {
    End = 0,     // the end of the text: nothing more
    Blanks = 1,  // a run of blank characters, unchanged
    Equals = 2,  // "="
    Quoted = 3,  // the text between a quote and the same quote (or the end), quotes not included
    Word = 4,    // a run up to a blank, "=" or the end
};

struct AttributeToken {
    AttributeTokenKind kind = AttributeTokenKind::End;
    // A view of the token's characters in the scanned text (without quotes), valid as long as
    // that text is.
    std::string_view text;
    // The quote the token was written with; '"' for every token not quoted with "'".
    char quote = '"';
    // Whether a quoted token found its closing quote before the end of the text.
    bool closed = true;
};

struct TagName {
    // At most MaxTagName bytes: a view into the tag text, valid as long as that text is (every
    // tag of a page is read, and most are only looked at).
    std::string_view name;
    std::size_t position = 0;  // just after the name in the tag text
};

// Blanks skipped; then "=" is the name "=", a quote starts a quoted name (to the same quote,
// which is skipped, or the end), otherwise the run up to a blank, "=" or the end. The position
// lies after the whole name even when the name was cut.
[[nodiscard]] TagName readTagName(std::string_view tagText);

// The token at position, which moves past it. At the end of the text the kind is End and the
// position stays.
[[nodiscard]] AttributeToken nextAttributeToken(std::string_view text, std::size_t& position,
                                                const BlankSet& blanks);

// getAttribute without a copy: the value as a view into attributeText (cut at
// MaxAttributeValue), or nullopt.
[[nodiscard]] std::optional<std::string_view> findAttributeValue(std::string_view attributeText,
                                                                 std::string_view name);

// Looks for "name = value" among the tokens (name compared without ASCII letter case). True and
// the value (cut at MaxAttributeValue) when found; false, value untouched, otherwise. A name
// followed by anything but "=" has no value, and the token after it is not tried as a name.
[[nodiscard]] bool getAttribute(std::string_view attributeText, std::string_view name, std::string& value);

// How a new value is quoted by the replacement.
enum class ValueQuotes {
    ReadBackWhole,  // as below, so that the value reads back whole
    AsFound,        // exactly as the old value was: quoted with its quote, or bare (for a value
                    // inside another quoted value, whose quote is not known here)
};

// The tag text rebuilt token by token with the value of every occurrence of the attribute
// replaced by newValue: quoted with the old value's quote when the old value was quoted (with
// the other quote when newValue holds only that one), bare otherwise unless newValue would not
// read back whole as a bare value (it holds a blank, ";", "=", a quote, "<" or ">"), in which
// case it is quoted. Tokens are copied as read, an unclosed quote is closed; a token that would make
// the result longer than capacity - 2 bytes is left out whole.
[[nodiscard]] std::string replaceAttribute(std::string_view tagText, std::string_view name,
                                           std::string_view newValue, int capacity,
                                           ValueQuotes quotes = ValueQuotes::ReadBackWhole);

// replaceAttribute appending its result to out (capacity counts the result alone).
void appendReplacedAttribute(std::string& out, std::string_view tagText, std::string_view name,
                             std::string_view newValue, int capacity,
                             ValueQuotes quotes = ValueQuotes::ReadBackWhole);

// The attribute tokens of a text read once, for several look-ups and a replacement in the same
// tag. The views point into the text, which must outlive the tokens. Look-ups over the tokens of
// a whole tag give what they give over its attribute text alone whenever the tag's name is no
// attribute name looked for (the name is a word the look-up passes over).
struct TokenizedText {
    struct Token {
        AttributeToken token;
        std::size_t start = 0;  // where the token begins in the text (its quote included)
        std::size_t end = 0;    // just after it (its closing quote included)
    };
    std::string_view text;
    std::vector<Token> tokens;
};

// Reads every token of the text with the attribute blanks, reusing the storage of out.
void tokenizeAttributes(std::string_view text, TokenizedText& out);
[[nodiscard]] std::optional<std::string_view> findAttributeValue(const TokenizedText& tokens,
                                                                 std::string_view name);
void appendReplacedAttribute(std::string& out, const TokenizedText& tokens, std::string_view name,
                             std::string_view newValue, int capacity,
                             ValueQuotes quotes = ValueQuotes::ReadBackWhole);

}  // namespace arv
