/*
 * Writes a crawl's log, its e-mail list, its index page and the page that reports a failed
 * address. The first three get their paths from crawlFilePath, so they share the project file's
 * stem and differ in extension. The log functions work on a plain FILE*, do nothing when it is
 * null and flush after writing. Log and page wording comes from text patterns, and values bound
 * for HTML pass through escapeHtml before they are put into one.
 */
#include "crawl/reports.h"

#include <fcntl.h>
#include <unistd.h>

#include "crawl/crawl_texts.h"
#include "crawl/storage_layout.h"
#include "project/project.h"
#include "support/paths.h"

namespace arv {

namespace {

// Patterns may or may not end their line themselves; every line ends exactly once.
void writeLine(std::FILE* file, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
}

}  // namespace

std::string crawlFilePath(std::string_view projectFilePath, std::string_view baseDirectory,
                          std::string_view extension) {
    std::string path(baseDirectory);
    if (path.empty() || path.back() != '/') path += '/';
    path += projectFileStem(projectFilePath);
    path += extension;
    return path;
}

CrawlLog openCrawlLog(std::string_view baseDirectory, std::string_view projectFilePath) {
    std::string path = crawlFilePath(projectFilePath, baseDirectory, ".log");
    // Mode "w" empties the log of an earlier crawl. When the open fails the CrawlLog is given a
    // null pointer.
    return CrawlLog(std::fopen(path.c_str(), "w"));
}

void logFailure(std::FILE* log, std::string_view address, std::string_view reason) {
    if (!log) return;
    std::string copy(address);
    if (!reason.empty()) copy.append(" (").append(reason).append(")");
    // A line break inside an address or reason would split the entry over two log lines. The cast
    // matters: where char is signed, UTF-8 bytes are negative and would be blanked as well.
    for (char& c : copy) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    writeLine(log, formatText(TextLogFailure, copy.c_str()));
    // Without the flush the line would sit in stdio's buffer and be lost if the process died.
    std::fflush(log);
}

void logCancelled(std::FILE* log, std::string_view address) {
    if (!log) return;
    std::string copy(address);
    for (char& c : copy) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    writeLine(log, formatText(TextLogCancelled, copy.c_str()));
    std::fflush(log);
}

void logWriteFailure(std::FILE* log, std::string_view address, std::string_view reason) {
    if (!log) return;
    std::string copy(address);
    std::string why(reason);
    writeLine(log, formatText(TextLogWriteFailed, copy.c_str(), why.c_str()));
    std::fflush(log);
}

void logStopped(std::FILE* log, std::string_view reason) {
    if (!log) return;
    std::string copy(reason);
    writeLine(log, formatText(TextLogStopped, copy.c_str()));
    std::fflush(log);
}

void logSummary(std::FILE* log, std::string_view summary) {
    if (!log) return;
    // An empty text still gets its line end, which sets the summary off with a blank line.
    writeLine(log, "");
    writeLine(log, std::string(summary));
    std::fflush(log);
}

int writeEmailList(const SortedStringList& addresses, std::string_view baseDirectory,
                   std::string_view projectFilePath) {
    return saveAsText(addresses, crawlFilePath(projectFilePath, baseDirectory, ".txt"));
}

// Each source character is looked at once, so the ampersands this inserts are not escaped again.
// Apostrophes pass unchanged: the result fits element text and double-quoted attribute values, not
// single-quoted ones.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

int writeIndexPage(const Project& project, const std::string& projectFilePath, const LinkTable& table) {
    std::string path = crawlFilePath(projectFilePath, project.BaseDirectory, ".htm");
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return 1;
    writeLine(file, text(TextIndexHead));
    for (int i = 0; i < project.Entries.count(); ++i) {
        const ProjectEntry* entry = project.Entries.at(i);
        if (!entry || !entry->Enabled) continue;
        const LinkRecord* record = lookupRecord(table, entry->Url);
        // An entry whose address has no record in the link table gets no line.
        if (!record) continue;
        std::string target =
            escapeHtml(indexLinkText(projectFilePath, record->LocalName, entry->Url, project.Mode));
        // Without a description the link shows the stored file's local name.
        std::string label = escapeHtml(entry->Description.empty() ? record->LocalName : entry->Description);
        writeLine(file, formatText(TextIndexLine, target.c_str(), label.c_str()));
    }
    writeLine(file, text(TextIndexFoot));
    std::fclose(file);
    return 1;
}

int writeFailurePage(const std::string& path, std::string_view address) {
    // Never through a link planted at the place; a page that cannot be written whole is not left
    // behind empty or cut, where it would pass for a stored page.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    std::string safe = escapeHtml(address);
    // The pattern takes the address in two places, hence the same argument twice.
    std::string page = formatText(TextFailurePage, safe.c_str(), safe.c_str());
    while (!page.empty() && (page.back() == '\n' || page.back() == '\r')) page.pop_back();
    page += '\n';
    bool ok = writeAllBytes(fd, page.data(), page.size());
    // close stands before && so the descriptor is released even after a failed write; its own
    // failure counts too, since some file systems report a write error only then.
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok ? 1 : 0;
}

}  // namespace arv
