// Whole crawls against servers that answer as ordinary servers do today: every kind of
// redirection, bodies whose type their address does not tell, a relative BASE, refreshes.
#include <gtest/gtest.h>

#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/file_writer.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::Gif;
using testing::ok;
using testing::readWholeFile;
using testing::redirect;

class CrawlAnswers : public CrawlFixture {
protected:
    ProjectEntry& addEntry(const std::string& path, int levels = 3) {
        return appendEntry(server.url(path), levels, true);
    }
    std::string stored(const std::string& name) const { return readWholeFile(hostDir() + "/" + name); }
};

TEST_F(CrawlAnswers, EveryRedirectionIsFollowedAndRecordedAsAnAlias) {
    std::string index = "<html>";
    for (const int status : {301, 302, 303, 307, 308}) {
        const std::string code = std::to_string(status);
        index += "<a href=\"from" + code + ".htm\">" + code + "</a>";
        server.route("/from" + code + ".htm", redirect(status, server.url("/to" + code + ".htm")));
        // The page links back to its final address: found through the alias, not fetched again.
        server.route("/to" + code + ".htm",
                     ok("<html>" + code + " <a href=\"to" + code + ".htm\">me</a></html>"));
    }
    server.route("/index.htm", ok(index + "</html>"));
    for (const bool http10 : {false, true}) {
        SCOPED_TRACE(http10 ? "HTTP/1.0" : "HTTP/1.1");
        preferences.Extra.Http10 = http10 ? 1 : 0;
        project.Entries.clear();
        addEntry("/index.htm");
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.failed, 0);
        const LinkTable table = savedTable();
        for (const int status : {301, 302, 303, 307, 308}) {
            const std::string code = std::to_string(status);
            SCOPED_TRACE(code);
            EXPECT_EQ(requestsFor("/to" + code + ".htm"), 1);
            EXPECT_EQ(stored("from" + code + ".htm"), "<html>" + code + " <a href=\"from" + code +
                                                          ".htm\" OLDREF=\"to" + code +
                                                          ".htm\">me</a></html>");
            const LinkRecord* record = lookupRecord(table, server.url("/to" + code + ".htm"));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->localName(), "from" + code + ".htm");
            EXPECT_EQ(record->redirectedTo(), server.url("/to" + code + ".htm"));
        }
    }
}

TEST_F(CrawlAnswers, ARedirectionLoopFailsWithItsReason) {
    server.route("/index.htm", ok("<html><a href=\"a.htm\">a</a></html>"));
    server.route("/a.htm", redirect(308, server.url("/b.htm")));
    server.route("/b.htm", redirect(307, server.url("/a.htm")));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(requestsFor("/a.htm"), 1);
    EXPECT_NE(readWholeFile(base.file("site.log")).find(server.url("/a.htm") + " (redirection loop)"),
              std::string::npos)
        << readWholeFile(base.file("site.log"));
}

