// The archive writer: records as replay tools read them (checked by webrecorder's warcio where
// its packages are installed), one gzip member per record at the offsets the index names, bare
// target URIs and WARC 1.1 profiles, revisits for repeated payloads and 304s, rotation by size,
// and the SURT keys and base32 digests the index is built from.
#include "archive/warc_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/surt_key.h"
#include "archive/warc_digest.h"
#include "testing/gzip.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

// The body serves only for its length in Content-Length, "page 0" giving 6; the payload stays
// empty, so a test that wants the bytes stored sets payload or payloadPath itself. The reason
// phrase is OK whatever the status, which is why the 304 and 404 cases below replace responseHead.
WarcExchange exchange(std::string uri, std::string body, int status = 200) {
    WarcExchange e;
    e.targetUri = std::move(uri);
    e.ipAddress = "127.0.0.1";
    e.date = "2026-12-31T12:00:00Z";
    e.request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n\r\n";
    e.responseHead = "HTTP/1.1 " + std::to_string(status) +
                     " OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n";
    e.status = status;
    e.mime = "text/html";
    e.payload = {};
    e.payloadPath.clear();
    e.payloadDigest.clear();
    return e;
}

TEST(WarcDigest, Sha1InBase32AsArchivesWriteIt) {
    // One byte is 8 bits and so fills two characters of 5 bits, padded to eight: 0x66 splits into
    // 01100 (M) and 11000 (Y, after two zero bits). The six bytes of "foobar" take ten characters,
    // padded to sixteen. A SHA-1 digest is 160 bits, exactly 32 characters, so its label carries
    // no padding.
    EXPECT_EQ(base32("f"), "MY======");
    EXPECT_EQ(base32("foobar"), "MZXW6YTBOI======");
    EXPECT_EQ(sha1Label(""), "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
    // Where the input is cut must not matter: both pieces together are the same eleven bytes as
    // the single string.
    Sha1Digest streamed;
    streamed.update("hello ");
    streamed.update("world");
    EXPECT_EQ(streamed.label(), sha1Label("hello world"));
}

TEST(SurtKey, ReversesTheHostAndSortsTheQuery) {
    // In turn: an IP address is reversed like a name and an unusual port is kept; scheme, www,
    // upper case and fragment go and the query is sorted; www2 and the default port 443 go; an
    // empty path becomes a slash; www without its dot is part of the name and stays; an address
    // with no host to reverse is returned unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8000/a.html", "1,0,0,127:8000)/a.html"},
        {"http://www.Example.org/A?b=2&a=1#x", "org,example)/a?a=1&b=2"},
        {"https://www2.example.org:443/", "org,example)/"},
        {"http://example.org", "org,example)/"},
        {"http://wwwexample.org/", "org,wwwexample)/"},
        {"mailto:a@b", "mailto:a@b"},
    };
    for (const auto& [address, key] : cases) EXPECT_EQ(surtKey(address), key) << address;
}

