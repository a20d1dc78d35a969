// The stylesheet pass beside the tag pass: every url(...) and @import of a sheet is judged by
// the link judge like a tag's link and rewritten, a followed one to its local copy with the link
// as found kept in a comment right after it ("url(../h/a.png)/*OLDREF:a.png*/"), so a stored
// sheet scanned again by an update yields the same web addresses and gets no second comment.
// A link not followed is pointed at its absolute address; data: and other schemes stay.
// Serves stored stylesheets (processStylesheet), <style> blocks of pages and style attributes
// (rewriteStylesheetText, called by the page pass and the link rewriting). Links of a sheet are
// page requisites (an import is a stylesheet itself).
#pragma once

#include <string>
#include <string_view>

#include "crawl/link_judgement.h"
#include "crawl/page_pass.h"

namespace arv {

// Sheets longer than this are stored as received, unread.
inline constexpr std::size_t StylesheetPassMaxBytes = 32 * 1024 * 1024;

// Appends sheet to out with its links rewritten. memo (optional) belongs to page.
void rewriteStylesheetText(std::string_view sheet, const LinkPage& page, LinkContext& links,
                           PageLinkMemo* memo, std::string& out);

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
