// After a crawl that ran to its end, a link to an address whose fetch failed (so nothing was
// stored under its name) points at its web address, and a later crawl that stores it makes the
// link local again. Against a site served on 127.0.0.1 by the test.
#include <gtest/gtest.h>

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
                             "<a href=\"p.htm\">p</a></body></html>"));
        server.route("/p.htm", ok("<html><body><img src=\"b.gif\"><a href=\"/\">home</a></body></html>"));
        server.route("/a.gif", ok(testing::Gif, "image/gif"));
        appendEntry(server.url("/"), 3, true);
    }
    // Every link of the stored pages that is not a web address names a file that exists.
    void expectEveryLocalLinkResolves() const {
        for (const char* page : {"/127_0_0_1.htm", "/p.htm"}) {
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
    int linksTo(const std::string& page, const std::string& target) const {
        const std::string text = testing::readWholeFile(hostDir() + page);
        int n = 0;
        for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, at + 1)) ++n;
        return n;
    }
};

TEST_F(FailedLinks, ALinkToAFailedFilePointsAtTheWebUntilItIsStored) {
    server.route("/b.gif", testing::status(500));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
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
