#include "crawl/links/read_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css_scanner.h"
#include "html/tag_scanner.h"

namespace arv {
namespace {

// Links as pages and sheets hold them, with the bytes each trace must escape or quote.
const std::string Links[] = {"a.htm",       "../h/a b.png", "sub/x.htm#s2",  "list.php?a=1&amp;b=2",
                             "q\"uote.htm", "x'y.htm",      "back\\slash",   "st*/yle</style>",
                             "<a>",         "\\e9t\\E9",    "http://o/y.htm"};

std::optional<std::string> tagOldRefOf(const std::string& tag) {
    TokenizedText tokens;
    tokenizeAttributes(tag, tokens);
    if (std::optional<std::string_view> old = readTagOldRef(tokens)) return std::string(*old);
    return std::nullopt;
}

// The link read back from the comment right after the sheet's first link, if any.
std::optional<std::string> cssOldRefOf(std::string_view sheet) {
    std::size_t position = 0;
    StylesheetLink found;
    std::string old;
    if (!nextStylesheetLink(sheet, position, found) || !readCssOldRef(found.comment, old))
        return std::nullopt;
    return old;
}

TEST(ReadBack, EveryTraceGivesBackTheLinkItKeeps) {
    for (const std::string& link : Links) {
        // A tag's OLDREF, also in a tag that closes itself.
        std::string tag = "A HREF=x.htm";
        appendTagOldRef(tag, 0, link);
        EXPECT_EQ(tagOldRefOf(tag), link) << tag;
        std::string closing = "X ";
        const std::size_t tagStart = closing.size();
        closing += "img src=\"a.gif\" /";
        appendTagOldRef(closing, tagStart, link);
        EXPECT_EQ(closing.back(), '/') << closing;
        EXPECT_EQ(tagOldRefOf(closing.substr(tagStart)), link) << closing;

        // An extra attribute's value as found.
        std::string image = "IMG SRC=a.gif SRCSET=\"b.gif 2x\"";
        ASSERT_TRUE(appendOldAttribute(image, "SRCSET", link, TagTextCapacity));
        TokenizedText tokens;
        tokenizeAttributes(image, tokens);
        EXPECT_EQ(readOldAttribute(tokens, "SRCSET"), link) << image;
        EXPECT_EQ(readOldAttribute(tokens, "POSTER"), std::nullopt) << image;

        // The comment after a stylesheet link, whatever the link holds.
        std::string sheet = "a{b:url(x.png)";
        appendCssOldRef(sheet, link);
        EXPECT_EQ(sheet.find_first_of("<>'\"", 4), std::string::npos) << sheet;
        sheet += "}p{c:url(next.png)}";
        EXPECT_EQ(cssOldRefOf(sheet), link) << sheet;

        // On a refresh's META tag the link reads back whatever it holds, before any an earlier
        // version kept inside CONTENT.
        std::string meta = "META HTTP-EQUIV=Refresh CONTENT=\"5; url=n.htm\"";
        ASSERT_TRUE(appendTagOldRefWithin(meta, link, TagTextCapacity));
        TokenizedText metaTokens;
        tokenizeAttributes(meta, metaTokens);
        EXPECT_EQ(readMetaRefreshOldRef(metaTokens, "5; url=n.htm; OLDREF=other.htm"), link) << meta;
    }
}

// The forms stored copies on disk hold: a copy written by any earlier run reads back the same.
TEST(ReadBack, TheStoredFormsStayAsTheyAre) {
    std::string tag = "A HREF=\"x.htm\"";
    appendTagOldRef(tag, 0, "sub/x.htm");
    EXPECT_EQ(tag, "A HREF=\"x.htm\" OLDREF=\"sub/x.htm\"");
    tag = "A HREF=q.htm";
    appendTagOldRef(tag, 0, "q\"uote.htm");
    EXPECT_EQ(tag, "A HREF=q.htm OLDREF='q\"uote.htm'");
    tag = "image href=\"j.svg\" width=\"3\" /";
    appendTagOldRef(tag, 0, "s/j.svg");
    EXPECT_EQ(tag, "image href=\"j.svg\" width=\"3\" OLDREF=\"s/j.svg\" /");
    tag = "IMG SRC=\"k.gif\" SRCSET=\"k2.gif 2x\" /";
    ASSERT_TRUE(appendOldAttribute(tag, "SRCSET", "i/k2.gif 2x", TagTextCapacity));
    EXPECT_EQ(tag, "IMG SRC=\"k.gif\" SRCSET=\"k2.gif 2x\" OLDSRCSET=\"i/k2.gif 2x\" /");

    // Refreshes as earlier versions stored them: the link inside the CONTENT value, a word.
    for (const std::string link : {"next.htm", "sub/n2.htm?a&b", "http://h/d/next.htm#x"}) {
        EXPECT_EQ(readRefreshOldRef("5; URL=n.htm; OLDREF=" + link), link);
        TokenizedText none;
        tokenizeAttributes("META CONTENT=x", none);
        EXPECT_EQ(readMetaRefreshOldRef(none, "0;url=n2.htm; OLDREF=" + link), link);
    }
    EXPECT_EQ(readRefreshOldRef("5; URL=next.htm"), std::nullopt);
    // As they are stored now: the delay, the address, and the trace on the tag.
    EXPECT_EQ(storedRefreshContent("5; URL=next.htm; OLDREF=n.htm", "next.htm"), "5; url=next.htm");
    std::string meta = "META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; url=n2.htm\"";
    ASSERT_TRUE(appendTagOldRefWithin(meta, "sub/n2.htm", TagTextCapacity));
    EXPECT_EQ(meta, "META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; url=n2.htm\" OLDREF=\"sub/n2.htm\"");

    std::string sheet;
    appendCssOldRef(sheet, "x</st*/yle>.gif");
    EXPECT_EQ(sheet, "/*OLDREF:x\\3c /st\\2a /yle\\3e .gif*/");
    appendCssOldRef(sheet, "a\\b\"c'd");
    EXPECT_EQ(sheet, "/*OLDREF:x\\3c /st\\2a /yle\\3e .gif*//*OLDREF:a\\5c b\\22 c\\27 d*/");
}

TEST(ReadBack, WhereNoTraceIsWritten) {
    // An extra attribute that would take the tag past its capacity keeps no value as found.
    std::string image = "IMG SRCSET=" + std::string(4069, 'a');
    const std::string before = image;
    EXPECT_FALSE(appendOldAttribute(image, "SRCSET", "b.gif 2x", TagTextCapacity));
    EXPECT_EQ(image, before);
    EXPECT_TRUE(appendOldAttribute(image, "SRCSET", "b", TagTextCapacity));

    // A refresh gets its OLDREF whole or not at all, and none without a link.
    std::string meta = "META CONTENT=\"1; url=" + std::string(4061, 'a') + "\"";
    const std::string full = meta;
    EXPECT_FALSE(appendTagOldRefWithin(meta, "bb", TagTextCapacity));
    EXPECT_EQ(meta, full);
    EXPECT_FALSE(appendTagOldRefWithin(meta, "", TagTextCapacity * 2));
    EXPECT_EQ(meta, full);
    EXPECT_TRUE(appendTagOldRefWithin(meta, "b", TagTextCapacity));

    // An older copy's "/" before its OLDREF goes last again, only where the OLDREF ends the tag.
    struct Case {
        std::string tag;
        std::string mended;
    };
    const Case cases[] = {
        {"img src=\"o.gif\"/ OLDREF=\"i/o.gif\"", "img src=\"o.gif\" OLDREF=\"i/o.gif\"/"},
        {"img src=o.gif / OLDREF='i/o.gif'", "img src=o.gif  OLDREF='i/o.gif'/"},
        {"img src=\"o.gif\"/ OLDREF=\"i/o.gif\" alt=x", "img src=\"o.gif\"/ OLDREF=\"i/o.gif\" alt=x"},
        {"img src=o.gif/ OLDREF=\"i/o.gif\"", "img src=o.gif/ OLDREF=\"i/o.gif\""},
        {"img src=\"o.gif\" OLDREF=\"i/o.gif\"", "img src=\"o.gif\" OLDREF=\"i/o.gif\""},
    };
    for (const Case& c : cases) {
        std::string out = "<p>" + c.tag;
        mendSelfClosingOldRef(out, 3);
        EXPECT_EQ(out, "<p>" + c.mended) << c.tag;
    }
}

// Every link of the sheet as "link" (an import as "@link", one with an OLDREF comment as
// "link<-old"), each followed by the text a rewrite would replace in brackets.
std::vector<std::string> linksOf(std::string_view sheet) {
    std::vector<std::string> found;
    std::size_t position = 0;
    StylesheetLink link;
    std::string old;
    for (int guard = 0; guard < 100 && nextStylesheetLink(sheet, position, link); ++guard) {
        std::string text = (link.import ? "@" : "") + link.link;
        if (readCssOldRef(link.comment, old)) text += "<-" + old;
        text += " [" + std::string(sheet.substr(link.offset, link.length)) + "]";
        found.push_back(text);
    }
    return found;
}

TEST(ReadBack, OnlyAnOldRefCommentRightAfterAStylesheetLinkIsATrace) {
    struct Case {
        const char* sheet;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {"a{b:url(../h/a.png)/*OLDREF:i/a.png*/}", {"../h/a.png<-i/a.png [url(../h/a.png)]"}},
        {"@import \"h/b.css\"/*OLDREF:b.css*/;", {"@h/b.css<-b.css [\"h/b.css\"]"}},
        {"a{b:url(a.png) /*OLDREF:x*/}", {"a.png [url(a.png)]"}},  // not right after it: no OLDREF
        {"a{b:url(a.png)/*oldref:x*/}", {"a.png [url(a.png)]"}},   // the name in capitals only
        {"a{b:url(a.png)/* OLDREF:x*/}", {"a.png [url(a.png)]"}},
        {"a{b:url(a.png)/*OLDREF:x", {"a.png [url(a.png)]"}},  // never closed
        {"a{b:url(a.png)/*OLDREF:*/}", {"a.png<- [url(a.png)]"}},
        {"a{b:url(a.png)/*OLDREF:x\\2a /y\\*/}", {"a.png<-x*/y\\ [url(a.png)]"}},
    };
    for (const Case& c : cases) EXPECT_EQ(linksOf(c.sheet), c.links) << c.sheet;
}

}  // namespace
}  // namespace arv
