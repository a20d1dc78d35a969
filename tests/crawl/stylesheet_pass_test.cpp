/*
 * Checks what happens to the links of a stylesheet when it is stored. A link the project takes is
 * pointed at its local file, followed by an OLDREF comment with the original text, and queued; a
 * refused one is made absolute and not queued. The fixture's context points at one project, link
 * table and queue, so what one rewrite records is still there for the next. The tests therefore
 * drain the queue after a rewrite and clear the scheduled marks before they scan the same
 * addresses again. The last test runs the whole pass on files and looks at the stored copy.
 */
#include "crawl/passes/stylesheet_pass.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "crawl/links/css_rewriting.h"
#include "project/project.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

// The sheet http://h/css/site.css of an entry that takes its own site's pages and images, stored
// one directory per site and path, at level 2 of 3.
class StylesheetPassTest : public ::testing::Test {
protected:
    StylesheetPassTest() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/index.htm";
        entry->MaxLevel = 3;
        entry->IncludeImages = 1;
        // This pattern is what refuses secret.gif in the table below.
        entry->ExcludePatterns = "*secret*";
        project.Entries.append(std::move(entry));
        project.BaseDirectory = dir.file("base");
        project.Mode = StorageMode::SitePathDirectories;
        createDirectories(dir.file("base/h/css"));
        sheet.Address = "http://h/css/site.css";
        sheet.LocalName = "site.css";
        // Links found in the sheet are queued one level deeper, at 3, which MaxLevel still admits.
        sheet.Level = 2;
        sheet.Binary = 1;
        // The context holds plain pointers to members of this fixture, so it must not be used
        // beyond the fixture's life.
        context.project = &project;
        context.table = &table;
        context.queue = &queue;
        context.projectFile = dir.file("site.krv");
    }

    std::vector<std::string> drainQueue() {
        std::vector<std::string> items;
        while (auto item = queue.pop())
            items.push_back(item->Address + " " + std::to_string(item->Level) + " " +
                            std::to_string(item->Binary) + " " + item->LocalName);
        return items;
    }

    // Runs the text through the rewriter as the content of the fixture's sheet. With follow false
    // the level rule no longer lets links be followed, which leaves only page requisites.
    std::string rewrite(std::string_view text, bool follow = true) {
        std::string out;
        std::string noBase;
        LinkScratch scratch;
        const LinkPage page{sheet, sheet, noBase, follow, scratch};
        rewriteStylesheetText(text, page, context, nullptr, out);
        return out;
    }

    testing::TempDir dir;
    Project project;
    LinkTable table;
    CrawlQueue queue;
    PagePassContext context;
    CrawlItem sheet;
};

using Items = std::vector<std::string>;

TEST_F(StylesheetPassTest, EveryLinkIsJudgedAndRewritten) {
    struct Case {
        const char* sheet;
        const char* stored;
        Items queued;
    };
    const Case cases[] = {
        {"a{b:url(../img/a.gif)}",
         "a{b:url(../img/a.gif)/*OLDREF:../img/a.gif*/}",
         {"http://h/img/a.gif 3 1 a.gif"}},
        {"a{b:url( \"i/x y.gif\" )}",
         "a{b:url(i/x%20y.gif)/*OLDREF:i/x y.gif*/}",
         {"http://h/css/i/x y.gif 3 1 x%20y.gif"}},
        {"@import 'more.php?v=1';",
         "@import \"more-d36575.css\"/*OLDREF:more.php?v=1*/;",
         {"http://h/css/more.php?v=1 3 1 more-d36575.css"}},
        {"@import url(print.css) print;",
         "@import url(print.css)/*OLDREF:print.css*/ print;",
         {"http://h/css/print.css 3 1 print.css"}},
        {"@font-face{src:url(f.woff2?v=4)}",
         "@font-face{src:url(f.woff2)/*OLDREF:f.woff2?v=4*/}",
         {"http://h/css/f.woff2?v=4 3 1 f.woff2"}},
        {"a{b:image-set(\"i/s.gif\" 1x)}",
         "a{b:image-set(\"i/s.gif\"/*OLDREF:i/s.gif*/ 1x)}",
         {"http://h/css/i/s.gif 3 1 s.gif"}},
        // Left as they are: data, other schemes, a jump to an SVG filter, an empty url.
        {"a{b:url(data:image/gif;base64,R0l=)}", "a{b:url(data:image/gif;base64,R0l=)}", {}},
        {"a{filter:url(#blur)}b{c:url()}", "a{filter:url(#blur)}b{c:url()}", {}},
        // Refused by the rules: made absolute, no comment.
        {"a{b:url(secret.gif)}", "a{b:url(http://h/css/secret.gif)}", {}},
        {"a{b:url(clip.avi)}", "a{b:url(http://h/css/clip.avi)}", {}},
        // A link that could end a sheet inside a page: escaped, and kept in no comment.
        {"a{b:url(\"x\\3c/st*/yle\\3e.gif\")}",
         "a{b:url(x%3C/st*/yle%3E.gif)/*OLDREF:x\\3c /st\\2a /yle\\3e .gif*/}",
         {"http://h/css/x</st*/yle>.gif 3 1 yle>.gif"}},
        // Nothing in comments or strings.
        {"/* url(x.gif) */a{content:'url(y.gif)'}", "/* url(x.gif) */a{content:'url(y.gif)'}", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rewrite(c.sheet), c.stored) << c.sheet;
        EXPECT_EQ(drainQueue(), c.queued) << c.sheet;
    }
    // Scanned again by an update: the same sheet, the same addresses.
    setAllScheduled(table, false);
    // Now the stored text is the input and must come back unchanged. The original link is taken
    // from the OLDREF comment, so more-d36575.css is queued again as more.php?v=1, and no second
    // comment is added.
    for (const Case& c : cases) {
        EXPECT_EQ(rewrite(c.stored), c.stored) << c.stored;
        EXPECT_EQ(drainQueue(), c.queued) << c.stored;
    }
}