TEST(WarcWriter, WritesRecordsThatReplayToolsRead) {
    TempDir dir;
    const std::string path = dir.path() + "/site-20261231120000.warc.gz";
    WarcWriter writer;
    ASSERT_TRUE(writer.open(path, WarcInfo{"Arvenstow test", {{"isPartOf", "site"}}}));
    const std::string page = "<html><img src=a.png></html>";
    WarcExchange first = exchange("http://127.0.0.1:8000/a.html", page);
    // The helper used the page only for its length, so the bytes to store are given here.
    first.payload = page;
    ASSERT_TRUE(writer.writeExchange(first));
    // A body in a file, as a large one would be.
    const std::string image(100'000, 'x');
    // The file has to exist before writeExchange is called, because the exchange carries only its
    // path and leaves payload empty.
    writeWholeFile(dir.path() + "/body.tmp", image);
    WarcExchange second = exchange("http://127.0.0.1:8000/a.png", image);
    second.responseHead = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n";
    second.mime = "image/png";
    second.payloadPath = dir.path() + "/body.tmp";
    ASSERT_TRUE(writer.writeExchange(second));
    // The same page again under another address: a revisit of the first.
    WarcExchange again = exchange("http://127.0.0.1:8000/copy.html", page);
    // The address differs and the bytes do not, so the revisit expected below can only come from
    // comparing payloads.
    again.payload = page;
    ASSERT_TRUE(writer.writeExchange(again));
    WarcExchange notModified = exchange("http://127.0.0.1:8000/b.html", "", 304);
    // The helper's head would announce a content type and a length, which this bare 304 does not
    // have.
    notModified.responseHead = "HTTP/1.1 304 Not Modified\r\n\r\n";
    ASSERT_TRUE(writer.writeNotModified(notModified, "2026-12-30T12:00:00Z"));
    // An answer without a body and one that came gzip-coded: both kept in stored blocks, each
    // member whole with its own check value.
    WarcExchange empty = exchange("http://127.0.0.1:8000/gone.html", "", 404);
    empty.responseHead = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    // The head above names no content type, so the one set by the helper is removed to agree with
    // it.
    empty.mime.clear();
    ASSERT_TRUE(writer.writeExchange(empty));
    const std::string coded = arv::testing::gzipped(std::string(3000, 'z') + page);
    WarcExchange gzipCoded = exchange("http://127.0.0.1:8000/coded.html", coded);
    // The payload is the coded bytes as they would arrive, and Content-Length counts those, not
    // the 3000 letters and the page inside them.
    gzipCoded.payload = coded;
    gzipCoded.mime.clear();
    gzipCoded.responseHead =
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(coded.size()) +
        "\r\n\r\n";
    ASSERT_TRUE(writer.writeExchange(gzipCoded));
    ASSERT_TRUE(writer.close()) << writer.error();

    const std::string bytes = readWholeFile(path);
    const auto records = arv::testing::gzipMembers(bytes);
    // warcinfo, then response/request, response/request, revisit/request, revisit/request,
    // response/request twice.
    ASSERT_EQ(records.size(), 13u);
    // The answer of exchange n, counted from 0, stands at 1 + 2n: the copied page (n = 2) at 5,
    // the 304 (n = 3) at 7 and the gzip-coded page (n = 5) at 11. A new exchange put in between
    // shifts these numbers.
    EXPECT_NE(records[11].second.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_NE(records[0].second.find("WARC-Type: warcinfo"), std::string::npos);
    EXPECT_NE(records[5].second.find("WARC-Type: revisit"), std::string::npos);
    EXPECT_NE(records[5].second.find(WarcProfileIdenticalPayload), std::string::npos);
    EXPECT_NE(records[7].second.find(WarcProfileNotModified), std::string::npos);
    for (const auto& [offset, text] : records) {
        EXPECT_EQ(text.find("WARC-Target-URI: <"), std::string::npos);
        EXPECT_EQ(text.find("/warc/1.0/"), std::string::npos);
    }
    // The index names each answer's member by its offset and compressed length.
    const std::string index = readWholeFile(dir.path() + "/site-20261231120000.cdxj");
    // The capture date 2026-12-31T12:00:00Z appears in the index as its fourteen digits alone.
    EXPECT_NE(index.find("1,0,0,127:8000)/a.html 20261231120000 {\"url\":\"http://127.0.0.1:8000/a.html\""),
              std::string::npos)
        << index;
    // Record 0 is the warcinfo, so record 1 is the answer for a.html. The offset is written as a
    // quoted string, not as a bare number.
    const std::string at = "\"offset\":\"" + std::to_string(records[1].first) + "\"";
    EXPECT_NE(index.find(at), std::string::npos) << index;

    const char* node = std::getenv("ARV_NODE");
    const std::string check = std::string(ARV_WARC_CHECK_DIR);
    // The skip comes after the checks above, so those count even on a machine without warcio.
    if (std::system(("test -d " + check + "/node_modules/warcio && command -v node >/dev/null").c_str()) != 0)
        GTEST_SKIP() << "warcio is not installed in " << check;
    const std::string command = std::string(node ? node : "node") + " " + check + "/check.mjs " + path + " " +
                                dir.path() + "/site-20261231120000.cdxj";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(WarcWriter, ANewFileBeginsPastTheSizeWithItsOwnWarcinfo) {
    TempDir dir;
    const std::string path = dir.path() + "/r.warc.gz";
    WarcWriter writer;
    // The limit of one byte is passed by any record, so three small exchanges are enough to reach
    // a third file.
    ASSERT_TRUE(writer.open(path, WarcInfo{"Arvenstow test", {}}, 1));
    for (int i = 0; i < 3; ++i) {
        // The number makes each body different, so none of them repeats an earlier payload.
        const std::string body = "page " + std::to_string(i);
        WarcExchange e = exchange("http://h/" + std::to_string(i), body);
        e.payload = body;
        ASSERT_TRUE(writer.writeExchange(e));
    }
    ASSERT_TRUE(writer.close());
    const std::vector<std::string> expected = {path, dir.path() + "/r.cdxj", dir.path() + "/r-00001.warc.gz",
                                               dir.path() + "/r-00001.cdxj", dir.path() + "/r-00002.warc.gz"};
    // Only a lower bound, which keeps the loop below inside the list; further entries after these
    // five are allowed. The order matters: each archive is followed by its index, and numbering
    // begins with the second file.
    ASSERT_GE(writer.files().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(writer.files()[i], expected[i]);
    const auto second = arv::testing::gzipMembers(readWholeFile(dir.path() + "/r-00001.warc.gz"));
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second[0].second.find("WARC-Type: warcinfo"), std::string::npos);
    // The warcinfo has to carry the name of the file it stands in, not the name given to open.
    EXPECT_NE(second[0].second.find("WARC-Filename: r-00001.warc.gz"), std::string::npos);
}

TEST(WarcWriter, AFileThatCannotBeMadeStopsTheArchiveWithItsReason) {
    WarcWriter writer;
    EXPECT_FALSE(writer.open("/nonexistent-folder/x.warc.gz", WarcInfo{"t", {}}));
    EXPECT_NE(writer.error().find("/nonexistent-folder/x.warc.gz"), std::string::npos);
    WarcExchange e = exchange("http://h/", "x");
    e.payload = "x";
    // After a failed open the writer refuses an exchange by returning false, so a caller that goes
    // on regardless still learns of it.
    EXPECT_FALSE(writer.writeExchange(e));
}

}  // namespace
}  // namespace arv
