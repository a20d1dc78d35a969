#include "crawl/passes/stored_pass.h"

#include "crawl/passes/page_pass.h"
#include "crawl/passes/stylesheet_pass.h"
#include "html/media_types.h"

namespace arv {

BodyPass chooseBodyPass(const BodyFacts& facts) {
    // A fresh answer that names its type is what the type says: an image at thumb.php?id=3 is
    // stored byte for byte, however its name reads.
    if (facts.fresh && !facts.contentType.empty()) {
        const std::string type = mediaTypeOf(facts.contentType);
        if (!type.empty()) {
            if (isHtmlMediaType(type)) return BodyPass::Page;
            return isStylesheetAnswer(facts.contentType, facts.localName) ? BodyPass::Sheet : BodyPass::Store;
        }
    }
    if (facts.answerIsHtml) return BodyPass::Page;
    if (facts.pageByName && !facts.storedAsBinary) return BodyPass::Page;
    if (facts.fresh)
        return isStylesheetAnswer(facts.contentType, facts.localName) ? BodyPass::Sheet : BodyPass::Store;
    if (facts.storedAsPage) return BodyPass::Page;
    return isStylesheetAnswer({}, facts.localName) ? BodyPass::Sheet : BodyPass::Store;
}

PassResult runStoredPass(const PassInput& input, BodyPass pass, const CrawlItem& fetched,
                         const CrawlItem& stored, PagePassContext context, bool followLinks,
                         int titleCapacity) {
    PassResult result;
    context.robotsUnsettled = &result.unsettled;
    context.droppedLinks = &result.droppedLinks;
    context.namesPending = &result.namesPending;
    context.writeError = 0;
    if (pass == BodyPass::Sheet) {
        context.emails = nullptr;  // addresses in a sheet are no mail
        result.outcome = processStylesheet(input.path, input.memory, fetched, stored, context, followLinks);
    } else if (pass == BodyPass::Page) {
        if (input.path.empty())
            processPageInMemory(input.memory, fetched, stored, context, result.title, titleCapacity,
                                followLinks, &result.outcome);
        else
            processPage(input.path, fetched, stored, context, result.title, titleCapacity, followLinks,
                        &result.outcome);
    }
    result.writeError = context.writeError;
    return result;
}

}  // namespace arv
