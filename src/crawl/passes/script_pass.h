// The script pass beside the stylesheet pass: a fetched script (.js, .mjs, or a JavaScript
// answer) is stored as received, then read for the addresses its strings name, which are
// judged and followed (crawl/links/script_links.h) relative to the script's own address. The
// stored script is never changed. Called by the connection slot.
#pragma once

#include <string>
#include <string_view>

#include "crawl/passes/pass_context.h"

namespace arv {

// Scripts longer than this are not read for addresses.
inline constexpr std::size_t ScriptPassMaxBytes = 16 * 1024 * 1024;

// Whether a fetched answer is read as a script: its Content-Type is a JavaScript type, or it is
// stored under a .js or .mjs name and its type says nothing else (none, text/plain or
// application/octet-stream).
[[nodiscard]] bool isScriptAnswer(std::string_view contentType, std::string_view localName);

// Reads the script (body when it is not empty, else the stored copy at storedPath) and follows
// the addresses the cautious rule takes among its strings. Answers how many were followed.
// followLinks: the level rule for the pages it names.
int followScriptLinks(const std::string& storedPath, std::string_view body, const CrawlItem& item,
                      const CrawlItem& pageContext, PagePassContext& context, bool followLinks);

}  // namespace arv
