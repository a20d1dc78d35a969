// The browser cookie stores read from fixture databases built here in each browser's form: which
// cookies come into the jar and with what, what is skipped and said, and that the browser's own
// files are left as they were.
#include "cookie_import/browser_cookies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "cookie_import/chromium_value.h"
#include "http/cookie_jar.h"
#include "testing/browser_cookie_stores.h"
#include "testing/temp_dir.h"

namespace arv::testing {
namespace {

const std::int64_t Now = 1798740920;

const Cookie* find(const CookieJar& jar, const std::string& name) {
    for (const Cookie& cookie : jar.cookies())
        if (cookie.name == name) return &cookie;
    return nullptr;
}

template <typename Bytes>
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

TEST(ChromiumValue, TheKeysAndTheCipherAreChromiums) {
    // The v10 key Chromium derives from "peanuts", as found in its sources and on this machine.
    EXPECT_EQ(hex(chromiumKey("peanuts")), "fd621fe5a2b402539dfa147ca9272778");
    const ChromiumKey key = chromiumKey("peanuts");
    // What `openssl enc -aes-128-cbc -K fd62...78 -iv 2020...20` makes of "hello".
    const std::string stored = encryptChromiumValue("hello", key, "v10", "example.com", false);
    ASSERT_EQ(stored.size(), 3u + 16u);
    EXPECT_EQ(hex(stored.substr(3)), "ce9b849d984a1cedb8ba4eea782c2680");
    EXPECT_EQ(decryptChromiumValue(stored, key, "example.com", false), std::optional<std::string>("hello"));

    const std::string hashed = encryptChromiumValue("sess-1", key, "v10", ".example.com", true);
    EXPECT_EQ(hashed.size(), 3u + 48u);
    EXPECT_EQ(decryptChromiumValue(hashed, key, ".example.com", true), std::optional<std::string>("sess-1"));
    // The hash names the host the value was written for: moved to another row it is refused.
    EXPECT_EQ(decryptChromiumValue(hashed, key, "other.example", true), std::nullopt);
    EXPECT_EQ(decryptChromiumValue(hashed, chromiumKey("wrong"), ".example.com", true), std::nullopt);
    // Cut or padded wrong, or not whole blocks: nothing.
    EXPECT_EQ(decryptChromiumValue(hashed.substr(0, hashed.size() - 1), key, ".example.com", true),
              std::nullopt);
    EXPECT_EQ(decryptChromiumValue("v10", key, "", false), std::nullopt);
    // A clear text no cookie may hold (a control octet) is no value.
    EXPECT_EQ(decryptChromiumValue(encryptChromiumValue("a\nb", key, "v10", "h", false), key, "h", false),
              std::nullopt);
    EXPECT_EQ(chromiumValueKind(""), ChromiumValueKind::Clear);
    EXPECT_EQ(chromiumValueKind(stored), ChromiumValueKind::Fixed);
    EXPECT_EQ(chromiumValueKind("v11xxxxxxxxxxxxxxxx"), ChromiumValueKind::Keyring);
    EXPECT_EQ(chromiumValueKind("v12xxxxxxxxxxxxxxxx"), ChromiumValueKind::Unknown);
}

TEST(FirefoxStore, ReadsACopyWithItsWalAndLeavesTheBrowsersFilesAlone) {
    TempDir dir;
    const std::string db = dir.file("cookies.sqlite");
    ASSERT_TRUE(writeFirefoxStore(
        db, {
                {"sid", "abc", "shop.example", "/", (Now + 3600) * 1000, 1, 1, 2},  // host-only, ms
                {"pref", "x=1", ".example.org", "/docs", Now + 7200, 0, 0, 256},    // a domain's, seconds
                {"old", "gone", "shop.example", "/", (Now - 10) * 1000},            // expired
                {"box", "c", "shop.example", "/", (Now + 3600) * 1000, 0, 0, 256, "^userContextId=1"},
            }));
    // A cookie the browser holds in its WAL only, not yet in the database file.
    sqlite3* browser = nullptr;
    ASSERT_TRUE(
        runSql(db, {"PRAGMA wal_autocheckpoint=0", firefoxInsert({"late", "w", "shop.example", "/", 0}, 9)},
               &browser));
    const std::string fileBefore = readWholeFile(db);
    const std::string walBytes = readWholeFile(db + "-wal");

    CookieJar jar;
    const CookieImport import = readFirefoxCookies(db, jar, Now);
    // The browser's database and WAL are byte for byte as they were, and nothing new lies beside them.
    EXPECT_TRUE(readWholeFile(db) == fileBefore);
    EXPECT_TRUE(readWholeFile(db + "-wal") == walBytes);
    EXPECT_FALSE(fileExists(db + "-journal"));
    sqlite3_close(browser);
    ASSERT_TRUE(import.ok) << import.error;
    EXPECT_EQ(import.imported, 3u);
    const Cookie* sid = find(jar, "sid");
    ASSERT_NE(sid, nullptr);
    EXPECT_EQ(sid->value, "abc");
    EXPECT_EQ(sid->domain, "shop.example");
    EXPECT_TRUE(sid->hostOnly);
    EXPECT_TRUE(sid->secure);
    EXPECT_TRUE(sid->httpOnly);
    EXPECT_EQ(sid->sameSite, SameSite::Strict);
    EXPECT_EQ(sid->expiry, Now + 3600);
    const Cookie* pref = find(jar, "pref");
    ASSERT_NE(pref, nullptr);
    EXPECT_EQ(pref->domain, "example.org");
    EXPECT_FALSE(pref->hostOnly);
    EXPECT_EQ(pref->expiry, Now + 7200);
    EXPECT_EQ(pref->sameSite, SameSite::Default);
    const Cookie* late = find(jar, "late");
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->persistent);
    EXPECT_EQ(find(jar, "old"), nullptr);
    EXPECT_EQ(find(jar, "box"), nullptr);
    EXPECT_EQ(jar.cookieField("https://shop.example/cart", Now), "sid=abc; late=w");
    EXPECT_EQ(jar.cookieField("http://www.example.org/docs/a", Now), "pref=x=1");
}

TEST(ChromiumStore, DecryptsFixedKeyValuesStripsTheHostHashAndSaysWhatItSkipped) {
    const ChromiumKey fixed = chromiumKey("peanuts");
    const ChromiumKey keyring = chromiumKey("from-the-keyring");
    for (const int version : {23, 24}) {
        SCOPED_TRACE(version);
        const bool hashed = version >= 24;
        TempDir dir;
        const std::string db = dir.file("Cookies");
        ChromiumRow session{"app.example", "session", "",
                            encryptChromiumValue("s3cr3t", fixed, "v10", "app.example", hashed)};
        ChromiumRow domain{".example.net",
                           "lang",
                           "",
                           encryptChromiumValue("en", fixed, "v10", ".example.net", hashed),
                           "/",
                           chromiumTime(Now + 600),
                           1,
                           0,
                           1,
                           1};
        ChromiumRow clear{"app.example", "plain", "visible"};
        ChromiumRow expired{"app.example",
                            "old",
                            "",
                            encryptChromiumValue("x", fixed, "v10", "app.example", hashed),
                            "/",
                            chromiumTime(Now - 1),
                            0,
                            0,
                            -1,
                            1};
        ChromiumRow fromKeyring{"app.example", "kr", "",
                                encryptChromiumValue("k", keyring, "v11", "app.example", hashed)};
        ChromiumRow partitioned{"app.example", "embed", "e"};
        partitioned.topFrameSiteKey = "https://other.example";
        ASSERT_TRUE(
            writeChromiumStore(db, version, {session, domain, clear, expired, fromKeyring, partitioned}));

        int asked = 0;
        CookieJar without;
        const CookieImport skipped = readChromiumCookies(db, without, Now, [&asked] {
            ++asked;
            return KeyringAnswer{std::nullopt, "libsecret-1.so.0 is not installed"};
        });
        ASSERT_TRUE(skipped.ok) << skipped.error;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(skipped.imported, 3u);
        ASSERT_EQ(skipped.notes.size(), 1u);
        EXPECT_EQ(skipped.notes[0],
                  "1 cookie encrypted with the keyring's password (v11) skipped: libsecret-1.so.0 is not "
                  "installed");
        EXPECT_EQ(without.cookieField("http://app.example/", Now), "session=s3cr3t; plain=visible");
        const Cookie* lang = find(without, "lang");
        ASSERT_NE(lang, nullptr);
        EXPECT_EQ(lang->value, "en");
        EXPECT_EQ(lang->domain, "example.net");
        EXPECT_FALSE(lang->hostOnly);
        EXPECT_TRUE(lang->secure);
        EXPECT_EQ(lang->expiry, Now + 600);
        EXPECT_EQ(lang->sameSite, SameSite::Lax);
        EXPECT_FALSE(find(without, "session")->persistent);

        CookieJar with;
        const CookieImport all = readChromiumCookies(db, with, Now, [] {
            return KeyringAnswer{"from-the-keyring", ""};
        });
        ASSERT_TRUE(all.ok) << all.error;
        EXPECT_EQ(all.imported, 4u);
        EXPECT_TRUE(all.notes.empty());
        EXPECT_EQ(with.cookieField("http://app.example/", Now), "session=s3cr3t; plain=visible; kr=k");
    }
}

TEST(CookieStores, AFileThatIsNoStoreIsAnError) {
    TempDir dir;
    CookieJar jar;
    EXPECT_FALSE(readFirefoxCookies(dir.file("missing.sqlite"), jar, Now).ok);
    writeWholeFile(dir.file("text"), "not a database at all, not even close to one");
    const CookieImport notDb = readChromiumCookies(dir.file("text"), jar, Now, nullptr);
    EXPECT_FALSE(notDb.ok);
    EXPECT_NE(notDb.error.find(dir.file("text")), std::string::npos) << notDb.error;
    ASSERT_TRUE(writeFirefoxStore(dir.file("ff.sqlite"), {}));
    EXPECT_FALSE(readChromiumCookies(dir.file("ff.sqlite"), jar, Now, nullptr).ok);
    EXPECT_TRUE(jar.cookies().empty());
}

TEST(BrowserProfiles, TheDefaultProfileOrAListOfThoseFound) {
    TempDir dir;
    const std::string firefox = dir.file("firefox");
    ASSERT_EQ(::mkdir(firefox.c_str(), 0700), 0);
    const std::string profilesIni =
        "[General]\nStartWithLastProfile=1\n\n"
        "[Profile1]\nName=work\nIsRelative=1\nPath=abcd.work\n\n"
        "[Profile0]\nName=default-release\nIsRelative=1\nPath=wxyz.default-release\n";
    struct Case {
        const char* what;
        std::string installs;
        std::string extraProfiles;
        std::string wanted;
        std::string profile;  // empty: an error
        std::string message;  // part of the note or the error
    };
    const Case cases[] = {
        {"installs.ini names the default", "[4F96D1932A9F858E]\nDefault=wxyz.default-release\nLocked=1\n", "",
         "", "default-release", "profiles found: work, default-release"},
        {"an install section of profiles.ini", "", "[InstallABC]\nDefault=abcd.work\n", "", "work", ""},
        {"Default=1 without installs", "", "[Profile2]\nName=old\nPath=old.p\nDefault=1\n", "", "old", ""},
        {"none marked", "", "", "", "", "several profiles and none is the default: work, default-release"},
        {"named", "", "", "work", "work", ""},
        {"named but absent", "", "", "play", "", "no profile play; profiles found: work, default-release"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BrowserProfile> found =
            firefoxProfiles(profilesIni + c.extraProfiles, c.installs, firefox);
        const ProfileChoice choice = chooseProfile(Browser::Firefox, found, c.wanted);
        if (c.profile.empty()) {
            EXPECT_FALSE(choice.profile);
            EXPECT_NE(choice.error.find(c.message), std::string::npos) << choice.error;
            continue;
        }
        ASSERT_TRUE(choice.profile) << choice.error;
        EXPECT_EQ(choice.profile->name, c.profile);
        EXPECT_EQ(choice.note.find(c.message) != std::string::npos, true) << choice.note;
    }
    const auto work = firefoxProfiles(profilesIni, "", firefox);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].folder, firefox + "/abcd.work");

