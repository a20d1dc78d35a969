// Headers, .netrc logins and proxies given to arvenstow-cli, checked in the requests a site and a
// proxy on 127.0.0.1 receive, and in every file the crawl leaves: no password in any of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli_runner.h"
#include "http/request.h"
#include "testing/env_guard.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

// Every file under the folder holding secret, by path.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& secret) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list here
    // instead of an exception.
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (item.is_regular_file() && readWholeFile(item.path().string()).find(secret) != std::string::npos)
            found.push_back(item.path().string());
    }
    return found;
}

// The value a client sends for a login of the form user:password, used below for both
// Authorization and Proxy-Authorization.
std::string basic(const std::string& pair) {
    return "Basic " + encodeBase64(pair.data(), static_cast<int>(pair.size()));
}

class CliAuth : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy set on the machine running the tests would take the requests away from the local
        // server, so both spellings of each name are removed.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            env.unset(name);
        // This file is never created, so a run finds no logins until a test points NETRC at a file
        // of its own.
        env.set("NETRC", dir.file("no-netrc"));
        // The one link makes the site two pages deep, so an entry with two levels fetches exactly
        // these two.
        server.route("/index.htm", ok("<html><body><a href=\"a.htm\">A</a></body></html>"));
        server.route("/a.htm", ok("<html><body>A</body></html>"));
        ASSERT_EQ(cli({"new", project, "--base", base}).status, 0);
    }
    CliResult cli(std::vector<std::string> args, const std::string& input = "") {
        return runCli(config, args, input);
    }
    // The site's own pages, robots.txt and the sitemap left out.
    std::vector<ReceivedRequest> pageRequests() const {
        std::vector<ReceivedRequest> pages;
        for (auto& request : server.requests())
            if (request.Target.find("robots.txt") == std::string::npos && request.Target != "/sitemap.xml")
                pages.push_back(request);
        return pages;
    }

    EnvGuard env;
    // Stands before config, project and base, because members are initialised in the order of
    // declaration and those three call dir.file().
    TempDir dir;
    LocalHttpServer server;
    std::string config = dir.file("config");
    std::string project = dir.file("site.krv");
    std::string base = dir.file("copy");
};

