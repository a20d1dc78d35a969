#include "crawl/passes/page_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "html/email_collection.h"
#include "net/network.h"
#include "project/project.h"
#include "support/date_stamp.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using Items = std::vector<std::string>;

// The page http://h/d/p.htm of an entry that takes pages, images and applets of its own site,
// three levels deep, stored one directory per site: at <base>/h/p.htm.
class PagePassTest : public ::testing::Test {
protected:
    PagePassTest() : emails(true) {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/d/p.htm";
        entry->MaxLevel = 3;
        entry->IncludeImages = 1;
        entry->IncludeJava = 1;
        project.Entries.append(std::move(entry));
        project.BaseDirectory = dir.file("base");
        project.Mode = StorageMode::SiteDirectory;
        createDirectories(dir.file("base/h"));
        page.Address = "http://h/d/p.htm";
        page.LocalName = "p.htm";
        page.Level = 1;
        context.project = &project;
        context.table = &table;
        context.queue = &queue;
        context.projectFile = dir.file("site.krv");
        context.letUserInterfaceRun = [this] {
            ++uiRuns;
            if (abortAtRun && uiRuns == abortAtRun) setAbort(true);
        };
    }
    ~PagePassTest() override { setAbort(false); }

    std::string fetched() const { return dir.file("fetched.tmp"); }
    std::string stored() const { return dir.file("base/h/p.htm"); }

    // The same pass from the fetched file or from memory.
    void passFrom(bool inMemory, const std::string& bytes, PagePassOutcome* outcome, bool follow = true) {
        if (inMemory) {
            processPageInMemory(bytes, page, page, context, title, 199, follow, outcome);
        } else {
            testing::writeWholeFile(fetched(), bytes);
            EXPECT_TRUE(processPage(fetched(), page, page, context, title, 199, follow, outcome));
        }
    }

    // Runs the pass over the bytes from the fetched file and answers the stored page.
    std::string pass(const std::string& bytes, bool follow = true) {
        passFrom(false, bytes, nullptr, follow);
        return testing::readWholeFile(stored());
    }

    Items drainQueue() {
        Items items;
        while (auto item = queue.pop())
            items.push_back(item->Address + " " + std::to_string(item->Level) + " " +
                            std::to_string(item->Binary) + " " + item->LocalName);
        return items;
    }

    Items collected() const {
        Items found;
        for (const auto& address : emails.Addresses.list()) found.push_back(*address);
        return found;
    }

    testing::TempDir dir;
    Project project;
    LinkTable table;
    CrawlQueue queue;
    EmailCollection emails;
    PagePassContext context;
    CrawlItem page;
    std::string title;
    int uiRuns = 0;
    int abortAtRun = 0;
};

struct PageCase {
    std::string input;
    std::string stored;
};

TEST_F(PagePassTest, TextTagsCommentsAndUnclosedTags) {
    const std::string filler(4097, 'x');
    const PageCase cases[] = {
        {"", ""},
        {"no tags at all\r\n", "no tags at all\r\n"},
        {"a > b", "a > b"},
        {"<a href=x.htm>x</a>", "<a href=x.htm OLDREF=\"x.htm\">x</a>"},
        {"<P><<a href=x.htm>", "<P><<a href=x.htm OLDREF=\"x.htm\">"},
        // A comment opener turns the rest into text: tags inside it are rewritten like others.
        {"<!-- a > b <a href=x.htm> -->", "<!-- a > b <a href=x.htm OLDREF=\"x.htm\"> -->"},
        {"<!--<img src=i.gif>-->", "<!--<img src=i.gif OLDREF=\"i.gif\">-->"},
        // An unclosed tag goes out unchanged where the next "<" or the end finds it.
        {"<a href=y.htm <a href=x.htm>", "<a href=y.htm <a href=x.htm OLDREF=\"x.htm\">"},
        {"text <a href=\"x.htm", "text <a href=\"x.htm"},
        {"<", "<"},
        // Of an over-long tag the first 4097 bytes go out unprocessed; the rest is a tag of its own.
        {"<" + filler + "a href=x.htm>", "<" + filler + "a href=x.htm OLDREF=\"x.htm\">"},
        {"<" + filler + filler + ">", "<" + filler + filler + ">"},
        // Tags across the bytes handed on between two looks at the user interface.
        {filler.substr(0, 4090) + "<a href=x.htm>",
         filler.substr(0, 4090) + "<a href=x.htm OLDREF=\"x.htm\">"},
        {filler.substr(0, 4093) + "<p>" + filler.substr(0, 4093) + "<!-- <p> -->",
         filler.substr(0, 4093) + "<p>" + filler.substr(0, 4093) + "<!-- <p> -->"},
    };
    // Without the e-mail scan the text between the tags that carry links is passed over in
    // runs; with it every piece is looked at. The stored page must be the same.
    for (EmailCollection* scan : {static_cast<EmailCollection*>(nullptr), &emails}) {
        context.emails = scan;
        for (const auto& c : cases)
            EXPECT_EQ(pass(c.input), c.stored) << c.input.substr(0, 60) << (scan ? " (e-mail scan)" : "");
    }
}

