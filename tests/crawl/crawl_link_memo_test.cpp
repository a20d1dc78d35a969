// The crawl's link memo: links of pages that share what a link's outcome depends on are judged
// once. Sequences of generated pages (addresses with and without queries, parameters, escapes
// and dot segments, redirected pages, BASE tags, two entries with different rules, pages at
// and past the depth limit, a host redirection mid-crawl) go through the page pass with and
// without the memo: stored pages, queued items and records must be the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "crawl/links/link_rewriting.h"
#include "crawl/passes/page_pass.h"
#include "crawl/store/link_table.h"
#include "crawl/store/storage_layout.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/record_list.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

const char* const LinkForms[] = {"x.htm",
                                 "./x.htm",
                                 "../x.htm",
                                 "/abs.htm",
                                 "//other/y.htm",
                                 "http://h/d/z.htm",
                                 "http://o/o.htm",
                                 "?q=1",
                                 ";p",
                                 "#top",
                                 "",
                                 "p.htm",
                                 "p.htm#f",
                                 "sub/",
                                 "img/i.gif",
                                 "i.GIF",
                                 "a b.htm",
                                 "a%20b.htm",
                                 "mailto:x@y.z",
                                 "javascript:f()",
                                 "../../up.htm",
                                 "HTTP://H/D/Y.HTM",
                                 "q.cgi?x=1",
                                 "s.mp3",
                                 "deep/er/x.html",
                                 "//",
                                 ":",
                                 "://",
                                 ":?x=1",
                                 ":;v",
                                 " ?x",
                                 "http:",
                                 "http:?x",
                                 "//?x",
                                 " ",
                                 "http:x.htm",
                                 "a:b.htm",
                                 "x\\y.htm",
                                 "\\\\h\\x.htm",
                                 "http:///x.htm",
                                 "%2e%2e/up.htm",
                                 "a\tb.htm",
                                 "sub/../x.htm",
                                 "/",
                                 "/.././x.htm",
                                 "HTTPS://h/d/s.htm",
                                 "h1+x-y.z://h/x.htm"};
const char* const PageAddresses[] = {
    "http://h/d/p.htm",     "http://h/d/q.htm",   "http://h/e/p.htm",     "http://h/",
    "http://h/d/p.cgi?x=1", "http://h/d/",        "http://other/d/p.htm", "http://h/d/r.htm;v",
    "http://h/d%20x/p.htm", "http://h/d/./p.htm", "http://H/d/p.htm"};

