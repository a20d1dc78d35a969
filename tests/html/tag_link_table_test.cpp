/*
 * Covers the way from the text of a tag to the link it carries. readTagName splits off the name,
 * and findTagLink uses it to choose a table row and then takes one attribute from that row,
 * working either from the remaining text or from tokens. BASE is special: its HREF goes into the
 * caller's base string and is not returned as a link. Meta refreshes have their own search,
 * findMetaRefresh. Two quicker tests, mayCarryLink on the name and tagMayCarryLink on the raw
 * text, must let through whatever these searches can use.
 */
#include "html/tag_link_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "html/tag_scanner.h"

namespace arv {
namespace {

// The attribute separates two kinds of empty link: IMG ALT=x has none of the wanted attributes and
// reports no name, while IMG SRC="" reports SRC with an empty value.
struct LinkCase {
    const char* tag;
    TagLinkKind kind;
    const char* link;
    const char* attribute;
};

// The position from readTagName is where the name ends, so the search receives the attributes
// without the tag name. The base is passed through by reference because a BASE tag writes to it.
TagLink scan(std::string_view tag, std::string& base) {
    TagName n = readTagName(tag);
    return findTagLink(n.name, tag.substr(n.position), base);
}

TEST(FindTagLink, TableRowsAndPicks) {
    constexpr TagLinkKind None = TagLinkKind::None;
    constexpr TagLinkKind Link = TagLinkKind::Link;
    constexpr TagLinkKind Form = TagLinkKind::FormAction;
    // When several attributes are present, the order within the table row decides: APPLET prefers
    // CODEBASE to CODE and CODE to ARCHIVE, however the tag is written. Without a wanted
    // attribute, A still reports Link with empty text, but FORM reports None.
    const LinkCase cases[] = {
        {"A HREF=\"x.htm\"", Link, "x.htm", "HREF"},
        {"a href=x.htm", Link, "x.htm", "HREF"},
        {"/A", None, "", ""},
        {"A NAME=top", Link, "", ""},  // a link tag without its attribute
        {"FORM ACTION=cgi/run METHOD=post", Form, "cgi/run", "ACTION"},
        {"ISINDEX ACTION=\"q\"", Form, "q", "ACTION"},
        {"FORM METHOD=post", None, "", ""},
        {"FRAME SRC=f.htm", Link, "f.htm", "SRC"},
        {"IFRAME SRC=f.htm", Link, "f.htm", "SRC"},
        {"AREA HREF=m.htm", Link, "m.htm", "HREF"},
        {"BODY BACKGROUND=bg.gif", Link, "bg.gif", "BACKGROUND"},
        {"IMG SRC=a.gif LOWSRC=b.gif", Link, "a.gif", "SRC"},
        {"IMG LOWSRC=b.gif SRC=a.gif", Link, "a.gif", "SRC"},  // order of the table, not the tag
        {"IMG USEMAP=#m DYNSRC=d.avi", Link, "d.avi", "DYNSRC"},
        {"IMG SRC=\"\" DYNSRC=d.avi", Link, "", "SRC"},  // an empty value stops the search
        {"IMG ALT=x", Link, "", ""},
        {"TD BACKGROUND=c.gif", Link, "c.gif", "BACKGROUND"},
        {"th background=c.gif", Link, "c.gif", "BACKGROUND"},
        {"TR BACKGROUND=c.gif", Link, "c.gif", "BACKGROUND"},
        {"TABLE BACKGROUND=t.gif", Link, "t.gif", "BACKGROUND"},
        {"INPUT TYPE=image SRC=i.gif", Link, "i.gif", "SRC"},
        {"APPLET CODE=A.class CODEBASE=classes/", Link, "classes/", "CODEBASE"},
        {"APPLET CODEBASE=classes/ CODE=A.class ARCHIVE=a.jar", Link, "classes/", "CODEBASE"},
        {"APPLET ARCHIVE=a.jar CODE=A.class", Link, "A.class", "CODE"},
        {"APPLET ARCHIVE=a.jar", Link, "a.jar", "ARCHIVE"},
        {"SCRIPT SRC=s.js", Link, "s.js", "SRC"},
        {"EMBED PLUGINSPAGE=p.htm SRC=e.mid", Link, "e.mid", "SRC"},
        {"EMBED PLUGINSPAGE=p.htm", Link, "p.htm", "PLUGINSPAGE"},
        {"BGSOUND SRC=s.wav", Link, "s.wav", "SRC"},
        {"OBJECT DATA=o.swf CODEBASE=o.cab", Link, "o.cab", "CODEBASE"},
        {"OBJECT USEMAP=#m DATA=o.swf", Link, "o.swf", "DATA"},
        {"LINK REL=stylesheet HREF=s.css", Link, "s.css", "HREF"},
        {"P CLASS=x", None, "", ""},
        {"!DOCTYPE html", None, "", ""},
        {"BASE TARGET=_top", Link, "", ""},
        {"TABLEX BACKGROUND=t.gif", None, "", ""},
    };
    for (const auto& c : cases) {
        // The marker text must survive all these cases, among them BASE TARGET=_top: without an
        // HREF, even BASE leaves the base alone.
        std::string base = "unchanged";
        TagLink t = scan(c.tag, base);
        EXPECT_EQ(t.kind, c.kind) << c.tag;
        EXPECT_EQ(t.link, c.link) << c.tag;
        EXPECT_EQ(t.attribute, c.attribute) << c.tag;
        EXPECT_EQ(base, "unchanged") << c.tag;
        // The same from the tokens of the whole tag, read once.
        TokenizedText tokens;
        // The whole tag is tokenized here, name included, whereas the text form gets what follows
        // the name. Both must pick the same attribute.
        tokenizeAttributes(c.tag, tokens);
        TagLink once = findTagLink(readTagName(c.tag).name, tokens, base);
        EXPECT_EQ(once.kind, t.kind) << c.tag;
        EXPECT_EQ(once.link, t.link) << c.tag;
        EXPECT_EQ(once.attribute, t.attribute) << c.tag;
    }
}

TEST(FindTagLink, BaseHrefSetsTheBaseAndYieldsNoLink) {
    std::string base;
    TagLink t = scan("BASE HREF=\"http://host/dir/\"", base);
    // None is expected here although BASE has a table row; with an HREF it is used up by setting
    // the base. BASE without one reports Link with empty text instead.
    EXPECT_EQ(t.kind, TagLinkKind::None);
    EXPECT_EQ(t.link, "");
    EXPECT_EQ(base, "http://host/dir/");
    // A later BASE replaces it; other tags leave it alone.
    (void)scan("A HREF=x", base);
    EXPECT_EQ(base, "http://host/dir/");
    (void)scan("base href=http://other/", base);
    EXPECT_EQ(base, "http://other/");
}

TEST(FindTagLink, TableHasTheDesignedOrder) {
    const char* first[] = {"BASE",  "FORM",    "ISINDEX", "A",     "FRAME", "IFRAME", "AREA",
                           "BODY",  "IMG",     "TD",      "TABLE", "INPUT", "APPLET", "SCRIPT",
                           "EMBED", "BGSOUND", "OBJECT",  "LINK",  "VIDEO", "IMAGE"};
    auto table = tagLinkTable();
    // This has to be an ASSERT: with a longer table the loop below would read past the end of the
    // array.
    ASSERT_EQ(table.size(), std::size(first));
    // Compares just the first tag of each row. TH and TR, for example, have no row of their own
    // here; they are found in rows headed by another tag.
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].tags[0], first[i]);
    // PLUGINSPAGE is exactly 11 characters long, so a row with a longer attribute name fails here.
    for (const auto& row : table)
        for (auto attribute : row.attributes) EXPECT_LE(attribute.size(), 11u);
}