TEST_F(PagePassTest, StyleBlocksAreReadAsStylesheetsWhereverTheBlocksOfTheFileEnd) {
    const std::string sheet = "h1{background:url(\"i/a.gif\")}p{b:url(i/b.gif)}</x>";
    const std::string storedSheet =
        "h1{background:url(a.gif)/*OLDREF:i/a.gif*/}p{b:url(b.gif)/*OLDREF:i/b.gif*/}</x>";
    // The block, and its closing tag, placed across every byte of the 4096-byte step.
    for (std::size_t lead = 4096 - sheet.size() - 12; lead < 4096 + 4; ++lead) {
        const std::string filler(lead, 'f');
        const std::string input = filler + "<STYLE type=text/css>" + sheet + "</style><img src=i/c.gif>";
        const std::string expected =
            filler + "<STYLE type=text/css>" + storedSheet + "</style><img src=c.gif OLDREF=\"i/c.gif\">";
        EXPECT_EQ(pass(input), expected) << lead;
    }
    // A block never closed is still read; a comment opener inside a sheet is no comment.
    EXPECT_EQ(pass("<style>a{b:url(i/a.gif)}"), "<style>a{b:url(a.gif)/*OLDREF:i/a.gif*/}");
    EXPECT_EQ(pass("<style><!-- a{b:url(i/a.gif)} --></style>"),
              "<style><!-- a{b:url(a.gif)/*OLDREF:i/a.gif*/} --></style>");
    // Scanned again, the stored page stays as it is.
    const std::string once = pass("<style>a{b:url(i/a.gif)}</style><p style='c:url(\"i/d.gif\")'>");
    EXPECT_EQ(once,
              "<style>a{b:url(a.gif)/*OLDREF:i/a.gif*/}</style><p style='c:url(d.gif)/*OLDREF:i/d.gif*/'>");
    EXPECT_EQ(pass(once), once);
}

TEST_F(PagePassTest, InlineScriptsAndNoscriptBlocks) {
    struct Case {
        std::string input;
        Items queued;
    };
    const std::string filler(4100, 'f');
    const Case cases[] = {
        // Strings the cautious rule takes are followed: files as requisites, pages as links.
        {"<script>load('lib/extra.js'); go(\"sub/next.htm\")</script>",
         {"http://h/d/lib/extra.js 2 1 extra.js", "http://h/d/sub/next.htm 2 0 next.htm"}},
        // A "<" in the code seems to open a tag: the script is still read whole.
        {"<script type=module>if (a<b) x = 'i/one.png'; var t = '<b>'; y = 'i/two.png'</script>",
         {"http://h/d/i/one.png 2 1 one.png", "http://h/d/i/two.png 2 1 two.png"}},
        // Across the blocks the pass is handed.
        {"<script>" + filler + "\nz = 'i/far.png'</script>", {"http://h/d/i/far.png 2 1 far.png"}},
        // Not code, not taken, or not an address of the kind the rule takes.
        {"<script type=\"application/ld+json\">{\"image\": \"i/ld.png\"}</script>", {}},
        {"<script type=text/template><img src=\"i/tpl.png\"></script>", {"http://h/d/i/tpl.png 2 1 tpl.png"}},
        {"<script>'use strict'; type = 'text/javascript'; q = 'api/items'</script>", {}},
        {"<p>'i/text.png' in text is no script</p>", {}},
        // Tags of any name may hold a lazy address or a handler, text wanted or not.
        {"<p>x</p><div class=a data-bg=\"i/bg.jpg\"></div>", {"http://h/d/i/bg.jpg 2 1 bg.jpg"}},
        {"<span onclick=\"location.href='sub/s.htm'\">s</span>", {"http://h/d/sub/s.htm 2 0 s.htm"}},
        // The tags inside <noscript> are read like any others.
        {"<noscript><img src=\"i/ns.gif\"></noscript>", {"http://h/d/i/ns.gif 2 1 ns.gif"}},
    };
    for (const Case& c : cases) {
        const std::string stored = pass(c.input);
        EXPECT_EQ(drainQueue(), c.queued) << c.input.substr(0, 70);
        // Nothing inside a script is rewritten.
        if (c.input.find("<script>") == 0) {
            EXPECT_EQ(stored, c.input);
        }
    }
    EXPECT_EQ(pass("<noscript><img src=\"i/ns.gif\"></noscript>"),
              "<noscript><img src=\"ns.gif\" OLDREF=\"i/ns.gif\"></noscript>");
}

