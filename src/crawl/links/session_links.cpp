#include "crawl/links/session_links.h"

#include <string>

#include "support/strings.h"

namespace arv {

bool endsLoginSession(std::string_view address) {
    // The path begins at the first "/" after the authority; the fragment is never sent.
    const std::size_t scheme = address.find("://");
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t path = address.find_first_of("/?#", authority);
    if (path == std::string_view::npos) return false;
    std::string rest(address.substr(path, address.find('#', path) - path));
    for (char& c : rest) c = foldLower(c);
    for (const std::string_view word : SessionEndingWords)
        if (rest.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace arv
