// The rules that decide whether a link found in a stored page is followed (queued and pointed
// at the local copy) or left pointing at the web: the form of the link as found (linkForm,
// isWebLink), acceptLink (external links, same directory, file classes, include and exclude
// patterns of the entry the page belongs to), the level rule and the duplicate rule. The link
// judge (crawl/links/link_judgement.h) applies linkForm, acceptLink, isBinaryClass and
// claimForQueue to every link it judges; the connection slot applies the level rule to the page
// and adopts the host its start page was redirected to.
#pragma once

#include <string>
#include <string_view>

#include "crawl/store/link_record.h"
#include "html/file_class.h"
#include "project/project.h"

namespace arv {

struct LinkDecision {
    bool accept = true;
    FileClass fileClass{};
};

// What a link as found is by its form alone.
enum class LinkForm {
    Web,    // the scheme "http" or "https" (any letter case), or none: made absolute and judged
    Jump,   // a jump within the page ("#name", "#", or nothing but a fragment as in "?#x"): never followed
    Other,  // another scheme (mailto:, javascript:, data:, ftp: ...): left as it is
};
[[nodiscard]] LinkForm linkForm(std::string_view link);

// True for a link of the Web form that is not empty: such a link may be followed. Others never are.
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
// flags (pages, addresses without extension, stylesheets and fonts always pass, and so do scripts
// (.js, .mjs) that are requisites), then include patterns (accept, overriding the above) and
// exclude patterns (refuse, overriding everything); what passes is then narrowed by the entry's
// regular expressions (crawl/links/regex_filter.h), matched against the whole address without its
// fragment.
[[nodiscard]] LinkDecision acceptLink(std::string_view address, const ProjectEntry& entry,
                                      const LinkScope& scope = {});

// The entry's query rules applied to an absolute address (fragment kept): the parameters whose
// names match one of DropQueryParameters' patterns are dropped, and with SortQuery the rest are
// put in order of name (stable: "a=2&a=1" keeps its order, which a server may read); empty
// parameters go, and a query left empty goes with its "?". Applied to every link judged, before
// any rule sees it, so that one page reached with a session id, a campaign tag or its
// parameters in another order is one address. True when the address changed.
bool tidyQuery(std::string& address, const ProjectEntry& entry);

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
