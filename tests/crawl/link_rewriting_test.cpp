#include "crawl/links/link_rewriting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "project/project.h"

namespace arv {
namespace {

// The page http://h/d/p.htm of an entry that takes pages and images of its own site, stored one
// directory per site, at level 1 of 3.
class LinkRewritingTest : public ::testing::Test {
protected:
    LinkRewritingTest() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/d/p.htm";
        entry->MaxLevel = 3;
        entry->IncludeImages = 1;
        entry->IncludeJava = 1;
        entry->ExcludePatterns = "*secret*";
        project.Entries.append(std::move(entry));
        project.BaseDirectory = "/base";
        project.Mode = StorageMode::SiteDirectory;
        page.Address = "http://h/d/p.htm";
        page.LocalName = "p.htm";
        page.Level = 1;
        links.project = &project;
        links.table = &table;
        links.queue = &queue;
    }

    ProjectEntry& entry() { return *project.Entries.at(0); }

    std::string rewrite(std::string_view tag, bool followLinks = true) {
        std::string out;
        processTag(tag, LinkPage{page, page, base, followLinks, scratch}, out, links);
        return out;
    }

    // The queued items as "address level binary localName", emptying the queue.
    std::vector<std::string> drainQueue() {
        std::vector<std::string> items;
        while (auto item = queue.pop())
            items.push_back(item->Address + " " + std::to_string(item->Level) + " " +
                            std::to_string(item->Binary) + " " + item->LocalName);
        return items;
    }

