#include "url/resolve.h"

#include <algorithm>
#include <cstring>

#include "support/strings.h"
#include "url/url_parts.h"

namespace arv {
namespace {

bool isHttpScheme(std::string_view scheme) {
    return equalNoCase(scheme, "http") || equalNoCase(scheme, "https");
}

// Removes every occurrence of pattern, left to right without overlap, in place. Most paths hold
// none, so the first search decides before anything is copied.
bool removeEvery(std::string& text, std::string_view pattern) {
    std::size_t read = text.find(pattern);
    if (read == std::string::npos) return false;
    // Raw pointers: writes through a std::string& would make the compiler reload its data
    // pointer on every character.
    char* p = text.data();
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    std::size_t write = read;
    while (read < n) {
        if (p[read] == pattern[0] && n - read >= m && std::string_view(p + read, m) == pattern) {
            read += m;
        } else {
            p[write++] = p[read++];
        }
    }
    text.resize(write);
    return true;
}

// Scratch texts of the per-link path, kept so that resolving allocates nothing once warm. Per
// thread because resolveUrl is a plain function that every reader of addresses calls, and its
// answer never points into them: nothing outlives the call.
struct ResolveScratch {
    std::string merged;
    std::string composed;
    std::string path;
    std::string result;
};

ResolveScratch& scratch() {
    thread_local ResolveScratch buffers;
    return buffers;
}

}  // namespace

void removeDotSegments(std::string& path) {
    // Only a "." standing alone as a segment is dropped; most paths have none.
    std::string_view view = path;
    if (!view.starts_with("./") && view.find("/./") == std::string_view::npos && !view.ends_with("/.") &&
        view != ".")
        return;
    // Each "." is judged by its neighbours in the input, so the pass works in place with the
    // input's previous character remembered.
    char* p = path.data();
    const std::size_t n = path.size();
    std::size_t read = 0;
    std::size_t write = 0;
    char before = 0;  // 0: at the start
    while (read < n) {
        char c = p[read];
        if (c == '.' && (before == 0 || before == '/')) {
            bool atEnd = read + 1 == n;
            if (!atEnd && p[read + 1] == '/') {
                read += 2;
                before = '/';
                continue;
            }
            if (atEnd) {
                ++read;
                continue;
            }
        }
        p[write++] = c;
        before = c;
        ++read;
    }
    path.resize(write);
}

bool removeParentSegments(std::string& path) {
    if (path.find("..") == std::string::npos) return false;
    char* p = path.data();
    const std::size_t n = path.size();
    std::size_t read = 0;
    std::size_t write = 0;
    bool removed = false;
    // Checks happen at the start of a relative path and after every "/" copied; a path that
    // begins with "/" is checked after that "/", so "/../x" keeps its "..". The scan goes one
    // segment at a time: a segment is either skipped with its "/.." or copied with its "/".
    if (p[0] == '/') p[write++] = p[read++];
    while (read < n) {
        const void* found = std::memchr(p + read, '/', n - read);
        std::size_t slash = found ? static_cast<std::size_t>(static_cast<const char*>(found) - p) : n;
        bool segmentIsParent = slash == read + 2 && p[read] == '.' && p[read + 1] == '.';
        if (slash + 2 < n && !segmentIsParent && p[slash + 1] == '.' && p[slash + 2] == '.' &&
            (slash + 3 == n || p[slash + 3] == '/')) {
            read = slash + 3 < n ? slash + 4 : slash + 3;
            removed = true;
            continue;
        }
        std::size_t end = slash < n ? slash + 1 : n;
        if (write != read) std::memmove(p + write, p + read, end - read);
        write += end - read;
        read = end;
    }
    path.resize(write);
    return removed;
}

bool stripDotPrefixes(std::string& path) {
    if (path.find("./") == std::string::npos) return false;  // "../" holds one too
    bool removed = removeEvery(path, "../");
    if (removeEvery(path, "./")) removed = true;
    return removed;
}

void mergePaths(std::string_view basePath, std::string_view referencePath, std::string& out) {
    // The merge buffer holds 1000 characters: the base's directory comes in cut to 999.
    out.assign(basePath.substr(0, std::min(basePath.size(), std::size_t{999})));
    std::size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash + 1);
    if (out.size() + referencePath.size() <= static_cast<std::size_t>(MergedPathMax))
        out.append(referencePath);
    removeDotSegments(out);
    while (removeParentSegments(out)) {
    }
    while (stripDotPrefixes(out)) {
    }
}

void resolveUrl(std::string_view reference, std::string_view base, std::string& out) {
    ResolveScratch& buffers = scratch();
    UrlPartViews ref;
    UrlPartMask refMask = splitUrlViews(reference, ref);

    std::string_view resolved;
    if (reference.empty()) {
        resolved = base;
    } else if (refMask & UrlPartScheme) {
        // Any scheme counts: mailto:, javascript: and ftp: references are left as they are.
        resolved = reference;
    } else {
        UrlPartViews baseParts;
        splitUrlViews(base, baseParts);
        UrlPartViews parts;
        parts.scheme = baseParts.scheme;
        parts.fragment = ref.fragment;  // never the base's
        if (!ref.netloc.empty()) {
            parts.netloc = ref.netloc;
            parts.path = ref.path;
            parts.params = ref.params;
            parts.query = ref.query;
        } else {
            parts.netloc = baseParts.netloc;
            if (!ref.path.empty() && ref.path.front() == '/') {
                parts.path = ref.path;
                parts.params = ref.params;
                parts.query = ref.query;
            } else if (!ref.path.empty()) {
                mergePaths(baseParts.path, ref.path, buffers.merged);
                parts.path = buffers.merged;
                parts.params = ref.params;
                parts.query = ref.query;
            } else {
                parts.path = baseParts.path;
                if (!ref.params.empty()) {
                    parts.params = ref.params;
                    parts.query = ref.query;
                } else {
                    parts.params = baseParts.params;
                    parts.query = ref.query.empty() ? baseParts.query : ref.query;
                }
            }
        }
        composeUrlViews(parts, buffers.composed);
        resolved = buffers.composed;
    }

    // Every result, the unchanged ones included, is split and composed again with its path rid
    // of "../" and "./". The base and the reference may be views of out, so out is written last.
    UrlPartViews cleaned;
    splitUrlViews(resolved, cleaned);
    buffers.path.assign(cleaned.path);
    while (stripDotPrefixes(buffers.path)) {
    }
    cleaned.path = buffers.path;
    composeUrlViews(cleaned, buffers.result);
    out.assign(buffers.result);
}

void resolveLink(std::string_view link, std::string_view pageBase, std::string_view pageAddress,
                 std::string& out) {
    if (!pageBase.empty()) {
        UrlPartViews baseParts;
        splitUrlViews(pageBase, baseParts);
        if (isHttpScheme(baseParts.scheme)) {
            resolveUrl(link, pageBase, out);
            return;
        }
    }
    resolveUrl(link, pageAddress, out);
}

}  // namespace arv
