#include "http/proxy_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/fetch.h"
#include "http/request.h"
#include "net/host_cache.h"
#include "net/host_lookup.h"
#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

TEST(ProxyEnvironment, ProxyAddressesAsTheEnvironmentAndTheCommandLineWriteThem) {
    struct Case {
        const char* text;
        bool ok;
        std::string host;
        int port;
        std::string user;
        std::string password;
    };
    const Case cases[] = {
        {"proxy.example:3128", true, "proxy.example", 3128, "", ""},
        {"http://proxy.example:8080/", true, "proxy.example", 8080, "", ""},
        {"HTTP://proxy.example", true, "proxy.example", DefaultProxyPort, "", ""},
        {"http://al%40ce:p%3Ass@proxy.example:8080", true, "proxy.example", 8080, "al@ce", "p:ss"},
        {"user:pa@ss@proxy.example:1", true, "proxy.example", 1, "user", "pa@ss"},
        {"[::1]:3128", true, "::1", 3128, "", ""},
        {"https://proxy.example:443", false, "", 0, "", ""},
        {"socks5://proxy.example:1080", false, "", 0, "", ""},
        {"proxy.example:0", false, "", 0, "", ""},
        {"proxy.example:70000", false, "", 0, "", ""},
        {"proxy.example:", false, "", 0, "", ""},
        {":8080", false, "", 0, "", ""},
        {"http://proxy.example:8080/path", false, "", 0, "", ""},
        {"pro xy:80", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ProxyPlace> place = parseProxyAddress(c.text);
        ASSERT_EQ(place.has_value(), c.ok);
        if (!place) continue;
        EXPECT_EQ(place->Host, c.host);
        EXPECT_EQ(place->Port, c.port);
        EXPECT_EQ(place->UserName, c.user);
        EXPECT_EQ(place->Password, c.password);
    }
    // The command line wants the port.
    EXPECT_FALSE(parseProxyAddress("proxy.example", true));
    EXPECT_TRUE(parseProxyAddress("proxy.example:1", true));
}

TEST(ProxyEnvironment, NoProxyMatchesHostsAndEveryNameBelowThem) {
    struct Case {
        const char* list;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"example.com", "example.com", true},
        {"example.com", "www.EXAMPLE.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil", false},
        {"a.test, example.com", "x.example.com", true},
        {"a.test example.com", "x.example.com", true},
        {"example.com:8080", "example.com", true},
        {"*", "anything.example", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"[::1]", "::1", true},
        {"", "example.com", false},
        {" , ,", "example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(noProxyMatches(c.list, c.host), c.matches);
    }
}

// Sets the proxy variables for one test and puts them back after it.
class EnvironmentScope {
public:
    EnvironmentScope() {
        for (const char* name : Names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;
    static constexpr const char* Names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                            "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ProxyEnvironment, TheSchemesVariableAndItsUpperCaseFormAndNoProxy) {
    EnvironmentScope scope;
    EXPECT_FALSE(environmentProxyFor("http://site.example/"));
    ::setenv("HTTP_PROXY", "upper.example:1", 1);
    EXPECT_EQ(environmentProxyFor("site.example/a")->Host, "upper.example");
    ::setenv("http_proxy", "lower.example:2", 1);
    EXPECT_EQ(environmentProxyFor("http://site.example/")->Host, "lower.example");
    EXPECT_FALSE(environmentProxyFor("https://site.example/"));
    ::setenv("HTTPS_PROXY", "secure-proxy.example:3", 1);
    EXPECT_EQ(environmentProxyFor("https://site.example/")->Port, 3);
    ::setenv("NO_PROXY", "example", 1);
    EXPECT_FALSE(environmentProxyFor("http://site.example/"));
    ::setenv("no_proxy", "other.test", 1);  // the lower-case form first
    EXPECT_TRUE(environmentProxyFor("http://site.example/"));
    ::setenv("http_proxy", "socks5://lower.example:2", 1);  // no proxy of a kind this program speaks
    EXPECT_FALSE(environmentProxyFor("http://site.example/"));
    // This machine itself never goes through the environment's proxy.
    ::setenv("http_proxy", "lower.example:2", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    for (const char* local : {"http://127.0.0.1:8080/", "http://127.1.2.3/", "http://localhost/",
                              "http://[::1]:80/", "http://a.localhost/"})
        EXPECT_FALSE(environmentProxyFor(local)) << local;
    EXPECT_TRUE(environmentProxyFor("http://127.0.0.1.example/"));
}

TEST(ProxyEnvironment, AFetchGoesThroughTheEnvironmentsProxyUnlessAProxyIsSetOrRefused) {
    EnvironmentScope scope;
    setAbort(false);
    setNetTimeout(3000, true);
    createHostCache();
    clearLookupSlots();
    arv::testing::TempDir dir;
    arv::testing::LocalHttpServer proxy;
    arv::testing::LocalHttpServer chosen;
    proxy.setHandler([](const arv::testing::ReceivedRequest& r) -> std::optional<arv::testing::Reply> {
        if (r.header("Proxy-Authorization") == "Basic " + encodeBase64("envuser:envpass", 15))
            return arv::testing::ok("from the environment's proxy");
        arv::testing::Reply refusal = arv::testing::status(407);
        refusal.Headers.emplace_back("Proxy-Authenticate", "Basic realm=\"p\"");
        return refusal;
    });
    chosen.route("http://far.example/a.htm", arv::testing::ok("from the chosen proxy"));
    ::setenv("http_proxy", ("http://envuser:envpass@" + proxy.hostPort()).c_str(), 1);
    auto fetchThrough = [&](const FetchSettings& settings) {
        FetchRequest request;
        prepareFetchRequest(request, "http://far.example/a.htm", settings);
        request.LocalFile = dir.file("out");
        HttpFetch fetch;
        beginFetch(fetch, request, nullptr);
        int result = FetchPending;
        for (int steps = 0; steps < 5000 && result == FetchPending; ++steps) {
            result = stepFetch(fetch);
            WaitSet waits;
            if (result == FetchPending) addFetchWaits(fetch, waits);
            if (result == FetchPending) waits.wait(100);
        }
        return std::make_pair(result, arv::testing::readWholeFile(request.LocalFile));
    };
    FetchSettings settings;
    settings.EnvironmentProxy = true;
    EXPECT_EQ(fetchThrough(settings),
              std::make_pair(int(FetchDone), std::string("from the environment's proxy")));
    // The proxy's address gave its credentials: kept for its 407, not sent unasked.
    ASSERT_EQ(proxy.requestCount(), 2);
    EXPECT_FALSE(proxy.requests()[0].header("Proxy-Authorization"));

    // A proxy of the preferences or the command line wins.
    settings.UseProxy = true;
    settings.ProxyHost = "127.0.0.1";
    settings.ProxyPort = chosen.port();
    EXPECT_EQ(fetchThrough(settings).second, "from the chosen proxy");
    // Refused (--no-proxy): straight to the site, which does not exist.
    settings = FetchSettings{};
    settings.EnvironmentProxy = false;
    EXPECT_EQ(fetchThrough(settings).first, int(FetchFailed));
    EXPECT_EQ(proxy.requestCount(), 2);
    setNetTimeout(0, false);
    createHostCache();
}

}  // namespace
}  // namespace arv
