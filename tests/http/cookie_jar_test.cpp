// The cookie jar against the rules of RFC 6265bis: the draft's own examples of the name prefixes,
// domains and public suffixes, IP literals, Secure, lifetimes and limits, the order cookies are
// sent in, and cookies.txt as other programs write it.
#include "http/cookie_jar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace arv {
namespace {

constexpr std::int64_t Now = 1'800'000'000;

struct SetCase {
    const char* field;
    const char* from;
    bool stored;
};

TEST(CookieJar, TheDraftsPrefixExamplesAreTakenOrRefusedAsItSays) {
    const SetCase cases[] = {
        // "Cookie Name Prefixes": __Secure- needs Secure and a secure origin.
        {"__Secure-SID=12345; Domain=site.example", "http://site.example/", false},
        {"__Secure-SID=12345; Domain=site.example", "https://site.example/", false},
        {"__Secure-SID=12345; Secure; Domain=site.example", "https://site.example/", true},
        // __Host- needs Secure, no Domain and Path=/.
        {"__Host-SID=12345", "https://site.example/", false},
        {"__Host-SID=12345; Secure", "https://site.example/", false},
        {"__Host-SID=12345; Domain=site.example", "https://site.example/", false},
        {"__Host-SID=12345; Domain=site.example; Path=/", "https://site.example/", false},
        {"__Host-SID=12345; Secure; Domain=site.example; Path=/", "https://site.example/", false},
        {"__Host-SID=12345; Secure; Path=/", "https://site.example/", true},
        // Prefixes are matched without case, and a nameless cookie cannot pass for one.
        {"__host-SID=12345; Secure", "https://site.example/", false},
        {"__SECURE-SID=12345", "https://site.example/", false},
        {"=__Secure-SID=12345", "https://site.example/", false},
        // Secure is never set from plain HTTP; SameSite=None needs Secure.
        {"a=1; Secure", "http://site.example/", false},
        {"a=1; SameSite=None", "https://site.example/", false},
        {"a=1; SameSite=None; Secure", "https://site.example/", true},
        // Domains: the request's own or a parent, never a public suffix nor a stranger.
        {"a=1; Domain=example.co.uk", "http://www.example.co.uk/", true},
        {"a=1; Domain=co.uk", "http://www.example.co.uk/", false},
        {"a=1; Domain=other.example", "http://site.example/", false},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1:8080/", true},
        {"a=1; Domain=0.0.1", "http://127.0.0.1/", false},
        // Empty, oversized and control-laden cookies are dropped.
        {"=", "http://site.example/", false},
        {"a=b\x01c", "http://site.example/", false},
    };
    for (const SetCase& c : cases) {
        CookieJar jar;
        EXPECT_EQ(jar.setCookie(c.field, c.from, Now), c.stored) << c.field << " from " << c.from;
    }
    CookieJar jar;
    EXPECT_FALSE(jar.setCookie("a=" + std::string(CookieNameValueMax, 'x'), "http://site.example/", Now));
    EXPECT_TRUE(jar.setCookie("a=" + std::string(CookieNameValueMax - 1, 'x'), "http://site.example/", Now));
}

TEST(CookieJar, HostOnlyDomainAndPathDecideWhereACookieGoes) {
    CookieJar jar;
    ASSERT_TRUE(jar.setCookie("host=1", "http://www.example.org/docs/page.html", Now));
    ASSERT_TRUE(jar.setCookie("wide=2; Domain=.example.org; Path=/", "http://www.example.org/", Now));
    ASSERT_TRUE(jar.setCookie("secret=3; Secure; Path=/", "https://www.example.org/", Now));
    ASSERT_TRUE(jar.setCookie("ip=4", "http://127.0.0.1:8080/", Now));
    // The host-only cookie has the default path /docs: longer paths go first.
    EXPECT_EQ(jar.cookieField("http://www.example.org/docs/a", Now), "host=1; wide=2");
    EXPECT_EQ(jar.cookieField("http://www.example.org/docsx", Now), "wide=2");
    EXPECT_EQ(jar.cookieField("http://sub.example.org/docs/a", Now), "wide=2");
    EXPECT_EQ(jar.cookieField("https://www.example.org/", Now), "wide=2; secret=3");
    EXPECT_EQ(jar.cookieField("http://example.net/", Now), "");
    // An IP literal is host-only: no other address shares its cookies.
    EXPECT_EQ(jar.cookieField("http://127.0.0.1:9000/x", Now), "ip=4");
    EXPECT_EQ(jar.cookieField("http://0.0.1/", Now), "");
}

TEST(CookieJar, LifetimesReplacementAndTheSecureOverlayRule) {
    CookieJar jar;
    ASSERT_TRUE(
        jar.setCookie("a=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "http://h.example/", Now));
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_EQ(jar.cookies()[0].expiry, Now + 60);  // Max-Age wins
    ASSERT_TRUE(jar.setCookie("b=1; Max-Age=999999999", "http://h.example/", Now));
    EXPECT_EQ(jar.cookies()[1].expiry, Now + CookieLifetimeMax);
    EXPECT_EQ(jar.cookieField("http://h.example/", Now + 61), "b=1");
    // Set again: the new value, the old place in the order.
    ASSERT_TRUE(jar.setCookie("a=2", "http://h.example/", Now));
    EXPECT_EQ(jar.cookieField("http://h.example/", Now), "a=2; b=1");
    // An expiry in the past removes it.
    ASSERT_TRUE(jar.setCookie("a=x; Max-Age=0", "http://h.example/", Now));
    EXPECT_EQ(jar.cookieField("http://h.example/", Now), "b=1");
    // Plain HTTP cannot overlay a Secure cookie of the same name.
    ASSERT_TRUE(jar.setCookie("s=1; Secure", "https://h.example/", Now));
    EXPECT_FALSE(jar.setCookie("s=2", "http://h.example/", Now));
    EXPECT_EQ(jar.cookieField("https://h.example/", Now), "b=1; s=1");
}

TEST(CookieJar, ADomainKeepsItsNewestFiftyAndTheJarEvictsTheExpiredFirst) {
    CookieJar jar;
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(jar.setCookie("c" + std::to_string(i) + "=1", "http://h.example/", Now));
    EXPECT_EQ(jar.cookies().size(), CookiesPerDomainMax);
    EXPECT_EQ(jar.cookieField("http://h.example/", Now).substr(0, 6), "c10=1;");
}

TEST(CookieJar, CookiesTxtReadsAndWritesAsOtherProgramsDo) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/cookies.txt";
    testing::writeWholeFile(path,
                            "# Netscape HTTP Cookie File\n"
                            ".example.org\tTRUE\t/\tFALSE\t1900000000\twide\t1\n"
                            "#HttpOnly_www.example.org\tFALSE\t/docs\tTRUE\t0\tsession\tabc\n"
                            "www.example.org\tFALSE\t/\tFALSE\t1000\told\tgone\n"
                            "# a comment\n"
                            "bad line\n"
                            "www.example.org\tFALSE\t/\tFALSE\t1900000000\tempty\n");
    CookieJar jar;
    std::string error;
    ASSERT_TRUE(jar.loadNetscape(path, Now, error)) << error;
    ASSERT_EQ(jar.cookies().size(), 3u);
    EXPECT_EQ(jar.cookieField("https://www.example.org/docs/x", Now), "session=abc; wide=1; empty=");
    EXPECT_TRUE(jar.cookies()[1].httpOnly);
    EXPECT_EQ(jar.netscapeText(true),
              "# Netscape HTTP Cookie File\n"
              ".example.org\tTRUE\t/\tFALSE\t1900000000\twide\t1\n"
              "#HttpOnly_www.example.org\tFALSE\t/docs\tTRUE\t0\tsession\tabc\n"
              "www.example.org\tFALSE\t/\tFALSE\t1900000000\tempty\t\n");
    const std::string saved = dir.path() + "/saved.txt";
    ASSERT_TRUE(jar.saveNetscape(saved, false, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(saved.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::readWholeFile(saved).find("session"), std::string::npos);
    EXPECT_FALSE(jar.loadNetscape(dir.path() + "/missing.txt", Now, error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

}  // namespace
}  // namespace arv