TEST_F(PagePassTest, PageWithoutTagsIsCopiedWhole) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += static_cast<char>(i % 256 == '<' ? ' ' : i % 256);
    EXPECT_EQ(pass(text), text);
}

struct TitleCase {
    std::string page;
    std::string title;
};

TEST_F(PagePassTest, TitleCapture) {
    const TitleCase cases[] = {
        {"<TITLE>  My page  </TITLE>", "My page"},
        {"<title>\r\n\tMixed\tCase \n\v\f</title>", "Mixed\tCase"},
        {"<TITLE LANG=en>x</TITLE>", ""},
        {"<TITLE></TITLE>", ""},
        {"<TITLE>unterminated", ""},
        {"<TITLE>" + std::string(300, 'a') + "</TITLE>", std::string(197, 'a')},
        {"<TITLE>" + std::string(4097, 'b') + "tail</TITLE>", "tail"},  // the last piece only
        {"<TITLE>one</TITLE><TITLE>two</TITLE>", "two"},
        {"<title>a <b>b</b></title>", "a"},
    };
    for (const auto& c : cases) {
        title = "stale";
        (void)pass(c.page);
        EXPECT_EQ(title, c.title) << c.page.substr(0, 40);
    }
}

struct EmailCase {
    std::string page;
    Items found;
};

TEST_F(PagePassTest, TextAndTagsFeedTheEmailScan) {
    const EmailCase cases[] = {
        {"Write to a.b@c.example today", {"a.b@c.example"}},
        {"<a href=\"mailto:a@c.example\">mail</a>", {"a@c.example"}},
        {"a@c.<b>example", {}},  // broken by a tag
        {std::string(4000, ' ') + "ab@c.example", {"ab@c.example"}},
        {std::string(4094, ' ') + "ab@c.example", {}},  // broken by the 4097-byte piece
        {"<" + std::string(4094, ' ') + "ab@c.example>", {}},
    };
    for (const auto& c : cases) {
        EmailCollection fresh(true);
        context.emails = &fresh;
        (void)pass(c.page);
        Items found;
        for (const auto& address : fresh.Addresses.list()) found.push_back(*address);
        EXPECT_EQ(found, c.found) << c.page.substr(0, 40);
    }
    // A disabled collection (or none) is not fed.
    EmailCollection off(false);
    context.emails = &off;
    (void)pass("Write to a.b@c.example today");
    EXPECT_EQ(off.Addresses.count(), 0);
}

TEST_F(PagePassTest, TheUserInterfaceRunsBeforeEvery4096thByte) {
    const int sizes[] = {0, 4095, 4096, 3 * 4096, 300000};
    for (int size : sizes) {
        uiRuns = 0;
        const std::string bytes(static_cast<std::size_t>(size), 'z');
        EXPECT_EQ(pass(bytes), bytes);
        EXPECT_EQ(uiRuns, size / 4096) << size;
    }
}

