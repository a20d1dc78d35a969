#include "url/resolve.h"

#include <algorithm>

#include "url/url_parts.h"

namespace arv {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHttpScheme(std::string_view scheme) {
    return scheme.size() == 4 && lower(scheme[0]) == 'h' && lower(scheme[1]) == 't' &&
           lower(scheme[2]) == 't' && lower(scheme[3]) == 'p';
}

// Removes every occurrence of pattern, left to right without overlap, in place.
bool removeEvery(std::string& text, std::string_view pattern) {
    std::size_t n = text.size();
    std::size_t read = 0;
    std::size_t write = 0;
    bool removed = false;
    while (read < n) {
        if (n - read >= pattern.size() && std::string_view(text).substr(read, pattern.size()) == pattern) {
            read += pattern.size();
            removed = true;
        } else {
            text[write++] = text[read++];
        }
    }
    text.resize(write);
    return removed;
}

// Scratch texts of the per-link path, kept so that resolving allocates nothing once warm.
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
    // Each "." is judged by its neighbours in the input, so the pass works in place with the
    // input's previous character remembered.
    std::size_t n = path.size();
    std::size_t read = 0;
    std::size_t write = 0;
    char before = 0;  // 0: at the start
    while (read < n) {
        char c = path[read];
        if (c == '.' && (before == 0 || before == '/')) {
            bool atEnd = read + 1 == n;
            if (!atEnd && path[read + 1] == '/') {
                read += 2;
                before = '/';
                continue;
            }
            if (atEnd) {
                ++read;
                continue;
            }
        }
        path[write++] = c;
        before = c;
        ++read;
    }
    path.resize(write);
}

bool removeParentSegments(std::string& path) {
    std::size_t n = path.size();
    std::size_t read = 0;
    std::size_t write = 0;
    bool removed = false;
    // A check happens at the start of a relative path and after every "/" copied; a path that
    // begins with "/" is checked after that "/", so "/../x" keeps its "..".
    bool check = n > 0 && path[0] != '/';
    while (read < n) {
        if (check) {
            check = false;
            std::size_t slash = path.find('/', read);
            bool segmentIsParent = slash == read + 2 && path[read] == '.' && path[read + 1] == '.';
            if (slash != std::string::npos && !segmentIsParent && slash + 2 < n &&
                path[slash + 1] == '.' && path[slash + 2] == '.' &&
                (slash + 3 == n || path[slash + 3] == '/')) {
                read = slash + 3 < n ? slash + 4 : slash + 3;
                removed = true;
                check = true;
                continue;
            }
        }
        char c = path[read++];
        path[write++] = c;
        if (c == '/') check = true;
    }
    path.resize(write);
    return removed;
}

bool stripDotPrefixes(std::string& path) {
    bool removed = removeEvery(path, "../");
    if (removeEvery(path, "./")) removed = true;
    return removed;
}

void mergePaths(std::string_view basePath, std::string_view referencePath, std::string& out) {
    // The merge buffer holds 1000 characters: the base's directory comes in cut to 999.
    out.assign(basePath.substr(0, std::min(basePath.size(), std::size_t{999})));
    std::size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash + 1);
    if (out.size() + referencePath.size() <= static_cast<std::size_t>(MergedPathMax)) out.append(referencePath);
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
