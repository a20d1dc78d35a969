// The rules that decide whether a link found in a stored page is followed (queued and pointed
// at the local copy) or left pointing at the web: the web-link test, acceptLink (external
// links, same directory, file classes, include and exclude patterns of the entry the page
// belongs to), the level rule and the duplicate rule. Called by the link rewriting for every
// link it considers, in the order isWebLink, acceptLink, followsLinks, then the tag rule of the
// page pass; the crawl seeding uses the class result for Binary.
#pragma once

#include <string_view>

#include "crawl/store/link_record.h"
#include "html/file_class.h"
#include "project/project.h"

namespace arv {

struct LinkDecision {
    bool accept = true;
    FileClass fileClass{};
};

// True when the link's scheme is "http" or "https" (any letter case) or it has none, and it is more than a
// fragment alone: such a link is made absolute and judged. Others are never followed.
[[nodiscard]] bool isWebLink(std::string_view link);

// What the link is to the page it was found on, where that changes the rules.
struct LinkScope {
    // A page requisite of an entry that fetches them: neither the external-link nor the
    // same-directory rule refuses it (a page's images and sheets often live elsewhere).
    bool requisite = false;
    // A stylesheet link or import: of the stylesheet class whatever its name says.
    bool stylesheet = false;
};

// The entry's filters applied to an absolute address: external links (by EffectiveHost when it
// is set, else by the start address's host, port included), same directory, the seven class
// flags (pages, addresses without extension, stylesheets and fonts always pass), then include
// patterns (accept, overriding the above) and exclude patterns (refuse, overriding everything).
[[nodiscard]] LinkDecision acceptLink(std::string_view address, const ProjectEntry& entry,
                                      const LinkScope& scope = {});

// The level rule: the links of a page at pageLevel are followed while MaxLevel > pageLevel.
[[nodiscard]] bool followsLinks(const ProjectEntry& entry, int pageLevel);

// The duplicate rule for an address already in the table: true (and Scheduled set) when the
// record must be queued again, false when it was queued during this crawl already.
[[nodiscard]] bool claimForQueue(LinkRecord& record);

// A file of a class other than 0 (no extension) and 1 (page) is stored as fetched.
[[nodiscard]] bool isBinaryClass(FileClass fileClass);

// The host of redirectedTo becomes the entry's EffectiveHost when that is still empty.
void adoptEffectiveHost(ProjectEntry& entry, std::string_view redirectedTo);

}  // namespace arv
