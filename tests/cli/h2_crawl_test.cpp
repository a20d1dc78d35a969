// arvenstow-cli copying one small site over HTTP/2 and over HTTP/1.1 (both over TLS, from
// testing::H2TestServer): the copies are the same, the HTTP/2 crawl used one connection, and
// its web archive holds the HTTP/1.1 form of every answer, as replay tools read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cli_runner.h"
#include "testing/gzip.h"
#include "testing/h2_test_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace arv::testing {
namespace {

void serveSite(H2TestServer& server) {
    const std::vector<std::pair<std::string, std::string>> html = {{"content-type", "text/html"}};
    server.route("/robots.txt",
                 H2Reply{200, {{"content-type", "text/plain"}}, "User-agent: *\nDisallow: /private/\n"});
    server.route("/index.htm",
                 H2Reply{200, html,
                         "<html><head><title>Start</title></head><body><a href=\"a.htm\">A</a> "
                         "<a href=\"old.htm\">moved</a> <a href=\"packed.htm\">packed</a> "
                         "<a href=\"private/no.htm\">no</a> <img src=\"img.gif\"></body></html>"});
    server.route("/a.htm",
                 H2Reply{200, html, "<html><body>page a <a href=\"index.htm\">back</a></body></html>"});
    server.route("/old.htm", H2Reply{301, {{"location", "/new.htm"}}, "moved"});
    server.route("/new.htm", H2Reply{200, html, "<html><body>the new page</body></html>"});
    server.route("/packed.htm", H2Reply{200,
                                        {{"content-type", "text/html"}, {"content-encoding", "gzip"}},
                                        gzipped("<html><body>" + std::string(5000, 'p') + "</body></html>")});
    server.route("/private/no.htm", H2Reply{200, html, "<html>robots said no</html>"});
    server.route("/img.gif",
                 H2Reply{200, {{"content-type", "image/gif"}}, "GIF89a" + std::string(3000, 'g')});
}

// Every stored file of the copy's host folder, by its path there; the server's port (in the links
// left pointing at the site) reads as PORT, since the two servers listen on two.
std::map<std::string, std::string> storedFiles(const std::string& folder, int port) {
    std::map<std::string, std::string> files;
    const std::string own = ":" + std::to_string(port) + "/";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string text = readWholeFile(entry.path().string());
        for (std::size_t at = text.find(own); at != std::string::npos; at = text.find(own, at))
            text.replace(at, own.size(), ":PORT/");
        files[std::filesystem::relative(entry.path(), folder).string()] = text;
    }
    return files;
}

TEST(CliH2Crawl, ASiteCopiedOverHttp2IsTheCopyOverHttp11) {
    TempDir dir;
    TestAuthority authority("CLI H2 Test Authority");
    const std::string caFile = dir.file("ca.pem");
    ASSERT_TRUE(authority.writeCertificate(caFile));
    H2Faults only11;
    only11.Http11Only = true;
    H2TestServer h2(authority.issue());
    H2TestServer h1(authority.issue(), only11);
    serveSite(h2);
    serveSite(h1);
    const std::string config = dir.file("config");
    std::map<std::string, std::string> copies[2];
    int slot = 0;
    for (H2TestServer* server : {&h2, &h1}) {
        const std::string name = slot == 0 ? "over2" : "over1";
        const std::string project = dir.file(name + ".krv");
        const std::string base = dir.file(name);
        ASSERT_EQ(runCli(config, {"new", project, "--base", base}).status, 0);
        ASSERT_EQ(
            runCli(config, {"add", project, server->url("/index.htm"), "--levels", "3", "--images"}).status,
            0);
        const CliResult run = runCli(config, {"rebuild", "--quiet", project, "--ca-certificate", caFile,
                                              "--warc-file", dir.file(name + ".warc.gz")});
        ASSERT_EQ(run.status, 0) << run.err << readWholeFile(base + "/site.log");
        copies[slot++] = storedFiles(base + "/127.0.0.1", server->port());
    }
    EXPECT_EQ(copies[0], copies[1]);
    // A redirected page keeps the name of the link that led to it.
    EXPECT_EQ(copies[0]["old.htm"], "<html><body>the new page</body></html>");
    EXPECT_EQ(copies[0]["packed.htm"], "<html><body>" + std::string(5000, 'p') + "</body></html>");
    EXPECT_EQ(copies[0].count("private/no.htm"), 0u);
    EXPECT_EQ(h2.connections(), 1);
    EXPECT_EQ(h2.http11Requests(), 0);
    EXPECT_GE(h2.h2Requests(), 7);
    EXPECT_EQ(h1.h2Requests(), 0);

    // The archive's response records hold HTTP/1.1 status lines, never an HTTP/2 pseudo-field.
    std::string records;
    for (const auto& member : gzipMembers(readWholeFile(dir.file("over2.warc.gz")))) records += member.second;
    EXPECT_NE(records.find("HTTP/1.1 200 OK\r\ncontent-type: text/html\r\n"), std::string::npos);
    EXPECT_NE(records.find("HTTP/1.1 301 Moved Permanently\r\nlocation: /new.htm\r\n"), std::string::npos);
    EXPECT_EQ(records.find(":status"), std::string::npos);
}

TEST(CliH2Crawl, Http11ForcesTheOldWayOnAServerThatSpeaksHttp2) {
    TempDir dir;
    TestAuthority authority("CLI H2 Test Authority");
    const std::string caFile = dir.file("ca.pem");
    ASSERT_TRUE(authority.writeCertificate(caFile));
    H2TestServer server(authority.issue());
    serveSite(server);
    const std::string config = dir.file("config");
    const std::string project = dir.file("site.krv");
    ASSERT_EQ(runCli(config, {"new", project, "--base", dir.file("copy")}).status, 0);
    ASSERT_EQ(runCli(config, {"add", project, server.url("/index.htm"), "--levels", "3"}).status, 0);
    const CliResult run =
        runCli(config, {"rebuild", "--quiet", project, "--ca-certificate", caFile, "--http1.1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readWholeFile(dir.file("copy") + "/127.0.0.1/a.htm"),
              "<html><body>page a <a href=\"index.htm\" OLDREF=\"index.htm\">back</a></body></html>");
    EXPECT_EQ(server.h2Requests(), 0);
    EXPECT_GE(server.http11Requests(), 5);
    // Without the switch the next run speaks HTTP/2 again.
    ASSERT_EQ(runCli(config, {"rebuild", "--quiet", project, "--ca-certificate", caFile}).status, 0);
    EXPECT_GE(server.h2Requests(), 5);
}

}  // namespace
}  // namespace arv::testing
