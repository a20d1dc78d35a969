/*
 * Runs small script, attribute and handler texts through the functions that find addresses in
 * JavaScript, and compares the results with tables. The two scanners for string literals and
 * navigation targets are pulled in a loop: the caller owns a position, each call moves it on and
 * fills a ScriptString, and false ends the scan. What comes back is an offset and a length into
 * the text scanned, so the helpers cut the strings out themselves. The remaining functions are
 * plain yes-or-no tests on a text, a tag or an attribute name.
 */
#include "html/script_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

using Found = std::vector<std::string>;

// The position has to start at 0 and live outside the loop, since it is the scanner's only memory
// between calls. The offset and length cover the text between the quotes, so load("a.js") yields
// a.js.
Found stringsOf(std::string_view script) {
    Found found;
    std::size_t position = 0;
    ScriptString string;
    while (nextScriptString(script, position, string))
        found.emplace_back(script.substr(string.offset, string.length));
    return found;
}

// Works as stringsOf does, but keeps only literals that a navigation uses as its whole address.
Found navigationsOf(std::string_view code) {
    Found found;
    std::size_t position = 0;
    ScriptString string;
    while (nextNavigationLiteral(code, position, string))
        found.emplace_back(code.substr(string.offset, string.length));
    return found;
}

TEST(ScriptStrings, LiteralsOutsideCommentsAndRegularExpressions) {
    struct Case {
        const char* script;
        Found strings;
    };
    // Strings are cut from the source unchanged, which is why it\'s is expected with its
    // backslash. In the 'broken case the unclosed string is dropped at the line end and scanning
    // resumes on the next line; otherwise the quote before z.js would fall inside it.
    const Case cases[] = {
        {R"(load("a.js"); load('b.js'); load(`c.js`);)", {"a.js", "b.js", "c.js"}},
        {"// 'not.js'\nx = \"y.js\";", {"y.js"}},
        {"/* 'not.js' */ x = 'y.js'", {"y.js"}},
        {R"(s = s.replace(/'/g, "q.js"))", {"q.js"}},        // a quote in a regular expression
        {R"(x = /[/']/.test(v) ? 'a.png' : 0)", {"a.png"}},  // a "/" in its class
        {R"(n = a / 2 / b; m = 'c.css')", {"c.css"}},        // division, not an expression
        {R"(u = `${root}x.js`; v = 'y.js')", {"y.js"}},      // a template built at run time
        {"a = 'broken\nb = \"z.js\"", {"z.js"}},             // a line ends an unclosed string
        {R"(e = 'it\'s'; f = "g.js")", {"it\\'s", "g.js"}},
        {"x = 'never closed", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(stringsOf(c.script), c.strings) << c.script;

    ScriptString string;
    std::size_t position = 0;
    // The escaped flag warns that the slice x\/y.js still holds a backslash and is not yet the
    // address itself. The raw literal makes sure the backslash reaches the scanner.
    ASSERT_TRUE(nextScriptString(R"(a = "x\/y.js")", position, string));
    EXPECT_TRUE(string.escaped);
    // Joined by "+" or "+=" on either side: a piece of a text built at run time.
    struct Joined {
        const char* script;
        bool joined;
    };
    // In f('e.js', +1) the plus belongs to the next argument, and in a == 'f.js' the sign before
    // the string is no "+=", so neither string counts as joined.
    const Joined joins[] = {
        {"f(root + 'a.zip')", true}, {"u += 'b.html'", true},  {"u = 'c.html' + x", true},
        {"u = 'd.html'", false},     {"f('e.js', +1)", false}, {"a == 'f.js'", false},
    };
    for (const Joined& j : joins) {
        // Each script is a new text, so the scan must restart; a position left over from the
        // previous one would point into the wrong string.
        position = 0;
        ASSERT_TRUE(nextScriptString(j.script, position, string)) << j.script;
        EXPECT_EQ(string.joined, j.joined) << j.script;
    }
}

TEST(ScriptStrings, TheCautiousRuleTakesAddressesAndNothingElse) {
    struct Case {
        const char* text;
        bool address;
    };
    // The extension is judged before any "?" or "#" and without regard to case: data.json?v=2
    // counts as json, while #section.html has no path before its fragment and is refused.
    const Case cases[] = {
        // Taken: relative paths with a known extension, absolute addresses.
        {"member-search-index.js", true},
        {"../search-index1.63.0.js", true},
        {"/static/app.mjs", true},
        {"img/photo.JPG", true},
        {"docs/guide.pdf", true},
        {"page.html#top", true},
        {"data.json?v=2", true},
        {"./theme.css", true},
        {"http://example.com/", true},
        {"https://example.com/a/b", true},
        {"//cdn.example.com/lib.js", true},
        {"a%20b.png", true},
        // Not taken: words, types, selectors, formats, paths without a kind.
        {"use strict", false},
        {"text/javascript", false},
        {"image/png", false},
        {"application/json", false},
        {"window.location", false},
        {"div.png img", false},
        {"%s.html", false},
        {"{0}.png", false},
        {"*.js", false},
        {"hello world.html", false},
        {"list.php?id=3", false},  // no known kind: a query answer, not a file
        {"api/items", false},
        {".js", false},
        {"1.5", false},
        {"e.g.", false},
        {"javascript:go('a.htm')", false},
        {"mailto:x@example.com", false},
        {"data:image/png;base64,AA.png", false},
        {"#section.html", false},
        {"http://", false},
        {"x.ocx", false},
        {"js", false},
        {"a\\b.js", false},
        {"<b>x.htm</b>", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(looksLikeScriptAddress(c.text), c.address) << c.text;
    // Apart from its length this is a relative path with a known extension, so only the limit can
    // refuse it: it is three characters longer than ScriptAddressMax.
    EXPECT_FALSE(looksLikeScriptAddress(std::string(ScriptAddressMax, 'a') + ".js"));
}

TEST(NavigationLiterals, TheAddressAHandlerGoesTo) {
    struct Case {
        const char* code;
        Found literals;
    };
    // A call gives only its first argument, so the window name and features after pop.html are not
    // reported. A literal followed by "+" is left out because 'item.htm?id=' is only the beginning
    // of the address.
    const Case cases[] = {
        {"location.href='next.html'", {"next.html"}},
        {"window.location.href = \"a/b.htm\"; return false", {"a/b.htm"}},
        {"document.location='x.htm'", {"x.htm"}},
        {"location = 'y.htm'", {"y.htm"}},
        {"location.assign('z.htm')", {"z.htm"}},
        {"location.replace( \"r.htm\" )", {"r.htm"}},
        {"window.open('pop.html','w','width=200')", {"pop.html"}},
        {"window . open (\"p.htm\")", {"p.htm"}},
        {"a(); location.href='1.htm'; window.open('2.htm')", {"1.htm", "2.htm"}},
        // Not taken: a comparison, a built address, no literal, another name.
        {"if (location == 'x.htm') go()", {}},
        {"location.href == 'x.htm'", {}},
        {"location.href = 'item.htm?id=' + id", {}},
        {"location.href = target", {}},
        {"mylocation = 'x.htm'", {}},
        {"location.hash = 'x'", {}},
        {"window.close('x.htm')", {}},
        {"location.href='unclosed", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(navigationsOf(c.code), c.literals) << c.code;
}

TEST(ScriptedLinkAttributes, CheapTestAndNames) {
    struct Case {
        const char* tag;
        bool may;
    };
    // The test may say yes too often, as for one=1, because a later reading settles it. The name
    // must follow a blank, and a line feed counts as one, so datalist and the value data-x do not
    // match.
    const Case cases[] = {
        {"img data-src=\"a.png\"", true},
        {"div class=x DATA-BG='b.jpg'", true},
        {"span\nonclick=\"go()\"", true},
        {"button onClick=x", true},
        {"div id=\"rustdoc-vars\" data-root-path=\"../\"", true},
        {"p class=data-x", false},  // a value, not a name
        {"div one=1", true},        // "on" and a letter: read, then found no handler
        {"div on=1", false},
        {"img src=a.png", false},
        {"datalist", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mayHoldScriptedLink(c.tag), c.may) << c.tag;
    EXPECT_TRUE(isHandlerAttribute("onclick"));
    EXPECT_TRUE(isHandlerAttribute("ONMOUSEOVER"));
    EXPECT_FALSE(isHandlerAttribute("on"));
    EXPECT_FALSE(isHandlerAttribute("o1click"));
    EXPECT_TRUE(isSrcsetAttribute("data-srcset"));
    EXPECT_FALSE(isSrcsetAttribute("data-src"));
    std::string_view code;
    // The scheme is recognised after a leading blank and in mixed case, and code receives what
    // follows the colon. It must open the value: the same word later in a web address does not
    // count.
    EXPECT_TRUE(isJavascriptLink(" JavaScript:location.href='a.htm'", code));
    EXPECT_EQ(code, "location.href='a.htm'");
    EXPECT_FALSE(isJavascriptLink("http://x/javascript:", code));
}

}  // namespace
}  // namespace arv
