#include "crawl/links/link_judgement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crawl/links/link_scratch.h"
#include "project/project.h"

namespace arv {
namespace {

// robots.txt as the tests' hosts have it: /private/ refused, the rules for /later/ not in yet.
RobotsVerdict robotsOf(std::string_view address, int) {
    if (address.find("/private/") != std::string_view::npos) return RobotsVerdict::Refused;
    if (address.find("/later/") != std::string_view::npos) return RobotsVerdict::NotKnownYet;
    return RobotsVerdict::Allowed;
}

// The page http://h/d/p.htm at level 1 of an entry that takes pages and images of its own site
// (level limit 3), with robots.txt as robotsOf says, in a crawl whose table knows
// http://h/d/known.htm from an earlier crawl (not queued yet in this one).
class Crawl {
public:
    Crawl() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/d/p.htm";
        entry->MaxLevel = 3;
        entry->IncludeImages = 1;
        project.Entries.append(std::move(entry));
        project.BaseDirectory = "/base";
        project.Mode = StorageMode::SiteDirectory;
        page.Address = "http://h/d/p.htm";
        page.LocalName = "p.htm";
        page.Level = 1;
        addRecord(table, "http://h/d/known.htm", "known.htm")->Scheduled = false;
        links.project = &project;
        links.table = &table;
        links.queue = &queue;
        links.robotsVerdict = &robots;
        links.robotsUnsettled = &unsettled;
        links.droppedLinks = &dropped;
    }

    ProjectEntry& entry() { return *project.Entries.at(0); }

    // The queued items as "address level binary", emptying the queue.
    std::string drainQueue() {
        std::string items;
        while (auto item = queue.pop())
            items +=
                item->Address + " " + std::to_string(item->Level) + " " + std::to_string(item->Binary) + ";";
        return items;
    }

