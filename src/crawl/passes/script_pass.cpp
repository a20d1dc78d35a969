#include "crawl/passes/script_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "crawl/links/script_links.h"
#include "html/file_class.h"
#include "html/media_types.h"
#include "support/strings.h"

namespace arv {

namespace {

bool readWholeScript(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<std::size_t>(info.st_size) <= ScriptPassMaxBytes;
    if (ok) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < text.size()) {
            const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        text.resize(filled);
    }
    ::close(fd);
    return ok;
}

}  // namespace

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
        if (!readWholeScript(storedPath, fileText)) return 0;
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