    Project project;
    LinkTable table;
    CrawlQueue queue;
    LinkContext links;
    CrawlItem page;
    std::string base;
    LinkScratch scratch;
};

using Items = std::vector<std::string>;

struct TagCase {
    const char* tag;
    const char* stored;
    const char* queued;  // empty: nothing queued
};

TEST_F(LinkRewritingTest, TagsOfOnePage) {
    // The page itself, as the crawl has it while the page is processed.
    ASSERT_NE(addRecord(table, page.Address, page.LocalName), nullptr);
    const TagCase cases[] = {
        // Followed: pointed at the local copy, the link as found kept in OLDREF.
        {"A HREF=\"sub/x.htm\"", "A HREF=\"x.htm\" OLDREF=\"sub/x.htm\"", "http://h/d/sub/x.htm 2 0 x.htm"},
        {"a href=y.htm#s2 target=_top", "a href=y.htm#s2 target=_top OLDREF=\"y.htm#s2\"",
         "http://h/d/y.htm 2 0 y.htm"},
        {"IMG SRC=\"../i/a.gif\" LOWSRC=b.gif", "IMG SRC=\"a.gif\" LOWSRC=b.gif OLDREF=\"../i/a.gif\"",
         "http://h/i/a.gif 2 1 a.gif"},
        {"APPLET CODE=A.class CODEBASE=\"classes/\"",
         "APPLET CODE=A.class CODEBASE=\"h.htm\" OLDREF=\"classes/\"", "http://h/d/classes/ 2 0 h.htm"},
        // Refused by the rules: made absolute, no OLDREF.
        {"A HREF=\"secret.htm\"", "A HREF=\"http://h/d/secret.htm\"", ""},
        {"A HREF=http://other/z.htm", "A HREF=http://other/z.htm", ""},
        {"BGSOUND SRC=s.wav", "BGSOUND SRC=http://h/d/s.wav", ""},  // audio not included
        // Never followed.
        {"FORM ACTION=\"cgi/run\" METHOD=post", "FORM ACTION=\"http://h/d/cgi/run\" METHOD=post", ""},
        // A jump within the page stays as written; the absolute form an earlier version stored
        // becomes the jump again.
        {"A HREF=\"#top\"", "A HREF=\"#top\"", ""},
        {"a class=current href=\"#\"", "a class=current href=\"#\"", ""},
        // An older copy stored a bare "#" as a link to the page's file: read back, it is mended.
        {"A HREF=\"p.htm\" OLDREF=\"#\"", "A HREF=\"#\" OLDREF=\"#\"", ""},
        {"A HREF=\"http://h/d/p.htm#top\"", "A HREF=\"#top\"", ""},
        // The page's own file named by a relative link is an ordinary link: it reaches the local
        // copy (the page is in the table, so nothing more is queued).
        {"A HREF=\"p.htm#top\"", "A HREF=\"p.htm#top\" OLDREF=\"p.htm#top\"", ""},
        {"A HREF=\"../d/p.htm#top\"", "A HREF=\"p.htm#top\" OLDREF=\"../d/p.htm#top\"", ""},
        // Left alone.
        {"A HREF=\"mailto:someone\"", "A HREF=\"mailto:someone\"", ""},
        {"A HREF=\"javascript:f()\"", "A HREF=\"javascript:f()\"", ""},
        {"A HREF=\"\"", "A HREF=\"\"", ""},
        {"A NAME=top", "A NAME=top", ""},
        {"/A", "/A", ""},
        {"P CLASS=x", "P CLASS=x", ""},
        {"!DOCTYPE html", "!DOCTYPE html", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite(c.tag), c.stored) << c.tag;
        const Items queued = drainQueue();
        EXPECT_EQ(queued, c.queued[0] ? Items{c.queued} : Items{}) << c.tag;
    }
}

struct TagCaseQueue {
    const char* tag;
    const char* stored;
    Items queued;
};

TEST_F(LinkRewritingTest, WhatCurrentPagesEmbed) {
    const TagCaseQueue cases[] = {
        // Every srcset candidate goes to its copy, descriptors kept; the value as found is kept.
        {"IMG SRC=\"i/a.png\" SRCSET=\"i/a.png 1x, i/b.png 2x\"",
         "IMG SRC=\"a.png\" SRCSET=\"a.png 1x, b.png 2x\" OLDSRCSET=\"i/a.png 1x, i/b.png 2x\" "
         "OLDREF=\"i/a.png\"",
         {"http://h/d/i/a.png 2 1 a.png", "http://h/d/i/b.png 2 1 b.png"}},
        {"SOURCE SRCSET=\"w/s.webp 480w\" TYPE=image/webp",
         "SOURCE SRCSET=\"s.webp 480w\" TYPE=image/webp OLDSRCSET=\"w/s.webp 480w\"",
         {"http://h/d/w/s.webp 2 1 s.webp"}},
        // A poster is an image; the video itself is of a class the entry leaves out.
        {"VIDEO SRC=v/clip.mp4 POSTER=v/p.jpg",
         "VIDEO SRC=http://h/d/v/clip.mp4 POSTER=p.jpg OLDPOSTER=\"v/p.jpg\"",
         {"http://h/d/v/p.jpg 2 1 p.jpg"}},
        {"use xlink:href=\"s/icons.svg#home\"",
         "use xlink:href=\"icons.svg#home\" OLDREF=\"s/icons.svg#home\"",
         {"http://h/d/s/icons.svg 2 1 icons.svg"}},
        {"image href=s/i.svg", "image href=i.svg OLDREF=\"s/i.svg\"", {"http://h/d/s/i.svg 2 1 i.svg"}},
        // A tag that closes itself keeps its "/" last (in SVG and XHTML it matters).
        {"image href=\"s/j.svg\" width=\"3\"/",
         "image href=\"j.svg\" width=\"3\" OLDREF=\"s/j.svg\"/",
         {"http://h/d/s/j.svg 2 1 j.svg"}},
        // An older copy's "/" before its OLDREF goes last again.
        {"img src=\"o.gif\"/ OLDREF=\"i/o.gif\"",
         "img src=\"o.gif\" OLDREF=\"i/o.gif\"/",
         {"http://h/d/i/o.gif 2 1 o.gif"}},
        {"IMG SRC=\"k.gif\" SRCSET=\"i/k2.gif 2x\" /",
         "IMG SRC=\"k.gif\" SRCSET=\"k2.gif 2x\" OLDSRCSET=\"i/k2.gif 2x\" OLDREF=\"k.gif\" /",
         {"http://h/d/i/k2.gif 2 1 k2.gif", "http://h/d/k.gif 2 1 k.gif"}},
        {"SCRIPT TYPE=module SRC=m.mjs",
         "SCRIPT TYPE=module SRC=m.mjs OLDREF=\"m.mjs\"",
         {"http://h/d/m.mjs 2 1 m.mjs"}},
        // A style attribute of any tag: its links keep their originals in comments.
        {"DIV STYLE=\"background:url(i/bg.png) no-repeat\"",
         "DIV STYLE=\"background:url(bg.png)/*OLDREF:i/bg.png*/ no-repeat\"",
         {"http://h/d/i/bg.png 2 1 bg.png"}},
        {"P STYLE=\"color:red\"", "P STYLE=\"color:red\"", {}},
        {"P STYLE=\"b:url(&quot;i/q.png&quot;)\"", "P STYLE=\"b:url(&quot;i/q.png&quot;)\"", {}},
        // A stylesheet is named .css whatever its address; a versioned one keeps its name.
        {"LINK REL=stylesheet HREF=\"css/theme.css?v=3\"",
         "LINK REL=stylesheet HREF=\"theme.css\" OLDREF=\"css/theme.css?v=3\"",
         {"http://h/d/css/theme.css?v=3 2 1 theme.css"}},
        {"link rel=stylesheet href='style.php?skin=a'",
         "link rel=stylesheet href='style-8005b3.css' OLDREF=\"style.php?skin=a\"",
         {"http://h/d/style.php?skin=a 2 1 style-8005b3.css"}},
        // A requisite on another host is fetched; a page there is not.
        {"IMG SRC=http://cdn/x.png",
         "IMG SRC=../cdn/x.png OLDREF=\"http://cdn/x.png\"",
         {"http://cdn/x.png 2 1 x.png"}},
        {"A HREF=http://cdn/page.htm", "A HREF=http://cdn/page.htm", {}},
        {"LINK REL=\"shortcut icon\" HREF=http://cdn/f.ico",
         "LINK REL=\"shortcut icon\" HREF=../cdn/f.ico OLDREF=\"http://cdn/f.ico\"",
         {"http://cdn/f.ico 2 1 f.ico"}},
        {"LINK REL=alternate HREF=http://cdn/feed.htm", "LINK REL=alternate HREF=http://cdn/feed.htm", {}},
        // Character references are read as a browser reads them; the link as found is kept.
        {"A HREF=\"list.php?id=3&amp;view=full\"",
         "A HREF=\"list-a15c3d.htm\" OLDREF=\"list.php?id=3&amp;view=full\"",
         {"http://h/d/list.php?id=3&view=full 2 0 list-a15c3d.htm"}},
        {"A HREF=\"http://cdn/x?a=1&amp;b=2\"", "A HREF=\"http://cdn/x?a=1&amp;b=2\"", {}},
        {"IMG SRCSET=\"http://cdn/s?w=1&#38;h=2 2x\"",
         "IMG SRCSET=\"../cdn/s-df8a75.htm 2x\" OLDSRCSET=\"http://cdn/s?w=1&#38;h=2 2x\"",
         {"http://cdn/s?w=1&h=2 2 0 s-df8a75.htm"}},
        // Include and exclude patterns still apply.
        {"IMG SRC=http://cdn/secret.png", "IMG SRC=http://cdn/secret.png", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite(c.tag), c.stored) << c.tag;
        EXPECT_EQ(drainQueue(), c.queued) << c.tag;
    }
    // Scanned again (an update), each tag comes out as it went in and yields the same addresses.
    std::vector<std::string> stored;
    for (const auto& c : cases) stored.emplace_back(c.stored);
    setAllScheduled(table, false);
    Items again;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(rewrite(stored[i]), stored[i]);
        for (std::string& item : drainQueue()) again.push_back(std::move(item));
    }
    Items first;
    for (const auto& c : cases) first.insert(first.end(), c.queued.begin(), c.queued.end());
    EXPECT_EQ(again, first);
}