// A body is what its Content-Type says: an image from a script is stored byte for byte, and an
// address inside it is not fetched.
TEST_F(CrawlAnswers, AnImageFromAScriptIsStoredAsReceived) {
    const std::string picture = Gif + "<a href=\"inside.htm\">";
    server.route("/index.htm", ok("<html><img src=\"thumb.php?id=3\"><a href=\"plain\">t</a></html>"));
    server.route("/thumb.php?id=3", ok(picture, "image/gif"));
    server.route("/plain", ok("<a href=\"inside.htm\">", "text/plain; charset=utf-8"));
    server.route("/inside.htm", ok("<html>inside</html>"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/inside.htm"), 0);
    const LinkTable table = savedTable();
    for (const char* path : {"/thumb.php?id=3", "/plain"}) {
        SCOPED_TRACE(path);
        const LinkRecord* record = lookupRecord(table, server.url(path));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Binary, 1);
    }
    EXPECT_EQ(stored(std::string(lookupRecord(table, server.url("/plain"))->localName())),
              "<a href=\"inside.htm\">");

    // An update that keeps the copy keeps it as it is too.
    project.DaysUpdate = 10;
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/inside.htm"), 0);
    EXPECT_EQ(stored(std::string(lookupRecord(savedTable(), server.url("/plain"))->localName())),
              "<a href=\"inside.htm\">");
}

// A page is written by the writer thread; one that linked names still awaiting their answers is
// passed again once they came, and that pass reads the page only when it is whole in place: every
// link of the stored page names the file its answer was stored under.
TEST_F(CrawlAnswers, APagePassedAgainForAnsweredNamesLinksWhereTheFilesLie) {
    std::string index = "<html>";
    for (int i = 0; i < 12; ++i) {
        const std::string query = "thumb.php?id=" + std::to_string(i);
        index += "<img src=\"" + query + "\">";
        server.route("/" + query, ok(Gif, "image/gif"));
    }
    server.route("/index.htm", ok(index + "</html>"));
    addEntry("/index.htm");
    // Slow writes: the answers come while the page is still being written.
    FileWriter::setBatchDelayForTests(100);
    const int ran = crawl(CrawlMode::Rebuild);
    FileWriter::setBatchDelayForTests(0);
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(result.failed, 0);
    const LinkTable table = savedTable();
    const std::string page = stored(std::string(lookupRecord(table, server.url("/index.htm"))->localName()));
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const LinkRecord* record = lookupRecord(table, server.url("/thumb.php?id=" + std::to_string(i)));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Status, StatusFetched);
        EXPECT_EQ(stored(std::string(record->localName())), Gif);
        EXPECT_NE(page.find("src=\"" + std::string(record->localName()) + "\""), std::string::npos) << page;
    }
}

