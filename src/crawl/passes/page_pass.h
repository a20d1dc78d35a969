// The page pass: one run over a fetched page that copies it to its stored place. The page
// tokenizer (html/page_tokenizer.h) cuts it into text, tags and style blocks; this pass hands
// every complete tag to the link rewriting and every style block to the stylesheet rewriting,
// captures the title and feeds every text run and tag to the e-mail scan. The fetched page is a
// file, read in large blocks, or a body the fetch kept in memory; the stored page is written
// through a buffer.
// Over an earlier stored copy the page is written beside its place and renamed over it only when
// complete, so a cancelled or failed pass leaves that copy as it was; where nothing is stored yet
// it is written in place and removed again by a cancelled or failed pass.
// Called by the connection slot for every fetched or reused page.
#pragma once

#include <string>
#include <string_view>

#include "crawl/passes/pass_context.h"

namespace arv {

// Bytes between two looks at the user interface and the abort flag.
inline constexpr int PagePassCheckInterval = 4096;
// Text runs and tag texts are handed on in pieces of at most this many bytes plus one.
inline constexpr int PagePieceMax = 4096;

// Reads the fetched file and writes the stored page at localFilePath of pageContext's address
// and LocalName, with the fetched file's modification time. item is the page as fetched (links
// resolve against its Address); pageContext the page as taken up (see processTag). The title
// (at most titleCapacity - 2 bytes, blanks trimmed; empty without a TITLE) goes into title.
// False only when the fetched file cannot be opened; a stored file that cannot be written, or a
// pass ended by the abort flag, leaves no new page and still answers true. outcome (when given)
// tells those apart, so a caller never takes a page for stored that is not.
bool processPage(const std::string& fetchedPath, const CrawlItem& item, const CrawlItem& pageContext,
                 PagePassContext& context, std::string& title, int titleCapacity, bool followLinks,
                 PagePassOutcome* outcome = nullptr);

// The same pass over a fetched body held in memory. The stored page keeps the time it is written.
void processPageInMemory(std::string_view body, const CrawlItem& item, const CrawlItem& pageContext,
                         PagePassContext& context, std::string& title, int titleCapacity, bool followLinks,
                         PagePassOutcome* outcome = nullptr);

}  // namespace arv