TEST_F(LinkRewritingTest, LazyAttributesHandlersAndScriptNames) {
    const TagCaseQueue cases[] = {
        // Lazy images read like their plain forms, on any tag, the value as found kept.
        {"IMG DATA-SRC=\"i/lazy.jpg\" SRC=\"ph.gif\"",
         "IMG DATA-SRC=\"lazy.jpg\" SRC=\"ph.gif\" OLDDATA-SRC=\"i/lazy.jpg\" OLDREF=\"ph.gif\"",
         {"http://h/d/i/lazy.jpg 2 1 lazy.jpg", "http://h/d/ph.gif 2 1 ph.gif"}},
        {"img data-srcset=\"i/s1.jpg 1x, i/s2.jpg 2x\"",
         "img data-srcset=\"s1.jpg 1x, s2.jpg 2x\" OLDDATA-SRCSET=\"i/s1.jpg 1x, i/s2.jpg 2x\"",
         {"http://h/d/i/s1.jpg 2 1 s1.jpg", "http://h/d/i/s2.jpg 2 1 s2.jpg"}},
        {"img data-original=i/o.jpg",
         "img data-original=o.jpg OLDDATA-ORIGINAL=\"i/o.jpg\"",
         {"http://h/d/i/o.jpg 2 1 o.jpg"}},
        {"img data-lazy-src='i/l.png'",
         "img data-lazy-src='l.png' OLDDATA-LAZY-SRC=\"i/l.png\"",
         {"http://h/d/i/l.png 2 1 l.png"}},
        {"div class=hero data-bg=\"i/hero.jpg\"",
         "div class=hero data-bg=\"hero.jpg\" OLDDATA-BG=\"i/hero.jpg\"",
         {"http://h/d/i/hero.jpg 2 1 hero.jpg"}},
        {"img data-src=\"data:image/gif;base64,R0lG\"", "img data-src=\"data:image/gif;base64,R0lG\"", {}},
        // A handler's literal target is a link: judged and written inside the code.
        {"button onclick=\"location.href='sub/next.htm'\"",
         "button onclick=\"location.href='next.htm'\" OLDONCLICK=\"location.href='sub/next.htm'\"",
         {"http://h/d/sub/next.htm 2 0 next.htm"}},
        {"tr onClick=\"window.open('sub/pop.htm', 'w')\"",
         "tr onClick=\"window.open('pop.htm', 'w')\" OLDONCLICK=\"window.open('sub/pop.htm', 'w')\"",
         {"http://h/d/sub/pop.htm 2 0 pop.htm"}},
        {"div onclick=\"location.href='secret.htm'\"",
         "div onclick=\"location.href='http://h/d/secret.htm'\"",
         {}},
        {"span onclick=\"window.open('http://other/x.htm')\"",
         "span onclick=\"window.open('http://other/x.htm')\"",
         {}},
        {"a href=\"javascript:location.href='sub/j.htm'\"",
         "a href=\"javascript:location.href='j.htm'\" OLDREF=\"javascript:location.href='sub/j.htm'\"",
         {"http://h/d/sub/j.htm 2 0 j.htm"}},
        // rustdoc's scripts: built from the root and the suffix, or named outright.
        {"div id=\"rustdoc-vars\" data-root-path=\"../\" data-resource-suffix=\"1.63.0\"",
         "div id=\"rustdoc-vars\" data-root-path=\"../\" data-resource-suffix=\"1.63.0\"",
         {"http://h/search-index1.63.0.js 2 1 search-index1.63.0.js",
          "http://h/search1.63.0.js 2 1 search1.63.0.js",
          "http://h/settings1.63.0.js 2 1 settings1.63.0.js"}},
        {"meta name=\"rustdoc-vars\" data-root-path=\"./\" data-static-root-path=\"static.files/\" "
         "data-search-js=\"search-1a.js\" data-search-index-js=\"search-index.js\"",
         "meta name=\"rustdoc-vars\" data-root-path=\"./\" data-static-root-path=\"static.files/\" "
         "data-search-js=\"search-1a.js\" data-search-index-js=\"search-index.js\"",
         {"http://h/d/search-index.js 2 1 search-index.js",
          "http://h/d/static.files/search-1a.js 2 1 search-1a.js"}},
        // Not taken: other data attributes, a value that only reads like a name, code that goes nowhere.
        {"div data-id=\"x.png\"", "div data-id=\"x.png\"", {}},
        {"p class=\"data-src\"", "p class=\"data-src\"", {}},
        {"div onclick=\"go('x.htm')\"", "div onclick=\"go('x.htm')\"", {}},
        {"div id=\"rustdoc-vars\" data-root-path=\"../\"",
         "div id=\"rustdoc-vars\" data-root-path=\"../\"",
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite(c.tag), c.stored) << c.tag;
        EXPECT_EQ(drainQueue(), c.queued) << c.tag;
    }
    // Scanned again (an update), each tag comes out as it went in and yields the same addresses.
    setAllScheduled(table, false);
    Items again;
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite(c.stored), c.stored);
        for (std::string& item : drainQueue()) again.push_back(std::move(item));
    }
    Items first;
    for (const auto& c : cases) first.insert(first.end(), c.queued.begin(), c.queued.end());
    EXPECT_EQ(again, first);
    // At the depth limit a lazy image still comes; a handler's page goes to the web.
    EXPECT_EQ(rewrite("img data-src=i/deep.jpg", false), "img data-src=deep.jpg OLDDATA-SRC=\"i/deep.jpg\"");
    EXPECT_EQ(rewrite("div onclick=\"location='far.htm'\"", false),
              "div onclick=\"location='http://h/d/far.htm'\"");
    EXPECT_EQ(drainQueue(), Items{"http://h/d/i/deep.jpg 2 1 deep.jpg"});
}