TEST(MayCarryLink, TableTagsAndMetaOnly) {
    for (const char* name :
         {"A",    "a",    "BASE",  "form",  "IsIndex", "FRAME",  "IFRAME", "AREA",  "BODY",    "IMG",
          "TD",   "th",   "TR",    "TABLE", "INPUT",   "APPLET", "SCRIPT", "EMBED", "BGSOUND", "OBJECT",
          "LINK", "meta", "video", "AUDIO", "source",  "TRACK",  "image",  "use"})
        EXPECT_TRUE(mayCarryLink(name)) << name;
    // Names are matched whole, so AB, IMAGES and METAS fail although they begin with accepted
    // names. The slash of a closing tag counts as part of its name, which keeps /A and /VIDEO out.
    for (const char* name : {"", "/A", "P", "!DOCTYPE", "!--", "TABLEX", "AB", "IMAGES", "METAS", "DIV",
                             "SPAN", "=", "USES", "/VIDEO"})
        EXPECT_FALSE(mayCarryLink(name)) << name;
}

TEST(FindTagLink, WhatALinkIsToItsPage) {
    struct Case {
        const char* tag;
        const char* link;
        LinkRole role;
    };
    // For LINK the role depends on REL: the word stylesheet counts in any case and among other
    // words, icon and preload make a requisite, and next or no REL at all leaves navigation. For
    // use, a plain href wins over xlink:href.
    const Case cases[] = {
        {"A HREF=x.htm", "x.htm", LinkRole::Navigation},
        {"AREA HREF=x.htm", "x.htm", LinkRole::Navigation},
        {"IMG SRC=a.png", "a.png", LinkRole::Requisite},
        {"IFRAME SRC=f.htm", "f.htm", LinkRole::Requisite},
        {"SCRIPT SRC=s.js", "s.js", LinkRole::Requisite},
        {"LINK REL=stylesheet HREF=a.css", "a.css", LinkRole::Stylesheet},
        {"link rel=\"alternate StyleSheet\" href=b.css", "b.css", LinkRole::Stylesheet},
        {"LINK REL=\"shortcut icon\" HREF=f.ico", "f.ico", LinkRole::Requisite},
        {"LINK REL=preload HREF=f.woff2", "f.woff2", LinkRole::Requisite},
        {"LINK REL=next HREF=n.htm", "n.htm", LinkRole::Navigation},
        {"LINK HREF=n.htm", "n.htm", LinkRole::Navigation},
        {"VIDEO SRC=v.mp4 POSTER=p.jpg", "v.mp4", LinkRole::Requisite},
        {"audio src=a.ogg", "a.ogg", LinkRole::Requisite},
        {"SOURCE SRC=v.webm", "v.webm", LinkRole::Requisite},
        {"TRACK SRC=t.vtt", "t.vtt", LinkRole::Requisite},
        {"image xlink:href=i.svg", "i.svg", LinkRole::Requisite},
        {"use href=\"s.svg#a\" xlink:href=o.svg", "s.svg#a", LinkRole::Requisite},
    };
    for (const Case& c : cases) {
        std::string base;
        const TagName name = readTagName(c.tag);
        const TagLink link = findTagLink(name.name, std::string_view(c.tag).substr(name.position), base);
        EXPECT_EQ(link.link, c.link) << c.tag;
        EXPECT_EQ(link.role, c.role) << c.tag;
    }
    // findTagLink returns one link per tag, so for VIDEO SRC=v.mp4 POSTER=p.jpg it gives the
    // video; the poster is reached through this list of further attributes. Tags without any, such
    // as A, get an empty list.
    EXPECT_EQ(extraLinkAttributes("img").size(), 1u);
    EXPECT_EQ(extraLinkAttributes("SOURCE").size(), 1u);
    EXPECT_EQ(extraLinkAttributes("Video")[0], "POSTER");
    EXPECT_TRUE(extraLinkAttributes("A").empty());
}

