#include "url/web_address.h"

#include <algorithm>

#include "support/strings.h"
#include "url/web_split.h"

namespace arv {
namespace {

constexpr std::string_view HttpPrefix = "http://";
constexpr std::string_view HttpsPrefix = "https://";
constexpr std::string_view WwwPrefix = "www.";

// The maximum must not be negative: the cast would turn it into a huge length and nothing would be
// cut.
std::string_view cut(std::string_view text, int max) {
    return text.substr(0, std::min(text.size(), static_cast<std::size_t>(max)));
}

// An empty view empties the text, so a refused address leaves no old value in the caller's
// outputs.
void put(std::string* out, std::string_view value) {
    if (out) out->assign(value);
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the way atoi does: leading blanks, one sign, digits up to the first non-digit; no digits
// give 0. At most PortDigitsMax characters come in, so the value always fits.
int readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Nine digits give at most 999999999, which a 32-bit int holds. " +80x" gives 80: the blank
    // and the sign are skipped and the "x" ends the number.
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

namespace detail {

WebSplit splitWebViews(std::string_view address) {
    WebSplit split;
    std::size_t hostStart = 0;
    if (address.size() >= HttpPrefix.size() + 1 && startsWithNoCase(address, HttpPrefix)) {
        hostStart = HttpPrefix.size();
    } else if (address.size() >= HttpsPrefix.size() + 1 && startsWithNoCase(address, HttpsPrefix)) {
        hostStart = HttpsPrefix.size();
    } else if (address.size() >= WwwPrefix.size() + 1 && startsWithNoCase(address, WwwPrefix)) {
        hostStart = 0;
    } else {
        return split;
    }
    split.isWeb = true;
    std::string_view rest = address.substr(hostStart);
    std::size_t slash = rest.find('/');
    // A userinfo ("user:password@") is never part of the host: the host begins after the last "@"
    // before the path, the query or the fragment.
    const std::size_t at = rest.substr(0, findAnyOf(rest, "/?#")).rfind('@');
    if (at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
        slash = rest.find('/');
    }
    split.host = cut(rest.substr(0, slash), WebHostMax);
    // A host longer than its maximum is cut there and its address yields no path.
    if (slash == std::string_view::npos || slash > static_cast<std::size_t>(WebHostMax)) return split;

    std::string_view fromSlash = rest.substr(slash);
    split.target = cut(fromSlash, RequestTargetMax);
    std::size_t mark = fromSlash.find('?');
    split.path = cut(fromSlash.substr(0, mark), WebPathMax);
    if (mark == std::string_view::npos || mark > static_cast<std::size_t>(WebPathMax)) return split;
    split.query = cut(fromSlash.substr(mark + 1), WebQueryMax);
    return split;
}

std::string_view hostNameView(std::string_view hostField, int* port) {
    // An IPv6 literal keeps its brackets; its port follows the "]".
    std::size_t colon = hostField.find(':');
    if (!hostField.empty() && hostField.front() == '[') {
        const std::size_t close = hostField.find(']');
        colon = close == std::string_view::npos ? std::string_view::npos : hostField.find(':', close);
        if (close == std::string_view::npos) hostField = hostField.substr(0, 0);
    }
    std::string_view name = cut(hostField.substr(0, colon), HostNameMax);
    if (port) {
        *port = -1;
        if (colon != std::string_view::npos && colon <= static_cast<std::size_t>(HostNameMax)) {
            std::string_view digits = cut(hostField.substr(colon + 1), PortDigitsMax);
            if (!digits.empty()) *port = readDecimal(digits);
        }
    }
    return name;
}

}  // namespace detail

bool splitWebAddress(std::string_view address, std::string* host, std::string* path, std::string* query) {
    detail::WebSplit split = detail::splitWebViews(address);
    put(host, split.host);
    put(path, split.path);
    put(query, split.query);
    return split.isWeb;
}

bool splitWebAddress(std::string_view address, WebAddressParts& parts) {
    return splitWebAddress(address, &parts.host, &parts.path, &parts.query);
}

bool isWebAddress(std::string_view address) {
    detail::WebSplit split = detail::splitWebViews(address);
    return split.isWeb && !split.host.empty();
}

bool splitRequestTarget(std::string_view address, std::string* host, std::string* target) {
    detail::WebSplit split = detail::splitWebViews(address);
    put(host, split.host);
    put(target, split.target);
    return split.isWeb;
}

bool splitHostPort(std::string_view hostField, std::string* hostName, int* port) {
    std::string_view name = detail::hostNameView(hostField, port);
    put(hostName, name);
    return true;
}

bool sameHost(std::string_view a, std::string_view b) {
    return equalNoCase(detail::splitWebViews(a).host, detail::splitWebViews(b).host);
}

bool sameDirectoryOrBelow(std::string_view a, std::string_view b) {
    detail::WebSplit splitA = detail::splitWebViews(a);
    detail::WebSplit splitB = detail::splitWebViews(b);
    if (!equalNoCase(splitA.host, splitB.host)) return false;
    std::string_view dirA, dirB, file;
    splitUrlPathViews(splitA.path, dirA, file);
    splitUrlPathViews(splitB.path, dirB, file);
    if (dirB.size() < dirA.size()) return false;
    return equalNoCase(dirB.substr(0, dirA.size()), dirA);
}

void splitUrlPathViews(std::string_view path, std::string_view& directory, std::string_view& fileName) {
    std::string_view scanned = cut(path, UrlFileNameMax);
    std::size_t slash = scanned.rfind('/');
    std::size_t nameStart = 0;
    if (slash == std::string_view::npos) {
        directory = {};
    } else {
        directory = path.substr(0, slash + 1);
        nameStart = slash + 1;
    }
    std::string_view name = path.substr(nameStart);
    // The name also ends at a "/" beyond the scanned stretch: a file name holding "/" would make
    // subdirectories (or climb out of one) when it becomes a local file name.
    name = name.substr(0, findAnyOf(name, ";?/"));
    fileName = cut(name, UrlFileNameMax);
}

bool splitUrlPath(std::string_view path, std::string* directory, std::string* fileName) {
    std::string_view dir, name;
    splitUrlPathViews(path, dir, name);
    put(directory, dir);
    put(fileName, name);
    return true;
}

void ensureHttpScheme(std::string& source, std::string& target) {
    const std::size_t scheme = webSchemeLength(source);
    if (scheme > 0 && source.size() > scheme) {
        for (std::size_t i = 0; i < scheme; ++i) source[i] = foldLower(source[i]);
        if (&target != &source) target = source;
        return;
    }
    if (&target == &source) {
        source.insert(0, HttpPrefix);
        return;
    }
    target.clear();
    target.reserve(HttpPrefix.size() + source.size());
    target.append(HttpPrefix).append(source);
}

std::size_t webSchemeLength(std::string_view address) {
    if (startsWithNoCase(address, HttpPrefix)) return HttpPrefix.size();
    if (startsWithNoCase(address, HttpsPrefix)) return HttpsPrefix.size();
    return 0;
}

bool isSecureAddress(std::string_view address) { return startsWithNoCase(address, HttpsPrefix); }

int defaultPortFor(std::string_view address) {
    return isSecureAddress(address) ? DefaultHttpsPort : DefaultHttpPort;
}

bool prefixWwwAddress(std::string& address) {
    if (!address.starts_with(WwwPrefix)) return false;
    address.insert(0, HttpPrefix);
    return true;
}

}  // namespace arv