// N is deduced from the array itself, so a table can grow without a count to update. The result
// refers into that array.
template <class T, std::size_t N>
const T& pick(std::mt19937& random, const T (&choices)[N]) {
    // Both bounds of the distribution are inclusive, hence N - 1.
    return choices[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// True once in oneIn draws on average; oneIn must be at least 1. A draw is used up whether the
// answer is true or false.
bool chance(std::mt19937& random, int oneIn) {
    return std::uniform_int_distribution<int>(1, oneIn)(random) == 1;
}

// The state of one crawl the pages go through, with or without the memo, and what it leaves:
// each stored page, then the queue and the table.
class PagesCrawled {
public:
    PagesCrawled(const std::string& base, StorageMode mode, bool withMemo)
        : base_(base), withMemo_(withMemo) {
        project.BaseDirectory = base;
        project.Mode = mode;
    }

    // Gives both kinds of test the same start address and depth limit; the caller sets the link
    // rules through the returned reference.
    ProjectEntry& addEntry() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/d/p.htm";
        entry->MaxLevel = 3;
        // Taken before the move, since entry can't be relied on to hold the object afterwards.
        ProjectEntry& added = *entry;
        project.Entries.append(std::move(entry));
        return added;
    }

    // Runs one page through the page pass and adds the file it stored to the result. item and
    // pageContext differ only for a redirected page.
    void pass(const std::string& page, const CrawlItem& item, const CrawlItem& pageContext, bool follow) {
        PagePassContext context;
        context.project = &project;
        context.table = &table_;
        context.queue = &queue_;
        context.projectFile = base_ + "/site.krv";
        // The one switch between the two runs. The same memo goes to every page of a crawl, so
        // outcomes kept from earlier pages can be met by later ones.
        context.crawlMemo = withMemo_ ? &memo_ : nullptr;
        // Worked out from pageContext, so a redirected page is looked for under the address it was
        // redirected to.
        const std::string stored = localFilePath(pageContext.Address, pageContext.LocalName,
                                                 project.BaseDirectory, context.projectFile, project.Mode);
        (void)createDirectories(
            localDirectoryFor(pageContext.Address, project.BaseDirectory, context.projectFile, project.Mode));
        std::string title;
        processPageInMemory(page, item, pageContext, context, title, 199, follow);
        // The separator keeps page boundaries in the result, so text moving from one page to the
        // next would show as a difference.
        left_ += testing::readWholeFile(stored) + "\n--\n";
        // Local names start again at pg0.htm for each sequence, and sequences share a directory; a
        // file left behind could be read as a later sequence's output.
        std::remove(stored.c_str());
    }

    // Popping empties the queue, so call this once, after the last pass. Items are listed in queue
    // order and records in table order, so a change of order fails the comparison too.
    std::string left() {
        std::string all = left_;
        while (auto queued = queue_.pop())
            all += queued->Address + " " + queued->LocalName + " " + std::to_string(queued->Level) + " " +
                   std::to_string(queued->Binary) + " " + std::to_string(queued->EntryIndex) + "\n";
        for (int i = 0; i < table_.Records.count(); ++i) {
            const LinkRecord* record = table_.Records.at(i);
            all += std::string(record->address()) + " " + std::string(record->localName()) + " " +
                   std::to_string(record->Scheduled) + "\n";
        }
        return all;
    }

    // Public because crawlPages changes an entry's host between passes.
    Project project;

private:
    std::string base_;
    bool withMemo_;
    LinkTable table_;
    CrawlQueue queue_;
    PageLinkMemo memo_;
    std::string left_;
};

// One generated sequence of pages.
std::string crawlPages(unsigned seed, bool withMemo, const std::string& base, StorageMode mode) {
    // Both runs of a seed must make the same draws in the same order; a draw that depended on
    // withMemo would give them different pages.
    std::mt19937 random(seed);
    PagesCrawled crawl(base, mode, withMemo);
    // Entry 0 takes external links but no images and is not held to its directory; entry 1 is the
    // reverse. An outcome shared across entries would therefore tend to show.
    for (int e = 0; e < 2; ++e) {
        ProjectEntry& entry = crawl.addEntry();
        entry.IncludeImages = static_cast<std::uint8_t>(e);
        entry.ExternalLinks = static_cast<std::uint8_t>(1 - e);
        entry.SameDirectory = static_cast<std::uint8_t>(e);
    }
    const int pages = std::uniform_int_distribution<int>(5, 40)(random);
    for (int p = 0; p < pages; ++p) {
        // Rolled before each page, so the host can change after outcomes were already kept under
        // the old one. It is never set back.
        if (chance(random, 20))
            crawl.project.Entries.at(std::uniform_int_distribution<int>(0, 1)(random))->EffectiveHost =
                "other";
        CrawlItem item;
        item.Address = pick(random, PageAddresses);
        item.LocalName = "pg" + std::to_string(p) + ".htm";
        // Levels 1 to 4 against a MaxLevel of 3 cover pages below, at and past the limit.
        item.Level = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 4)(random));
        item.EntryIndex = std::uniform_int_distribution<int>(0, 1)(random);
        // Copied before the address changes, so a redirected page keeps its name, level and entry.
        CrawlItem pageContext = item;
        if (chance(random, 6)) pageContext.Address = pick(random, PageAddresses);  // redirected
        std::string page = "<html><title>t</title>";
        for (int k = std::uniform_int_distribution<int>(0, 30)(random); k > 0; --k) {
            const std::string form = pick(random, LinkForms);
            // Of six equal cases, one gives an image and one a form. Case 2 gives a BASE tag once
            // in eight, 1/48 overall; the remaining 31/48 are anchors.
            switch (std::uniform_int_distribution<int>(0, 5)(random)) {
                case 0:
                    page += "<img src=\"" + form + "\">";
                    break;
                case 1:
                    page += "<form action=\"" + form + "\">";
                    break;
                case 2:
                    if (chance(random, 8)) {
                        // Can land after links already written, and more than once in a page. The
                        // form drawn for this round is dropped.
                        page += "<base href=\"http://h/b/\">";
                        break;
                    }
                    [[fallthrough]];
                default:
                    page += "<a href=\"" + form + "\">link</a>";
                    break;
            }
            page += "<p>text</p>\n";
        }
        crawl.pass(page, item, pageContext, !chance(random, 4));
    }
    return crawl.left();
}

// Two pages of one directory with the same link: forms that resolve against the page's whole
// address ("//" and ":" name the page itself, ":?x=1" and ":;v" the page with a query or
// parameters) must not take the first page's outcome.
std::string crawlTwoPages(bool withMemo, const std::string& base, const std::string& link) {
    PagesCrawled crawl(base, StorageMode::SiteDirectory, withMemo);
    crawl.addEntry().ExternalLinks = 1;
    int n = 0;
    for (const char* address : {"http://h/d/p.htm", "http://h/d/q.htm"}) {
        CrawlItem item;
        item.Address = address;
        item.LocalName = "pg" + std::to_string(n++) + ".htm";
        item.Level = 1;
        crawl.pass("<html><a href=\"" + link + "\">x</a></html>", item, item, true);
    }
    return crawl.left();
}

// Directory-relative links such as "x.htm" and ".." stand beside the whole-address forms, so both
// kinds are compared with a run that has no memo.
TEST(CrawlLinkMemo, LinksThatResolveAgainstTheWholePageAreNotShared) {
    testing::TempDir dir;
    for (const char* link : {"//", ":", "://", ":?x=1", ":;v", "x.htm", ".", "..", "./", "http:", "http:?x",
                             " ?x", "///", "//?x", " ", "p.htm"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(crawlTwoPages(true, dir.file("with"), link),
                  crawlTwoPages(false, dir.file("without"), link));
    }
}

TEST(CrawlLinkMemo, PagesCrawledWithTheMemoComeOutAsWithout) {
    testing::TempDir dir;
    for (StorageMode mode :
         {StorageMode::SingleDirectory, StorageMode::SiteDirectory, StorageMode::SitePathDirectories}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << " seed " << seed);
            // Stops at the first difference; the mode and seed in the trace are enough to generate
            // the same pages again.
            ASSERT_EQ(crawlPages(seed, true, dir.file("with"), mode),
                      crawlPages(seed, false, dir.file("without"), mode));
        }
    }
}

}  // namespace
}  // namespace arv
