// What happens to each tag of a page that is stored: whether it carries links (its table
// attribute, a srcset, a poster, url(...) in a style attribute), whether each is followed
// (queued and pointed at the local copy, the link as found kept in an added OLDREF attribute)
// or pointed at its absolute web address, and what the tag looks like in the stored page. Links already
// rewritten by an earlier pass are read back from their OLDREF, so a stored page scanned again yields the
// same links and gets no second OLDREF. New addresses go into the link table and onto the crawl's work queue.
// Finding tags and attributes is html/tag_scanner.h and html/tag_link_table.h; each link is judged
// by crawl/links/link_judgement.h. Called by the page pass.
#pragma once

#include <string>
#include <string_view>

#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"

namespace arv {

// Rewrites one tag text (without "<" and ">") and appends the result to out. Links resolve
// against page.fetched's Address (after redirection), and local links are made relative to the
// directory page.stored is stored in. A BASE tag sets page.baseAddress. At the entry's depth
// limit (page.followLinks false) links are pointed at the web. A memo (optional) must belong to
// this page.
void processTag(std::string_view tagText, const LinkPage& page, std::string& out, LinkContext& links,
                PageLinkMemo* memo = nullptr);

// The link an attribute value holds: its character references decoded, as a browser reads it.
// A view of value or of decoded.
[[nodiscard]] std::string_view decodedLink(std::string_view value, std::string& decoded);
// Where a judged link points, written for an attribute value: the local link text, or the web
// address with its "&" as "&amp;" so that it reads back as the same address.
void appendTarget(std::string& out, const PageLinkMemo::Entry& outcome);

// The tag text with its CONTENT value written as the delay it had, "; url=" and newAddress
// (within 1024 bytes), and OLDREF="oldLink" on the tag when oldLink is given and the tag stays
// within capacity.
[[nodiscard]] std::string rewriteRefresh(int capacity, std::string_view tagText,
                                         std::string_view contentValue, std::string_view newAddress,
                                         std::string_view oldLink);

}  // namespace arv
