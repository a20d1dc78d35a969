// The stylesheet pass beside the page pass: a fetched or stored sheet is read whole, its links
// rewritten by crawl/links/css_rewriting.h and the result written to its stored place. Links of
// a sheet are page requisites (an import is a stylesheet itself). Called by the connection slot.
#pragma once

#include <string>
#include <string_view>

#include "crawl/passes/pass_context.h"

namespace arv {

// Sheets longer than this are stored as received, unread.
inline constexpr std::size_t StylesheetPassMaxBytes = 32 * 1024 * 1024;

// Whether a fetched answer is read as a stylesheet: its Content-Type is text/css, or it is
// stored under a .css name and its type says nothing else (none, text/plain or
// application/octet-stream, as servers send for files they do not know).
[[nodiscard]] bool isStylesheetAnswer(std::string_view contentType, std::string_view localName);

// Reads the fetched sheet (a file, or the body in memory when fetchedPath is empty) and writes
// it, rewritten, to its stored place (localFilePath of pageContext); over an earlier copy it is
// written beside it and renamed over it only when complete. A sheet past StylesheetPassMaxBytes
// is stored as received. Stored or NotStored (with context.writeError set when a write failed).
// followLinks: the level rule for the sheet's links where the entry fetches no requisites.
PagePassOutcome processStylesheet(const std::string& fetchedPath, std::string_view body,
                                  const CrawlItem& item, const CrawlItem& pageContext,
                                  PagePassContext& context, bool followLinks);

}  // namespace arv
