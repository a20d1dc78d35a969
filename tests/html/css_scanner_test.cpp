#include "html/css_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

// Every link of the sheet as "link" (an import as "@link"), then the comment right after it if
// any, then the text a rewrite would replace in brackets.
std::vector<std::string> linksOf(std::string_view sheet) {
    std::vector<std::string> found;
    std::size_t position = 0;
    StylesheetLink link;
    for (int guard = 0; guard < 100 && nextStylesheetLink(sheet, position, link); ++guard) {
        std::string text = (link.import ? "@" : "") + link.link;
        if (!link.comment.empty()) text += " " + std::string(link.comment);
        text += " [" + std::string(sheet.substr(link.offset, link.length)) + "]";
        found.push_back(text);
    }
    return found;
}

using Found = std::vector<std::string>;

TEST(StylesheetLinks, EveryFormOfUrlAndImport) {
    struct Case {
        const char* sheet;
        Found links;
    };
    const Case cases[] = {
        {"a{background:url(i/a.png)}", {"i/a.png [url(i/a.png)]"}},
        {"a{background:URL( \"i/b.png\" )}", {"i/b.png [URL( \"i/b.png\" )]"}},
        {"a{background:url('c d.png')}", {"c d.png [url('c d.png')]"}},
        {"a{b:url(  e.png  )}", {"e.png [url(  e.png  )]"}},
        // Escapes, in and out of quotes.
        {"a{b:url(f\\(1\\).png)}", {"f(1).png [url(f\\(1\\).png)]"}},
        {"a{b:url(\"g\\\"h.png\")}", {"g\"h.png [url(\"g\\\"h.png\")]"}},
        {"a{b:url(\\69 .png)}", {"i.png [url(\\69 .png)]"}},
        {"a{b:url('\\e9t\\E9.png')}", {"\xC3\xA9t\xC3\xA9.png [url('\\e9t\\E9.png')]"}},
        // Imports, in both forms.
        {"@import \"base.css\";", {"@base.css [\"base.css\"]"}},
        {"@IMPORT 'x.css' screen;", {"@x.css ['x.css']"}},
        {"@import url(theme.css?v=3);", {"theme.css?v=3 [url(theme.css?v=3)]"}},
        // Several, with fonts and data left for the judge.
        {"@font-face{src:url(f.woff2) format('woff2'),url(f.ttf)}i{b:url(data:image/png;base64,AAA=)}",
         {"f.woff2 [url(f.woff2)]", "f.ttf [url(f.ttf)]",
          "data:image/png;base64,AAA= [url(data:image/png;base64,AAA=)]"}},
        // A namespace names no file.
        {"@namespace svg url(http://www.w3.org/2000/svg);a{b:url(x.png)}", {"x.png [url(x.png)]"}},
        {"@NAMESPACE \"http://www.w3.org/1999/xhtml\";", {}},
        // In image-set() a string is an address.
        {"a{b:image-set(\"i/a.png\" 1x, 'i/b.png' 2x)}", {"i/a.png [\"i/a.png\"]", "i/b.png ['i/b.png']"}},
        {"a{b:-webkit-image-set(\"c.png\" 1x,url(d.png) 2x)}", {"c.png [\"c.png\"]", "d.png [url(d.png)]"}},
        {"a{content:\"x\"; b:f(\"no.png\", \"no.png\")}c{d:myimage-set(\"no.png\")}", {}},
        // Nothing inside comments or strings, nor a name that only ends in url.
        {"/* url(no.png) */a{content:\"url(no.png)\"}b{c:myurl(no.png)}", {}},
        {"a{b:url(ok.png)}/* never closed url(no.png)", {"ok.png [url(ok.png)]"}},
        // Bad urls are no links: a blank inside, a quote, an unclosed one.
        {"a{b:url(x y.png)}c{d:url(x\"y)}e{f:url(z.png", {}},
        {"a{b:url(\"never closed)}", {}},
        // The comment right after a link is reported with it, and nothing inside it is a link.
        {"a{b:url(../h/a.png)/*OLDREF:i/a.png*/}", {"../h/a.png /*OLDREF:i/a.png*/ [url(../h/a.png)]"}},
        {"@import \"h/b.css\"/*url(no.css)*/;", {"@h/b.css /*url(no.css)*/ [\"h/b.css\"]"}},
        {"a{b:image-set('c.png'/**/ 1x)}", {"c.png /**/ ['c.png']"}},
        {"a{b:url(a.png) /*x*/}", {"a.png [url(a.png)]"}},          // not right after it
        {"a{b:url(a.png)/*/ url(no.png)", {"a.png [url(a.png)]"}},  // never closed
        {"", {}},
        {"url(", {}},
        {"@import", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(linksOf(c.sheet), c.links) << c.sheet;
}

TEST(StylesheetLinks, WrittenBackSoThatTheyReadTheSame) {
    const std::string links[] = {"a.png",     "../h/a b.png", "q\"uote", "p(1).png", "back\\slash",
                                 "line\nend", "x'y",          "<a>",     "a\"b'c"};
    for (const std::string& link : links) {
        std::string sheet = "a{b:";
        appendCssUrl(sheet, link);
        sheet += "}@import ";
        appendCssString(sheet, link);
        sheet += ";";
        EXPECT_EQ(linksOf(sheet).size(), 2u) << sheet;
        std::size_t position = 0;
        StylesheetLink found;
        ASSERT_TRUE(nextStylesheetLink(sheet, position, found)) << sheet;
        EXPECT_EQ(found.link, link) << sheet;
        ASSERT_TRUE(nextStylesheetLink(sheet, position, found)) << sheet;
        EXPECT_EQ(found.link, link) << sheet;
    }
    // Nothing a link holds can end a sheet inside a page.
    std::string inPage;
    appendCssUrl(inPage, "x</style><script>a'b\"c");
    EXPECT_EQ(inPage.find_first_of("<>'"), std::string::npos) << inPage;
    EXPECT_EQ(linksOf(inPage), Found{"x</style><script>a'b\"c [" + inPage + "]"});
    std::string bare;
    appendCssUrl(bare, "../img/a.png");
    EXPECT_EQ(bare, "url(../img/a.png)");
}

TEST(StylesheetLinks, CheapTestForStyleAttributes) {
    EXPECT_TRUE(mayHoldStyleLink("DIV STYLE=\"background:url(a.png)\""));
    EXPECT_TRUE(mayHoldStyleLink("span style='b:URL(a)'"));
    EXPECT_FALSE(mayHoldStyleLink("A HREF=\"f(x)\""));
    EXPECT_FALSE(mayHoldStyleLink("P"));
    EXPECT_FALSE(mayHoldStyleLink("(url"));
}

}  // namespace
}  // namespace arv
