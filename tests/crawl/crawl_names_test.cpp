// The names a whole crawl gives its files: the site's own in each folder, and the same from one
// run to the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "support/paths.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;
using testing::readWholeFile;

class CrawlNames : public CrawlFixture {
protected:
    // A documentation site: one index.html a folder, a page of the same name in two folders,
    // and a script answering under one name for two queries.
    void documentationSite() {
        server.route("/index.html", ok("<html><body><a href=\"a/index.html\">A</a> "
                                       "<a href=\"b/index.html\">B</a> <a href=\"b/theming.html\">T</a> "
                                       "<a href=\"a/theming.html\">T</a></body></html>"));
        server.route("/a/index.html", ok("<html><body>A <a href=\"list.php?p=1\">1</a> "
                                         "<a href=\"list.php?p=2\">2</a> <a href=\"../b/index.html\">B</a>"
                                         "</body></html>"));
        server.route("/b/index.html", ok("<html><body>B <a href=\"../a/index.html\">A</a></body></html>"));
        server.route("/a/theming.html", ok("<html><body>TA</body></html>"));
        server.route("/b/theming.html", ok("<html><body>TB</body></html>"));
        server.route("/a/list.php?p=1", ok("<html><body>L1</body></html>"));
        server.route("/a/list.php?p=2", ok("<html><body>L2</body></html>"));
    }

    std::map<std::string, std::string> namesByAddress() const {
        std::map<std::string, std::string> names;
        const LinkTable table = savedTable();
        for (const LinkRecord& record : table.Records)
            names[std::string(record.address())] = std::string(record.localName());
        return names;
    }
};

TEST_F(CrawlNames, EachFolderKeepsTheSitesNamesRunAfterRun) {
    documentationSite();
    project.Mode = StorageMode::SitePathDirectories;
    appendEntry(server.url("/index.html"), 3, true);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string host = hostDir();
    EXPECT_NE(readWholeFile(host + "/a/index.html").find("A "), std::string::npos);
    EXPECT_NE(readWholeFile(host + "/b/index.html").find("B "), std::string::npos);
    EXPECT_NE(readWholeFile(host + "/a/theming.html").find("TA"), std::string::npos);
    EXPECT_NE(readWholeFile(host + "/b/theming.html").find("TB"), std::string::npos);
    // The links written follow the names.
    const std::string start = readWholeFile(host + "/index.html");
    EXPECT_NE(start.find("href=\"a/index.html\""), std::string::npos) << start;
    EXPECT_NE(start.find("href=\"b/theming.html\""), std::string::npos) << start;
    const std::map<std::string, std::string> first = namesByAddress();
    EXPECT_EQ(first.size(), 7u);

    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(namesByAddress(), first) << "run " << run;
    }
}

// A page reached with a campaign tag, a session id or its parameters in another order is one
// page, fetched and stored once; without the rules each spelling is a page of its own.
// Two queries of one script and the page whose name they would take, linked from two pages whose
// answers come in one order, then in the other: the names do not depend on the order. The
// address that spells the name keeps it; each query gets its own address's digits.
TEST_F(CrawlNames, QueriesOfOneScriptGetTheSameNamesInEitherOrder) {
    server.route("/index.html", ok("<html><body><a href=\"one.html\">1</a> <a href=\"two.html\">2</a>"
                                   "</body></html>"));
    server.route("/list.php?page=1", ok("<html><body>L1</body></html>"));
    server.route("/list.php?page=2", ok("<html><body>L2</body></html>"));
    server.route("/list.htm", ok("<html><body>L</body></html>"));
    appendEntry(server.url("/index.html"), 3, true);
    std::map<std::string, std::string> names[2];
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        testing::Reply one = ok("<html><body><a href=\"list.php?page=1\">1</a></body></html>");
        testing::Reply two =
            ok("<html><body><a href=\"list.php?page=2\">2</a> <a href=\"list.htm\">L</a></body></html>");
        (order == 0 ? two : one).DelayMs = 300;
        server.route("/one.html", one);
        server.route("/two.html", two);
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        names[order] = namesByAddress();
        EXPECT_EQ(names[order][server.url("/list.htm")], "list.htm");
        EXPECT_EQ(readWholeFile(hostDir() + "/" + names[order][server.url("/list.php?page=2")]),
                  "<html><body>L2</body></html>");
    }
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(names[0][server.url("/list.php?page=1")], "list-1a61db.htm");
}

// A copy made when the first query took the plain name and the next a counter: an update keeps
// both names and their files, and makes no file under the digits.
TEST_F(CrawlNames, AnOlderCopysQueryNamesAreKept) {
    server.route("/index.html", ok("<html><body><a href=\"list.php?page=1\">1</a> "
                                   "<a href=\"list.php?page=2\">2</a></body></html>"));
    server.route("/list.php?page=1", ok("<html><body>L1</body></html>"));
    server.route("/list.php?page=2", ok("<html><body>L2</body></html>"));
    appendEntry(server.url("/index.html"), 2, true);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    // Written back as the older copy had it.
    LinkTable table = savedTable();
    const char* older[] = {"list.htm", "list0.htm"};
    const char* queries[] = {"/list.php?page=1", "/list.php?page=2"};
    for (int i = 0; i < 2; ++i) {
        LinkRecord* record = table.Records.at(findRecord(table, server.url(queries[i])));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(::rename((hostDir() + "/" + std::string(record->localName())).c_str(),
                           (hostDir() + "/" + older[i]).c_str()),
                  0);
        record->setLocalName(table.Texts, older[i]);
        (void)registerLocalName(table, older[i]);
    }
    ASSERT_EQ(saveLinkTable(table, base.file("site.b3")), 1);

    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    const std::map<std::string, std::string> names = namesByAddress();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(names.at(server.url(queries[i])), older[i]);
        EXPECT_NE(readWholeFile(hostDir() + "/" + older[i]).find(i == 0 ? "L1" : "L2"), std::string::npos);
    }
    const std::string start = readWholeFile(hostDir() + "/index.html");
    EXPECT_NE(start.find("href=\"list0.htm\""), std::string::npos) << start;
    EXPECT_EQ(start.find("list-"), std::string::npos) << start;
}

