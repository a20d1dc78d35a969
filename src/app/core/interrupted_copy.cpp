/*
 * Derives the journal's path from the link table's path and tests whether that file exists;
 * without a project file or base directory it answers false.
 */
#include "app/core/interrupted_copy.h"

#include "crawl/store/crawl_journal.h"
#include "crawl/store/link_table.h"
#include "project/project.h"
#include "support/paths.h"

namespace arv {

bool copyWasInterrupted(const Project& project, const std::string& projectFile) {
    const std::string base = storedBaseDirectory(project);
    if (projectFile.empty() || base.empty()) return false;
    return fileExists(journalPathFor(linkTablePath(projectFile, base)));
}

}  // namespace arv
