/*
 * Decides from a link's text, its absolute address and the settings of its entry whether a crawl
 * may follow it. The link judge first sorts links by form, then resolves the address, has
 * tidyQuery rewrite it and passes the result to acceptLink; the later rules and the table key
 * therefore see the tidied address. The state kept between calls lies in the caller's objects:
 * EffectiveHost, which once set changes what counts as external, and a record's Scheduled flag.
 */
#include "crawl/links/link_acceptance.h"

#include <algorithm>
#include <vector>

#include "crawl/links/regex_filter.h"
#include "support/strings.h"
#include "support/wildcard.h"
#include "url/url_parts.h"
#include "url/web_address.h"

namespace arv {

LinkForm linkForm(std::string_view link) {
    UrlPartViews parts;
    const UrlPartMask mask = splitUrlViews(link, parts);
    // A link without a scheme falls through, so relative paths and an empty link come out as Web;
    // isWebLink sorts out the empty one.
    if ((mask & UrlPartScheme) && !equalNoCase(parts.scheme, "http") && !equalNoCase(parts.scheme, "https"))
        return LinkForm::Other;
    // "#" alone has no fragment to split off, and ":#x" or "?#x" nothing but one.
    if (mask == UrlPartFragment || link.starts_with('#')) return LinkForm::Jump;
    return LinkForm::Web;
}

bool isWebLink(std::string_view link) { return !link.empty() && linkForm(link) == LinkForm::Web; }

namespace {

bool hostOf(std::string_view address, std::string& host) {
    return splitWebAddress(address, &host, nullptr, nullptr);
}

// Program, Document and Other share the one IncludeOther flag. Pages, stylesheets and addresses
// without extension have no flag here, so only the other rules of acceptLink can refuse them.
bool refusedByClass(FileClass fileClass, const ProjectEntry& entry) {
    switch (fileClass) {
        case FileClass::Image:
            return !entry.IncludeImages;
        case FileClass::Audio:
            return !entry.IncludeAudio;
        case FileClass::Video:
            return !entry.IncludeVideo;
        case FileClass::Java:
            return !entry.IncludeJava;
        case FileClass::ActiveX:
            return !entry.IncludeActiveX;
        case FileClass::Plugin:
            return !entry.IncludePlugins;
        case FileClass::Program:
        case FileClass::Document:
        case FileClass::Other:
            return !entry.IncludeOther;
        case FileClass::NoExtension:
        case FileClass::Page:
        case FileClass::Style:
            return false;
    }
    return false;
}

// The start address the same-directory test measures against: once the start page has been
// redirected to another host, its directory on that host (otherwise no address of the site the
// crawl now follows could ever lie in it).
std::string startDirectoryAddress(const ProjectEntry& entry) {
    if (entry.EffectiveHost.empty()) return entry.Url;
    std::string path;
    splitWebAddress(entry.Url, nullptr, &path, nullptr);
    // Only the host is exchanged; scheme and path stay those of Url. A start path /docs/i.htm with
    // EffectiveHost b is measured as /docs/ on b.
    return (isSecureAddress(entry.Url) ? "https://" : "http://") + entry.EffectiveHost + path;
}

}  // namespace

LinkDecision acceptLink(std::string_view address, const ProjectEntry& entry, const LinkScope& scope) {
    LinkDecision decision;
    bool external = false;
    if (scope.requisite) {
        // Neither rule below applies to what the page needs to show.
    } else if (!entry.EffectiveHost.empty()) {
        std::string host;
        hostOf(address, host);
        external = !equalNoCase(host, entry.EffectiveHost);
    } else {
        external = !sameHost(entry.Url, address);
    }
    // A refusal does not return early: an include pattern further down may still turn it round,
    // and fileClass must be filled in for the caller either way.
    if (!entry.ExternalLinks && external) decision.accept = false;
    if (!scope.requisite && entry.SameDirectory &&
        !sameDirectoryOrBelow(startDirectoryAddress(entry), address))
        decision.accept = false;
    // The stylesheet scope outranks the name: a sheet served as style.php is classed Style, which
    // refusedByClass lets through, whatever IncludeOther says.
    decision.fileClass = scope.stylesheet ? FileClass::Style : fileClassOf(address);
    // A script the page loads is part of the page, like its sheets: the Java box is for applets
    // and for scripts only linked to.
    const bool neededScript =
        scope.requisite && decision.fileClass == FileClass::Java && isScriptAddress(address);
    if (!neededScript && refusedByClass(decision.fileClass, entry)) decision.accept = false;
    // The order of these steps is the precedence. With images off, a.png is refused above,
    // accepted again by a matching include pattern, and refused for good if an exclude pattern
    // matches too.
    if (!entry.IncludePatterns.empty() && matchesAnyPattern(address, entry.IncludePatterns))
        decision.accept = true;
    if (!entry.ExcludePatterns.empty() && matchesAnyPattern(address, entry.ExcludePatterns))
        decision.accept = false;
    // The regular expressions narrow what the rules above let through, the include ones too.
    if (decision.accept && (!entry.IncludeRegex.empty() || !entry.ExcludeRegex.empty()) &&
        !regexFiltersAccept(address.substr(0, address.find('#')), entry.IncludeRegex, entry.ExcludeRegex))
        decision.accept = false;
    return decision;
}

bool followsLinks(const ProjectEntry& entry, int pageLevel) {
    // With MaxLevel 2 the links of pages at levels 0 and 1 are followed, those at level 2 are not;
    // MaxLevel 0 follows none.
    return static_cast<int>(entry.MaxLevel) > pageLevel;
}

bool claimForQueue(LinkRecord& record) {
    if (record.Scheduled) return false;
    // The flag is set before the address is queued, so a caller whose push fails must clear it
    // again, or the address is not claimed later in the crawl.
    record.Scheduled = true;
    return true;
}

bool isBinaryClass(FileClass fileClass) { return !isPageClass(fileClass); }

void adoptEffectiveHost(ProjectEntry& entry, std::string_view redirectedTo) {
    // The first host adopted stays: a later redirect does not move the limits acceptLink works
    // with.
    if (!entry.EffectiveHost.empty() || redirectedTo.empty()) return;
    std::string host;
    hostOf(redirectedTo, host);
    // The field holds at most 100 bytes.
    copyMax(entry.EffectiveHost, host, EffectiveHostMax);
}

bool tidyQuery(std::string& address, const ProjectEntry& entry) {
    if (entry.DropQueryParameters.empty() && entry.SortQuery == 0) return false;
    const std::size_t fragment = std::min(address.find('#'), address.size());
    const std::size_t mark = address.find('?');
    // A "?" behind the "#" belongs to the fragment and starts no query.
    if (mark == std::string::npos || mark > fragment) return false;
    // This view and those in kept point into address, which must stay unchanged until tidied is
    // complete.
    const std::string_view query = std::string_view(address).substr(mark + 1, fragment - mark - 1);
    std::vector<std::string_view> kept;
    // The bound includes query.size() so that an empty last piece, as in "a=1&", ends the loop
    // normally; it is then skipped as empty.
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view parameter = query.substr(start, end - start);
        start = end + 1;
        if (parameter.empty()) continue;
        // Without "=" the whole parameter is its name.
        const std::string_view name = parameter.substr(0, parameter.find('='));
        if (!entry.DropQueryParameters.empty() && matchesAnyPattern(name, entry.DropQueryParameters))
            continue;
        kept.push_back(parameter);
    }
    if (entry.SortQuery != 0) {
        const auto nameOf = [](std::string_view p) { return p.substr(0, p.find('=')); };
        // Names compare byte by byte, so upper case sorts before lower case. Values must stay out
        // of the comparison, or repeated names would change order.
        std::stable_sort(kept.begin(), kept.end(), [&nameOf](std::string_view a, std::string_view b) {
            return nameOf(a) != nameOf(b) ? nameOf(a) < nameOf(b) : false;
        });
    }
    // Dropping sid and sorting turns "?b=2&sid=9&a=1#t" into "?a=1&b=2#t". With nothing kept, no
    // "?" is written.
    std::string tidied = address.substr(0, mark);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        tidied += i == 0 ? '?' : '&';
        tidied.append(kept[i]);
    }
    tidied.append(address, fragment, std::string::npos);
    if (tidied == address) return false;
    address = std::move(tidied);
    return true;
}

}  // namespace arv