TEST_F(LinkRewritingTest, RequisitesAtTheDepthLimitAndTheSwitchThatTurnsThemOff) {
    // At the depth limit a page's images and sheets still come; its links go to the web.
    EXPECT_EQ(rewrite("IMG SRC=a.gif", false), "IMG SRC=a.gif OLDREF=\"a.gif\"");
    EXPECT_EQ(rewrite("A HREF=x.htm", false), "A HREF=http://h/d/x.htm");
    EXPECT_EQ(rewrite("IFRAME SRC=f.htm", false), "IFRAME SRC=f.htm OLDREF=\"f.htm\"");
    // A level past the entry's deepest: the frame's own links are not followed.
    EXPECT_EQ(drainQueue(), (Items{"http://h/d/a.gif 2 1 a.gif", "http://h/d/f.htm 2 0 f.htm"}));

    entry().NoRequisites = 1;
    EXPECT_EQ(rewrite("IMG SRC=b.gif", false), "IMG SRC=http://h/d/b.gif");
    EXPECT_EQ(rewrite("IMG SRC=http://cdn/y.png"), "IMG SRC=http://cdn/y.png");
    // Stylesheets count as part of the page whatever the class boxes say.
    EXPECT_EQ(rewrite("LINK REL=stylesheet HREF=s.css"), "LINK REL=stylesheet HREF=s.css OLDREF=\"s.css\"");
    EXPECT_EQ(drainQueue(), Items{"http://h/d/s.css 2 1 s.css"});
}

