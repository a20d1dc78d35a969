// The three text files a crawl leaves beside the link table in the base directory, named after
// the project file: the crawl log (".log": one line per failed address with its reason and per
// address a cancel left unfetched, then the summary), the e-mail list (".txt") and the index page
// (".htm", one link per enabled entry to its stored start page). The index page's targets and texts are
// HTML-escaped, since both come from addresses, titles and descriptions. Called by the crawl (crawl/engine)
// and its slots.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "crawl/store/link_table.h"
#include "support/record_list.h"

namespace arv {

struct Project;

// base directory, "/" unless it ends with one, the project file's stem, extension (".log").
std::string crawlFilePath(std::string_view projectFilePath, std::string_view baseDirectory,
                          std::string_view extension);

// Closing the log puts it in place: it is written beside its name (".STEM.log.XXXXXX") and renamed
// over the earlier log when the crawl ends, so a crawl that dies keeps the earlier log whole. A
// log any of whose writes failed (a full disk) is dropped, and the earlier log stays.
struct CrawlLogCloser {
    std::string tempPath;
    std::string path;
    void operator()(std::FILE* file) const;
};
using CrawlLog = std::unique_ptr<std::FILE, CrawlLogCloser>;

// Created anew (an old log is replaced when it is closed, never written through a link); null
// when it cannot be created, and every log call then does nothing.
CrawlLog openCrawlLog(std::string_view baseDirectory, std::string_view projectFilePath);
// Closes the log and puts it in place. Empty when that worked, else what the user is told:
// "PATH could not be written (REASON)", the earlier log left as it was.
std::string closeCrawlLog(CrawlLog& log);
// The same words for any report the user relies on that could not be written at path, error the
// errno of the failure (0: none known): what stands there when it is no plain file, else the
// system's reason.
std::string reportNotWritten(const std::string& path, int error);
// "Failed: ADDRESS", with " (REASON)" after it when a reason is known; line breaks and other
// control bytes of either become blanks, so one failure is always one line.
void logFailure(std::FILE* log, std::string_view address, std::string_view reason = {});
// "Refused by robots.txt: ADDRESS", control bytes escaped as in every log line.
void logRobotsRefused(std::FILE* log, std::string_view address);
// An address under way at a cancel: not fetched, and not a failure.
void logCancelled(std::FILE* log, std::string_view address);
// An address only a script's string named, which the server says does not exist (no failure).
void logGuessNotFound(std::FILE* log, std::string_view address);
// A failed address whose file could not be written, with the system's reason.
void logWriteFailure(std::FILE* log, std::string_view address, std::string_view reason);
// A line of its own (a note on how a server is treated), control bytes escaped.
void logNote(std::FILE* log, std::string_view line);
// The line that names why the crawl stopped early.
void logStopped(std::FILE* log, std::string_view reason);
// An empty line, then the summary line.
void logSummary(std::FILE* log, std::string_view summary);

// 1 when written (else errno tells why); the list replaces any older one.
int writeEmailList(const SortedStringList& addresses, std::string_view baseDirectory,
                   std::string_view projectFilePath);

// & < > " as entities, so outside text cannot add markup or leave an attribute value.
std::string escapeHtml(std::string_view text);

// The index page; always 1. A page that cannot be written is skipped and, with failure given,
// failure says so (reportNotWritten); it is left empty when the page was written.
int writeIndexPage(const Project& project, const std::string& projectFilePath, const LinkTable& table,
                   std::string* failure = nullptr);

// The page stored in place of a page that could not be fetched and had no stored copy. 1 when
// written.
int writeFailurePage(const std::string& path, std::string_view address);
// Whether the file at path is exactly the failure page writeFailurePage writes for address: a copy
// that is only that may be offered for removal when the address fails again.
bool isFailurePage(const std::string& path, std::string_view address);

}  // namespace arv
