#include "url/url_parts.h"

#include <algorithm>
#include <cstring>

namespace arv {
namespace {

UrlPartViews viewsOf(const UrlParts& parts) {
    return {parts.scheme, parts.netloc, parts.path, parts.params, parts.query, parts.fragment};
}

// Index arithmetic over the raw text: this split runs several times for every link of a page.
class Stretch {
public:
    explicit Stretch(std::string_view text) : text_(text.data()) {}

    // First occurrence of c within [from, to] (inclusive), or -1.
    int find(int from, int to, char c) const {
        if (from > to) return -1;
        const void* at = std::memchr(text_ + from, c, static_cast<std::size_t>(to - from + 1));
        return at ? static_cast<int>(static_cast<const char*>(at) - text_) : -1;
    }

    // The text of [from, to], cut at max characters.
    std::string_view view(int from, int to, int max) const {
        if (from > to) return {};
        return {text_ + from, static_cast<std::size_t>(std::min(to - from + 1, max))};
    }

    char at(int index) const { return text_[index]; }

private:
    const char* text_;
};

}  // namespace

std::string_view urlFragmentView(std::string_view address) {
    const std::size_t mark = address.find('#');
    if (mark == std::string_view::npos) return {};
    const std::string_view fragment = address.substr(mark + 1);
    return fragment.substr(0, std::min<std::size_t>(fragment.size(), UrlFragmentMax));
}

UrlPartMask splitUrlViews(std::string_view address, UrlPartViews& parts) {
    parts = {};
    UrlPartMask mask = 0;
    const Stretch text(address);
    // The still unassigned stretch is [s, e]; each step claims one end of it, in the order
    // fragment, scheme, network location, query, parameters, path.
    int s = 0;
    int e = static_cast<int>(address.size()) - 1;

    int d = text.find(s, e, '#');
    if (d >= 0) {
        parts.fragment = text.view(d + 1, e, UrlFragmentMax);
        if (!parts.fragment.empty()) mask |= UrlPartFragment;
        e = d - 1;
    }
    d = text.find(s, e, ':');
    if (d >= 0) {
        parts.scheme = text.view(s, d - 1, UrlSchemeMax);
        if (!parts.scheme.empty()) mask |= UrlPartScheme;
        s = d + 1;
    }
    if (s + 1 <= e && text.at(s) == '/' && text.at(s + 1) == '/') {
        s += 2;
        d = text.find(s, e, '/');
        parts.netloc = text.view(s, d >= 0 ? d - 1 : e, UrlNetlocMax);
        if (!parts.netloc.empty()) mask |= UrlPartNetloc;
        // Without a "/" after the host, whatever follows it (even "?" or ";") stays in the netloc.
        if (d < 0) return mask;
        s = d;
    }
    d = text.find(s, e, '?');
    if (d >= 0) {
        parts.query = text.view(d + 1, e, UrlQueryMax);
        if (!parts.query.empty()) mask |= UrlPartQuery;
        e = d - 1;
    }
    d = text.find(s, e, ';');
    if (d >= 0) {
        parts.params = text.view(d + 1, e, UrlParamsMax);
        if (!parts.params.empty()) mask |= UrlPartParams;
        e = d - 1;
    }
    parts.path = text.view(s, e, UrlPathMax);
    if (!parts.path.empty()) mask |= UrlPartPath;
    return mask;
}

UrlPartMask splitUrl(std::string_view address, UrlParts& parts) {
    UrlPartViews views;
    UrlPartMask mask = splitUrlViews(address, views);
    parts.scheme.assign(views.scheme);
    parts.netloc.assign(views.netloc);
    parts.path.assign(views.path);
    parts.params.assign(views.params);
    parts.query.assign(views.query);
    parts.fragment.assign(views.fragment);
    return mask;
}

bool composeUrlViews(const UrlPartViews& parts, std::string& out) {
    out.clear();
    out.reserve(parts.scheme.size() + parts.netloc.size() + parts.path.size() + parts.params.size() +
                parts.query.size() + parts.fragment.size() + 8);
    // Each separator and each part is one piece, left out whole when it would not fit.
    auto put = [&out](std::string_view piece) {
        if (out.size() + piece.size() > static_cast<std::size_t>(ComposedUrlMax)) return false;
        out.append(piece);
        return true;
    };
    bool netlocWritten = false;
    if (!parts.scheme.empty()) {
        put(parts.scheme);
        // "://" only where a network location (or an absolute path) follows, so that "mailto:x"
        // or "javascript:f()" compose back to themselves instead of gaining a "//".
        bool hierarchical = !parts.netloc.empty() || (!parts.path.empty() && parts.path.front() == '/');
        put(hierarchical ? std::string_view("://") : std::string_view(":"));
    }
    if (!parts.netloc.empty()) {
        // A scheme-less network location keeps its "//"; without it the host would turn into a path.
        if (parts.scheme.empty()) put("//");
        netlocWritten = put(parts.netloc);
    }
    if (!parts.path.empty()) {
        if (netlocWritten && !out.empty() && out.back() != '/' && parts.path.front() != '/') put("/");
        put(parts.path);
    }
    if (!parts.params.empty()) {
        put(";");
        put(parts.params);
    }
    if (!parts.query.empty()) {
        put("?");
        put(parts.query);
    }
    if (!parts.fragment.empty()) {
        put("#");
        put(parts.fragment);
    }
    return true;
}

bool composeUrl(const UrlParts& parts, std::string& out) { return composeUrlViews(viewsOf(parts), out); }

bool dropRootPath(std::string& address) {
    UrlPartViews views;
    splitUrlViews(address, views);
    if (views.netloc.empty() || views.path != "/") return false;
    views.path = {};
    std::string composed;
    composeUrlViews(views, composed);
    address.swap(composed);
    return true;
}

int findFragmentMark(std::string_view address) {
    std::size_t at = address.find('#');
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace arv
