#include "crawl/reports/reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crawl/reports/crawl_texts.h"
#include "crawl/store/storage_layout.h"
#include "project/project.h"
#include "support/file_modes.h"
#include "support/paths.h"
#include "support/record_file_stream.h"
#include "support/strings.h"
#include "url/address_parser.h"

namespace arv {

namespace {

// Patterns may or may not end their line themselves; every line ends exactly once.
void writeLine(std::FILE* file, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
}

void writeLine(RecordFileStream& file, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const int accepted =
            file.writeBlock(line.data() + done,
                            static_cast<int>(std::min<std::size_t>(line.size() - done, StreamBufferSize)));
        if (accepted <= 0) return;
        done += static_cast<std::size_t>(accepted);
    }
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

namespace {

// 0 when the log was closed whole and put in place, else the errno of what failed (the new log
// is then removed and the earlier one stays).
int closeAndPlace(std::FILE* file, const CrawlLogCloser& names) {
    // A write that failed on the way (no space left) leaves a log with lines missing, or none: the
    // flush of what is still held names the reason when it fails again.
    errno = 0;
    int error = std::fflush(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (error == 0 && std::ferror(file)) error = EIO;
    if (error == 0 && ::fsync(::fileno(file)) != 0) error = errno;
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0 && std::rename(names.tempPath.c_str(), names.path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(names.tempPath.c_str());
    return error;
}

// What stands at path when it is no plain file, for a report that could not be put there.
std::string placeReason(const std::string& path, int error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return S_ISDIR(info.st_mode)                            ? text(TextKindDirectory)
               : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? text(TextKindDevice)
                                                                : text(TextKindOther);
    return error != 0 ? std::string(std::strerror(error)) : text(TextUnknownFileError);
}

}  // namespace

void CrawlLogCloser::operator()(std::FILE* file) const { (void)closeAndPlace(file, *this); }

std::string closeCrawlLog(CrawlLog& log) {
    if (!log) return {};
    const CrawlLogCloser names = log.get_deleter();
    const int error = closeAndPlace(log.release(), names);
    return error == 0 ? std::string() : reportNotWritten(names.path, error);
}

std::string reportNotWritten(const std::string& path, int error) {
    const std::string reason = placeReason(path, error);
    return formatText(TextStopReportNotWritten, escapeControlBytes(path).c_str(), reason.c_str());
}

CrawlLog openCrawlLog(std::string_view baseDirectory, std::string_view projectFilePath) {
    CrawlLogCloser closer;
    closer.path = crawlFilePath(projectFilePath, baseDirectory, ".log");
    // A hidden name beside the log: ".STEM.log.XXXXXX" in the same directory.
    const std::string stem = crawlFilePath(projectFilePath, baseDirectory, "");
    const std::size_t slash = stem.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    closer.tempPath = stem.substr(0, nameAt) + "." + stem.substr(nameAt) + ".log.XXXXXX";
    const int fd = ::mkostemp(closer.tempPath.data(), O_CLOEXEC);
    if (fd < 0) return CrawlLog(nullptr, closer);
    // The log can show an address with its password: the owner's alone, whatever the umask.
    (void)::fchmod(fd, createdBits(FileAccess::Private));
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        ::unlink(closer.tempPath.c_str());
    }
    return CrawlLog(file, closer);
}

void logFailure(std::FILE* log, std::string_view address, std::string_view reason) {
    if (!log) return;
    std::string copy = escapeControlBytes(withoutPassword(address));
    if (!reason.empty()) copy.append(" (").append(escapeControlBytes(reason)).append(")");
    writeLine(log, formatText(TextLogFailure, copy.c_str()));
    std::fflush(log);
}

void logCancelled(std::FILE* log, std::string_view address) {
    if (!log) return;
    std::string copy = escapeControlBytes(withoutPassword(address));
    writeLine(log, formatText(TextLogCancelled, copy.c_str()));
    std::fflush(log);
}

void logGuessNotFound(std::FILE* log, std::string_view address) {
    if (!log) return;
    std::string copy = escapeControlBytes(withoutPassword(address));
    writeLine(log, formatText(TextLogGuessNotFound, copy.c_str()));
    std::fflush(log);
}

void logRobotsRefused(std::FILE* log, std::string_view address) {
    if (!log) return;
    std::string copy = escapeControlBytes(withoutPassword(address));
    writeLine(log, formatText(TextLogRobotsRefused, copy.c_str()));
    std::fflush(log);
}

void logWriteFailure(std::FILE* log, std::string_view address, std::string_view reason) {
    if (!log) return;
    std::string copy = escapeControlBytes(withoutPassword(address));
    std::string why = escapeControlBytes(reason);
    writeLine(log, formatText(TextLogWriteFailed, copy.c_str(), why.c_str()));
    std::fflush(log);
}

void logNote(std::FILE* log, std::string_view line) {
    if (!log) return;
    writeLine(log, escapeControlBytes(line));
    std::fflush(log);
}

void logStopped(std::FILE* log, std::string_view reason) {
    if (!log) return;
    std::string copy = escapeControlBytes(reason);
    writeLine(log, formatText(TextLogStopped, copy.c_str()));
    std::fflush(log);
}

void logSummary(std::FILE* log, std::string_view summary) {
    if (!log) return;
    writeLine(log, "");
    writeLine(log, std::string(summary));
    std::fflush(log);
}

int writeEmailList(const SortedStringList& addresses, std::string_view baseDirectory,
                   std::string_view projectFilePath) {
    return saveAsText(addresses, crawlFilePath(projectFilePath, baseDirectory, ".txt"), LinkAtPath::Replace);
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

int writeIndexPage(const Project& project, const std::string& projectFilePath, const LinkTable& table,
                   std::string* failure) {
    std::string path = crawlFilePath(projectFilePath, project.BaseDirectory, ".htm");
    if (failure) failure->clear();
    // Written beside and renamed into place like the link table: a link planted at the name is
    // replaced, never written through, and a failed write leaves the earlier page. A named pipe
    // or anything else that is no plain file at the name is refused, never opened.
    errno = 0;
    std::unique_ptr<RecordFileStream> file = openStream(path, StreamMode::Write, LinkAtPath::Replace);
    if (!file) {
        if (failure) *failure = reportNotWritten(path, errno);
        return 1;
    }
    writeLine(*file, text(TextIndexHead));
    for (int i = 0; i < project.Entries.count(); ++i) {
        const ProjectEntry* entry = project.Entries.at(i);
        if (!entry || !entry->Enabled) continue;
        const LinkRecord* record = lookupRecord(table, entry->Url);
        if (!record) continue;
        std::string target = escapeHtml(escapeControlBytes(
            indexLinkText(projectFilePath, record->localName(), entry->Url, project.Mode)));
        std::string label = escapeHtml(
            escapeControlBytes(entry->Description.empty() ? record->localName() : entry->Description));
        writeLine(*file, formatText(TextIndexLine, target.c_str(), label.c_str()));
    }
    writeLine(*file, text(TextIndexFoot));
    errno = 0;
    if (!closeStream(std::move(file)) && failure) *failure = reportNotWritten(path, errno != 0 ? errno : EIO);
    return 1;
}

namespace {

std::string failurePageText(std::string_view address) {
    // A password in the address is for the server only, never for a page anyone may read.
    std::string safe = escapeHtml(withoutPassword(address));
    std::string page = formatText(TextFailurePage, safe.c_str(), safe.c_str());
    while (!page.empty() && (page.back() == '\n' || page.back() == '\r')) page.pop_back();
    page += '\n';
    return page;
}

}  // namespace

bool isFailurePage(const std::string& path, std::string_view address) {
    const std::string page = failurePageText(address);
    if (fileSize(path) != static_cast<std::int64_t>(page.size())) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string read(page.size(), '\0');
    std::size_t done = 0;
    while (done < read.size()) {
        const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == page.size() && read == page;
}

int writeFailurePage(const std::string& path, std::string_view address) {
    // Never through a link planted at the place; a page that cannot be written whole is not left
    // behind empty or cut, where it would pass for a stored page.
    // A named pipe planted there must not hold the crawl: opened without waiting, and only a plain
    // file is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          creationMode(FileAccess::Shared));
    if (fd < 0) return 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string page = failurePageText(address);
    bool ok = writeAllBytes(fd, page.data(), page.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok ? 1 : 0;
}

}  // namespace arv