    // Chromium: the folders holding a Cookies database; "Default" is the one it starts.
    const std::string chromium = dir.file("chromium");
    for (const char* folder : {"", "/Profile 1", "/Profile 2", "/Profile 2/Network", "/Crashpad"})
        ASSERT_EQ(::mkdir((chromium + folder).c_str(), 0700), 0);
    writeWholeFile(chromium + "/Profile 1/Cookies", "");
    writeWholeFile(chromium + "/Profile 2/Network/Cookies", "");
    const BrowserPlaces places{firefox, chromium};
    ProfileChoice two = chooseProfile(Browser::Chromium, findProfiles(Browser::Chromium, places), "");
    EXPECT_FALSE(two.profile);
    EXPECT_NE(two.error.find("Profile 1, Profile 2"), std::string::npos) << two.error;
    ASSERT_EQ(::mkdir((chromium + "/Default").c_str(), 0700), 0);
    writeWholeFile(chromium + "/Default/Cookies", "");
    ProfileChoice three = chooseProfile(Browser::Chromium, findProfiles(Browser::Chromium, places), "");
    ASSERT_TRUE(three.profile);
    EXPECT_EQ(three.profile->name, "Default");
    EXPECT_NE(three.note.find("profiles found: Default, Profile 1, Profile 2"), std::string::npos)
        << three.note;
    const ProfileChoice none =
        chooseProfile(Browser::Chromium, findProfiles(Browser::Chromium, {"", dir.file("no")}), "");
    EXPECT_EQ(none.error, "no chromium profile was found");
}

