#include "crawl/passes/stylesheet_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "crawl/links/css_rewriting.h"
#include "crawl/store/storage_layout.h"
#include "crawl/store/stored_files.h"
#include "html/css_scanner.h"
#include "html/file_class.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/strings.h"

namespace arv {

namespace {

// The whole fetched file, or false when it cannot be read or is too long to be read here.
bool readWhole(const std::string& path, std::string& text, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) <= StylesheetPassMaxBytes;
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

// Writes the sheet to path: beside it first and renamed over it, so that an earlier copy stays
// whole until the new one is. stamp (optional) is the modification time it takes. 0, or the
// errno of what failed.
int storeReplacing(const std::string& path, std::string_view text, const struct stat* stamp,
                   const std::string& tempDirectory) {
    std::string temp;
    const int fd = createBeside(path, tempDirectory, "sheet", temp);
    if (fd < 0) return errno != 0 ? errno : EEXIST;
    bool ok = writeAllBytes(fd, text.data(), text.size());
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    if (ok && stamp) copyModificationTime(*stamp, fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

// The media type alone: no parameters, no blanks, lower case.
std::string mediaType(std::string_view contentType) {
    std::string type(contentType.substr(0, contentType.find(';')));
    type = trimBlanks(TrimMode::Both, type);
    for (char& c : type) c = foldLower(c);
    return type;
}

}  // namespace

bool isStylesheetAnswer(std::string_view contentType, std::string_view localName) {
    const std::string type = mediaType(contentType);
    if (type == "text/css") return true;
    if (!equalNoCase(fileNameExtension(localName), "css")) return false;
    return type.empty() || type == "text/plain" || type == "application/octet-stream";
}

PagePassOutcome processStylesheet(const std::string& fetchedPath, std::string_view body,
                                  const CrawlItem& item, const CrawlItem& pageContext,
                                  PagePassContext& context, bool followLinks) {
    if (!context.project) return PagePassOutcome::NotStored;
    const Project& project = *context.project;
    const std::string storedPath = localFilePath(pageContext.Address, pageContext.LocalName,
                                                 project.BaseDirectory, context.projectFile, project.Mode);
    std::string fileText;
    struct stat info {};
    const bool fromFile = !fetchedPath.empty();
    if (fromFile) {
        if (!readWhole(fetchedPath, fileText, info)) {
            // Too long to read here (or unreadable): stored as received, when it can be.
            if (copyFile(storedPath, fetchedPath) == 1) return PagePassOutcome::Stored;
            context.writeError = errno != 0 ? errno : EIO;
            return PagePassOutcome::NotStored;
        }
        body = fileText;
    }
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    std::string noBase;
    LinkScratch scratch;
    const LinkPage page{item, pageContext, noBase, followLinks, scratch};
    PageLinkMemo memo;
    rewriteStylesheetText(body, page, context, &memo, out);
    context.writeError = storeReplacing(storedPath, out, fromFile ? &info : nullptr, context.tempDirectory);
    return context.writeError == 0 ? PagePassOutcome::Stored : PagePassOutcome::NotStored;
}

}  // namespace arv