TEST_F(StylesheetPassTest, WithoutRequisitesTheLevelRuleHolds) {
    // Without requisites an image beyond the allowed level is refused like any other link:
    // absolute and not queued.
    project.Entries.at(0)->NoRequisites = 1;
    EXPECT_EQ(rewrite("a{b:url(a.gif)}", false), "a{b:url(http://h/css/a.gif)}");
    EXPECT_TRUE(drainQueue().empty());
    // With requisites the level does not matter.
    project.Entries.at(0)->NoRequisites = 0;
    // The same call with follow still false now takes the image, because the sheet needs it.
    EXPECT_EQ(rewrite("a{b:url(a.gif)}", false), "a{b:url(a.gif)/*OLDREF:a.gif*/}");
    EXPECT_EQ(drainQueue(), Items{"http://h/css/a.gif 3 1 a.gif"});
}

// text/css makes a sheet whatever the name. An empty or vague type leaves it to a .css ending in
// upper or lower case, while image/png overrules that ending.
TEST_F(StylesheetPassTest, WhichAnswersAreSheets) {
    EXPECT_TRUE(isStylesheetAnswer("text/css", "x.php"));
    EXPECT_TRUE(isStylesheetAnswer("Text/CSS; charset=utf-8", "x.htm"));
    EXPECT_TRUE(isStylesheetAnswer("", "a.css"));
    EXPECT_TRUE(isStylesheetAnswer("text/plain", "a.CSS"));
    EXPECT_TRUE(isStylesheetAnswer("application/octet-stream", "a.css"));
    EXPECT_FALSE(isStylesheetAnswer("image/png", "a.css"));
    EXPECT_FALSE(isStylesheetAnswer("", "a.png"));
    EXPECT_FALSE(isStylesheetAnswer("text/plain", "a.txt"));
}

TEST_F(StylesheetPassTest, AStoredSheetReplacesItsEarlierCopyWholeWithTheFetchedTime) {
    const std::string fetched = dir.file("fetched.tmp");
    const std::string stored = dir.file("base/h/css/site.css");
    testing::writeWholeFile(stored, "old copy");
    testing::writeWholeFile(fetched, "a{b:url(a.gif)}");
    // The first entry leaves the access time alone; the second sets the modification time to
    // 1000000000 seconds after the epoch, far enough from now to be recognised below.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, fetched.c_str(), times, 0), 0);
    EXPECT_EQ(processStylesheet(fetched, {}, sheet, sheet, context, true), PagePassOutcome::Stored);
    EXPECT_EQ(testing::readWholeFile(stored), "a{b:url(a.gif)/*OLDREF:a.gif*/}");
    struct stat info {};
    ASSERT_EQ(::stat(stored.c_str(), &info), 0);
    // The rewritten copy is a new text but carries the modification time of the fetched file.
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    // From memory too; nothing is left beside the copy.
    EXPECT_EQ(processStylesheet({}, "p{}", sheet, sheet, context, true), PagePassOutcome::Stored);
    // The new text is shorter than the copy it replaces, so leftover bytes would show here.
    EXPECT_EQ(testing::readWholeFile(stored), "p{}");
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(dir.file("base/h/css").c_str())) {
        // Passes over "." and ".." by their leading dot and length of at most two; a longer hidden
        // name, such as a temporary file's, is still listed.
        while (const dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
                names.emplace_back(entry->d_name);
        ::closedir(listing);
    }
    EXPECT_EQ(names, std::vector<std::string>{"site.css"});
}

}  // namespace
}  // namespace arv
