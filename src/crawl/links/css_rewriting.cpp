/*
 * Copies a sheet to out piece by piece, replacing the links judged to be on the web and passing
 * the bytes between through unchanged. Each link goes from the scanner to judgeLink, which may
 * also record and queue its address, so rewriting a sheet feeds the crawl too.
 */
#include "crawl/links/css_rewriting.h"

#include "crawl/links/read_back.h"
#include "html/css_scanner.h"
#include "html/tag_link_table.h"

namespace arv {

void rewriteStylesheetText(std::string_view sheet, const LinkPage& page, LinkContext& links,
                           PageLinkMemo* memo, std::string& out) {
    std::size_t position = 0;
    std::size_t copied = 0;
    StylesheetLink found;
    std::string oldRef;
    while (nextStylesheetLink(sheet, position, found)) {
        const bool hadOldRef = readCssOldRef(found.comment, oldRef);
        const std::string_view asFound = hadOldRef ? std::string_view(oldRef) : std::string_view(found.link);
        // Skipping here or below leaves copied alone, so the link goes out as written with the
        // next piece or the tail.
        if (asFound.empty()) continue;
        const LinkQuestion question{asFound, TagLinkKind::Link,
                                    found.import ? LinkRole::Stylesheet : LinkRole::Requisite};
        // The next judgeLink may overwrite this entry, so it is used up within this turn.
        const PageLinkMemo::Entry& outcome = judgeLink(question, page, links, memo);
        if (!outcome.web) continue;
        const std::string_view target = outcome.record ? outcome.linkText : outcome.resolved;
        out.append(sheet.substr(copied, found.offset - copied));
        if (found.string)
            appendCssString(out, target);
        else
            appendCssUrl(out, target);
        // The comment of an earlier pass stays where it is; a new one keeps the link as found.
        if (outcome.record && !hadOldRef) appendCssOldRef(out, asFound);
        copied = found.offset + found.length;
    }
    out.append(sheet.substr(copied));
}

}  // namespace arv
