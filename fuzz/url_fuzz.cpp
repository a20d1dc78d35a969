// libFuzzer target: address splitting, composition and resolution, the web-address questions and
// the local directories made of addresses. The input is a reference, a line feed and a base
// (without a line feed the whole input is both). Besides running clean, the results must keep
// the promises callers build on: parts within their maxima, the view forms equal to the copying
// ones, resolution in place equal to resolution into another text, and a stored directory that
// never leaves its base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/local_directory.h"
#include "url/resolve.h"
#include "url/url_parts.h"
#include "url/web_address.h"

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// reports the abort as a crash with its input.
void require(bool condition) {
    if (!condition) std::abort();
}

void checkSplit(std::string_view address) {
    arv::UrlParts parts;
    arv::UrlPartViews views;
    arv::UrlPartMask mask = arv::splitUrl(address, parts);
    require(arv::splitUrlViews(address, views) == mask);
    require(parts.scheme == views.scheme && parts.netloc == views.netloc && parts.path == views.path &&
            parts.params == views.params && parts.query == views.query && parts.fragment == views.fragment);
    require(static_cast<int>(parts.scheme.size()) <= arv::UrlSchemeMax);
    require(static_cast<int>(parts.netloc.size()) <= arv::UrlNetlocMax);
    require(static_cast<int>(parts.path.size()) <= arv::UrlPathMax);
    require(static_cast<int>(parts.params.size()) <= arv::UrlParamsMax);
    require(static_cast<int>(parts.query.size()) <= arv::UrlQueryMax);
    require(static_cast<int>(parts.fragment.size()) <= arv::UrlFragmentMax);
    // A mask bit must be set exactly when its part is not empty; a bit set for an empty part fails
    // just as a missing bit does.
    require(((mask & arv::UrlPartScheme) != 0) == !parts.scheme.empty());
    require(((mask & arv::UrlPartNetloc) != 0) == !parts.netloc.empty());
    require(((mask & arv::UrlPartPath) != 0) == !parts.path.empty());
    require(((mask & arv::UrlPartQuery) != 0) == !parts.query.empty());
    require(((mask & arv::UrlPartFragment) != 0) == !parts.fragment.empty());

    std::string composed;
    std::string composedViews;
    (void)arv::composeUrl(parts, composed);
    (void)arv::composeUrlViews(views, composedViews);
    require(composed == composedViews);
    require(static_cast<int>(composed.size()) <= arv::ComposedUrlMax);

    std::string rooted(address);
    (void)arv::dropRootPath(rooted);
    // findFragmentMark must answer -1 or the position of a '#'. The sign is tested first, because
    // a negative number cast to size_t would become huge.
    int mark = arv::findFragmentMark(address);
    require(mark == -1 ||
            (mark >= 0 && static_cast<std::size_t>(mark) < address.size() && address[mark] == '#'));
}

void checkResolve(std::string_view reference, std::string_view base) {
    std::string out;
    arv::resolveUrl(reference, base, out);
    // The output string is also the base here, and the reference further down. A resolver that
    // cleared or overwrote its output before it had finished reading its input would give a result
    // different from out.
    std::string inPlace(base);
    arv::resolveUrl(reference, inPlace, inPlace);
    require(inPlace == out);
    std::string inReference(reference);
    arv::resolveUrl(inReference, base, inReference);
    require(inReference == out);
    checkSplit(out);

    std::string link;
    // These results are not compared with anything; the calls are there to find crashes and memory
    // errors, once with the fuzzed base as second argument and once as third.
    arv::resolveLink(reference, base, "http://h/d/p.htm", link);
    arv::resolveLink(reference, "", base, link);

    arv::UrlParts parts;
    arv::UrlParts baseParts;
    (void)arv::splitUrl(reference, parts);
    (void)arv::splitUrl(base, baseParts);
    std::string merged;
    arv::mergePaths(baseParts.path, parts.path, merged);
    require(static_cast<int>(merged.size()) <= arv::UrlPathMax);

    // Each pass shortens the path when it answers true, so these loops end.
    std::string path(reference);
    arv::removeDotSegments(path);
    while (arv::removeParentSegments(path)) {
    }
    // Repeating until the answer is false must leave neither "../" nor "./" anywhere, not just at
    // the start. A remainder such as "a./b" would still fail.
    std::string stripped(reference);
    while (arv::stripDotPrefixes(stripped)) {
    }
    require(stripped.find("../") == std::string::npos && stripped.find("./") == std::string::npos);
}

