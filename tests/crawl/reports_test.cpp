/*
 * Checks the files a crawl leaves on disk: the log, the index page, the page for a failed address
 * and the e-mail list. Most tests write into a temporary directory, read the file back whole and
 * search or compare its text. The log, index and list are named after the project file, of which
 * only the path is passed, so no test has to create one.
 */
#include "crawl/reports/reports.h"

#include <gtest/gtest.h>

#include "crawl/store/link_table.h"
#include "project/project.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;

std::unique_ptr<ProjectEntry> entryFor(std::string url, std::string description, bool enabled) {
    auto entry = createEntry();
    entry->Url = std::move(url);
    entry->Description = std::move(description);
    entry->Enabled = enabled ? 1 : 0;
    return entry;
}

TEST(Reports, PathsAreNamedAfterTheProjectFile) {
    // The extension is cut whatever its letter case, and the directory may come with or without a
    // trailing slash; the second call must not give "/web//news.htm".
    EXPECT_EQ(crawlFilePath("/p/news.KRV", "/web", ".log"), "/web/news.log");
    EXPECT_EQ(crawlFilePath("news.krv", "/web/", ".htm"), "/web/news.htm");
}

TEST(Reports, LogHoldsFailuresThenAnEmptyLineAndTheSummary) {
    TempDir dir;
    {
        // The handle lives only in this inner block, so it is gone before the file is read back
        // below and no line can still be waiting in a buffer.
        CrawlLog log = openCrawlLog(dir.path(), "/x/site.krv");
        ASSERT_TRUE(log);
        logFailure(log.get(), "http://h/a.htm");
        logFailure(log.get(), "https://h/b.htm", "certificate not accepted: certificate has expired");
        logFailure(log.get(), "https://h/c.htm", "two\nlines");
        logFailure(log.get(), "http://h/d.htm", "HTTP 404");
        logCancelled(log.get(), "http://h/e.htm");
        logSummary(log.get(), "Finished in 00:00:05");
    }
    std::string text = readWholeFile(dir.file("site.log"));
    // "Failed: " is 8 characters long, so this holds only if the first failure in the log is a.htm
    // and its address follows the prefix directly.
    EXPECT_EQ(text.find("http://h/a.htm"), text.find("Failed: ") + 8);
    EXPECT_NE(text.find("Failed: https://h/b.htm (certificate not accepted: certificate has expired)\n"),
              std::string::npos)
        << text;
    // A reason never breaks the one line a failure takes.
    EXPECT_NE(text.find("Failed: https://h/c.htm (two%0Alines)\n"), std::string::npos) << text;
    // One search string over four lines pins their order as well: the last failure, the cancelled
    // address under its own prefix, one empty line, then the summary.
    EXPECT_NE(text.find("Failed: http://h/d.htm (HTTP 404)\nNot fetched (cancelled): http://h/e.htm\n\n"
                        "Finished in 00:00:05\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\n');
    // Logging without a log does nothing.
    logFailure(nullptr, "x", "y");
    logCancelled(nullptr, "x");
    logSummary(nullptr, "x");
}

TEST(Reports, IndexListsEnabledEntriesInTableWithEscapedTextsAndTargets) {
    TempDir dir;
    Project project;
    project.BaseDirectory = dir.path();
    // In this mode the stored files lie under a directory named after the host, which is why the
    // links expected below begin with "h/".
    project.Mode = StorageMode::SiteDirectory;
    project.Entries.append(entryFor("http://h/a.htm", "Fish & <Chips> \"now\"", true));
    project.Entries.append(entryFor("http://h/off.htm", "Off", false));     // disabled
    project.Entries.append(entryFor("http://h/never.htm", "Never", true));  // not in the table
    // The table knows this page without its fragment. The entry must still be found, and its link
    // must carry "#top" again; with no description the file name becomes the link text.
    project.Entries.append(entryFor("http://h/q.htm#top", "", true));       // no description
    LinkTable table;
    addRecord(table, "http://h/a.htm", "a&b.htm");
    addRecord(table, "http://h/off.htm", "off.htm");
    addRecord(table, "http://h/q.htm", "q.htm");
    ASSERT_EQ(writeIndexPage(project, dir.file("p.krv"), table), 1);
    std::string page = readWholeFile(dir.file("p.htm"));
    EXPECT_NE(page.find("Fish &amp; &lt;Chips&gt; &quot;now&quot;"), std::string::npos) << page;
    EXPECT_NE(page.find("h/a&amp;b.htm"), std::string::npos) << page;
    EXPECT_EQ(page.find("<Chips>"), std::string::npos);
    EXPECT_EQ(page.find("Off"), std::string::npos);
    EXPECT_EQ(page.find("Never"), std::string::npos);
    EXPECT_NE(page.find("h/q.htm#top\">q.htm<"), std::string::npos) << page;
}

TEST(Reports, IndexIntoAMissingDirectoryIsSkippedQuietly) {
    Project project;
    project.BaseDirectory = "/nonexistent/dir/for/index";
    LinkTable table;
    // The result is 1, the same as for a page that was written, so a caller cannot tell from it
    // that the index was skipped.
    EXPECT_EQ(writeIndexPage(project, "/x/p.krv", table), 1);
}

TEST(Reports, FailurePageEscapesTheAddress) {
    TempDir dir;
    ASSERT_EQ(writeFailurePage(dir.file("f.htm"), "http://h/<script>\"x\""), 1);
    std::string page = readWholeFile(dir.file("f.htm"));
    // This looks at the whole page, so the failure page cannot have a plain script element of its
    // own either.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;&quot;x&quot;"), std::string::npos);
}

TEST(Reports, EmailListOneAddressALineInByteOrder) {
    TempDir dir;
    SortedStringList list = createStringList(10, 5);
    for (const char* address : {"b@x.org", "B@x.org", "a@x.org"}) {
        auto element = std::make_unique<std::string>(address);
        list.add(element);
    }
    ASSERT_EQ(writeEmailList(list, dir.path(), "/p/site.krv"), 1);
    // Upper case sorts before lower case by byte value: 'B' is 0x42, 'a' 0x61, 'b' 0x62. Addresses
    // that differ only in case both stay.
    EXPECT_EQ(readWholeFile(dir.file("site.txt")), "B@x.org\na@x.org\nb@x.org\n");
}

}  // namespace
}  // namespace arv
