/*
 * Checks the scanning of tag text: reading the tag's name, splitting text into tokens, and finding
 * or replacing an attribute's value. Tables pair literal tags with expected results, so they spell
 * out the grammar, odd markup included. Replacement runs both in one call and on text tokenized
 * beforehand, and the two must give the same bytes. Rebuilt tags are also handed to the lookup,
 * which ties writing to reading.
 */
#include "html/tag_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

struct TagNameCase {
    const char* tag;
    const char* name;
    // Offset just past the name. In the IMG row five blanks precede three letters, giving 8; a
    // quoted name has its closing quote passed too, so 11 characters between quotes give 13.
    std::size_t position;
};

TEST(ReadTagName, NamesAndPositions) {
    const TagNameCase cases[] = {
        {"A HREF=x", "A", 1}, {"  \r\n\tIMG SRC=x", "IMG", 8},
        {"/A", "/A", 2},      {"!DOCTYPE html", "!DOCTYPE", 8},
        {"=x", "=", 1},       {"\"quoted name\" rest", "quoted name", 13},
        {"'open", "open", 5}, {"META=x", "META", 4},
        {"", "", 0},          {"   ", "", 3},
        {"a;b c", "a;b", 3},  // ";" is no blank of a tag name
    };
    for (const auto& c : cases) {
        TagName n = readTagName(c.tag);
        EXPECT_EQ(n.name, c.name) << c.tag;
        EXPECT_EQ(n.position, c.position) << c.tag;
    }
}

TEST(ReadTagName, LongNameIsCutButPositionPassesIt) {
    // The position must count all 100 letters although the name holds only MaxTagName of them;
    // otherwise the leftover letters would be scanned as an attribute word.
    const std::string tag = std::string(100, 'X') + " HREF=y";
    TagName n = readTagName(tag);
    EXPECT_EQ(n.name, std::string(MaxTagName, 'X'));
    EXPECT_EQ(n.position, 100u);
}

// Renders the tokens of a text as kind:text pairs, the quote shown for quoted ones.
std::vector<std::string> tokens(std::string_view text, const BlankSet& blanks) {
    std::vector<std::string> out;
    std::size_t position = 0;
    // Each call moves position past the token it returns, and only an End token leaves the loop,
    // so a token that failed to advance would hang the test here.
    for (;;) {
        AttributeToken t = nextAttributeToken(text, position, blanks);
        if (t.kind == AttributeTokenKind::End) break;
        std::string s = std::to_string(static_cast<int>(t.kind)) + ":";
        if (t.kind == AttributeTokenKind::Quoted) s += t.quote;
        s += std::string(t.text);
        if (t.kind == AttributeTokenKind::Quoted && !t.closed) s += "(open)";
        out.push_back(s);
    }
    EXPECT_EQ(position, text.size());
    return out;
}

TEST(NextAttributeToken, SplitsIntoKinds) {
    using V = std::vector<std::string>;
    // Kinds print as numbers: 1 for a run of blanks, 2 for an equals sign, 3 for quoted text, 4
    // for a word. Quoted text comes without its quotes, so the single one printed is the token's
    // quote field.
    EXPECT_EQ(tokens("HREF = \"x.htm\"", AttributeBlanks), (V{"4:HREF", "1: ", "2:=", "1: ", "3:\"x.htm"}));
    EXPECT_EQ(tokens("5;URL=next.htm", AttributeBlanks), (V{"4:5", "1:;", "4:URL", "2:=", "4:next.htm"}));
    EXPECT_EQ(tokens("5;URL=next.htm", TagNameBlanks), (V{"4:5;URL", "2:=", "4:next.htm"}));
    EXPECT_EQ(tokens("a='it\"s'", AttributeBlanks), (V{"4:a", "2:=", "3:'it\"s"}));
    EXPECT_EQ(tokens("x=\"unclosed", AttributeBlanks), (V{"4:x", "2:=", "3:\"unclosed(open)"}));
    EXPECT_EQ(tokens("ab\"cd == &amp;", AttributeBlanks),
              (V{"4:ab\"cd", "1: ", "2:=", "2:=", "1: ", "4:&amp", "1:;"}));
    EXPECT_EQ(tokens(" \r\n\t; ", AttributeBlanks), (V{"1: \r\n\t; "}));
    EXPECT_EQ(tokens("\"\"", AttributeBlanks), (V{"3:\""}));
    EXPECT_TRUE(tokens("", AttributeBlanks).empty());
}