TEST_F(LinkRewritingTest, ALinkPointsWhereItsTargetsFileIs) {
    project.Mode = StorageMode::SitePathDirectories;
    // old/x.htm was fetched and redirected to new/y.htm; its file is old/x.htm.
    LinkRecord* moved = addRecord(table, "http://h/old/x.htm", "x.htm");
    ASSERT_NE(moved, nullptr);
    moved->Scheduled = false;
    ASSERT_TRUE(addAlias(table, "http://h/new/y.htm", "http://h/old/x.htm"));
    EXPECT_EQ(rewrite("A HREF=\"../new/y.htm#s\""), "A HREF=\"../old/x.htm#s\" OLDREF=\"../new/y.htm#s\"");
    // Queued by the address its file is stored by.
    EXPECT_EQ(drainQueue(), Items{"http://h/old/x.htm 2 0 x.htm"});
    // A host written in another letter case than the one stored is the same address; a directory
    // so written is another one (case-sensitive servers tell them apart), with a file of its own.
    ASSERT_NE(addRecord(table, "http://h/Docs/a.htm", "a.htm"), nullptr);
    ASSERT_NE(registerLocalName(table, "a.htm"), nullptr);
    EXPECT_EQ(rewrite("A HREF=\"http://H/Docs/a.htm\""),
              "A HREF=\"../Docs/a.htm\" OLDREF=\"http://H/Docs/a.htm\"");
    EXPECT_EQ(rewrite("A HREF=\"../docs/a.htm\""), "A HREF=\"../docs/a0.htm\" OLDREF=\"../docs/a.htm\"");
}

