// The buffers the link work of one pass reuses from link to link, so that the links of a page
// cost no allocation once the buffers have grown: owned by the pass (one per run of the page pass
// or the stylesheet pass) and handed down through LinkPage to the link rewriting, the stylesheet
// rewriting and the judge. A scratch serves one pass at a time. What the judge answers out of it
// lives until the judge's next call with the same scratch; the other buffers are the named
// function's own during its call.
#pragma once

#include <string>

#include "crawl/links/link_judgement.h"
#include "crawl/links/link_site.h"
#include "html/tag_scanner.h"
#include "url/address_parser.h"

namespace arv {

struct LinkScratch {
    // The judge's (crawl/links/link_judgement.cpp).
    LinkSite site;                               // read again when the page's inputs differ
    LinkCharset charset = LinkCharset::Unknown;  // what the page's link bytes are in (its pass sets it)
    std::string crawlKey;                        // the crawl memo's key of the link
    std::string pageKey;                         // the page memo's key of the link
    std::string probe;                           // resolvesByDirectoryAlone
    std::string probeResolution;                 // resolvesByDirectoryAlone: the second probe
    std::string sharedResolution;                // the link resolved from its directory
    LinkOutcome fresh;                           // the texts behind answer
    PageLinkMemo::Entry answer;                  // an outcome no memo keeps
    // The stored page's directory, which every local link text of the page starts from, made
    // once per page and mode (pageDirectoryOf).
    std::string storedPage;
    StorageMode storedMode = StorageMode::SingleDirectory;
    std::string storedPageDirectory;

    // The tag rewriting's (crawl/links/link_rewriting.cpp).
    std::string decoded;        // decodedLink
    TokenizedText tagTokens;    // processTag: the tag's attributes
    TokenizedText extraTokens;  // rewriteExtraAttributes
    std::string extraValue;     // rewriteExtraAttributes: the value rewritten
    std::string extraTag;       // rewriteExtraAttributes: the tag with one more value rewritten
    std::string rewrittenTag;   // processTag: the tag with its extra attributes rewritten
    std::string heldTag;        // processTag: the same, held while the table's link is rewritten
    std::string target;         // processTag: where the table's link points
};

}  // namespace arv
