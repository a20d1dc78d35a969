// The crawl's second output: a web archive (WARC files and their CDXJ indexes, archive/
// warc_writer.h) of every exchange that got an answer, robots.txt and redirections included, beside
// the folder copy. One per crawl of a project whose WebArchive is set; owned by the crawl run.
// A write that fails ends the archive, never the copy: failure() is then the stop's detail.
// Not here: what the fetch keeps for it (http/fetch_archive.h).
#pragma once

#include <optional>
#include <string>

#include "archive/warc_writer.h"
#include "crawl/reports/crawl_front_end.h"
#include "http/fetch_archive.h"
#include "support/date_stamp.h"

namespace arv {

struct Project;
struct Preferences;
struct CrawlShared;

// The first file's name when the project names none: NAME-YYYYMMDDhhmmss.warc.gz (the project
// file's name without ".krv", the crawl's start in UTC) in the project file's folder.
std::string defaultArchivePath(const std::string& projectFile, std::time_t start);

class CrawlArchive {
public:
    // Starts the archive: its warcinfo names the program, the options that shape the crawl and
    // the start addresses. False (failure() says why) when the file cannot be made.
    bool open(const Project& project, const Preferences& preferences, const std::string& projectFile,
              CrawlMode mode, const std::string& userAgent);
    bool isOpen() const { return open_; }

    // Makes a fetch's record ready; spillFile takes a payload too large for memory.
    void prepare(FetchArchive& archive, const std::string& spillFile) const;
    // Writes what one fetch kept: each answer and its request; the accepted answer with its
    // payload when the fetch stored it whole (result FetchDone); a 304 as a server-not-modified
    // revisit of the copy of copyDate. False when this write ended the archive.
    bool record(const FetchArchive& archive, int result, const std::optional<DateStamp>& copyDate);
    // Ends the last file and writes its index. False when that (or anything before) failed.
    bool close();

    // The archive ended on a failure: the stop's detail, in words (empty: none).
    std::string failure() const;
    // The failure was told already (the crawl notes the stop once).
    bool failureTold = false;

private:
    bool writeRecords(const FetchArchive& archive, int result, const std::optional<DateStamp>& copyDate);

    WarcWriter writer_;
    bool open_ = false;
};

// Opens the archive of a crawl of a project whose WebArchive is set and hands it to the slots
// (shared.archive); one that cannot be made is noted as the ArchiveNotWritten stop. True when
// it is open.
bool openCrawlArchive(CrawlShared& shared, CrawlArchive& archive, CrawlMode mode,
                      const std::string& userAgent);
// Ends the crawl's archive (its last index written); a failure is noted as above.
void closeCrawlArchive(CrawlShared& shared, CrawlArchive& archive);

// Records a fetch in the crawl's archive when it keeps one; the first failure to write it is
// noted as the crawl's ArchiveNotWritten stop (which ends nothing else).
void archiveFetch(CrawlShared& shared, const FetchArchive& archive, int result,
                  const std::optional<DateStamp>& copyDate);

}  // namespace arv