TEST_F(LinkRewritingTest, MetaRefreshForms) {
    // The CONTENT value holds only the delay and the address a browser goes to; the link as
    // found is on the tag, where a browser ignores it.
    const char* refresh = "META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=next.htm\"";
    const std::string stored = "META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; url=next.htm\" OLDREF=\"next.htm\"";
    EXPECT_EQ(rewrite(refresh), stored);
    EXPECT_EQ(drainQueue(), Items{"http://h/d/next.htm 2 0 next.htm"});

    EXPECT_EQ(rewrite("meta http-equiv=refresh content='0;url=sub/n2.htm;'"),
              "meta http-equiv=refresh content='0; url=n2.htm' OLDREF=\"sub/n2.htm\"");
    EXPECT_EQ(drainQueue().size(), 1u);

    // Read back: the stored tag gives the link as found again, and gets no second trace; a copy
    // an earlier version stored, with the trace inside CONTENT, gets the present form.
    EXPECT_EQ(rewrite(stored), stored);
    EXPECT_EQ(rewrite("META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=next.htm; OLDREF=next.htm\""), stored);
    EXPECT_EQ(rewrite("meta http-equiv=refresh content='0;url=n2.htm; OLDREF=sub/n2.htm'"),
              "meta http-equiv=refresh content='0; url=n2.htm' OLDREF=\"sub/n2.htm\"");
    drainQueue();

    // The delay as found, or none when the value starts with no digit.
    struct Delay {
        const char* content;
        const char* stored;
    };
    for (const Delay& d :
         {Delay{" 3.5 ;URL='next.htm'", "3.5; url=next.htm"}, Delay{"url=next.htm", "0; url=next.htm"},
          Delay{"10;URL=next.htm", "10; url=next.htm"}}) {
        SCOPED_TRACE(d.content);
        EXPECT_EQ(rewrite(std::string("META HTTP-EQUIV=Refresh CONTENT=\"") + d.content + "\""),
                  std::string("META HTTP-EQUIV=Refresh CONTENT=\"") + d.stored + "\" OLDREF=\"next.htm\"");
    }
    drainQueue();

    // At the depth limit the address goes to the web and reads back as it stands, as any tag's.
    EXPECT_EQ(rewrite(refresh, false), "META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; url=http://h/d/next.htm\"");
    EXPECT_TRUE(drainQueue().empty());

    // A META without HTTP-EQUIV is no refresh.
    EXPECT_EQ(rewrite("META CONTENT=\"5; URL=next.htm\""), "META CONTENT=\"5; URL=next.htm\"");
}

TEST_F(LinkRewritingTest, RewriteRefreshKeepsWithinTheContentCapacity) {
    const std::string longLink(1010, 'x');
    // The URL value fits the 1024-byte CONTENT value; the old link goes on the tag.
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", longLink, "a"),
              "META CONTENT=\"1; url=" + longLink + "\" OLDREF=\"a\"");
    // A CONTENT value is cut at its capacity; an old link that would take the tag past its own
    // is left out.
    const std::string tooLong(1030, 'y');
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", tooLong, "a"),
              "META CONTENT=\"1; url=" + tooLong.substr(0, 1024 - 7) + "\" OLDREF=\"a\"");
    EXPECT_EQ(rewriteRefresh(1100, "META CONTENT=\"1;URL=a\"", "1;URL=a", longLink, std::string(80, 'o')),
              "META CONTENT=\"1; url=" + longLink + "\"");
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", "b", ""),
              "META CONTENT=\"1; url=b\"");
    // The URL inside keeps its bare form, whatever the new address holds.
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", "http://h/p.cgi?a=1", "a"),
              "META CONTENT=\"1; url=http://h/p.cgi?a=1\" OLDREF=\"a\"");
}

TEST_F(LinkRewritingTest, DepthLimitPointsFollowedLinksAtTheWeb) {
    EXPECT_EQ(rewrite("A HREF=\"x.htm\"", false), "A HREF=\"http://h/d/x.htm\"");
    EXPECT_TRUE(drainQueue().empty());
    EXPECT_EQ(table.Records.count(), 0);
}

TEST_F(LinkRewritingTest, AnAddressIsQueuedOnceAndEveryLinkRewritten) {
    const std::string first = rewrite("A HREF=x.htm");
    CrawlItem other = page;
    other.Address = "http://h/e/q.htm";  // a second page in the same site directory
    std::string out;
    processTag("A HREF=\"../d/x.htm#a\"", LinkPage{other, other, base, true, scratch}, out, links);
    EXPECT_EQ(first, "A HREF=x.htm OLDREF=\"x.htm\"");
    EXPECT_EQ(out, "A HREF=\"x.htm#a\" OLDREF=\"../d/x.htm#a\"");
    EXPECT_EQ(drainQueue(), Items{"http://h/d/x.htm 2 0 x.htm"});
    EXPECT_EQ(table.Records.count(), 1);
}