struct LookupCase {
    const char* attributes;
    const char* name;
    bool found;
    const char* value;
};

TEST(GetAttribute, LookupTable) {
    // The search takes a word that matches the name, then expects an equals sign and a value, with
    // blanks allowed around the sign. The word's role is not considered: in the TITLE=HREF row the
    // value HREF is the first match.
    const LookupCase cases[] = {
        {" HREF=x.htm", "HREF", true, "x.htm"},
        {" href=\"x.htm\"", "HREF", true, "x.htm"},
        {" HrEf='x y.htm'", "href", true, "x y.htm"},
        {" HREF = x.htm", "HREF", true, "x.htm"},
        {" HREF=\"\"", "HREF", true, ""},
        {" NAME HREF=x.htm", "HREF", true, "x.htm"},             // valueless NAME first
        {" TITLE=HREF HREF=x.htm", "HREF", false, "untouched"},  // HREF ended by the word after it
        {" HREF=page.cgi?a=b", "HREF", true, "page.cgi?a"},
        {" HREF=a;b", "HREF", true, "a"},
        {" HREF==x", "HREF", false, "untouched"},  // a second "=" resumes the search
        {" HREF", "HREF", false, "untouched"},
        {" HREF=", "HREF", false, "untouched"},
        {" XHREF=a HREF=b", "HREF", true, "b"},
        {" \"HREF\"=a", "HREF", false, "untouched"},  // only words are names
        {" HREF=\"open", "HREF", true, "open"},
        {" HREF=a&amp;b", "HREF", true, "a&amp"},  // ";" ends an unquoted value
        {" HREF=\"a&amp;b\"", "HREF", true, "a&amp;b"},
        {"5; URL=next.htm", "URL", true, "next.htm"},
        {"", "HREF", false, "untouched"},
    };
    for (const auto& c : cases) {
        // The preset text shows that a failed lookup leaves the output alone, and it keeps a found
        // but empty value apart from one not found.
        std::string value = "untouched";
        EXPECT_EQ(getAttribute(c.attributes, c.name, value), c.found) << c.attributes;
        EXPECT_EQ(value, c.value) << c.attributes;
    }
}

TEST(GetAttribute, ValueIsCutAt1023) {
    const std::string attributes = " SRC=\"" + std::string(2000, 'v') + "\"";
    std::string value;
    ASSERT_TRUE(getAttribute(attributes, "SRC", value));
    EXPECT_EQ(value.size(), static_cast<std::size_t>(MaxAttributeValue));
}

struct ReplaceCase {
    const char* tag;
    const char* name;
    const char* value;
    const char* expected;
};

TEST(ReplaceAttribute, RebuildTable) {
    // Apart from closing an open quote, everything but the matching values is copied as it stood,
    // blanks and letter case included. A value keeps its old quotes unless they would stop it from
    // reading back: p?q=1 needs quotes because a bare value ends at "=", and a value holding one
    // kind of quote is wrapped in the other.
    const ReplaceCase cases[] = {
        {"A HREF=\"x.htm\"", "HREF", "y.htm", "A HREF=\"y.htm\""},
        {"A HREF='x.htm'", "HREF", "y.htm", "A HREF='y.htm'"},
        {"a href = x.htm target=_top", "HREF", "http://h/x.htm", "a href = http://h/x.htm target=_top"},
        {"A HREF=x.htm HREF=\"z\"", "href", "y", "A HREF=y HREF=\"y\""},  // every occurrence
        {"A NAME=\"open", "HREF", "y", "A NAME=\"open\""},                // unclosed quote closed
        {"A HREF=\"open", "HREF", "y", "A HREF=\"y\""},
        {"A TITLE=HREF HREF=x", "HREF", "y", "A TITLE=HREF HREF=x"},  // no value found
        {"5; URL=next.htm", "URL", "n.htm", "5; URL=n.htm"},
        {"IMG SRC=a.gif\r\n ALT=\"a;b\"", "SRC", "b.gif", "IMG SRC=b.gif\r\n ALT=\"a;b\""},
        {"P CLASS=x", "HREF", "y", "P CLASS=x"},
        // A bare value that would not read back whole is quoted.
        {"A HREF=x", "HREF", "a b;c", "A HREF=\"a b;c\""},
        {"A HREF=x", "HREF", "a\"b", "A HREF='a\"b'"},
        {"A HREF=x", "HREF", "p?q=1", "A HREF=\"p?q=1\""},
        {"A HREF='x'", "HREF", "a b", "A HREF='a b'"},
        {"A HREF='x'", "HREF", "it's", "A HREF=\"it's\""},  // the other quote keeps it whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceAttribute(c.tag, c.name, c.value, TagTextCapacity), c.expected) << c.tag;
        TokenizedText tokens;
        tokenizeAttributes(c.tag, tokens);
        // Starting from a non-empty string shows that the function appends and keeps what the
        // caller already wrote.
        std::string out = "<";
        appendReplacedAttribute(out, tokens, c.name, c.value, TagTextCapacity);
        EXPECT_EQ(out, std::string("<") + c.expected) << c.tag;
    }
}

