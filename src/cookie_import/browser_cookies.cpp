#include "cookie_import/browser_cookies.h"

#include <cstdlib>
#include <ctime>

#include "cookie_import/chromium_value.h"
#include "cookie_import/database_copy.h"
#include "http/cookie_jar.h"
#include "support/paths.h"

namespace arv {

namespace {

// Seconds between 1601-01-01, where Chromium's times begin, and 1970-01-01.
constexpr std::int64_t WindowsEpochOffset = 11644473600LL;
// Firefox has written expiry in seconds and, lately, in milliseconds: no date in seconds reaches
// this, while every date in milliseconds after 1973 does.
constexpr std::int64_t MillisecondsAbove = 100000000000LL;

// Both browsers store SameSite as 0 none, 1 lax, 2 strict; anything else (Firefox's 256,
// Chromium's -1) says the attribute was absent.
SameSite storedSameSite(std::int64_t value) {
    switch (value) {
        case 0:
            return SameSite::None;
        case 1:
            return SameSite::Lax;
        case 2:
            return SameSite::Strict;
        default:
            return SameSite::Default;
    }
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::optional<CookieSource> parseCookieSource(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    CookieSource source;
    if (name == "firefox")
        source.browser = Browser::Firefox;
    else if (name == "chromium")
        source.browser = Browser::Chromium;
    else
        return std::nullopt;
    if (colon != std::string_view::npos) {
        source.profile = std::string(text.substr(colon + 1));
        if (source.profile.empty()) return std::nullopt;
    }
    return source;
}

CookieImport readFirefoxCookies(const std::string& database, CookieJar& jar, std::int64_t now) {
    CookieImport result;
    DatabaseCopy copy;
    if (!copy.open(database, result.error)) return result;
    // Cookies of containers and partitions carry origin attributes: they are not the session of
    // the sites themselves.
    DatabaseQuery query(
        copy.handle(),
        "SELECT name, value, host, path, expiry, isSecure, isHttpOnly, sameSite FROM moz_cookies "
        "WHERE originAttributes = ?1 ORDER BY creationTime");
    if (!query.ok()) {
        result.error = database + ": no Firefox cookie table (moz_cookies) in it";
        return result;
    }
    query.bind(1, std::string());
    while (query.next()) {
        Cookie cookie;
        cookie.name = query.text(0);
        cookie.value = query.text(1);
        const std::string host = query.text(2);
        cookie.hostOnly = !host.starts_with('.');
        cookie.domain = host;
        cookie.path = query.text(3);
        std::int64_t expiry = query.integer(4);
        if (expiry > MillisecondsAbove) expiry /= 1000;
        cookie.persistent = expiry > 0;
        cookie.expiry = expiry > 0 ? expiry : 0;
        cookie.secure = query.integer(5) != 0;
        cookie.httpOnly = query.integer(6) != 0;
        cookie.sameSite = storedSameSite(query.integer(7));
        if (jar.add(std::move(cookie), now)) ++result.imported;
    }
    if (query.failed()) {
        result.error = database + ": cannot be read to its end";
        return result;
    }
    result.ok = true;
    return result;
}

CookieImport readChromiumCookies(const std::string& database, CookieJar& jar, std::int64_t now,
                                 const KeyringLookup& keyring) {
    CookieImport result;
    DatabaseCopy copy;
    if (!copy.open(database, result.error)) return result;
    std::int64_t version = 0;
    {
        DatabaseQuery meta(copy.handle(), "SELECT value FROM meta WHERE key = ?1");
        meta.bind(1, std::string("version"));
        if (meta.next()) version = std::atoll(meta.text(0).c_str());
    }
    const bool hostHashPrefix = version >= 24;
    // Partitioned cookies (a top frame's site set) belong to embedded pages, not to the site.
    DatabaseQuery query(
        copy.handle(),
        "SELECT host_key, name, value, encrypted_value, path, expires_utc, is_secure, is_httponly, "
        "samesite, is_persistent FROM cookies WHERE top_frame_site_key = ?1 "
        "AND (expires_utc = 0 OR expires_utc > ?2) ORDER BY creation_utc");
    if (!query.ok()) {
        result.error = database + ": no Chromium cookie table (cookies) of a known form in it";
        return result;
    }
    query.bind(1, std::string());
    query.bind(2, (now + WindowsEpochOffset) * 1000000);
    const ChromiumKey fixedKey = chromiumKey("peanuts");
    const ChromiumKey emptyKey = chromiumKey("");
    std::optional<ChromiumKey> keyringKey;
    std::string noKeyring;
    bool keyringAsked = false;
    std::size_t skippedKeyring = 0;
    std::size_t undecryptable = 0;
    while (query.next()) {
        Cookie cookie;
        const std::string hostKey = query.text(0);
        cookie.hostOnly = !hostKey.starts_with('.');
        cookie.domain = hostKey;
        cookie.name = query.text(1);
        const std::string encrypted = query.text(3);
        std::optional<std::string> value;
        switch (chromiumValueKind(encrypted)) {
            case ChromiumValueKind::Clear:
                value = query.text(2);
                break;
            case ChromiumValueKind::Fixed:
                value = decryptChromiumValue(encrypted, fixedKey, hostKey, hostHashPrefix);
                if (!value) value = decryptChromiumValue(encrypted, emptyKey, hostKey, hostHashPrefix);
                if (!value) ++undecryptable;
                break;
            case ChromiumValueKind::Keyring:
                if (!keyringAsked) {
                    keyringAsked = true;
                    KeyringAnswer answer = keyring ? keyring() : KeyringAnswer{std::nullopt, "no keyring"};
                    if (answer.password) keyringKey = chromiumKey(*answer.password);
                    noKeyring = answer.why;
                }
                if (!keyringKey) {
                    ++skippedKeyring;
                    break;
                }
                value = decryptChromiumValue(encrypted, *keyringKey, hostKey, hostHashPrefix);
                if (!value) ++undecryptable;
                break;
            case ChromiumValueKind::Unknown:
                ++undecryptable;
                break;
        }
        if (!value) continue;
        cookie.value = std::move(*value);
        cookie.path = query.text(4);
        const std::int64_t expires = query.integer(5);
        cookie.persistent = query.integer(9) != 0 && expires != 0;
        cookie.expiry = cookie.persistent ? expires / 1000000 - WindowsEpochOffset : 0;
        cookie.secure = query.integer(6) != 0;
        cookie.httpOnly = query.integer(7) != 0;
        cookie.sameSite = storedSameSite(query.integer(8));
        if (jar.add(std::move(cookie), now)) ++result.imported;
    }
    if (query.failed()) {
        result.error = database + ": cannot be read to its end";
        return result;
    }
    if (skippedKeyring > 0)
        result.notes.push_back(counted(skippedKeyring, "cookie", "cookies") +
                               " encrypted with the keyring's password (v11) skipped: " + noKeyring);
    if (undecryptable > 0)
        result.notes.push_back(counted(undecryptable, "cookie", "cookies") +
                               " that could not be decrypted skipped");
    result.ok = true;
    return result;
}

CookieImport importBrowserCookies(const CookieSource& source, const BrowserPlaces& places, CookieJar& jar,
                                  std::int64_t now, const KeyringLookup& keyring) {
    const ProfileChoice choice =
        chooseProfile(source.browser, findProfiles(source.browser, places), source.profile);
    if (!choice.profile) return {false, choice.error, {}, 0};
    const std::string& folder = choice.profile->folder;
    CookieImport result;
    if (source.browser == Browser::Firefox) {
        result = readFirefoxCookies(joinPath(folder, "cookies.sqlite"), jar, now);
    } else {
        // Newer Chromium keeps the database in the profile's Network folder.
        const std::string network = joinPath(folder, "Network/Cookies");
        result = readChromiumCookies(fileExists(network) ? network : joinPath(folder, "Cookies"), jar, now,
                                     keyring);
    }
    if (!choice.note.empty()) result.notes.insert(result.notes.begin(), choice.note);
    return result;
}

CookieImport importBrowserCookiesIntoFile(const CookieSource& source, const std::string& jarPath,
                                          const KeyringLookup& keyring) {
    CookieJar jar;
    CookieImport out;
    const std::int64_t now = std::time(nullptr);
    if (fileExists(jarPath) && !jar.loadNetscape(jarPath, now, out.error)) return out;
    out = importBrowserCookies(source, defaultBrowserPlaces(), jar, now, keyring);
    if (!out.ok) return out;
    const std::size_t slash = jarPath.rfind('/');
    if (slash != std::string::npos && slash > 0) (void)createDirectories(jarPath.substr(0, slash));
    if (!jar.saveNetscape(jarPath, true, out.error)) out.ok = false;
    return out;
}

}  // namespace arv
