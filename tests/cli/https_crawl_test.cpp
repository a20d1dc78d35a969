// arvenstow-cli copying a site served over TLS on 127.0.0.1, verified against a throwaway
// authority the test makes, and refusing it when the certificate cannot be trusted.
#include <gtest/gtest.h>

#include "cli/cli_args.h"
#include "cli_runner.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace arv::testing {
namespace {

class CliHttpsCrawl : public ::testing::Test {
protected:
    void SetUp() override {
        ServerTls tls;
        tls.Certificate = authority.issue();
        secure = std::make_unique<LocalHttpServer>(std::vector<Route>{}, tls);
        secure->route("/index.htm", ok("<html><head><title>Secure start</title></head><body>"
                                       "<a href=\"a.htm\">A</a> <a href=\"" +
                                       secure->url("/b.htm") + "\">B</a></body></html>"));
        secure->route("/a.htm", ok("<html><body>page a</body></html>"));
        secure->route("/b.htm", ok("<html><body>page b</body></html>"));
        ASSERT_TRUE(authority.writeCertificate(caFile));
        ASSERT_EQ(cli({"new", project, "--base", base}).status, 0);
        CliResult added = cli({"add", project, secure->url("/index.htm"), "--levels", "2"});
        ASSERT_EQ(added.status, 0) << added.err;
    }
    CliResult cli(std::vector<std::string> args) { return runCli(config, args); }

    TempDir dir;
    TestAuthority authority{"CLI Test Authority"};
    std::unique_ptr<LocalHttpServer> secure;
    std::string caFile = dir.file("ca.pem");
    std::string config = dir.file("config");
    std::string project = dir.file("site.krv");
    std::string base = dir.file("copy");
};

TEST_F(CliHttpsCrawl, ATlsSiteIsCopiedWithTheAuthorityGivenAndRefusedWithout) {
    // The system's store does not know the test's authority: nothing is fetched, the log says why.
    CliResult refused = cli({"rebuild", "--quiet", project});
    ASSERT_EQ(refused.status, arv::cli::ExitSomeFailed) << refused.err;
    EXPECT_EQ(secure->requestCount(), 0);
    const std::string log = readWholeFile(base + "/site.log");
    EXPECT_NE(log.find("Failed: " + secure->url("/index.htm") + " (certificate not accepted"),
              std::string::npos)
        << log;

    CliResult copied = cli({"rebuild", "--quiet", project, "--ca-certificate", caFile});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(readWholeFile(base + "/127.0.0.1/a.htm"), "<html><body>page a</body></html>");
    EXPECT_EQ(readWholeFile(base + "/127.0.0.1/b.htm"), "<html><body>page b</body></html>");
    // Relative and absolute https links both point at the stored copies.
    const std::string start = readWholeFile(base + "/127.0.0.1/index.htm");
    EXPECT_NE(start.find("href=\"a.htm\""), std::string::npos) << start;
    EXPECT_NE(start.find("href=\"b.htm\""), std::string::npos) << start;
    EXPECT_NE(readWholeFile(base + "/site.htm").find("Secure start"), std::string::npos);

    // The preference does the same as the run option.
    ASSERT_EQ(cli({"prefs", "--set", "ca-certificate=" + caFile}).status, 0);
    secure->clearLog();
    ASSERT_EQ(cli({"rebuild", "--quiet", project}).status, 0);
    EXPECT_EQ(secure->requestCount(), 5);  // robots.txt, /sitemap.xml and three pages
}

// The common move of a site to TLS: the plain address redirects, and the crawl goes on there.
TEST_F(CliHttpsCrawl, AnEntryRedirectedFromHttpToHttpsIsCopiedFromThere) {
    LocalHttpServer plain;
    plain.route("/", redirect(301, secure->url("/index.htm")));
    const std::string other = dir.file("moved.krv");
    ASSERT_EQ(cli({"new", other, "--base", dir.file("moved")}).status, 0);
    ASSERT_EQ(cli({"add", other, plain.url("/"), "--levels", "2"}).status, 0);
    CliResult run = cli({"rebuild", "--quiet", other, "--ca-certificate", caFile});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readWholeFile(dir.file("moved") + "/127.0.0.1/a.htm"), "<html><body>page a</body></html>");
    EXPECT_EQ(readWholeFile(dir.file("moved") + "/127.0.0.1/b.htm"), "<html><body>page b</body></html>");
    EXPECT_EQ(plain.requestCount(), 3);  // its robots.txt, the start address, its /sitemap.xml
}

TEST_F(CliHttpsCrawl, WithoutCheckingASelfSignedSiteIsCopied) {
    ServerTls tls;
    tls.Certificate = selfSignedCertificate();
    LocalHttpServer own({}, tls);
    own.route("/", ok("<html><body>own</body></html>"));
    ASSERT_EQ(cli({"add", project, own.url("/"), "--levels", "1"}).status, 0);
    CliResult run = cli({"rebuild", "--quiet", project, "--no-check-certificate"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(own.requestCount(), 3);  // robots.txt first, /sitemap.xml last
    EXPECT_EQ(secure->requestCount(), 5);
}

}  // namespace
}  // namespace arv::testing
