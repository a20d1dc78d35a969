// After a crawl that ran to its end, a link to an address whose fetch failed (so nothing was
// stored under its name) points at its web address, and a later crawl that stores it makes the
// link local again. Against a site served on 127.0.0.1 by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "crawl_fixture.h"
#include "testing/local_http_server.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::ok;

class FailedLinks : public CrawlFixture {
protected:
    void SetUp() override {
        CrawlFixture::SetUp();
        project.DaysUpdate = 0;
        server.route("/", ok("<html><body><img src=\"a.gif\"><img src=\"b.gif\">"
                             "<a href=\"p.htm\">p</a><a href=\"q.htm\">q</a></body></html>"));
        server.route("/q.htm", ok("<html><body><a href=\"/\">home</a></body></html>"));
        server.route("/p.htm", ok("<html><body><img src=\"b.gif\"><a href=\"/\">home</a></body></html>"));
        server.route("/a.gif", ok(testing::Gif, "image/gif"));
        appendEntry(server.url("/"), 3, true);
    }
    // Every link of the stored pages that is not a web address names a file that exists.
    void expectEveryLocalLinkResolves() const {
        for (const char* page : {"/127_0_0_1.htm", "/p.htm", "/q.htm"}) {
            const std::string text = testing::readWholeFile(hostDir() + page);
            ASSERT_FALSE(text.empty()) << page;
            const std::regex link(" (src|href)=\"([^\"]*)\"");
            for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator();
                 ++it) {
                const std::string target = (*it)[2];
                if (target.starts_with("http://")) continue;
                EXPECT_TRUE(testing::fileExists(hostDir() + "/" + target)) << page << " links " << target;
            }
        }
    }
    static ino_t inode(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    int linksTo(const std::string& page, const std::string& target) const {
        const std::string text = testing::readWholeFile(hostDir() + page);
        int n = 0;
        for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, at + 1)) ++n;
        return n;
    }
};

TEST_F(FailedLinks, ALinkToAFailedFilePointsAtTheWebUntilItIsStored) {
    server.route("/b.gif", testing::status(500));
    // The file each page was first stored as: a page passed again is written anew beside it.
    ino_t firstP = 0;
    ino_t firstQ = 0;
    onPump = [&](CrawlControl&, testing::FakeFrontEnd&) {
        if (firstP == 0) firstP = inode(hostDir() + "/p.htm");
        if (firstQ == 0) firstQ = inode(hostDir() + "/q.htm");
    };
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    onPump = nullptr;
    ASSERT_NE(firstP, 0u);
    ASSERT_NE(firstQ, 0u);
    EXPECT_NE(inode(hostDir() + "/p.htm"), firstP);  // it links the failed file
    EXPECT_EQ(inode(hostDir() + "/q.htm"), firstQ);  // it links none: left as it was
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(result.failed, 1);
    EXPECT_FALSE(testing::fileExists(hostDir() + "/b.gif"));
    expectEveryLocalLinkResolves();
    const std::string web = "src=\"" + server.url("/b.gif") + "\"";
    EXPECT_EQ(linksTo("/127_0_0_1.htm", web), 1);
    EXPECT_EQ(linksTo("/p.htm", web), 1);
    EXPECT_EQ(linksTo("/127_0_0_1.htm", "src=\"a.gif\""), 1);  // what was stored stays local

    server.route("/b.gif", ok(testing::Gif, "image/gif"));
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(testing::fileExists(hostDir() + "/b.gif"));
    expectEveryLocalLinkResolves();
    EXPECT_EQ(linksTo("/127_0_0_1.htm", "src=\"b.gif\""), 1);
    EXPECT_EQ(linksTo("/p.htm", "src=\"b.gif\""), 1);
    EXPECT_EQ(linksTo("/127_0_0_1.htm", web), 0);
}

}  // namespace
}  // namespace arv