TEST_F(LinkRewritingTest, StoredTagsScannedAgainYieldTheSameLinks) {
    const char* tags[] = {
        "A HREF=\"sub/x.htm#s\"", "IMG SRC=a.gif",   "A HREF=\"secret.htm\"",
        "FORM ACTION=run.cgi",    "A HREF=\"#top\"", "META HTTP-EQUIV=Refresh CONTENT=\"5; URL=next.htm\"",
    };
    std::vector<std::string> stored;
    for (const char* tag : tags) stored.push_back(rewrite(tag));
    const Items firstQueue = drainQueue();
    ASSERT_EQ(firstQueue.size(), 3u);

    // The same crawl: nothing queued twice, the tags come out as they went in.
    for (const auto& tag : stored) EXPECT_EQ(rewrite(tag), tag);
    EXPECT_TRUE(drainQueue().empty());

    // An update crawl scanning the stored copy: the same addresses are queued again.
    setAllScheduled(table, false);
    for (const auto& tag : stored) EXPECT_EQ(rewrite(tag), tag);
    EXPECT_EQ(drainQueue(), firstQueue);
    EXPECT_EQ(table.Records.count(), 3);

    // At the depth limit the old link still decides where the tag points.
    EXPECT_EQ(rewrite(stored[0], false), "A HREF=\"http://h/d/sub/x.htm#s\" OLDREF=\"sub/x.htm#s\"");
}

TEST_F(LinkRewritingTest, ALinkHoldingADoubleQuoteSurvivesTheRoundTrip) {
    const std::string stored = rewrite("A HREF='q\"uote.htm'");
    EXPECT_NE(stored.find("OLDREF='q\"uote.htm'"), std::string::npos) << stored;
    setAllScheduled(table, false);
    EXPECT_EQ(rewrite(stored), stored);
    EXPECT_EQ(drainQueue(),
              (Items{"http://h/d/q\"uote.htm 2 0 q\"uote.htm", "http://h/d/q\"uote.htm 2 0 q\"uote.htm"}));
}

TEST_F(LinkRewritingTest, BaseHrefIsHonouredAndPointedAtTheStoredPage) {
    // The browser reading the stored copy resolves the local links from the page's own file; the
    // web base is kept in OLDREF, and read back from there when the stored page is scanned again.
    const std::string stored = rewrite("BASE HREF=\"http://b/\" TARGET=_top");
    EXPECT_EQ(stored, "BASE HREF=\"p.htm\" TARGET=_top OLDREF=\"http://b/\"");
    EXPECT_EQ(base, "http://b/");
    base.clear();
    EXPECT_EQ(rewrite(stored), stored);
    EXPECT_EQ(base, "http://b/");
    // Without a value there is nothing for a browser to misread.
    EXPECT_EQ(rewrite("BASE HREF=\"\""), "BASE HREF=\"\"");
    EXPECT_EQ(rewrite("BASE TARGET=_top"), "BASE TARGET=_top");
    base = "http://b/";
    EXPECT_EQ(rewrite("A HREF=x.htm"), "A HREF=http://b/x.htm");  // another site: refused
    entry().ExternalLinks = 1;
    EXPECT_EQ(rewrite("A HREF=x.htm"), "A HREF=../b/x.htm OLDREF=\"x.htm\"");
    EXPECT_EQ(drainQueue(), Items{"http://b/x.htm 2 0 x.htm"});
    // A base without the http scheme is not used for resolution.
    base = "ftp://f/";
    EXPECT_EQ(rewrite("A HREF=\"secret.htm\""), "A HREF=\"http://h/d/secret.htm\"");
}