TEST(ReplaceAttribute, NewValuesReadBackWhole) {
    const char* values[] = {"x.htm", "a b.htm",    "a;b", "p?q=1&r=2",
                            "it's",  "say \"hi\"", "a>b", "../up/x.htm#s"};
    for (const char* tag : {"A HREF=old", "A HREF=\"old\"", "A HREF='old'"}) {
        for (const char* v : values) {
            std::string value;
            const std::string rebuilt = replaceAttribute(tag, "HREF", v, TagTextCapacity);
            ASSERT_TRUE(getAttribute(rebuilt, "HREF", value)) << rebuilt;
            EXPECT_EQ(value, v) << rebuilt;
        }
    }
}

TEST(ReplaceAttribute, AsFoundKeepsTheOldForm) {
    // AsFound puts the new value in without choosing quotes, so it need not read back whole: a
    // lookup in URL=a b would stop at the blank and give a.
    EXPECT_EQ(replaceAttribute("URL=x", "URL", "a b", TagTextCapacity, ValueQuotes::AsFound), "URL=a b");
    EXPECT_EQ(replaceAttribute("URL='x'", "URL", "it's", TagTextCapacity, ValueQuotes::AsFound),
              "URL='it's'");
}

TEST(ReplaceAttribute, TokenizedFormKeepsTheCapacityRule) {
    TokenizedText tokens;
    tokenizeAttributes("A HREF=x T=1", tokens);
    for (int capacity : {17, 22, 23}) {
        std::string out;
        appendReplacedAttribute(out, tokens, "HREF", "abcdefghij", capacity);
        EXPECT_EQ(out, replaceAttribute("A HREF=x T=1", "HREF", "abcdefghij", capacity)) << capacity;
    }
}

TEST(ReplaceAttribute, TokensThatDoNotFitAreLeftOutWhole) {
    // The result holds at most capacity - 2 bytes; each token goes in whole or not at all.
    EXPECT_EQ(replaceAttribute("A HREF=x T=1", "HREF", "abcdefghij", 17), "A HREF= T=1");
    // Capacity 22 allows 20 bytes: the text through T= is exactly 20, so the final 1 is dropped,
    // and 23 lets it in.
    EXPECT_EQ(replaceAttribute("A HREF=x T=1", "HREF", "abcdefghij", 22), "A HREF=abcdefghij T=");
    EXPECT_EQ(replaceAttribute("A HREF=x T=1", "HREF", "abcdefghij", 23), "A HREF=abcdefghij T=1");
    // A quoted value counts with its quotes: 7 bytes before it plus 12 make 19, one more than
    // capacity 20 allows, so neither quote is written.
    EXPECT_EQ(replaceAttribute("A HREF=\"x\"", "HREF", "abcdefghij", 20), "A HREF=");
    EXPECT_EQ(replaceAttribute("A HREF=\"x\"", "HREF", "abcdefghij", 21), "A HREF=\"abcdefghij\"");
}

TEST(ReplaceAttribute, LongTokensElsewhereSurvive) {
    // getAttribute cuts long values, but copying tokens must not: 1500 bytes have to come through
    // whole when another attribute is replaced.
    const std::string style(1500, 's');
    const std::string tag = "A STYLE=\"" + style + "\" HREF=x";
    EXPECT_EQ(replaceAttribute(tag, "HREF", "y", TagTextCapacity), "A STYLE=\"" + style + "\" HREF=y");
}

}  // namespace
}  // namespace arv
