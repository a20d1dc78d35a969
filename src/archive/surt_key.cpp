/*
 * Turns an address into a key under which variants of the same page compare equal and the pages of
 * one domain sort together. It works in one pass over a lower-cased copy: scheme, fragment and
 * user part are cut away, the host is split into labels and written backwards, then port, path and
 * sorted query follow.
 */
#include "archive/surt_key.h"

#include <algorithm>
#include <vector>

#include "support/strings.h"

namespace arv {

std::string surtKey(std::string_view address) {
    std::string lowered(address);
    // Folds path and query as well as host, so "/A" and "/a" share a key. The views below point
    // into lowered, which must not change after this.
    for (char& c : lowered) c = foldLower(c);
    std::string_view rest = lowered;
    int defaultPort = 0;
    if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
        defaultPort = 80;
    } else if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
        defaultPort = 443;
    } else {
        // Returns the address as given, not the lower-cased copy.
        return std::string(address);
    }
    rest = rest.substr(0, rest.find('#'));
    const std::size_t pathStart = rest.find_first_of("/?");
    // Cut off before the search for "@", so an "@" in the path or query is not taken for the end
    // of a user part.
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view pathAndQuery =
        pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // The host, and a port that is not the scheme's own.
    std::string_view host = authority;
    std::string_view port;
    const std::size_t colon = authority.rfind(':');
    // In "[::1]" the last colon lies inside the brackets, so a "]" after it means there is no
    // port; "[::1]:8080" does split.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // Port 80 is dropped for http but kept for https.
    if (port == std::to_string(defaultPort)) port = {};
    // "www", "www2" and the like name the same site.
    if (host.starts_with("www")) {
        std::size_t digits = 3;
        while (digits < host.size() && host[digits] >= '0' && host[digits] <= '9') ++digits;
        // "www2.example.org" becomes "example.org", while "wwwx.org" has no dot after the digits
        // and stays whole.
        if (digits < host.size() && host[digits] == '.') host.remove_prefix(digits + 1);
    }
    std::string key;
    key.reserve(address.size() + 2);
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        const std::size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Backwards over an unsigned index: the test comes before the decrement, so the loop ends
    // after label 0.
    for (std::size_t i = labels.size(); i-- > 0;) {
        key.append(labels[i]);
        if (i > 0) key.push_back(',');
    }
    if (!port.empty()) {
        key.push_back(':');
        key.append(port);
    }
    key.push_back(')');
    const std::size_t question = pathAndQuery.find('?');
    const std::string_view path = pathAndQuery.substr(0, question);
    key.append(path.empty() ? std::string_view("/") : path);
    // A bare "?" at the end adds nothing to the key.
    if (question != std::string_view::npos && question + 1 < pathAndQuery.size()) {
        std::vector<std::string_view> parameters;
        std::string_view query = pathAndQuery.substr(question + 1);
        for (std::size_t start = 0;;) {
            const std::size_t amp = query.find('&', start);
            parameters.push_back(query.substr(start, amp == std::string_view::npos ? amp : amp - start));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
        // Compares whole "name=value" texts by bytes, so "a=10" comes before "a=2"; repeated
        // parameters are kept.
        std::sort(parameters.begin(), parameters.end());
        key.push_back('?');
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (i > 0) key.push_back('&');
            key.append(parameters[i]);
        }
    }
    return key;
}

}  // namespace arv