// The names in the stored page's directory.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PagePassTest, CancelLeavesNoPartialPageAndKeepsAnEarlierCopy) {
    struct CancelCase {
        bool earlierCopy;
        int abortAt;  // user interface run that sets the abort flag
    };
    // Early: before anything reached the file; late: after several buffer flushes.
    const CancelCase cases[] = {{true, 1}, {true, 40}, {false, 1}, {false, 40}};
    const std::string bytes(64 * 4096, 'z');
    for (bool inMemory : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "earlier " << c.earlierCopy << " abort at " << c.abortAt
                                              << (inMemory ? " from memory" : " from the file"));
            setAbort(false);
            removeFile(stored());
            removeFile(fetched());
            if (c.earlierCopy) testing::writeWholeFile(stored(), "earlier copy");
            uiRuns = 0;
            abortAtRun = c.abortAt;
            PagePassOutcome outcome = PagePassOutcome::Stored;
            passFrom(inMemory, bytes, &outcome);
            removeFile(fetched());
            EXPECT_EQ(outcome, PagePassOutcome::Aborted);
            EXPECT_EQ(uiRuns, c.abortAt);
            // Neither a partial page nor a left-over beside it; an earlier copy as it was.
            if (c.earlierCopy) {
                EXPECT_EQ(namesIn(dir.file("base/h")), std::vector<std::string>{"p.htm"});
                EXPECT_EQ(testing::readWholeFile(stored()), "earlier copy");
            } else {
                EXPECT_TRUE(namesIn(dir.file("base/h")).empty());
            }
        }
}

TEST_F(PagePassTest, CompletedPassLeavesOnlyThePage) {
    // First without a stored copy, then over the copy the first pass stored.
    const std::string pages[] = {"<p>first</p>", "<p>second</p>", "<p>third, from memory</p>",
                                 "<p>fourth, from memory</p>"};
    for (const auto& bytes : pages) {
        PagePassOutcome outcome = PagePassOutcome::NotStored;
        passFrom(bytes.find("memory") != std::string::npos, bytes, &outcome);
        removeFile(fetched());
        EXPECT_EQ(outcome, PagePassOutcome::Stored);
        EXPECT_EQ(testing::readWholeFile(stored()), bytes);
        EXPECT_EQ(namesIn(dir.file("base/h")), std::vector<std::string>{"p.htm"});
    }
}

TEST_F(PagePassTest, APassRunFromTheUserInterfaceCallLeavesTheOuterPassIntact) {
    // Reading blocks are reused between passes: one run inside another must not share them.
    std::string outer;
    for (int i = 0; outer.size() < 3 * 4096; ++i) outer += "<p>" + std::to_string(i) + "</p>";
    const std::string inner(2 * 4096, 'i');
    CrawlItem innerPage = page;
    innerPage.LocalName = "q.htm";
    PagePassContext innerContext = context;
    innerContext.letUserInterfaceRun = nullptr;
    bool ran = false;
    context.letUserInterfaceRun = [&] {
        if (ran) return;
        ran = true;
        testing::writeWholeFile(dir.file("inner.tmp"), inner);
        std::string innerTitle;
        EXPECT_TRUE(
            processPage(dir.file("inner.tmp"), innerPage, innerPage, innerContext, innerTitle, 199, true));
    };
    EXPECT_EQ(pass(outer), outer);
    EXPECT_TRUE(ran);
    EXPECT_EQ(testing::readWholeFile(dir.file("base/h/q.htm")), inner);
}

TEST_F(PagePassTest, StoredPageKeepsTheFetchedFileDate) {
    testing::writeWholeFile(fetched(), "<p>dated</p>");
    const DateStamp when{4, 5, 2020, 3, 2, 1};
    ASSERT_TRUE(setFileTime(when, fetched()));
    // Written in place where nothing was stored, then over that copy.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(processPage(fetched(), page, page, context, title, 199, true));
        DateStamp got;
        ASSERT_TRUE(fileTime(stored(), got));
        EXPECT_EQ(got, when) << pass;
    }
}

