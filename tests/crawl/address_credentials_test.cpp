// Addresses with a userinfo, IPv6 literals and hosts that are none, through whole crawls: the
// credentials go to the start site and nowhere is the password written; nothing lands outside the
// base; a host that cannot be read is never looked up.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "crawl_fixture.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/resolver.h"
#include "support/paths.h"

namespace arv::testing {
namespace {

constexpr const char* Password = "s3cretPw";

// Every file below dir (links not followed), with its contents.
void eachFile(const std::string& dir, const std::function<void(const std::string&)>& visit) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            eachFile(path, visit);
        else
            visit(path);
    }
    ::closedir(listing);
}

std::string withUserinfo(const std::string& url, const std::string& userinfo) {
    return url.substr(0, 7) + userinfo + "@" + url.substr(7);
}

class AddressCredentials : public CrawlFixture {
protected:
    ProjectEntry& addEntry(const std::string& url) { return appendEntry(url, 3, true); }
};

TEST_F(AddressCredentials, GoToTheStartSiteAndAreWrittenNowhere) {
    server.route("/index.htm", ok("<html><a href=\"a.htm\">a</a><a href=\"gone.htm\">gone</a>"
                                  "<a href=\"" +
                                  withUserinfo(server.url("/b.htm"), std::string("other:") + Password) +
                                  "\">b</a></html>"));
    server.route("/a.htm", ok("<html>a</html>"));
    server.route("/b.htm", ok("<html>b</html>"));
    // The start page asks for the pair first, as a protected site does.
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target != "/index.htm" || request.header("Authorization")) return std::nullopt;
        Reply refuse = status(401);
        refuse.Headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
        return refuse;
    });
    server.route("/redirect.htm",
                 redirect(302, withUserinfo(server.url("/a.htm"), "x:" + std::string(Password))));
    addEntry(withUserinfo(server.url("/index.htm"), std::string("user:") + Password));
    addEntry(withUserinfo(server.url("/redirect.htm"), std::string("user:") + Password));
    addEntry(withUserinfo(server.url("/missing.htm"), std::string("user:") + Password));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);

    // The start site received the pair; the request line and Host field carry no userinfo.
    const std::string expected = "Basic dXNlcjpzM2NyZXRQdw==";  // user:s3cretPw
    bool authorised = false;
    for (const ReceivedRequest& request : server.requests()) {
        EXPECT_EQ(request.Target.find('@'), std::string::npos) << request.Target;
        EXPECT_EQ(request.header("Host")->find('@'), std::string::npos);
        if (request.Target == "/index.htm" && request.header("Authorization"))
            authorised = request.header("Authorization") == expected;
    }
    EXPECT_TRUE(authorised);
    EXPECT_EQ(requestsFor("/b.htm"), 1);  // the link's own userinfo is dropped, its host kept

    // The pages, the index page, the table, the log and the failure pages are all in the base's
    // host folder or beside the project, and none holds the password.
    int files = 0;
    eachFile(base.path(), [&](const std::string& path) {
        ++files;
        EXPECT_EQ(readWholeFile(path).find(Password), std::string::npos) << path;
        EXPECT_EQ(path.find('@'), std::string::npos) << path;
    });
    EXPECT_GE(files, 5);
    EXPECT_TRUE(fileExists(hostDir() + "/a.htm"));
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find(server.url("/missing.htm") + " (HTTP 404)"), std::string::npos) << log;
    const LinkTable table = savedTable();
    for (const LinkRecord& record : table.Records) {
        EXPECT_EQ(record.address().find('@'), std::string::npos) << record.address();
        EXPECT_EQ(record.redirectedTo().find('@'), std::string::npos) << record.redirectedTo();
    }
}

TEST_F(AddressCredentials, AMalformedStartAddressIsNamedAndTheCrawlGoesOn) {
    server.route("/index.htm", ok("<html><a href=\"http://[/x.htm\">x</a><a href=\"a.htm\">a</a></html>"));
    server.route("/a.htm", ok("<html>a</html>"));
    addEntry("http://u:" + std::string(Password) + "@[::1/");
    addEntry(server.url("/index.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/a.htm"), 1);
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find("http://u@[::1/ (malformed address: an IPv6 address in brackets that does not end)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(Password), std::string::npos);
    EXPECT_FALSE(fileExists(base.file("[-0")));
    EXPECT_FALSE(fileExists(base.file("[")));
}

// A Latin-1 page's "café.html" is asked for as UTF-8 escapes, its query in the page's own bytes;
// an IPv6 literal start address is no "[-0" folder.
TEST_F(AddressCredentials, NonAsciiLinksGoOutAsBrowsersSendThem) {
    server.route("/index.htm", ok("<html><meta charset=\"iso-8859-1\"><a href=\"caf\xe9.html\">c</a>"
                                  "<a href=\"s.htm?q=\xe9\">s</a></html>"));
    server.route("/caf%C3%A9.html", ok("<html>cafe</html>"));
    server.route("/s.htm?q=%E9", ok("<html>s</html>"));
    addEntry(server.url("/index.htm"));
    addEntry("http://[::1]:1/");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/caf%C3%A9.html"), 1);
    EXPECT_EQ(requestsFor("/s.htm?q=%E9"), 1);
    EXPECT_FALSE(fileExists(base.file("[-0")));
    eachFile(base.path(),
             [&](const std::string& path) { EXPECT_EQ(path.find(':'), std::string::npos) << path; });
}

// Answers every name at once as not found, and remembers what it was asked for.
class RecordingResolver final : public Resolver {
public:
    explicit RecordingResolver(std::vector<std::string>* asked) : asked_(asked) {}
    bool start(std::uint64_t request, const std::string& name, int /*family*/) override {
        asked_->push_back(name);
        finishLookup(request, false, NetAddress{});
        return true;
    }
    void pump() override {}
    void addWaits(WaitSet&) const override {}

private:
    std::vector<std::string>* asked_;
};

// Hosts read wrongly would be looked up by names nobody wrote ("u", "evil", "["): only the name
// written as the host is asked for, and an address without one asks for nothing.
TEST_F(AddressCredentials, OnlyTheWrittenHostIsLookedUp) {
    std::vector<std::string> asked;
    createHostCache();
    setResolver(std::make_unique<RecordingResolver>(&asked));
    addEntry("http://user:pass@host.invalid/");
    addEntry("http://u@evil@other.invalid/x.htm");
    addEntry("http://[");
    addEntry("http://[::1");
    addEntry("http://u:p@/");
    crawl(CrawlMode::Rebuild);
    setResolver(nullptr);
    createHostCache();
    ASSERT_FALSE(asked.empty());
    for (const std::string& name : asked)
        EXPECT_TRUE(name == "host.invalid" || name == "other.invalid") << name;
}

}  // namespace
}  // namespace arv::testing