struct RefreshCase {
    const char* tag;
    bool found;
    const char* content;
    const char* url;
};

TEST(FindMetaRefresh, Forms) {
    // On success the content is the full attribute value and the url is the part after "URL=".
    // Without a URL both stay empty, even in the case where CONTENT="5" was present.
    const RefreshCase cases[] = {
        {"META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=next.htm\"", true, "5; URL=next.htm", "next.htm"},
        {"meta http-equiv=refresh content='0;url=http://h/x'", true, "0;url=http://h/x", "http://h/x"},
        {"META HTTP-EQUIV=\"\" CONTENT=\"5;URL=n.htm\"", true, "5;URL=n.htm", "n.htm"},  // any value
        {"META CONTENT=\"5; URL=next.htm\"", false, "", ""},                             // no HTTP-EQUIV
        {"META HTTP-EQUIV=Refresh CONTENT=\"5\"", false, "", ""},                        // no URL
        {"META HTTP-EQUIV=Refresh", false, "", ""},
        {"METAX HTTP-EQUIV=Refresh CONTENT=\"5;URL=n\"", false, "", ""},
        {"META HTTP-EQUIV=Refresh CONTENT=5;URL=n", false, "", ""},  // unquoted CONTENT stops at ";"
    };
    for (const auto& c : cases) {
        TagName n = readTagName(c.tag);
        // A new object for each case keeps a url found earlier from showing up in a case that
        // finds nothing.
        MetaRefresh r;
        EXPECT_EQ(findMetaRefresh(n.name, std::string_view(c.tag).substr(n.position), r), c.found) << c.tag;
        EXPECT_EQ(r.content, c.content) << c.tag;
        EXPECT_EQ(r.url, c.url) << c.tag;
    }
}

// The early test on the tag text may let a tag through that cannot carry a link, never the
// other way round: every name of the table and META, however written, passes it.
TEST(TagMayCarryLink, NeverRulesOutATagTheFullTestTakes) {
    // META gets its link through findMetaRefresh rather than from a table row, so it is added by
    // hand; the loop below supplies the table's names, as written and in lower case.
    std::vector<std::string> names = {"META", "meta"};
    for (const TagLinkRow& row : tagLinkTable())
        for (std::string_view name : row.tags) {
            names.emplace_back(name);
            std::string lower(name);
            // The cast matters because std::tolower is undefined for negative values other than
            // EOF, which a plain char may hold.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(lower);
        }
    for (const std::string& name : names) {
        // The variants are those that readTagName also accepts: leading blanks, a name in double
        // or single quotes, and a name with nothing after it. A quick test that looked at the
        // first character alone would miss some of them.
        for (const std::string& tag : {name + " HREF=x", " \t\n" + name + " SRC=y", "\"" + name + "\" HREF=z",
                                       "'" + name + "' SRC=w", name}) {
            SCOPED_TRACE(tag);
            // Confirms the premise first: if the full test did not take the tag, the check of the
            // early test below would prove nothing.
            ASSERT_TRUE(mayCarryLink(readTagName(tag).name));
            EXPECT_TRUE(tagMayCarryLink(tag));
        }
    }
    // The early test may be looser than the full one, but these tags must fail both, so that it
    // does rule something out. Empty and all-blank text are included because they have no first
    // letter to look at.
    for (const char* tag : {"P", "/A HREF=x", "DIV CLASS=a", "!DOCTYPE html", "", "   ", "=A HREF=x", "H1"}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(tagMayCarryLink(tag));
        EXPECT_FALSE(mayCarryLink(readTagName(tag).name));
    }
}

}  // namespace
}  // namespace arv
