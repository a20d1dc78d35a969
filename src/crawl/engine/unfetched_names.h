// Which stored pages may link an address the crawl never stored, so that only those are passed
// again to point such links at the web (CrawlRun::pointUnfetchedLinksAtTheWeb). A stored page
// links a file by its local name, written as it is when the name holds only letters, digits and
// ".-_~": a page whose bytes hold none of the names links none of them. With names that are
// written escaped, or too many to look for (a crawl stopped early leaves thousands), every page
// may link one. Used by the crawl's end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arv {

// Beyond this many names every page is passed again: looking for each in each page would cost
// more than the passes.
inline constexpr std::size_t UnfetchedNamesLookedFor = 64;

class UnfetchedNames {
public:
    void add(std::string_view localName);
    // Whether the stored page at path may link one of the names (true when it cannot be read).
    [[nodiscard]] bool mayBeLinkedFrom(const std::string& path) const;

private:
    std::vector<std::string> names_;
    bool everyPage_ = false;
};

}  // namespace arv