TEST_F(PagePassTest, MissingFilesAndDirectories) {
    EXPECT_FALSE(processPage(dir.file("absent.tmp"), page, page, context, title, 199, true));
    EXPECT_FALSE(fileExists(stored()));
    // The stored page's directory does not exist: nothing is written, the pass still succeeds.
    testing::writeWholeFile(fetched(), "<TITLE>t</TITLE>");
    project.Mode = StorageMode::SitePathDirectories;
    EXPECT_TRUE(processPage(fetched(), page, page, context, title, 199, true));
    EXPECT_FALSE(fileExists(dir.file("base/h/d/p.htm")));
}

class PagePassFixtureTest : public PagePassTest {
protected:
    std::string data(const char* name) const {
        return testing::readWholeFile(std::string(ARV_TEST_DATA_DIR) + "/pagepass/" + name);
    }
};

TEST_F(PagePassFixtureTest, FixturePageIsStoredQueuedAndRecorded) {
    context.emails = &emails;
    const std::string input = data("page.htm");
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(pass(input), data("page.stored.htm"));
    EXPECT_EQ(title, "My page");
    EXPECT_EQ(drainQueue(), (Items{
                                "http://h/d/next.htm 2 0 next.htm",
                                "http://h/d/img/bg.gif 2 1 bg.gif",
                                "http://h/d/old.htm 2 0 old.htm",
                                "http://h/d/sub/x.htm 2 0 x.htm",
                                "http://h/d/img/a.gif 2 1 a.gif",
                                "http://h/d/classes/ 2 0 h.htm",
                                "http://h/d/x.htm 2 0 x0.htm",
                            }));
    EXPECT_EQ(table.Records.count(), 7);
    EXPECT_EQ(collected(), (Items{"a.b@c.example", "someone@c.example"}));
}

TEST_F(PagePassFixtureTest, StoredPageScannedAgainYieldsTheSameLinksAndPage) {
    const std::string first = pass(data("page.htm"));
    const Items firstQueue = drainQueue();
    // An update crawl scans its stored copy: same page, same addresses, no second OLDREF.
    setAllScheduled(table, false);
    EXPECT_EQ(pass(first), first);
    EXPECT_EQ(drainQueue(), firstQueue);
    EXPECT_EQ(table.Records.count(), 7);
}

TEST_F(PagePassFixtureTest, AtTheDepthLimitEveryLinkPointsAtTheWeb) {
    project.Entries.at(0)->NoRequisites = 1;
    const std::string stored = pass(data("page.htm"), false);
    EXPECT_TRUE(drainQueue().empty());
    EXPECT_EQ(stored.find("OLDREF=\""), std::string::npos);
    EXPECT_NE(stored.find("<a href=\"http://h/d/sub/x.htm#s2\">"), std::string::npos);
    EXPECT_NE(stored.find("CONTENT=\"5; url=http://h/d/next.htm\">"), std::string::npos);
}

TEST_F(PagePassFixtureTest, BaseHrefAppliesToTheRestOfThePageOnly) {
    project.Entries.at(0)->ExternalLinks = 1;
    // The same link before and after the BASE tag leads to two addresses.
    EXPECT_EQ(pass("<a href=x.htm><BASE HREF=\"http://b/dir/\"><a href=x.htm><a href=x.htm>"),
              "<a href=x.htm OLDREF=\"x.htm\"><BASE HREF=\"p.htm\" OLDREF=\"http://b/dir/\">"
              "<a href=../b/x0.htm OLDREF=\"x.htm\"><a href=../b/x0.htm OLDREF=\"x.htm\">");
    EXPECT_EQ(drainQueue(), (Items{"http://h/d/x.htm 2 0 x.htm", "http://b/dir/x.htm 2 0 x0.htm"}));
    // Scanned again, the stored page resolves its links against the same base.
    const std::string storedPage = testing::readWholeFile(stored());
    setAllScheduled(table, false);
    EXPECT_EQ(pass(storedPage), storedPage);
    EXPECT_EQ(drainQueue(), (Items{"http://h/d/x.htm 2 0 x.htm", "http://b/dir/x.htm 2 0 x0.htm"}));
    // The next page starts without a base.
    EXPECT_EQ(pass("<a href=z.htm>"), "<a href=z.htm OLDREF=\"z.htm\">");
    EXPECT_EQ(drainQueue(), Items{"http://h/d/z.htm 2 0 z.htm"});
}

}  // namespace
}  // namespace arv
