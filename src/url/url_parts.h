// The six-part address split and its composition: scheme, network location, path, parameters,
// query and fragment, each cut at its fixed maximum. Parsing never fails; it says what it found in
// a mask. Also the two small key helpers of the link table (fragment mark, root path).
// Does not resolve (url/resolve.h) and does not know web addresses (url/web_address.h).
// Called by resolution, link rewriting, local naming, file classes and the link table's keys.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// Part maxima. Stored addresses, local names and keys depend on them.
inline constexpr int UrlSchemeMax = 19;
inline constexpr int UrlNetlocMax = 499;
inline constexpr int UrlPathMax = 999;
inline constexpr int UrlParamsMax = 499;
inline constexpr int UrlQueryMax = 1499;
inline constexpr int UrlFragmentMax = 99;
// A composed address keeps one character of its 1999-character buffer spare.
inline constexpr int ComposedUrlMax = 1997;

// One bit for each part that was found non-empty.
using UrlPartMask = unsigned;
inline constexpr UrlPartMask UrlPartScheme = 0x01;
inline constexpr UrlPartMask UrlPartNetloc = 0x02;
inline constexpr UrlPartMask UrlPartPath = 0x04;
inline constexpr UrlPartMask UrlPartParams = 0x08;
inline constexpr UrlPartMask UrlPartQuery = 0x10;
inline constexpr UrlPartMask UrlPartFragment = 0x20;

struct UrlParts {
    std::string scheme;    // before the first ":"
    std::string netloc;    // after "//" up to the next "/"
    std::string path;      // the rest, up to ";" or "?"
    std::string params;    // after the first ";" of the path part
    std::string query;     // after the first "?"
    std::string fragment;  // after the first "#"
};

// The same split as views into the address, for callers on the per-link path that must not
// allocate. The views are already cut at the part maxima; they live as long as the address text.
struct UrlPartViews {
    std::string_view scheme;
    std::string_view netloc;
    std::string_view path;
    std::string_view params;
    std::string_view query;
    std::string_view fragment;
};

UrlPartMask splitUrl(std::string_view address, UrlParts& parts);
UrlPartMask splitUrlViews(std::string_view address, UrlPartViews& parts);
// The fragment splitUrlViews would give (after the first "#", cut at UrlFragmentMax), without
// splitting the rest.
std::string_view urlFragmentView(std::string_view address);

// Appends each non-empty part with its separator; a piece that would take the text past
// ComposedUrlMax is left out whole. The output must not be the text of one of the parts.
bool composeUrl(const UrlParts& parts, std::string& out);
bool composeUrlViews(const UrlPartViews& parts, std::string& out);

// True when the address has a network location and its path is exactly "/", which is then removed
// and the address composed again in place: "http://example/" becomes "http://example".
bool dropRootPath(std::string& address);

// Index of the first "#", or -1.
int findFragmentMark(std::string_view address);
// The address with its fragment (from the first "#") removed: what is queued, fetched and compared
// as the page itself.
inline std::string_view withoutFragment(std::string_view address) {
    return address.substr(0, address.find('#'));
}

}  // namespace arv
