// The cookie jar: what servers set with Set-Cookie, kept and sent back by the rules of RFC 6265bis
// as a client that is no browser: every fetch counts as a top-level navigation of its own site,
// so SameSite only asks that SameSite=None come with Secure. Domain and path matching, host-only
// cookies, Secure (never sent over plain HTTP, never set from it, never overlaid by a cookie that
// is not Secure), the __Secure- and __Host- prefixes matched without case, Max-Age over Expires
// and both capped at 400 days, the 4096-octet name and value and the 1024-octet attributes,
// cookies sent longest path first then oldest first, at most 50 a domain and 3000 in all, the
// expired ones evicted first. Public suffixes come from libpsl; an IP literal never asks it and
// its cookies are always host-only.
// The jar reads and writes Netscape cookies.txt (7 tab-separated fields, "#HttpOnly_", expiry 0
// for a session cookie), as other programs write it.
// Plain data and no network: the fetch asks it for the Cookie field and hands it each Set-Cookie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::size_t CookieNameValueMax = 4096;
inline constexpr std::size_t CookieAttributeMax = 1024;
inline constexpr std::int64_t CookieLifetimeMax = 400LL * 24 * 3600;
inline constexpr std::size_t CookiesPerDomainMax = 50;
inline constexpr std::size_t CookiesMax = 3000;
// What one request carries at most, as other clients do.
inline constexpr std::size_t CookiesPerRequestMax = 150;
inline constexpr std::size_t CookieFieldMax = 8190;

enum class SameSite { Default, None, Lax, Strict };

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, no leading dot
    std::string path;
    std::int64_t expiry = 0;  // unix seconds; 0 with persistent false: ends with the session
    bool persistent = false;
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;
    SameSite sameSite = SameSite::Default;
    std::uint64_t creation = 0;  // the order cookies were first set in
};

class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // One Set-Cookie field's value, from the answer to address (http or https), at now (unix
    // seconds). True when it was stored (or, with an expiry in the past, removed a cookie).
    bool setCookie(std::string_view field, std::string_view address, std::int64_t now);
    // The Cookie field's value for a request to address at now; empty when none belongs to it.
    [[nodiscard]] std::string cookieField(std::string_view address, std::int64_t now) const;

    // Reads a cookies.txt; lines that are no cookie (or expired at now) are passed over. False
    // when the file cannot be read, with error set.
    bool loadNetscape(const std::string& path, std::int64_t now, std::string& error);
    // The text of a cookies.txt of the jar: session cookies too when keepSession.
    [[nodiscard]] std::string netscapeText(bool keepSession) const;
    // The same written to path, readable by its owner alone.
    bool saveNetscape(const std::string& path, bool keepSession, std::string& error) const;

    // A cookie read from another program's store (a browser's), stored by the jar's own limits:
    // its domain is lowered and loses a leading dot, a path that is none becomes "/", and one with
    // control octets, over the size limits or expired at now is not stored. True when stored.
    bool add(Cookie cookie, std::int64_t now);

    const std::vector<Cookie>& cookies() const { return cookies_; }
    // Drops the cookies that end with the session.
    void endSession();

private:
    bool isPublicSuffix(std::string_view domain) const;
    void store(Cookie cookie, std::int64_t now);

    std::vector<Cookie> cookies_;
    std::uint64_t nextCreation_ = 1;
    const void* psl_ = nullptr;
};

// Whether host is an IPv4 or IPv6 literal (brackets allowed).
[[nodiscard]] bool isIpLiteral(std::string_view host);
// RFC 6265bis domain-match and path-match.
[[nodiscard]] bool cookieDomainMatches(std::string_view host, std::string_view domain);
[[nodiscard]] bool cookiePathMatches(std::string_view requestPath, std::string_view cookiePath);

}  // namespace arv