TEST_F(CrawlNames, TheQueryRulesStoreOnePageOnce) {
    server.route("/index.html", ok("<html><body><a href=\"p.php?id=1&amp;utm_source=a\">1</a> "
                                   "<a href=\"p.php?utm_source=b&amp;id=1&amp;sid=7\">2</a> "
                                   "<a href=\"q.php?b=2&amp;a=1\">3</a> <a href=\"q.php?a=1&amp;b=2\">4</a>"
                                   "</body></html>"));
    server.route("/p.php?id=1", ok("<html><body>P</body></html>"));
    server.route("/q.php?a=1&b=2", ok("<html><body>Q</body></html>"));
    ProjectEntry& entry = appendEntry(server.url("/index.html"), 2, true);
    entry.DropQueryParameters = "utm_* sid";
    entry.SortQuery = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(pageRequests(), 3);
    EXPECT_EQ(requestsFor("/p.php?id=1"), 1);
    EXPECT_EQ(requestsFor("/q.php?a=1&b=2"), 1);
    EXPECT_EQ(namesByAddress().size(), 3u);
    const std::string start = readWholeFile(hostDir() + "/index.html");
    // Both spellings lead to the one stored file.
    const std::size_t first = start.find("href=\"p-dee4f1.htm\"");
    ASSERT_NE(first, std::string::npos) << start;
    EXPECT_NE(start.find("href=\"p-dee4f1.htm\"", first + 1), std::string::npos) << start;

    entry.DropQueryParameters.clear();
    entry.SortQuery = 0;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(namesByAddress().size(), 5u);
}

// A page's non-ASCII link is fetched in UTF-8 escapes, stored under its readable name, and the
// stored link's escapes reach that file from disk.
TEST_F(CrawlNames, ANonAsciiNameIsReadableOnDisk) {
    server.route("/index.html", ok("<html><head><meta charset=\"utf-8\"></head><body>"
                                   "<a href=\"caf\xC3\xA9/men\xC3\xBC.html\">M</a></body></html>"));
    server.route("/caf%C3%A9/men%C3%BC.html", ok("<html><body>menu</body></html>"));
    project.Mode = StorageMode::SitePathDirectories;
    appendEntry(server.url("/index.html"), 2, true);
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/caf%C3%A9/men%C3%BC.html"), 1);
    EXPECT_NE(readWholeFile(hostDir() + "/caf\xC3\xA9/men\xC3\xBC.html").find("menu"), std::string::npos);
    const std::string start = readWholeFile(hostDir() + "/index.html");
    EXPECT_NE(start.find("href=\"caf%C3%A9/men%C3%BC.html\""), std::string::npos) << start;
}

// A copy made when names on disk kept their escapes: its table and files as that version wrote
// them. The update moves each file to its readable name instead of fetching it again, and leaves
// nothing under the escaped names.
TEST_F(CrawlNames, AnUpdateMovesAnEscapedCopyToItsReadableName) {
    const std::string menu = "/caf%C3%A9/men%C3%BC.html";
    server.route("/index.html", ok("<html><head><meta charset=\"utf-8\"></head><body>"
                                   "<a href=\"caf\xC3\xA9/men\xC3\xBC.html\">M</a></body></html>"));
    server.route(menu, ok("<html><body>menu, fetched again</body></html>"));
    project.Mode = StorageMode::SitePathDirectories;
    appendEntry(server.url("/index.html"), 2, true);
    LinkTable older;
    for (const auto& [path, name] :
         {std::pair<std::string, std::string>{"/index.html", "index.html"}, {menu, "men%C3%BC.html"}}) {
        LinkRecord* record = addRecord(older, server.url(path), name);
        ASSERT_NE(record, nullptr);
        record->Status = StatusFetched;
        record->Level = path == menu ? 2 : 1;
        (void)registerLocalName(older, name);
    }
    ASSERT_EQ(saveLinkTable(older, base.file("site.b3")), 1);
    ASSERT_EQ(createDirectories(hostDir() + "/caf%C3%A9"), 0);
    testing::writeWholeFile(
        hostDir() + "/index.html",
        "<html><head><meta charset=\"utf-8\"></head><body><a "
        "href=\"caf%25C3%25A9/men%25C3%25BC.html\" OLDREF=\"caf\xC3\xA9/men\xC3\xBC.html\">M</a>"
        "</body></html>");
    testing::writeWholeFile(hostDir() + "/caf%C3%A9/men%C3%BC.html", "<html><body>menu</body></html>");

    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor(menu), 0);
    EXPECT_EQ(readWholeFile(hostDir() + "/caf\xC3\xA9/men\xC3\xBC.html"), "<html><body>menu</body></html>");
    EXPECT_FALSE(fileExists(hostDir() + "/caf%C3%A9/men%C3%BC.html"));
    EXPECT_FALSE(fileExists(hostDir() + "/caf%C3%A9"));
    EXPECT_EQ(namesByAddress().at(server.url(menu)), "men%C3%BC.html");
    const std::string start = readWholeFile(hostDir() + "/index.html");
    EXPECT_NE(start.find("href=\"caf%C3%A9/men%C3%BC.html\""), std::string::npos) << start;
}

}  // namespace
}  // namespace arv