TEST_F(CrawlAnswers, ARelativeBaseResolvesAgainstThePage) {
    server.route("/index.htm",
                 ok("<html><head><base href=\"/dir/\"></head><a href=\"page.htm\">p</a></html>"));
    server.route("/dir/page.htm", ok("<html>in dir</html>"));
    server.route("/page.htm", ok("<html>wrong</html>"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/dir/page.htm"), 1);
    EXPECT_EQ(requestsFor("/page.htm"), 0);
    const std::string page = stored("index.htm");
    EXPECT_NE(page.find("OLDREF=\"" + server.url("/dir/") + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"page.htm\" OLDREF=\"page.htm\">"), std::string::npos) << page;
    EXPECT_EQ(stored("page.htm"), "<html>in dir</html>");

    // An update reading the stored copy back finds the same links.
    project.DaysUpdate = 10;
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(stored("index.htm"), page);
    EXPECT_EQ(requestsFor("/page.htm"), 0);
}

TEST_F(CrawlAnswers, AStoredRefreshLeadsABrowserToTheLocalCopy) {
    server.route(
        "/index.htm",
        ok("<html><head><meta http-equiv=\"refresh\" content=\"2; URL=target.html\"></head></html>"));
    server.route("/target.html", ok("<html>target</html>"));
    addEntry("/index.htm");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string page = stored("index.htm");
    EXPECT_NE(
        page.find("<meta http-equiv=\"refresh\" content=\"2; url=target.html\" OLDREF=\"target.html\">"),
        std::string::npos)
        << page;
    // An update finds the original link on the tag and writes the same copy.
    project.DaysUpdate = 10;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(stored("index.htm"), page);
}

TEST_F(CrawlAnswers, AnAnswersRobotsTagIsObeyedLikeThePagesOwn) {
    struct Case {
        const char* field;
        bool ignoreRobots;
        bool followed;
    };
    const Case cases[] = {
        {"nofollow", false, false},
        {"none", false, false},
        {"noindex", false, true},
        {"otherbot: nofollow", false, true},
        {"arvenstow: nofollow", false, false},
        {"nofollow", true, true},  // robots turned off for the entry
    };
    server.route("/next.htm", ok("<html>next</html>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.ignoreRobots ? " (robots off)" : ""));
        testing::Reply page = ok("<html><a href=\"next.htm\">n</a></html>");
        page.Headers.emplace_back("X-Robots-Tag", c.field);
        server.route("/index.htm", page);
        project.Entries.clear();
        addEntry("/index.htm").IgnoreRobots = c.ignoreRobots ? 1 : 0;
        server.clearLog();
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(requestsFor("/next.htm"), c.followed ? 1 : 0);
    }
}

// A file whose address did not say what it is gets the name its answer gives, and every stored
// page links it by that name, whether the page was written before the answer or after.
TEST_F(CrawlAnswers, AnAnswerNamesTheFileItsAddressDidNot) {
    const auto withDisposition = [](std::string body, std::string type, std::string disposition) {
        testing::Reply reply = ok(std::move(body), std::move(type));
        reply.Headers.emplace_back("Content-Disposition", std::move(disposition));
        return reply;
    };
    const std::string links =
        "<a href=\"download.php?id=1\">d</a><a href=\"download.php?id=2\">e</a>"
        "<a href=\"file.php?id=3\">f</a><img src=\"thumb.php?id=3\"><img src=\"get\">"
        "<a href=\"doc.pdf\">g</a><a href=\"list.php?p=1\">l</a><a href=\"later.htm\">x</a>";
    server.route("/index.htm", ok("<html>" + links + "</html>"));
    server.route("/later.htm", ok("<html><a href=\"download.php?id=1\">d</a></html>"));
    server.route("/download.php?id=1",
                 withDisposition("%PDF-1", "application/pdf", "attachment; filename=\"report.pdf\""));
    server.route("/download.php?id=2", withDisposition("%PDF-2", "application/pdf",
                                                       "attachment; filename*=UTF-8''r%C3%A9port%202.pdf"));
    server.route("/file.php?id=3", ok("%PDF-3", "application/pdf"));
    server.route("/thumb.php?id=3", ok("RIFF-webp", "image/webp"));
    server.route("/get", ok(Gif, "image/png"));
    server.route("/doc.pdf",
                 withDisposition("%PDF-4", "application/pdf", "attachment; filename=\"other.pdf\""));
    server.route("/list.php?p=1", ok("<html>list</html>"));
    addEntry("/index.htm").IncludeOther = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 0);

    struct Named {
        const char* path;
        std::string name;  // as the record holds it
        std::string disk;  // as the disk does
        std::string link;  // as the pages do
        std::string body;
    };
    const Named named[] = {
        {"/download.php?id=1", "report.pdf", "report.pdf", "report.pdf", "%PDF-1"},
        {"/download.php?id=2", "r\xC3\xA9port%202.pdf", "r\xC3\xA9port 2.pdf", "r%C3%A9port%202.pdf",
         "%PDF-2"},
        {"/file.php?id=3", "file-8ff129.pdf", "file-8ff129.pdf", "file-8ff129.pdf", "%PDF-3"},
        {"/thumb.php?id=3", "thumb-d88a2f.webp", "thumb-d88a2f.webp", "thumb-d88a2f.webp", "RIFF-webp"},
        {"/get", "get.png", "get.png", "get.png", Gif},
        {"/doc.pdf", "doc.pdf", "doc.pdf", "doc.pdf", "%PDF-4"},  // its address names it
        {"/list.php?p=1", "list-56936c.htm", "list-56936c.htm", "list-56936c.htm",
         "<html>list</html>"},  // a page keeps a page's name
    };
    const LinkTable table = savedTable();
    const std::string index = stored("index.htm");
    for (const Named& n : named) {
        SCOPED_TRACE(n.path);
        const LinkRecord* record = lookupRecord(table, server.url(n.path));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->localName(), n.name);
        EXPECT_EQ(stored(n.disk), n.body);
        EXPECT_NE(index.find("=\"" + n.link + "\" OLDREF=\"" + std::string(n.path).substr(1) + "\""),
                  std::string::npos)
            << index;
    }
    EXPECT_FALSE(testing::fileExists(hostDir() + "/download.htm"));
    EXPECT_FALSE(testing::fileExists(hostDir() + "/thumb.htm"));
    EXPECT_EQ(stored("later.htm"), "<html><a href=\"report.pdf\" OLDREF=\"download.php?id=1\">d</a></html>");

    // An update keeps the names, and the pages read back their links to them.
    project.DaysUpdate = 0;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(lookupRecord(savedTable(), server.url("/download.php?id=1"))->localName(), "report.pdf");
    EXPECT_EQ(stored("index.htm"), index);
    EXPECT_EQ(stored("later.htm"), "<html><a href=\"report.pdf\" OLDREF=\"download.php?id=1\">d</a></html>");
}

}  // namespace
}  // namespace arv