    Project project;
    LinkTable table;
    CrawlQueue queue;
    std::function<RobotsVerdict(std::string_view, int)> robots = robotsOf;
    std::vector<std::string> unsettled;
    int dropped = 0;
    LinkContext links;
    CrawlItem page;
    std::string base;
    LinkScratch scratch;
};

TEST(JudgeLinkAfresh, OutcomeOfEachKindOfLink) {
    enum Setup { Plain, AtDepthLimit, NoRequisites, AtAddressLimit };
    struct Row {
        const char* name;
        const char* link;
        TagLinkKind kind;
        LinkRole role;
        Setup setup;
        bool web;
        const char* resolved;
        bool followed;
        bool unrecorded;
        bool unsettled;
        const char* queued;  // as drainQueue writes it
    };
    constexpr TagLinkKind L = TagLinkKind::Link;
    constexpr LinkRole Nav = LinkRole::Navigation;
    constexpr LinkRole Req = LinkRole::Requisite;
    const Row rows[] = {
        // robots.txt
        {"allowed", "x.htm", L, Nav, Plain, true, "http://h/d/x.htm", true, false, false,
         "http://h/d/x.htm 2 0;"},
        {"refused", "private/x.htm", L, Nav, Plain, true, "http://h/d/private/x.htm", false, false, false,
         ""},
        {"refused requisite", "private/i.gif", L, Req, Plain, true, "http://h/d/private/i.gif", false, false,
         false, ""},
        {"not known yet: followed on trust", "later/x.htm#s", L, Nav, Plain, true, "http://h/d/later/x.htm#s",
         true, false, true, "http://h/d/later/x.htm 2 0;"},
        // The depth limit: requisites only, unless the entry takes none.
        {"navigation at the limit", "y.htm", L, Nav, AtDepthLimit, true, "http://h/d/y.htm", false, false,
         false, ""},
        {"image at the limit", "i.gif", L, Req, AtDepthLimit, true, "http://h/d/i.gif", true, false, false,
         "http://h/d/i.gif 2 1;"},
        {"sheet at the limit", "s.css", L, LinkRole::Stylesheet, AtDepthLimit, true, "http://h/d/s.css", true,
         false, false, "http://h/d/s.css 2 1;"},
        {"image at the limit, no requisites", "i.gif", L, Req, NoRequisites, true, "http://h/d/i.gif", false,
         false, false, ""},
        {"other host's image at the limit", "http://o/i.gif", L, Req, AtDepthLimit, true, "http://o/i.gif",
         true, false, false, "http://o/i.gif 2 1;"},
        // Form targets are made absolute, never fetched.
        {"form action", "f.cgi?a=1", TagLinkKind::FormAction, Nav, Plain, true, "http://h/d/f.cgi?a=1", false,
         false, false, ""},
        // Other schemes stay; jumps within the page are kept as jumps.
        {"mailto", "mailto:a@b.c", L, Nav, Plain, false, "", false, false, false, ""},
        {"javascript", "javascript:f()", L, Nav, Plain, false, "", false, false, false, ""},
        {"ftp", "FTP://h/x", L, Nav, Plain, false, "", false, false, false, ""},
        {"jump", "#top", L, Nav, Plain, true, "#top", false, false, false, ""},
        {"bare jump", "#", L, Nav, Plain, true, "#", false, false, false, ""},
        {"fragment alone after a query mark", "?#x", L, Nav, Plain, true, "?#x", false, false, false, ""},
        {"stored jump", "http://h/d/p.htm#top", L, Nav, Plain, true, "#top", false, false, false, ""},
        {"own file with a fragment", "p.htm#top", L, Nav, Plain, true, "http://h/d/p.htm#top", true, false,
         false, "http://h/d/p.htm 2 0;"},
        {"empty: the page itself", "", L, Nav, Plain, true, "http://h/d/p.htm", true, false, false,
         "http://h/d/p.htm 2 0;"},
        // The address limit: a new address stays on the web, a known one is still followed.
        {"new at the address limit", "z.htm", L, Nav, AtAddressLimit, true, "http://h/d/z.htm", false, true,
         false, ""},
        {"known at the address limit", "known.htm", L, Nav, AtAddressLimit, true, "http://h/d/known.htm",
         true, false, false, "http://h/d/known.htm 2 0;"},
        {"refused at the address limit", "private/z.htm", L, Nav, AtAddressLimit, true,
         "http://h/d/private/z.htm", false, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Crawl crawl;
        if (row.setup == NoRequisites) crawl.entry().NoRequisites = 1;
        if (row.setup == AtAddressLimit) crawl.links.maxAddresses = crawl.table.Records.count();
        const bool follow = row.setup != AtDepthLimit && row.setup != NoRequisites;
        const LinkPage page{crawl.page, crawl.page, crawl.base, follow, crawl.scratch};
        const LinkOutcome outcome =
            judgeLinkAfresh(LinkQuestion{row.link, row.kind, row.role}, page, crawl.links);
        EXPECT_EQ(outcome.web, row.web);
        EXPECT_EQ(outcome.resolved, row.resolved);
        EXPECT_EQ(outcome.record != nullptr, row.followed);
        EXPECT_EQ(outcome.unrecorded, row.unrecorded);
        EXPECT_EQ(crawl.dropped, row.unrecorded ? 1 : 0);
        EXPECT_EQ(outcome.unsettled, row.unsettled);
        EXPECT_EQ(crawl.unsettled.size(), row.unsettled ? 1u : 0u);
        if (row.unsettled && !crawl.unsettled.empty()) {
            EXPECT_EQ(crawl.unsettled.front(), "http://h/d/later/x.htm");  // without its fragment
        }
        EXPECT_EQ(outcome.linkText.empty(), !row.followed);
        EXPECT_EQ(crawl.drainQueue(), row.queued);
    }
}

// What robots.txt had not yet settled, or the address limit kept on the web, is judged again on
// the next page that shares the crawl memo's key; what was settled is taken from the memo.
TEST(JudgeLink, CrawlMemoKeepsOnlySettledOutcomes) {
    Crawl crawl;
    PageLinkMemo crawlMemo;
    crawl.links.crawlMemo = &crawlMemo;
    crawl.links.maxAddresses = crawl.table.Records.count() + 1;  // room for one new address
    CrawlItem second = crawl.page;
    second.Address = "http://h/d/q.htm";
    const auto judge = [&](const CrawlItem& item, const char* link) {
        const LinkPage page{item, item, crawl.base, true, crawl.scratch};
        const PageLinkMemo::Entry& entry = judgeLink(
            LinkQuestion{link, TagLinkKind::Link, LinkRole::Navigation}, page, crawl.links, nullptr);
        return entry.record != nullptr;
    };

    EXPECT_TRUE(judge(crawl.page, "later/x.htm"));  // on trust, taking the one free place
    EXPECT_FALSE(judge(crawl.page, "y.htm"));       // the table is full
    EXPECT_EQ(crawlMemo.size(), 0u);

    crawl.robots = [](std::string_view address, int entryIndex) {
        return address.find("/later/") != std::string_view::npos ? RobotsVerdict::Refused
                                                                 : robotsOf(address, entryIndex);
    };
    crawl.links.maxAddresses = crawl.table.Records.count() + 1;
    EXPECT_FALSE(judge(second, "later/x.htm")) << "the rules came in and refuse it";
    EXPECT_TRUE(judge(second, "y.htm")) << "the limit was raised";
    EXPECT_EQ(crawlMemo.size(), 2u);  // the refusal and the followed link: both settled

    // A third page of the directory takes both from the memo: robots.txt is not asked again.
    CrawlItem third = crawl.page;
    third.Address = "http://h/d/r.htm";
    int asked = 0;
    crawl.robots = [&asked](std::string_view, int) {
        ++asked;
        return RobotsVerdict::Allowed;
    };
    EXPECT_FALSE(judge(third, "later/x.htm"));
    EXPECT_TRUE(judge(third, "y.htm"));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace arv
