/*
 * Checks which string literals of a script are followed as links, and which answers count as
 * scripts at all. The fixture ties a project with one entry, a link table and a queue into a pass
 * context. followScriptLinks takes the script's text, resolves the strings it accepts against the
 * script's address and queues them; drainQueue then turns the queue into plain strings to compare.
 */
#include "crawl/passes/script_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "project/project.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using Items = std::vector<std::string>;

// The script http://h/doc/script.js of an entry that takes its own site's pages and images (not
// Java), stored one directory per site and path, at level 2 of 3, as Javadoc's is.
class ScriptPassTest : public ::testing::Test {
protected:
    ScriptPassTest() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h/doc/index.html";
        entry->MaxLevel = 3;
        entry->IncludeImages = 1;
        // This pattern is what keeps 'secret.js' out of the queue below, although it lies on the
        // entry's own site.
        entry->ExcludePatterns = "*secret*";
        project.Entries.append(std::move(entry));
        project.BaseDirectory = dir.file("base");
        project.Mode = StorageMode::SitePathDirectories;
        script.Address = "http://h/doc/script.js";
        script.LocalName = "script.js";
        script.Level = 2;
        script.Binary = 1;
        // The context holds pointers to the fixture's members, so marks left in the table by one
        // call are still there for the next one in the same test.
        context.project = &project;
        context.table = &table;
        context.queue = &queue;
        context.projectFile = dir.file("site.krv");
    }

    // Empties the queue as it reads, so each check sees only what was queued since the last one.
    // An item reads as address, level, binary flag and local name, in that order.
    Items drainQueue() {
        Items items;
        while (auto item = queue.pop())
            items.push_back(item->Address + " " + std::to_string(item->Level) + " " +
                            std::to_string(item->Binary) + " " + item->LocalName);
        return items;
    }

    testing::TempDir dir;
    Project project;
    LinkTable table;
    CrawlQueue queue;
    PagePassContext context;
    CrawlItem script;
};

TEST_F(ScriptPassTest, StringsOfAScriptAreFollowedFromItsOwnAddress) {
    // Five strings are to be taken: three scripts, glass.png and overview.html. The others fall
    // out for different reasons: one stands in a comment, one is on another host, one is excluded
    // by pattern, one is a media type, one a plain phrase and one sits inside a regular
    // expression.
    const std::string text =
        "function loadScripts(doc, tag) {\n"
        "  createElem(doc, tag, 'search.js');\n"
        "  createElem(doc, tag, 'member-search-index.js');\n"
        "  createElem(doc, tag, \"type-search-index.js\");\n"
        "}\n"
        "var img = 'resources/glass.png'; // 'not/this.png'\n"
        "var page = '../overview.html', other = 'http://other/x.js', hidden = 'secret.js';\n"
        "var mime = 'text/javascript', word = 'use strict', re = /'q.png'/g;\n"
        // Pieces of addresses built at run time are not taken.
        "$.get(pathtoroot + \"member-search-index.zip\"); url += 'module-summary.html';\n"
        "var u = 'part.html' + '#' + anchor;\n";
    // From memory and from the stored copy alike; the copy stays as it was.
    const std::string storedPath = dir.file("base/h/doc/script.js");
    createDirectories(dir.file("base/h/doc"));
    testing::writeWholeFile(storedPath, text);
    for (const bool fromMemory : {true, false}) {
        // Clears the scheduled marks of the round before, since the second round expects the same
        // five addresses to be queued again.
        setAllScheduled(table, false);
        // An empty view makes the call read the stored copy; otherwise the text in memory is used.
        // Both ways must give the same five links.
        EXPECT_EQ(followScriptLinks(storedPath, fromMemory ? std::string_view(text) : std::string_view{},
                                    script, script, context, true),
                  5);
        // Links come out one level below the script, 2 + 1 = 3. Only the HTML page has binary flag
        // 0, and "../" climbs from /doc/ to the root of the host.
        EXPECT_EQ(drainQueue(), (Items{"http://h/doc/search.js 3 1 search.js",
                                       "http://h/doc/member-search-index.js 3 1 member-search-index.js",
                                       "http://h/doc/type-search-index.js 3 1 type-search-index.js",
                                       "http://h/doc/resources/glass.png 3 1 glass.png",
                                       "http://h/overview.html 3 0 overview.html"}))
            << fromMemory;
        // Following links must not rewrite the script, unlike a pass that adjusts the links in
        // what it stores.
        EXPECT_EQ(testing::readWholeFile(storedPath), text);
    }
    // At the depth limit only what the script loads still comes.
    setAllScheduled(table, false);
    // With the last argument false, deep.html is dropped and deep.js still goes in at level 3. No
    // path is needed because the text is given.
    EXPECT_EQ(followScriptLinks({}, "a('x/deep.js'); b('x/deep.html')", script, script, context, false), 1);
    EXPECT_EQ(drainQueue(), Items{"http://h/doc/x/deep.js 3 1 deep.js"});
    // A file that is not there follows nothing.
    EXPECT_EQ(followScriptLinks(dir.file("missing.js"), {}, script, script, context, true), 0);
}

TEST(ScriptAnswer, ByTypeOrByANameTheTypeDoesNotContradict) {
    struct Case {
        const char* type;
        const char* name;
        bool script;
    };
    // A script type decides alone, with parameters such as the charset ignored. An empty type,
    // text/plain and application/octet-stream leave it to the extension, in any letter case, while
    // text/html and application/json overrule a .js name.
    const Case cases[] = {
        {"text/javascript; charset=utf-8", "x.php", true},
        {"application/javascript", "", true},
        {"application/x-javascript", "a", true},
        {"", "app.js", true},
        {"text/plain", "main.MJS", true},
        {"application/octet-stream", "lib.js", true},
        {"text/html", "page.js", false},
        {"application/json", "data.js", false},
        {"", "style.css", false},
        {"", "index.html", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isScriptAnswer(c.type, c.name), c.script) << c.type << " " << c.name;
}

}  // namespace
}  // namespace arv
