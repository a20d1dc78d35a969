// The user's browser session taken into a cookie jar: `firefox[:PROFILE]` reads the profile's
// cookies.sqlite (table moz_cookies), `chromium[:PROFILE]` its Cookies database (table cookies,
// values decrypted as chromium_value.h says). Each database is read through a private copy
// (database_copy.h). Cookies that are expired, belong to a container or a partition, or cannot be
// decrypted are not taken; the notes say how many of the last were skipped and why. No value is
// ever written into a note or an error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cookie_import/browser_profiles.h"
#include "cookie_import/keyring_password.h"

namespace arv {

class CookieJar;

struct CookieSource {
    Browser browser = Browser::Firefox;
    std::string profile;  // empty: the default one
};
// "firefox" or "chromium", each optionally followed by ":PROFILE".
std::optional<CookieSource> parseCookieSource(std::string_view text);

struct CookieImport {
    bool ok = false;
    std::string error;               // when not ok
    std::vector<std::string> notes;  // lines for the user: the profile taken, cookies skipped
    std::size_t imported = 0;
};

// Asked once, and only when a v11 value is met.
using KeyringLookup = std::function<KeyringAnswer()>;

CookieImport readFirefoxCookies(const std::string& database, CookieJar& jar, std::int64_t now);
CookieImport readChromiumCookies(const std::string& database, CookieJar& jar, std::int64_t now,
                                 const KeyringLookup& keyring);

// The profile chosen as browser_profiles.h says, then its database read.
CookieImport importBrowserCookies(const CookieSource& source, const BrowserPlaces& places, CookieJar& jar,
                                  std::int64_t now, const KeyringLookup& keyring = chromiumKeyringPassword);

// The browser's session joined to the cookies.txt file at jarPath (a project's jar, made with its
// folder when missing), which the next crawl then reads: what the file held stays unless the
// browser has a newer cookie of the same name, domain and path.
CookieImport importBrowserCookiesIntoFile(const CookieSource& source, const std::string& jarPath,
                                          const KeyringLookup& keyring = chromiumKeyringPassword);

}  // namespace arv
