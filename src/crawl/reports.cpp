#include "crawl/reports.h"

#include "crawl/crawl_texts.h"
#include "crawl/storage_layout.h"
#include "project/project.h"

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
    return CrawlLog(std::fopen(path.c_str(), "w"));
}

void logFailure(std::FILE* log, std::string_view address) {
    if (!log) return;
    std::string copy(address);
    writeLine(log, formatText(TextLogFailure, copy.c_str()));
    std::fflush(log);
}

void logSummary(std::FILE* log, std::string_view elapsed, int fetched, int processed, int found) {
    if (!log) return;
    std::string copy(elapsed);
    writeLine(log, "");
    writeLine(log, formatText(TextSummaryEmail, copy.c_str(), fetched, processed, found));
    std::fflush(log);
}

void logLine(std::FILE* log, std::string_view line) {
    if (!log) return;
    writeLine(log, std::string(line));
    std::fflush(log);
}

int writeEmailList(const SortedStringList& addresses, std::string_view baseDirectory,
                   std::string_view projectFilePath) {
    return saveAsText(addresses, crawlFilePath(projectFilePath, baseDirectory, ".txt"));
}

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
        if (!record) continue;
        std::string target =
            escapeHtml(indexLinkText(projectFilePath, record->LocalName, entry->Url, project.Mode));
        std::string label = escapeHtml(entry->Description.empty() ? record->LocalName : entry->Description);
        writeLine(file, formatText(TextIndexLine, target.c_str(), label.c_str()));
    }
    writeLine(file, text(TextIndexFoot));
    std::fclose(file);
    return 1;
}

int writeFailurePage(const std::string& path, std::string_view address) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return 0;
    std::string safe = escapeHtml(address);
    writeLine(file, formatText(TextFailurePage, safe.c_str(), safe.c_str()));
    return std::fclose(file) == 0 ? 1 : 0;
}

}  // namespace arv
