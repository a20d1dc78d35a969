#include "crawl/link_rewriting.h"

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
        processTag(tag, page, page, out, base, links, followLinks);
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
        {"A HREF=\"#top\"", "A HREF=\"http://h/d/p.htm#top\"", ""},
        {"A HREF=\"http://h/d/p.htm#top\"", "A HREF=\"http://h/d/p.htm#top\"", ""},  // read back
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

TEST_F(LinkRewritingTest, MetaRefreshForms) {
    const char* refresh = "META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=next.htm\"";
    EXPECT_EQ(rewrite(refresh), "META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=next.htm; OLDREF=next.htm\"");
    EXPECT_EQ(drainQueue(), Items{"http://h/d/next.htm 2 0 next.htm"});

    EXPECT_EQ(rewrite("meta http-equiv=refresh content='0;url=sub/n2.htm;'"),
              "meta http-equiv=refresh content='0;url=n2.htm; OLDREF=sub/n2.htm'");
    EXPECT_EQ(drainQueue().size(), 1u);

    // At the depth limit the address goes to the web, the old link still kept.
    EXPECT_EQ(rewrite(refresh, false),
              "META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=http://h/d/next.htm; OLDREF=next.htm\"");
    EXPECT_TRUE(drainQueue().empty());

    // A META without HTTP-EQUIV is no refresh.
    EXPECT_EQ(rewrite("META CONTENT=\"5; URL=next.htm\""), "META CONTENT=\"5; URL=next.htm\"");
}

TEST_F(LinkRewritingTest, RewriteRefreshKeepsWithinTheContentCapacity) {
    const std::string longLink(1010, 'x');
    // The URL value fits the 1024-byte CONTENT value; the old link after it does not and is left
    // out with its name.
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", longLink, "a"),
              "META CONTENT=\"1;URL=" + longLink + ";\"");
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", "b", ""),
              "META CONTENT=\"1;URL=b\"");
    // The URL inside keeps its bare form, whatever the new address holds.
    EXPECT_EQ(rewriteRefresh(4096, "META CONTENT=\"1;URL=a\"", "1;URL=a", "http://h/p.cgi?a=1", "a"),
              "META CONTENT=\"1;URL=http://h/p.cgi?a=1; OLDREF=a\"");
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
    processTag("A HREF=\"../d/x.htm#a\"", other, other, out, base, links, true);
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

TEST_F(LinkRewritingTest, LinksResolveAgainstTheFetchedAddressAndAreRelativeToTheStoredOne) {
    // The page was asked for as http://h/d/p.htm and redirected to http://h/moved/p.htm.
    project.Mode = StorageMode::SitePathDirectories;
    CrawlItem fetched = page;
    fetched.Address = "http://h/moved/p.htm";
    std::string out;
    processTag("A HREF=\"x.htm\"", fetched, page, out, base, links, true);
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
    EXPECT_EQ(dropped, 1);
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
