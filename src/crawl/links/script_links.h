// What becomes of the addresses a page's scripts name (html/script_addresses.h finds them):
//  - the literal a handler attribute or a javascript: link navigates to is a link like any
//    other: judged, and written as its local link text (or its web address) inside the code,
//    since the code says for sure that it is an address and where it goes;
//  - the strings of script text (an inline script, a fetched .js file) that the cautious rule
//    takes are judged and followed, but never rewritten: a string that looks like an address may
//    be something else, and a script may join it to others. A file the script loads by a path
//    relative to where it is then works from the copy, which keeps the site's relative places;
//  - the scripts rustdoc loads by a name it builds from its rustdoc-vars element.
// An address only script strings named (LinkRecord::ScriptGuess) that the server answers 404 or
// 410 was a guess that missed, not a broken link: the crawl notes it and counts no failure.
// Not here: finding the tags and attributes (the link rewriting), reading files (the passes).
#pragma once

#include <string>
#include <string_view>

#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"
#include "net/failure_reason.h"

namespace arv {

// The code of a handler or of a javascript: link with each navigation literal judged: written
// into rewritten with the literals that changed; false when none did. followed tells whether any
// went to a local copy. A literal whose target would not read back inside its quotes stays.
bool rewriteNavigationLiterals(std::string_view code, const LinkPage& page, LinkContext& links,
                               PageLinkMemo* memo, std::string& rewritten, bool& followed);

// Judges every string of script text the cautious rule takes: a page as a link a reader
// follows, any other file (a script, an index, an image) as something the page needs. Answers
// how many were followed.
int followScriptAddresses(std::string_view script, const LinkPage& page, LinkContext& links,
                          PageLinkMemo* memo);

// For a DIV or META named rustdoc-vars: follows, as requisites, the scripts named by its
// data-root-path, a built name and its data-resource-suffix.
// Whether a failed fetch is a guess from a script that named nothing: the record is known only from
// script strings and the server answered that the address does not exist.
[[nodiscard]] bool isMissingGuess(const LinkRecord& record, const FetchFailure& failure);

void followRustdocScripts(std::string_view tagName, const TokenizedText& tokens, const LinkPage& page,
                          LinkContext& links, PageLinkMemo* memo);

}  // namespace arv