TEST_F(LinkRewritingTest, ARelativeBaseResolvesAgainstThePagesAddress) {
    struct Case {
        const char* href;
        std::string base;
    };
    const Case cases[] = {
        {"/dir/", "http://h/dir/"},        {"../up/", "http://h/up/"},       {"sub/", "http://h/d/sub/"},
        {"//other/x/", "http://other/x/"}, {"?q=1", "http://h/d/p.htm?q=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        base.clear();
        EXPECT_EQ(rewrite(std::string("BASE HREF=\"") + c.href + "\""),
                  "BASE HREF=\"p.htm\" OLDREF=\"" + c.base + "\"");
        EXPECT_EQ(base, c.base);
    }
    // A page redirected resolves its base against where it came from.
    CrawlItem fetched = page;
    fetched.Address = "http://h/moved/p.htm";
    base.clear();
    std::string out;
    processTag("BASE HREF=\"x/\"", LinkPage{fetched, page, base, true, scratch}, out, links);
    EXPECT_EQ(base, "http://h/moved/x/");
    // The links after it resolve against the base.
    out.clear();
    processTag("A HREF=\"y.htm\"", LinkPage{fetched, page, base, true, scratch}, out, links);
    EXPECT_EQ(drainQueue(), Items{"http://h/moved/x/y.htm 2 0 y.htm"});
}

TEST_F(LinkRewritingTest, LinksResolveAgainstTheFetchedAddressAndAreRelativeToTheStoredOne) {
    // The page was asked for as http://h/d/p.htm and redirected to http://h/moved/p.htm.
    project.Mode = StorageMode::SitePathDirectories;
    CrawlItem fetched = page;
    fetched.Address = "http://h/moved/p.htm";
    std::string out;
    processTag("A HREF=\"x.htm\"", LinkPage{fetched, page, base, true, scratch}, out, links);
    EXPECT_EQ(out, "A HREF=\"../moved/x.htm\" OLDREF=\"x.htm\"");
    EXPECT_EQ(drainQueue(), Items{"http://h/moved/x.htm 2 0 x.htm"});
}

TEST_F(LinkRewritingTest, LocalLinksAreRelativeToThePageInEveryStorageMode) {
    entry().ExternalLinks = 1;
    struct ModeCase {
        StorageMode mode;
        const char* sameSite;
        const char* otherSite;
    };
    const ModeCase cases[] = {
        {StorageMode::SingleDirectory, "x.htm", "y.htm"},
        {StorageMode::SiteDirectory, "x.htm", "../o/y.htm"},
        {StorageMode::SitePathDirectories, "../e/x.htm", "../../o/y.htm"},
    };
    for (const auto& c : cases) {
        project.Mode = c.mode;
        table = LinkTable();
        EXPECT_EQ(rewrite("A HREF=../e/x.htm"),
                  std::string("A HREF=") + c.sameSite + " OLDREF=\"../e/x.htm\"");
        EXPECT_EQ(rewrite("A HREF=http://o/y.htm"),
                  std::string("A HREF=") + c.otherSite + " OLDREF=\"http://o/y.htm\"");
        EXPECT_EQ(drainQueue().size(), 2u);
    }
}

TEST_F(LinkRewritingTest, AnEntryIndexOutsideTheProjectFollowsNothing) {
    page.EntryIndex = 7;
    EXPECT_EQ(rewrite("A HREF=x.htm"), "A HREF=http://h/d/x.htm");
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(LinkRewritingTest, ATableAtTheAddressLimitLeavesNewLinksOnTheWeb) {
    int dropped = 0;
    links.maxAddresses = 3;
    links.droppedLinks = &dropped;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(addRecord(table, "http://h/f" + std::to_string(100000 + i), "f"), nullptr);
    EXPECT_EQ(rewrite("A HREF=x.htm"), "A HREF=http://h/d/x.htm");
    EXPECT_TRUE(drainQueue().empty());
    EXPECT_EQ(dropped, 1);  // counted, so the crawl can say its copy is incomplete
    // A link to an address already recorded is still pointed at its local copy.
    EXPECT_EQ(rewrite("A HREF=\"/f100000\""), "A HREF=\"f\" OLDREF=\"/f100000\"");
}

TEST_F(LinkRewritingTest, LinksThatDifferOnlyInPathCaseAreTwoAddressesAndTwoFiles) {
    EXPECT_EQ(rewrite("A HREF=A.htm"), "A HREF=A.htm OLDREF=\"A.htm\"");
    // A second file, named apart without regard to case, so the copy survives a disk that ignores it.
    EXPECT_EQ(rewrite("A HREF=a.htm"), "A HREF=a0.htm OLDREF=\"a.htm\"");
    EXPECT_EQ(rewrite("A HREF=HTTP://h/d/A.htm"), "A HREF=A.htm OLDREF=\"HTTP://h/d/A.htm\"");
    EXPECT_EQ(drainQueue(), (Items{"http://h/d/A.htm 2 0 A.htm", "http://h/d/a.htm 2 0 a0.htm"}));
}

}  // namespace
}  // namespace arv
