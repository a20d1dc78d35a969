#include "crawl/passes/script_pass.h"

#include <optional>
#include <utility>

#include "crawl/links/script_links.h"
#include "html/file_class.h"
#include "html/media_types.h"
#include "support/regular_file.h"
#include "support/strings.h"

namespace arv {

bool isScriptAnswer(std::string_view contentType, std::string_view localName) {
    const std::string type = mediaTypeOf(contentType);
    if (type == "text/javascript" || type == "application/javascript" || type == "application/x-javascript" ||
        type == "text/ecmascript" || type == "application/ecmascript")
        return true;
    const std::string_view extension = fileNameExtension(localName);
    if (!equalNoCase(extension, "js") && !equalNoCase(extension, "mjs")) return false;
    return type.empty() || type == "text/plain" || type == "application/octet-stream";
}

int followScriptLinks(const std::string& storedPath, std::string_view body, const CrawlItem& item,
                      const CrawlItem& pageContext, PagePassContext& context, bool followLinks) {
    if (!context.project) return 0;
    std::string fileText;
    if (body.empty()) {
        std::optional<std::string> stored = readRegularFile(storedPath, ScriptPassMaxBytes, true);
        if (!stored) return 0;
        fileText = std::move(*stored);
        body = fileText;
    } else if (body.size() > ScriptPassMaxBytes) {
        return 0;
    }
    std::string noBase;
    LinkScratch scratch;
    const LinkPage page{item, pageContext, noBase, followLinks, scratch};
    PageLinkMemo memo;
    return followScriptAddresses(body, page, context, &memo);
}

}  // namespace arv
