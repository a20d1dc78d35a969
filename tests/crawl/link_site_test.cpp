#include "crawl/links/link_site.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"
#include "project/project.h"

namespace arv {
namespace {

// What a site is read from, kept as values so that a case can change one of them.
struct PageState {
    Project project;
    CrawlItem fetched;
    CrawlItem stored;
    std::string base;
    bool follow = true;
    LinkContext links;
    LinkScratch scratch;

    PageState() {
        for (int e = 0; e < 2; ++e) {
            auto entry = std::make_unique<ProjectEntry>();
            entry->Url = "http://h/d/p.htm";
            project.Entries.append(std::move(entry));
        }
        project.Mode = StorageMode::SitePathDirectories;
        fetched.Address = "http://h/d/p.htm";
        stored = fetched;
        links.project = &project;
    }

    SiteInputs inputs() { return SiteInputs::of(LinkPage{fetched, stored, base, follow, scratch}, links); }
};

// A site holds for the page it was read from and no other; its key tells apart the pages whose
// links may come to something else, and only those.
TEST(LinkSite, KeyFollowsEveryInputTheJudgeReads) {
    struct Case {
        const char* name;
        std::function<void(PageState&)> change;
        bool sameKey;  // the links of both pages come to the same
    };
    const Case cases[] = {
        {"another page of the directory", [](PageState& p) { p.fetched.Address = "http://h/d/q.htm"; }, true},
        {"the directory's index", [](PageState& p) { p.fetched.Address = "http://h/d/"; }, true},
        {"another directory", [](PageState& p) { p.fetched.Address = "http://h/e/p.htm"; }, false},
        {"another host", [](PageState& p) { p.fetched.Address = "http://o/d/p.htm"; }, false},
        {"stored in another directory", [](PageState& p) { p.stored.Address = "http://h/e/p.htm"; }, false},
        {"another entry", [](PageState& p) { p.fetched.EntryIndex = 1; }, false},
        {"the entry redirected", [](PageState& p) { p.project.Entries.at(0)->EffectiveHost = "o"; }, false},
        {"at the depth limit", [](PageState& p) { p.follow = false; }, false},
        {"another storage mode", [](PageState& p) { p.project.Mode = StorageMode::SiteDirectory; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageState state;
        const LinkSite site(state.inputs());
        ASSERT_FALSE(site.key().empty());
        EXPECT_TRUE(site.readFrom(state.inputs()));
        c.change(state);
        EXPECT_FALSE(site.readFrom(state.inputs()));
        const LinkSite other(state.inputs());
        EXPECT_TRUE(other.readFrom(state.inputs()));
        EXPECT_EQ(other.key() == site.key(), c.sameKey);
    }
}

// Pages whose links do not resolve against their directory alone, or that have no rules to
// judge by, have no key: their links are judged page by page.
TEST(LinkSite, NoKeyWhereTheDirectoryIsNotEnough) {
    const std::function<void(PageState&)> changes[] = {
        [](PageState& p) { p.base = "http://b/"; },
        [](PageState& p) { p.fetched.Address = "http://h/d/p.cgi?x=1"; },
        [](PageState& p) { p.fetched.Address = "http://h/d/r.htm;v"; },
        [](PageState& p) { p.fetched.Address = "http://h/d%20x/p.htm"; },
        [](PageState& p) { p.fetched.Address = "http://h/d/./p.htm"; },
        [](PageState& p) { p.fetched.Address = "http://h"; },
        [](PageState& p) { p.fetched.EntryIndex = 5; },
        [](PageState& p) { p.links.project = nullptr; },
    };
    int n = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(n++);
        PageState state;
        change(state);
        const LinkSite site(state.inputs());
        EXPECT_TRUE(site.key().empty());
        EXPECT_TRUE(site.readFrom(state.inputs()));
    }
}

}  // namespace
}  // namespace arv
