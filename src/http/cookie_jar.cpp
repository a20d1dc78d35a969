/*
 * Keeps cookies in one vector and decides which of them go with a request. setCookie, add and
 * loadNetscape each check their own kind of input, then hand the cookie to store(), the one place
 * that inserts or replaces and that holds the count limits. store() appends with rising creation
 * numbers and replaces in place, so the vector stays in creation order and a saved file loads back
 * in that order. The clock is the caller's: now is passed in, and an expired cookie may stay in
 * the vector until store() needs a clean count, so cookieField checks expiry itself.
 */
#include "http/cookie_jar.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpsl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "http/retry_after.h"
#include "support/regular_file.h"
#include "support/strings.h"
#include "url/origin.h"

namespace arv {

namespace {

constexpr std::string_view CookieBlanks = " \t";

std::string_view trimCookieBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(CookieBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(CookieBlanks);
    return text.substr(first, last - first + 1);
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = foldLower(c);
    return out;
}

// Control octets other than a tab make the whole cookie void.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up is negative and would pass for a control
        // octet; the cast keeps UTF-8 text acceptable.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

// The request's path: from the first "/" after the authority up to "?" or "#"; "/" when none.
std::string_view requestPath(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = address.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (start == std::string_view::npos) return "/";
    std::string_view path = address.substr(start);
    return path.substr(0, path.find_first_of("?#"));
}

// The default path of a cookie set by a request to path: up to its last "/", not included.
std::string defaultPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return "/";
    // "/docs/a.html" gives "/docs", while "/a" has only the leading slash and gives "/", so the
    // result is never empty.
    const std::size_t slash = path.rfind('/');
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

bool isSecure(std::string_view address) { return startsWithNoCase(address, "https://"); }

// The host in the form cookie domains are stored in: lower case and without IPv6 brackets, so that
// "[::1]" in an address compares equal to a stored "::1". Empty when the address yields no host,
// which setCookie refuses.
std::string requestHost(std::string_view address) {
    std::string host;
    int port = 0;
    addressHostPort(address, host, port);
    std::string out = lowered(host);
    if (out.size() >= 2 && out.front() == '[' && out.back() == ']') out = out.substr(1, out.size() - 2);
    return out;
}

}  // namespace

bool isIpLiteral(std::string_view host) {
    std::string text(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // Sixteen bytes hold the larger of the two results, an IPv6 address. The copy in text is
    // needed because inet_pton wants a terminated string, which a view does not promise.
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool cookieDomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return !isIpLiteral(host) && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

bool cookiePathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    // The request path is longer than the cookie's here, being no equal but starting with it, so
    // the index is in range. "/docs" covers "/docs/a" but not "/docsets".
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

CookieJar::CookieJar() {
    // The packaged list (newer than the library's own copy where it exists).
    const psl_ctx_t* latest = psl_latest(nullptr);
    // Kept as a const void pointer so that the header needs no libpsl; each use casts it back. It
    // may still be null, which isPublicSuffix handles.
    psl_ = latest ? latest : psl_builtin();
}

CookieJar::~CookieJar() {
    // The built-in list is the library's static data and must not be freed; only a list loaded
    // from a file belongs to the jar.
    if (psl_ && psl_ != psl_builtin()) psl_free(const_cast<psl_ctx_t*>(static_cast<const psl_ctx_t*>(psl_)));
}

bool CookieJar::isPublicSuffix(std::string_view domain) const {
    // Without a list only names of one label count as public suffixes: "com" does, "co.uk" does
    // not.
    if (!psl_) return domain.find('.') == std::string_view::npos;
    const std::string text(domain);
    // PSL_TYPE_NO_STAR_RULE turns off the implied rule that makes each unlisted top-level name a
    // suffix, so a one-label host of a local network can still be named in Domain.
    return psl_is_public_suffix2(static_cast<const psl_ctx_t*>(psl_), text.c_str(),
                                 PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

// Works in stages: the name and value, the attributes, the expiry, the domain and path, then the
// rules that need all of these together. Nothing touches the jar before store(), so a refused
// cookie leaves an older one of the same name as it was.
bool CookieJar::setCookie(std::string_view field, std::string_view address, std::int64_t now) {
    if (hasControl(field)) return false;
    const std::size_t semicolon = field.find(';');
    const std::string_view pair = field.substr(0, semicolon);
    Cookie cookie;
    // Only the first "=" divides, so "a=b=c" is the name "a" with the value "b=c". Without any "="
    // the whole text is the value of a nameless cookie.
    if (const std::size_t equals = pair.find('='); equals == std::string_view::npos) {
        cookie.value = trimCookieBlanks(pair);
    } else {
        cookie.name = trimCookieBlanks(pair.substr(0, equals));
        cookie.value = trimCookieBlanks(pair.substr(equals + 1));
    }
    if (cookie.name.empty() && cookie.value.empty()) return false;
    if (cookie.name.size() + cookie.value.size() > CookieNameValueMax) return false;
    // A nameless cookie may not pass for a prefixed one.
    if (cookie.name.empty() &&
        (startsWithNoCase(cookie.value, "__Secure-") || startsWithNoCase(cookie.value, "__Host-")))
        return false;

    std::optional<std::int64_t> maxAge;
    std::optional<std::int64_t> expires;
    std::string domainAttribute;
    bool hasDomain = false;
    std::string pathAttribute;
    bool hasPath = false;
    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : field.substr(semicolon + 1);
    // Of a repeated attribute the last usable one counts, as each overwrites what an earlier one
    // set. Unknown attributes fall through without effect.
    while (!rest.empty()) {
        const std::size_t next = rest.find(';');
        const std::string_view attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const std::size_t equals = attribute.find('=');
        const std::string_view name = trimCookieBlanks(attribute.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos
                                           ? std::string_view()
                                           : trimCookieBlanks(attribute.substr(equals + 1));
        // An oversized attribute is passed over alone; the cookie itself goes on.
        if (value.size() > CookieAttributeMax) continue;
        if (equalNoCase(name, "Expires")) {
            if (const auto date = parseHttpDate(value)) expires = static_cast<std::int64_t>(*date);
        } else if (equalNoCase(name, "Max-Age")) {
            std::string_view digits = value;
            const bool negative = digits.starts_with('-');
            if (negative) digits.remove_prefix(1);
            if (digits.empty() ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            std::int64_t seconds = 0;
            // The sum stops at twice the lifetime cap, 800 days or 69120000 seconds, so a value of
            // any number of digits cannot overflow; the cap proper is applied below. A non-digit
            // has already sent the loop on to the next attribute.
            for (char c : digits)
                seconds = std::min<std::int64_t>(seconds * 10 + (c - '0'), CookieLifetimeMax * 2);
            maxAge = negative ? -1 : seconds;
        } else if (equalNoCase(name, "Domain")) {
            std::string_view domain = value;
            if (domain.starts_with('.')) domain.remove_prefix(1);
            domainAttribute = lowered(domain);
            // An empty Domain, or one of a single dot, counts as not given, and the cookie becomes
            // host-only even if an earlier Domain named something.
            hasDomain = !domainAttribute.empty();
        } else if (equalNoCase(name, "Path")) {
            hasPath = true;
            // A value that does not start with "/" leaves this empty, which selects the default
            // path below.
            pathAttribute = value.starts_with('/') ? std::string(value) : std::string();
        } else if (equalNoCase(name, "Secure")) {
            cookie.secure = true;
        } else if (equalNoCase(name, "HttpOnly")) {
            cookie.httpOnly = true;
        } else if (equalNoCase(name, "SameSite")) {
            cookie.sameSite = equalNoCase(value, "None")     ? SameSite::None
                              : equalNoCase(value, "Strict") ? SameSite::Strict
                              : equalNoCase(value, "Lax")    ? SameSite::Lax
                                                             : SameSite::Default;
        }
    }

    // Max-Age wins over Expires; either is kept within 400 days.
    if (maxAge) {
        cookie.persistent = true;
        // Zero or a negative Max-Age asks for removal: the expiry 1 is long past, so store()
        // erases the stored cookie. It is 1 and not 0 because a cookies.txt writes 0 for a session
        // cookie; the Expires branch avoids 0 for the same reason.
        cookie.expiry = *maxAge <= 0 ? 1 : now + std::min(*maxAge, CookieLifetimeMax);
    } else if (expires) {
        cookie.persistent = true;
        cookie.expiry = std::min(*expires, now + CookieLifetimeMax);
        if (cookie.expiry <= 0) cookie.expiry = 1;
    }

    const std::string host = requestHost(address);
    if (host.empty()) return false;
    if (hasDomain) {
        if (isIpLiteral(host)) {
            if (domainAttribute != host) return false;
            // Cleared so that the branch below makes the cookie host-only: an address has no
            // subdomains to share it with.
            hasDomain = false;
        } else if (isPublicSuffix(domainAttribute)) {
            // A public suffix is the site itself or nobody's.
            if (domainAttribute != host) return false;
            hasDomain = false;
        }
    }
    if (hasDomain) {
        if (!cookieDomainMatches(host, domainAttribute)) return false;
        cookie.domain = domainAttribute;
        cookie.hostOnly = false;
    } else {
        cookie.domain = host;
        cookie.hostOnly = true;
    }
    cookie.path = !pathAttribute.empty() ? pathAttribute : defaultPath(requestPath(address));

    const bool secureOrigin = isSecure(address);
    if (cookie.secure && !secureOrigin) return false;
    if (cookie.sameSite == SameSite::None && !cookie.secure) return false;
    if (startsWithNoCase(cookie.name, "__Secure-") && !cookie.secure) return false;
    if (startsWithNoCase(cookie.name, "__Host-") &&
        (!cookie.secure || !cookie.hostOnly || !hasPath || cookie.path != "/"))
        return false;
    // A cookie that is not Secure may not overlay a Secure one of the same name.
    if (!cookie.secure) {
        // Domains are compared both ways, so neither a parent nor a subdomain gets round the rule,
        // but paths only one way: with a Secure cookie at "/login", a plain one of that name is
        // refused at "/login/en" and accepted at "/".
        for (const Cookie& old : cookies_)
            if (old.secure && old.name == cookie.name &&
                (cookieDomainMatches(old.domain, cookie.domain) ||
                 cookieDomainMatches(cookie.domain, old.domain)) &&
                cookiePathMatches(cookie.path, old.path))
                return false;
    }
    // store() reports nothing back, so true means that the cookie passed the checks, also when its
    // expiry lay in the past.
    store(std::move(cookie), now);
    return true;
}

// A cookie is identified by name, domain, host-only flag and path together. An expired one erases
// its match or is dropped; a live one replaces its match or is appended. Only appending makes the
// jar grow, so only that path evicts.
void CookieJar::store(Cookie cookie, std::int64_t now) {
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& old) {
        return old.name == cookie.name && old.domain == cookie.domain && old.hostOnly == cookie.hostOnly &&
               old.path == cookie.path;
    });
    // Session cookies have expiry 0 and would look expired without the test of persistent.
    const bool expired = cookie.persistent && cookie.expiry <= now;
    if (same != cookies_.end()) {
        if (expired) {
            cookies_.erase(same);
            return;
        }
        cookie.creation = same->creation;  // a replaced cookie keeps its place
        *same = std::move(cookie);
        return;
    }
    if (expired) return;
    // From here on the iterator found above must not be used, since erasing invalidates it.
    cookie.creation = nextCreation_++;
    // Room: the expired first, then the domain's oldest, then the jar's oldest.
    std::erase_if(cookies_, [now](const Cookie& c) { return c.persistent && c.expiry <= now; });
    // A null domain means the whole jar. The result is end() when nothing fits, which must not be
    // erased; both calls below run only when a count at its limit proves there is a candidate.
    const auto oldestOf = [this](const std::string* domain) {
        auto oldest = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
            if ((!domain || it->domain == *domain) &&
                (oldest == cookies_.end() || it->creation < oldest->creation))
                oldest = it;
        return oldest;
    };
    const auto ofDomain = std::count_if(cookies_.begin(), cookies_.end(),
                                        [&](const Cookie& c) { return c.domain == cookie.domain; });
    // At 50 the oldest goes and the new cookie brings the count back to 50. That also frees a
    // place in a full jar, so the next test does not evict a second one.
    if (static_cast<std::size_t>(ofDomain) >= CookiesPerDomainMax) cookies_.erase(oldestOf(&cookie.domain));
    if (cookies_.size() >= CookiesMax) cookies_.erase(oldestOf(nullptr));
    cookies_.push_back(std::move(cookie));
}

std::string CookieJar::cookieField(std::string_view address, std::int64_t now) const {
    const std::string host = requestHost(address);
    const std::string_view path = requestPath(address);
    const bool secure = isSecure(address);
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : cookies_) {
        if (cookie.persistent && cookie.expiry <= now) continue;
        // A host-only cookie needs the very host that set it; any other also goes to the
        // subdomains.
        if (cookie.hostOnly ? host != cookie.domain : !cookieDomainMatches(host, cookie.domain)) continue;
        if (!cookiePathMatches(path, cookie.path)) continue;
        if (cookie.secure && !secure) continue;
        matching.push_back(&cookie);
    }
    // The creation number settles equal path lengths, so the order is the same from one request to
    // the next.
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->creation < b->creation;
    });
    std::string field;
    std::size_t sent = 0;
    for (const Cookie* cookie : matching) {
        // The 1 is for the "=", which a nameless cookie is sent without.
        const std::size_t length =
            cookie->name.size() + cookie->value.size() + (cookie->name.empty() ? 0 : 1);
        // The 2 stands for the "; " before a cookie and is counted for the first as well. Two
        // cookies of 4096 octets each make 4097 + 4097 + 2 = 8196, over 8190, so only the first is
        // sent. The loop ends there and does not try smaller ones further on.
        if (sent == CookiesPerRequestMax || field.size() + length + 2 > CookieFieldMax) break;
        if (!field.empty()) field += "; ";
        if (!cookie->name.empty()) field += cookie->name + "=";
        field += cookie->value;
        ++sent;
    }
    return field;
}

// Refuses the separators that would change the meaning of a Cookie field: ";" in either part and
// "=" in the name. A "=" in the value is fine, since readers divide at the first.
bool CookieJar::add(Cookie cookie, std::int64_t now) {
    std::string_view domain = cookie.domain;
    if (domain.starts_with('.')) domain.remove_prefix(1);
    if (domain.empty() || domain.find_first_of(" \t;,") != std::string_view::npos || hasControl(domain) ||
        hasControl(cookie.name) || hasControl(cookie.value) || hasControl(cookie.path) ||
        cookie.name.find_first_of(";=") != std::string::npos || cookie.value.find(';') != std::string::npos ||
        cookie.name.size() + cookie.value.size() > CookieNameValueMax ||
        cookie.path.size() > CookieAttributeMax || (cookie.name.empty() && cookie.value.empty()))
        return false;
    cookie.domain = lowered(domain);
    if (isIpLiteral(cookie.domain)) cookie.hostOnly = true;
    if (!cookie.path.starts_with('/')) cookie.path = "/";
    // Unlike setCookie, an expired cookie is turned away before store() and so does not remove the
    // one it matches.
    if (cookie.persistent && cookie.expiry <= now) return false;
    store(std::move(cookie), now);
    return true;
}

void CookieJar::endSession() {
    std::erase_if(cookies_, [](const Cookie& c) { return !c.persistent; });
}

bool CookieJar::loadNetscape(const std::string& path, std::int64_t now, std::string& error) {
    // Only a regular file, so that a FIFO in its place never holds the crawl.
    const OpenedForReading opened = openRegularFile(path);
    if (opened.fd < 0) {
        error = path + ": " + readFailureReason(opened.error);
        return false;
    }
    std::string file;
    char block[16 * 1024];
    for (;;) {
        // A signal may interrupt the read before any data arrives; that is tried again, while 0 is
        // the end of the file.
        const ssize_t n = ::read(opened.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error = path + ": " + std::strerror(errno);
            break;
        }
        file.append(block, static_cast<std::size_t>(n));
    }
    ::close(opened.fd);
    if (!error.empty()) return false;
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Cookie cookie;
        std::string_view text = line;
        // Has to be tested before the comment rule, as the mark itself starts with "#". Its 10
        // characters are removed and the rest is read as an ordinary line.
        if (text.starts_with("#HttpOnly_")) {
            cookie.httpOnly = true;
            text.remove_prefix(10);
        } else if (text.empty() || text.front() == '#') {
            continue;
        }
        std::vector<std::string_view> fields;
        // Empty fields are kept, because the meaning of a field lies in its position; the last one
        // runs to the end of the line.
        for (std::size_t start = 0;;) {
            const std::size_t tab = text.find('\t', start);
            fields.push_back(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() == 6) fields.emplace_back();  // an empty value
        if (fields.size() != 7) continue;
        std::string_view domain = fields[0];
        const bool subdomains = fields[1] == "TRUE";
        if (domain.starts_with('.')) domain.remove_prefix(1);
        // A domain that would read back as a comment or an HttpOnly mark, or that holds blanks or
        // control bytes, names no host.
        if (domain.empty() || domain.front() == '#' ||
            domain.find_first_of(" \t") != std::string_view::npos || hasControl(domain) ||
            hasControl(fields[5]) || hasControl(fields[6]))
            continue;
        cookie.domain = lowered(domain);
        cookie.hostOnly = !subdomains;
        // Older files left the path out (the field reads TRUE or FALSE): that, or any path that is
        // not one, is the root's.
        cookie.path = fields[2].starts_with('/') ? std::string(fields[2]) : std::string("/");
        cookie.secure = fields[3] == "TRUE";
        std::int64_t expiry = 0;
        // A non-digit voids the line and an empty field reads as 0, a session cookie. The cap of
        // INT64_MAX / 20 leaves room for one more step of times ten plus nine, so long numbers
        // cannot overflow.
        for (char c : fields[4]) {
            if (c < '0' || c > '9') {
                expiry = -1;
                break;
            }
            expiry = std::min<std::int64_t>(expiry * 10 + (c - '0'), INT64_MAX / 20);
        }
        if (expiry < 0) continue;
        cookie.persistent = expiry != 0;
        cookie.expiry = expiry;
        cookie.name = fields[5];
        cookie.value = fields[6];
        if (cookie.name.size() + cookie.value.size() > CookieNameValueMax) continue;
        // Skipped before store(), so an outdated line does not erase a live cookie already in the
        // jar. Among live lines for the same cookie the later one wins.
        if (cookie.persistent && cookie.expiry <= now) continue;
        store(std::move(cookie), now);
    }
    return true;
}

// A cookie "a" with value "1", shared with the subdomains of example.com, gives ".example.com",
// "TRUE", "/", "FALSE", "0", "a" and "1", divided by tabs. SameSite and the creation number have
// no field and are lost. Expired cookies still in the jar are written too; loadNetscape passes
// over them.
std::string CookieJar::netscapeText(bool keepSession) const {
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const Cookie& cookie : cookies_) {
        if (!cookie.persistent && !keepSession) continue;
        if (cookie.httpOnly) text += "#HttpOnly_";
        text += (cookie.hostOnly ? "" : ".") + cookie.domain + "\t" + (cookie.hostOnly ? "FALSE" : "TRUE") +
                "\t" + cookie.path + "\t" + (cookie.secure ? "TRUE" : "FALSE") + "\t" +
                std::to_string(cookie.persistent ? cookie.expiry : 0) + "\t" + cookie.name + "\t" +
                cookie.value + "\n";
    }
    return text;
}

bool CookieJar::saveNetscape(const std::string& path, bool keepSession, std::string& error) const {
    const std::string text = netscapeText(keepSession);
    // Written beside the target and renamed over it at the end, so a reader finds either the old
    // file or the whole new one, and a failure leaves the old one in place. Being in the same
    // folder keeps the rename within one file system.
    const std::string temp = path + ".new";
    // O_NOFOLLOW makes a symbolic link under the temporary name an error instead of writing
    // through it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    // The mode given to open counts only for a new file; one left over from an earlier run would
    // keep its own.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        // A write may take only part of the text, so the loop goes on from what was accepted.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // close stands first so that it runs after a failed write too; its own failure counts, as a
    // write error may only show here.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = path + ": " + std::strerror(errno != 0 ? errno : EIO);
        ::unlink(temp.c_str());
    }
    return ok;
}

}  // namespace arv