TEST_F(CliAuth, EntryHeadersAreStoredWithTheEntryAndSentOnEveryRequest) {
    ASSERT_EQ(cli({"add", project, server.url("/index.htm"), "--levels", "2", "--header", "X-Token: abc",
                   "--header", "Accept-Language: fr"})
                  .status,
              0);
    // No header is given here, so those found in the requests can only come from the stored entry.
    CliResult run = cli({"rebuild", project, "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto pages = pageRequests();
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& request : pages) {
        // The text ends with the blank line that closes the head, so the two headers must come
        // last and in the order they were given.
        EXPECT_NE(request.Raw.find("\r\nX-Token: abc\r\nAccept-Language: fr\r\n\r\n"), std::string::npos)
            << request.Raw;
    }
    // The project file keeps them beside it; --no-headers drops them.
    ASSERT_EQ(cli({"edit", project, "0", "--no-headers"}).status, 0);
    // Without this the requests of the first rebuild, which carry the header, would be checked
    // again below.
    server.clearLog();
    ASSERT_EQ(cli({"rebuild", project, "--quiet"}).status, 0);
    for (const auto& request : pageRequests()) EXPECT_FALSE(request.header("X-Token")) << request.Raw;
}

TEST_F(CliAuth, FramingHeadersAndLineBreaksAreRefusedByName) {
    struct Case {
        const char* header;
        const char* words;
    };
    // The lower-case "connection" shows that names are compared without regard to case, while the
    // message repeats the name as typed. The line break in X-A would otherwise begin a second
    // header line, here a Host.
    const Case cases[] = {
        {"Host: elsewhere", "--header: the header \"Host\" frames the request and cannot be set"},
        {"Content-Length: 3", "--header: the header \"Content-Length\" frames the request and cannot be set"},
        {"Transfer-Encoding: chunked",
         "--header: the header \"Transfer-Encoding\" frames the request and cannot be set"},
        {"connection: close", "--header: the header \"connection\" frames the request and cannot be set"},
        {"X-A: 1\r\nHost: evil", "--header: the header \"X-A\" holds a line break or a NUL byte"},
        {"nocolon", "--header: the header \"nocolon\" is not of the form 'Name: value'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        CliResult run = cli({"add", project, server.url("/index.htm"), "--header", c.header});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
}

TEST_F(CliAuth, ANetrcLoginAnswersTheSiteAndOneOthersMayReadIsRefused) {
    const std::string secret = "netrc-secret-7731";
    // Returning nullopt leaves the answer to the routes of SetUp. Robots.txt is let through
    // without a login, so only the pages ask for one.
    server.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target.find("robots.txt") != std::string::npos) return std::nullopt;
        if (request.header("Authorization") != basic("nu:" + secret)) return status(401);
        return std::nullopt;
    });
    ASSERT_EQ(cli({"add", project, server.url("/index.htm"), "--levels", "2"}).status, 0);
    const std::string netrc = dir.file("netrc");
    writeWholeFile(netrc, "machine 127.0.0.1 login nu password " + secret + "\n");
    // The mode is set outright because the one a new file gets depends on the umask, and a file
    // others can read is refused, as the second half shows.
    ASSERT_EQ(::chmod(netrc.c_str(), 0600), 0);
    env.set("NETRC", netrc);
    CliResult run = cli({"rebuild", project});
    EXPECT_EQ(run.status, 0) << run.err;
    // Two pages with two requests each make four, so the login is not sent ahead of the challenge
    // even for the second page.
    EXPECT_EQ(pageRequests().size(), 4u);  // each page: a 401, then the login
    // This run goes without --quiet, so its ordinary progress output is searched for the password
    // too.
    EXPECT_EQ(run.out.find(secret), std::string::npos);
    EXPECT_EQ(run.err.find(secret), std::string::npos);
    EXPECT_TRUE(filesHolding(base, secret).empty());
    EXPECT_TRUE(filesHolding(config, secret).empty());
    EXPECT_EQ(readWholeFile(project).find(secret), std::string::npos);

    // The contents stay the same and only the mode changes, so the refusal can have no other
    // cause.
    ASSERT_EQ(::chmod(netrc.c_str(), 0644), 0);
    server.clearLog();
    run = cli({"rebuild", project, "--quiet"});
    EXPECT_NE(run.err.find(netrc + " may be read by others (mode 0644); it is not used"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(secret), std::string::npos);
    // The site still answers 401 without a login, so the exit status is not checked, only that no
    // login was sent.
    for (const auto& request : pageRequests()) EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(CliAuth, AProxysCredentialsFromItsAddressOrStandardInput) {
    // The fixture's server plays the proxy here. Names under .example are reserved and have no
    // real site, so the page can only arrive through it.
    LocalHttpServer& proxy = server;
    const std::string page = "http://far.example/index.htm";
    const std::string secret = "proxy-secret-5521";
    const std::string expected = basic("pu:" + secret);
    proxy.setHandler([&](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.header("Proxy-Authorization") != expected) {
            Reply refusal = status(407);
            refusal.Headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
            return refusal;
        }
        // A request sent through a proxy names the full address as its target, which is why it is
        // compared with page and not with a path. Anything else, robots.txt included, gets a 404.
        if (request.Target == page) return ok("<html><body>through</body></html>");
        return status(404);
    });
    ASSERT_EQ(cli({"add", project, page}).status, 0);
    CliResult run = cli({"rebuild", project, "--quiet", "--proxy", "pu:" + secret + "@" + proxy.hostPort()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The word stands only in the proxy's page, so finding it in the copy proves that the login
    // was accepted.
    EXPECT_FALSE(filesHolding(base, "through").empty());

    proxy.clearLog();
    // The password comes with a line end, as a shell would pipe it. The expected header is built
    // without one, so the command has to strip it.
    run = cli({"rebuild", project, "--quiet", "--proxy", proxy.hostPort(), "--proxy-user", "pu",
               "--proxy-password-stdin"},
              secret + "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    bool answered = false;
    // One request with the login is enough, since others may have gone without it and been
    // answered 407.
    for (const auto& request : proxy.requests())
        answered = answered || request.header("Proxy-Authorization") == expected;
    EXPECT_TRUE(answered);
    EXPECT_TRUE(filesHolding(base, secret).empty());
    EXPECT_TRUE(filesHolding(config, secret).empty());
}

TEST_F(CliAuth, TheEnvironmentsProxyUnlessNoProxySaysOtherwise) {
    // A server apart from the fixture's, so its request count shows only what came through the
    // proxy.
    LocalHttpServer proxy;
    proxy.route("http://far.example/index.htm", ok("<html><body>via env</body></html>"));
    proxy.route("http://far.example/robots.txt", status(404));
    ASSERT_EQ(cli({"add", project, "http://far.example/index.htm"}).status, 0);
    env.set("http_proxy", "http://" + proxy.hostPort());
    CliResult run = cli({"rebuild", project, "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(filesHolding(base, "via env").empty());

    // no_proxy leaves the host out; so does --no-proxy: the name is then looked up and not found.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--no-proxy"}}) {
        // The first pass tests the variable, where the leading dot covers far.example as a name
        // below .example; the second tests the option alone. http_proxy stays set in both, so the
        // proxy would be used if neither worked.
        if (extra.empty()) env.set("no_proxy", ".example");
        proxy.clearLog();
        std::vector<std::string> args{"rebuild", project, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        run = cli(args);
        EXPECT_NE(run.status, 0);
        // The failed status alone could have other causes; the count of zero shows that the proxy
        // was never asked.
        EXPECT_EQ(proxy.requestCount(), 0);
        // Taken back so that the second pass does not succeed because of the variable.
        env.unset("no_proxy");
    }
}

}  // namespace
}  // namespace arv::testing