void checkWeb(std::string_view address, std::string_view other) {
    arv::WebAddressParts parts;
    bool web = arv::splitWebAddress(address, parts);
    // Passing null for the outputs asks only the question; the answer must not depend on whether
    // the parts are wanted.
    require(web == arv::splitWebAddress(address, nullptr, nullptr, nullptr));
    require(static_cast<int>(parts.host.size()) <= arv::WebHostMax);
    require(static_cast<int>(parts.path.size()) <= arv::WebPathMax);
    require(static_cast<int>(parts.query.size()) <= arv::WebQueryMax);
    (void)arv::isWebAddress(address);

    std::string host;
    std::string target;
    (void)arv::splitRequestTarget(address, &host, &target);
    require(static_cast<int>(target.size()) <= arv::RequestTargetMax);
    std::string hostName;
    int port = 0;
    (void)arv::splitHostPort(parts.host, &hostName, &port);
    (void)arv::splitHostPort(address, &hostName, &port);
    require(static_cast<int>(hostName.size()) <= arv::HostNameMax);

    (void)arv::sameHost(address, other);
    (void)arv::sameDirectoryOrBelow(address, other);
    (void)arv::sameDirectoryOrBelow(other, address);

    std::string directory;
    std::string fileName;
    (void)arv::splitUrlPath(address, &directory, &fileName);
    // The copying form and the view form must cut at the same place, and a slash may never end up
    // in the file name.
    std::string_view directoryView;
    std::string_view fileNameView;
    arv::splitUrlPathViews(address, directoryView, fileNameView);
    require(directory == directoryView && fileName == fileNameView);
    require(fileName.find('/') == std::string::npos);

    // source and prefixed are separate strings, while same is input and output at once; both ways
    // must give the same text.
    std::string source(address);
    std::string prefixed;
    arv::ensureHttpScheme(source, prefixed);
    std::string same(address);
    arv::ensureHttpScheme(same, same);
    require(same == prefixed);
    std::string www(address);
    (void)arv::prefixWwwAddress(www);
}

// A stored directory relative to the base: no leading "/", no "." or ".." component.
void requireInsideBase(std::string_view directory) {
    require(static_cast<int>(directory.size()) < arv::LocalDirectoryCapacity);
    require(directory.empty() || directory.front() != '/');
    std::size_t start = 0;
    // The loop uses <= so that an empty text and the part after a trailing slash are still looked
    // at once. "a/b/" gives "a", "b" and an empty component, which is allowed; "a/../b" stops at
    // the second component.
    while (start <= directory.size()) {
        std::size_t end = directory.find('/', start);
        if (end == std::string_view::npos) end = directory.size();
        std::string_view component = directory.substr(start, end - start);
        require(component != "." && component != "..");
        start = end + 1;
    }
}

void checkLocal(std::string_view address, std::string_view other) {
    std::string site;
    std::string sitePath;
    arv::siteDirectory(address, site);
    arv::sitePathDirectory(address, sitePath);
    requireInsideBase(site);
    requireInsideBase(sitePath);

    std::string local;
    arv::localSiteDirectory(address, "/base/", local);
    arv::localPathDirectory(address, "/base", local);
    // The base was passed without a closing slash, so the prefix test shows that one was inserted.
    // "/base/" has 6 characters, and the rest after them is held to the same rule as a relative
    // directory.
    require(local.rfind("/base/", 0) == 0);
    requireInsideBase(std::string_view(local).substr(6));

    std::string otherPath;
    arv::sitePathDirectory(other, otherPath);
    std::string relative;
    arv::relativeDirectory(sitePath, otherPath, relative);
    arv::relativeDirectory(otherPath, sitePath, relative);
    std::string parent(sitePath);
    arv::parentDirectory(parent);
    arv::dropTrailingSeparator(parent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    // Only the first line feed splits: "a\nb\nc" gives the reference "a" and the base "b\nc".
    // Without one, find answers npos and substr(0, npos) is the whole input.
    std::string_view reference = input.substr(0, newline);
    std::string_view base = newline == std::string_view::npos ? input : input.substr(newline + 1);

    checkSplit(reference);
    checkSplit(base);
    checkResolve(reference, base);
    // The order is swapped for the second call, so that both halves are tried in either role.
    checkWeb(reference, base);
    checkWeb(base, reference);
    checkLocal(reference, base);
    checkLocal(base, reference);
    return 0;
}
