// The web archive as a second output of a crawl: every exchange that got an answer (robots.txt
// and redirections included) as a response and its request, payloads as they came off the wire
// (gzip still on, chunks off), a revisit for a repeated body and for a 304 on an update, read back
// by webrecorder's warcio where its packages are installed; and an archive that cannot be written
// stops only itself.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/warc_digest.h"
#include "crawl_fixture.h"
#include "http/fetch_archive.h"
#include "support/paths.h"
#include "testing/gzip.h"

namespace arv::testing {
namespace {

// One record of a WARC file: its named fields and its block.
struct Record {
    std::string head;
    std::string block;
    std::string field(const std::string& name) const {
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        const std::size_t from = at + name.size() + 4;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

std::vector<Record> readRecords(const std::string& path) {
    std::vector<Record> out;
    for (const auto& [offset, text] : arv::testing::gzipMembers(readWholeFile(path))) {
        const std::size_t end = text.find("\r\n\r\n");
        Record record{text.substr(0, end + 2), text.substr(end + 4)};
        record.block.resize(std::stoul(record.field("Content-Length")));
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<std::string> filesEndingIn(const std::string& directory, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// warcio reads the file to its end with every digest right, and its index equals ours.
void checkWithWarcio(const std::string& warc, const std::string& cdxj) {
    const char* node = std::getenv("ARV_NODE");
    const std::string check = std::string(ARV_WARC_CHECK_DIR);
    if (std::system(("test -d " + check + "/node_modules/warcio && command -v node >/dev/null").c_str()) != 0)
        GTEST_SKIP() << "warcio is not installed in " << check;
    const std::string command =
        std::string(node ? node : "node") + " " + check + "/check.mjs " + warc + " " + cdxj;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// An image larger than a payload kept in memory, its bytes all different from one place to the next.
const std::string Big = [] {
    std::string bytes = "GIF89a";
    for (std::size_t i = 0; bytes.size() < ArchiveMemoryLimit + 100'000; ++i)
        bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
    return bytes;
}();

const std::string Page =
    "<html><body>the page, long enough to be worth compressing, the page, the page</body></html>";

class CrawlWarc : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        server.route("/robots.txt", ok("User-agent: *\nDisallow: /private/\n", "text/plain"));
        server.route(
            "/index.html",
            ok("<html><body><a href=\"old.html\">old</a> <a href=\"chunked.html\">c</a>"
               " <a href=\"coded.html\">z</a> <img src=\"a.gif\"> <img src=\"b.gif\"> <img src=\"big.gif\">"
               "</body></html>"));
        server.route("/old.html", redirect(301, server.url("/new.html")));
        server.route("/new.html", ok("<html><body>moved here</body></html>"));
        Reply chunked = ok(Page);
        chunked.ChunkSize = 10;
        chunked.AddContentLength = false;
        chunked.KeepAlive = true;  // chunked is an HTTP/1.1 framing
        server.route("/chunked.html", chunked);
        Reply coded = ok(arv::testing::gzipped(Page));
        coded.Headers.emplace_back("Content-Encoding", "gzip");
        server.route("/coded.html", coded);
        server.route("/a.gif", ok(Gif, "image/gif"));
        server.route("/b.gif", ok(Gif, "image/gif"));    // the same body again
        server.route("/big.gif", ok(Big, "image/gif"));  // beyond what stays in memory
        appendEntry(server.url("/index.html"), 3, true);
        project.WebArchive = 1;
    }

    // The records by type and target.
    static const Record* find(const std::vector<Record>& records, const std::string& type,
                              const std::string& uri) {
        for (const Record& record : records)
            if (record.field("WARC-Type") == type && record.field("WARC-Target-URI") == uri) return &record;
        return nullptr;
    }
};

TEST_F(CrawlWarc, EveryAnsweredExchangeIsArchivedAsItCameOffTheWire) {
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::None) << result.stopReason;
    EXPECT_EQ(result.failed, 0);
    // NAME-YYYYMMDDhhmmss.warc.gz in the project file's folder, its index beside it.
    const std::vector<std::string> warcs = filesEndingIn(base.path(), ".warc.gz");
    ASSERT_EQ(warcs.size(), 1u);
    EXPECT_EQ(warcs[0].size(), std::string("site-20261231120000.warc.gz").size()) << warcs[0];
    EXPECT_EQ(warcs[0].rfind("site-", 0), 0u) << warcs[0];
    const std::string warc = base.file(warcs[0]);
    const std::string cdxj = warc.substr(0, warc.size() - 8) + ".cdxj";
    ASSERT_TRUE(fileExists(cdxj));
    // The folder copy is what it always is: the coded page stored decoded.
    EXPECT_EQ(readWholeFile(hostDir() + "/coded.html"), Page);

    const std::vector<Record> records = readRecords(warc);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].field("WARC-Type"), "warcinfo");
    EXPECT_NE(records[0].block.find("software: Arvenstow/"), std::string::npos) << records[0].block;
    EXPECT_NE(records[0].block.find("arvenstow-start: " + server.url("/index.html") + " (levels 3"),
              std::string::npos)
        << records[0].block;
    EXPECT_NE(records[0].block.find("arvenstow-mode: rebuild"), std::string::npos);

    struct Case {
        std::string path;
        std::string type;
        std::string statusLine;
    };
    const std::vector<Case> cases = {
        {"/robots.txt", "response", "HTTP/1.0 200"},   {"/index.html", "response", "HTTP/1.0 200"},
        {"/old.html", "response", "HTTP/1.0 301"},     {"/new.html", "response", "HTTP/1.0 200"},
        {"/chunked.html", "response", "HTTP/1.1 200"}, {"/coded.html", "response", "HTTP/1.0 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Record* response = find(records, c.type, server.url(c.path));
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->block.rfind(c.statusLine, 0), 0u) << response->block.substr(0, 40);
        EXPECT_EQ(response->field("WARC-IP-Address"), "127.0.0.1");
        // Its request, as sent, joined to it.
        const Record* request = find(records, "request", server.url(c.path));
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->field("WARC-Concurrent-To"), response->field("WARC-Record-ID"));
        EXPECT_EQ(request->block.rfind("GET " + c.path + " HTTP/1.1\r\n", 0), 0u) << request->block;
        bool sent = false;
        for (const ReceivedRequest& received : server.requests())
            sent = sent || received.Raw == request->block;
        EXPECT_TRUE(sent) << request->block;
    }
    // The redirection's body is not kept, and its head says so.
    const Record& moved = *find(records, "response", server.url("/old.html"));
    EXPECT_NE(moved.block.find("Location: " + server.url("/new.html")), std::string::npos);
    EXPECT_EQ(moved.block.substr(moved.block.find("\r\n\r\n") + 4), "");
    // The chunked body without its chunks, under a head that says its length.
    const Record& chunked = *find(records, "response", server.url("/chunked.html"));
    const std::string chunkedHead = chunked.block.substr(0, chunked.block.find("\r\n\r\n") + 4);
    EXPECT_EQ(chunkedHead.find("Transfer-Encoding"), std::string::npos) << chunkedHead;
    EXPECT_NE(chunkedHead.find("Content-Length: " + std::to_string(Page.size()) + "\r\n"), std::string::npos)
        << chunkedHead;
    EXPECT_EQ(chunked.block.substr(chunkedHead.size()), Page);
    // The coded body as it came: still gzip, its digest over the coded bytes.
    const Record& coded = *find(records, "response", server.url("/coded.html"));
    EXPECT_EQ(coded.field("WARC-Payload-Digest"), sha1Label(arv::testing::gzipped(Page)));
    EXPECT_EQ(coded.block.substr(coded.block.find("\r\n\r\n") + 4), arv::testing::gzipped(Page));
    // The image fetched second (the connections race) has the same body: it points at the first.
    const Record* first = find(records, "response", server.url("/a.gif"));
    const Record* again = find(records, "revisit", server.url("/b.gif"));
    if (!first) {
        first = find(records, "response", server.url("/b.gif"));
        again = find(records, "revisit", server.url("/a.gif"));
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->field("WARC-Refers-To"), first->field("WARC-Record-ID"));
    EXPECT_EQ(again->field("WARC-Payload-Digest"), sha1Label(Gif));
    // A payload that went on in the scratch file is whole, and the file is gone.
    const Record* big = find(records, "response", server.url("/big.gif"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->block.substr(big->block.find("\r\n\r\n") + 4), Big);
    EXPECT_EQ(big->field("WARC-Payload-Digest"), sha1Label(Big));
    EXPECT_EQ(readWholeFile(hostDir() + "/big.gif"), Big);

    checkWithWarcio(warc, cdxj);
}

TEST_F(CrawlWarc, AnUpdateAnswered304AddsAServerNotModifiedRevisit) {
    project.WebArchiveFile = base.file("first.warc.gz");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_EQ(result.stop, CrawlStop::None) << result.stopReason;
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.header("If-Modified-Since")) return status(304);
        return std::nullopt;
    });
    project.DaysUpdate = 0;  // every stored copy is asked for again
    project.WebArchiveFile = base.file("second.warc.gz");
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.stop, CrawlStop::None) << result.stopReason;
    const std::vector<Record> records = readRecords(base.file("second.warc.gz"));
    const Record* revisit = find(records, "revisit", server.url("/index.html"));
    ASSERT_NE(revisit, nullptr);
    EXPECT_EQ(revisit->field("WARC-Profile"), "http://netpreserve.org/warc/1.1/revisit/server-not-modified");
    EXPECT_EQ(revisit->block.rfind("HTTP/1.0 304", 0), 0u) << revisit->block;
    EXPECT_EQ(revisit->field("WARC-Refers-To-Date").size(), std::string("2026-12-31T12:00:00Z").size());
    const Record* request = find(records, "request", server.url("/index.html"));
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request->block.find("If-Modified-Since: "), std::string::npos);
    checkWithWarcio(base.file("second.warc.gz"), base.file("second.cdxj"));
}

TEST_F(CrawlWarc, AnArchiveThatCannotBeWrittenStopsItselfAndTheCopyGoesOn) {
    writeWholeFile(base.file("blocker"), "a file where a directory should be");
    project.WebArchiveFile = base.file("blocker/site.warc.gz");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.stop, CrawlStop::ArchiveNotWritten);
    EXPECT_NE(result.stopReason.find("web archive could not be written"), std::string::npos)
        << result.stopReason;
    EXPECT_NE(result.stopReason.find("blocker/site.warc.gz"), std::string::npos) << result.stopReason;
    EXPECT_NE(result.summary.find(result.stopReason), std::string::npos) << result.summary;
    // The copy is whole all the same.
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.cancelled, 0);
    for (const char* name : {"index.html", "old.html", "chunked.html", "coded.html", "a.gif", "b.gif"})
        EXPECT_TRUE(fileExists(hostDir() + "/" + name)) << name;
}

}  // namespace
}  // namespace arv::testing
