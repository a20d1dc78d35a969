// The rewriting of a stylesheet's text: every url(...) and @import is judged by the link judge
// like a tag's link; a followed one points at its local copy with the link as found kept in a
// comment right after it ("url(../h/a.png)/*OLDREF:a.png*/"), so a sheet scanned again yields
// the same web addresses and gets no second comment. A link not followed is pointed at its
// absolute address; data: and other schemes stay.
// Serves stored stylesheets (crawl/passes/stylesheet_pass.h), <style> blocks of pages and style
// attributes (the page pass and the link rewriting). Not here: reading or storing files.
#pragma once

#include <string>
#include <string_view>

#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"

namespace arv {

// Appends sheet to out with its links rewritten. memo (optional) belongs to page.
void rewriteStylesheetText(std::string_view sheet, const LinkPage& page, LinkContext& links,
                           PageLinkMemo* memo, std::string& out);

}  // namespace arv
