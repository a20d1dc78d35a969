#include "crawl/passes/update_pass.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "crawl/reports/crawl_texts.h"
#include "crawl/store/storage_layout.h"
#include "project/project.h"
#include "support/date_stamp.h"
#include "support/paths.h"
#include "support/place_below.h"

namespace arv {

namespace {

// The canonical form of path, or of its nearest existing parent with the rest appended.
std::string canonicalForm(const std::string& path) {
    std::string head = path;
    std::string tail;
    while (!head.empty()) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved)) return std::string(resolved) + tail;
        std::size_t slash = head.find_last_of('/');
        if (slash == std::string::npos) return {};
        tail = head.substr(slash) + tail;
        head.resize(slash);
    }
    return {};
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

bool isCopyRecent(const std::string& localPath, int daysUpdate) {
    if (fileSize(localPath) <= 0) return false;
    DateStamp stamp;
    if (!fileTime(localPath, stamp)) return false;
    return daysBetween(nowLocal(), stamp) < daysUpdate;
}

bool decideFetch(const std::string& localPath, CrawlMode mode, int daysUpdate) {
    if (mode != CrawlMode::Update) return true;
    return !isCopyRecent(localPath, daysUpdate);
}

bool isInsideDirectory(const std::string& path, const std::string& baseDirectory) {
    std::string base = canonicalForm(baseDirectory);
    if (base.empty()) return false;
    // The file itself is not resolved: a symbolic link stored in the tree is removed as a link.
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    std::string directory = canonicalForm(path.substr(0, slash));
    if (directory.empty()) return false;
    if (base == "/") return true;
    return directory == base || directory.compare(0, base.size() + 1, base + "/") == 0;
}

int removeUnreferencedFiles(LinkTable& table, const Project& project, const std::string& projectFilePath,
                            ProcessingView& view, int* removed) {
    view.setCaption(text(TextProgramName));
    view.setLabel(text(TextRemovingFiles));
    const int total = table.Records.count();
    int shownPercent = -1;
    // The records of removed files go in one sweep at the end, so the pass stays linear in the
    // table however many files it removes.
    std::vector<char> gone(static_cast<std::size_t>(total), 0);
    for (int i = 0; i < total; ++i) {
        LinkRecord* record = table.Records.at(i);
        if (!record->RemovalCandidate) continue;
        const int percent = (i + 1) * 100 / total;
        if (percent != shownPercent) {
            view.setProgress(percent);
            shownPercent = percent;
        }
        std::string path = localFilePath(record->address(), record->localName(), project.BaseDirectory,
                                         projectFilePath, project.Mode);
        // A planted link must not turn the removal into one outside the base directory.
        if (isInsideDirectory(path, project.BaseDirectory) &&
            checkPlaceBelow(project.BaseDirectory, path).ok) {
            gone[static_cast<std::size_t>(i)] = !fileExists(path) || removeFile(path);
            removeEmptyDirectories(directoryOf(path), project.BaseDirectory);
        }
    }
    const int count = table.Records.removeWhere(
        [&gone](const LinkRecord&, int index) { return gone[static_cast<std::size_t>(index)] != 0; });
    if (removed) *removed = count;
    return 1;
}

}  // namespace arv