TEST(BrowserCookies, ImportTakesTheDefaultProfilesStore) {
    TempDir dir;
    const std::string root = dir.file("firefox");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/a.one").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/b.two").c_str(), 0700), 0);
    writeWholeFile(root + "/profiles.ini",
                   "[Profile0]\nName=one\nPath=a.one\n[Profile1]\nName=two\nPath=b.two\nDefault=1\n");
    ASSERT_TRUE(writeFirefoxStore(root + "/a.one/cookies.sqlite", {{"who", "one", "site.example"}}));
    ASSERT_TRUE(writeFirefoxStore(root + "/b.two/cookies.sqlite", {{"who", "two", "site.example"}}));
    const BrowserPlaces places{root, dir.file("chromium")};
    for (const auto& [wanted, value] :
         {std::pair{"firefox", "who=two"}, std::pair{"firefox:one", "who=one"}}) {
        CookieJar jar;
        const std::optional<CookieSource> source = parseCookieSource(wanted);
        ASSERT_TRUE(source);
        const CookieImport import = importBrowserCookies(*source, places, jar, Now);
        ASSERT_TRUE(import.ok) << import.error;
        EXPECT_EQ(jar.cookieField("http://site.example/", Now), value);
    }
    EXPECT_FALSE(parseCookieSource("opera"));
    EXPECT_FALSE(parseCookieSource("firefox:"));
    EXPECT_EQ(parseCookieSource("chromium:Profile 1")->profile, "Profile 1");
    EXPECT_FALSE(parseCookieSource("chrome"));  // Google Chrome keeps its profiles elsewhere
}

}  // namespace
}  // namespace arv::testing
