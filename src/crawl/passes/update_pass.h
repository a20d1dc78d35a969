// What differs between an update and a rebuild at the level of one stored copy (is it recent
// enough to keep and scan again?), and the clean-up after a crawl: the removal of stored files
// that the site no longer reaches. Removal never touches anything outside the base directory,
// whatever the link table holds. Used by the connection slots and the crawl's end.
#pragma once

#include <string>

#include "crawl/reports/crawl_front_end.h"
#include "crawl/store/link_table.h"

namespace arv {

struct Project;

// True when the copy at localPath has a size above 0 and its date is fewer calendar days before
// today than daysUpdate (so days update 0 keeps nothing).
[[nodiscard]] bool isCopyRecent(const std::string& localPath, int daysUpdate);
// Whether the address must be fetched in this crawl: always in Rebuild, else unless recent.
[[nodiscard]] bool decideFetch(const std::string& localPath, CrawlMode mode, int daysUpdate);

// True when path names something strictly inside baseDirectory once symbolic links of its
// directory are resolved (the file itself need not exist).
[[nodiscard]] bool isInsideDirectory(const std::string& path, const std::string& baseDirectory);

// Deletes the file of every RemovalCandidate record and removes the record; a file that cannot
// be deleted, or that would lie outside the base directory, keeps its record. Directories
// emptied by a deletion go too, up to (never including) the base directory. Answers 1; removed
// (when given) receives the number of records removed.
int removeUnreferencedFiles(LinkTable& table, const Project& project, const std::string& projectFilePath,
                            ProcessingView& view, int* removed = nullptr);

}  // namespace arv
