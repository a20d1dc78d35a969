// Copies stored before names on disk became readable UTF-8: their files lie under the escaped
// spelling (caf%C3%A9/men%C3%BC.html) where the crawl now looks for the readable one
// (café/menü.html). Rather than fetch them again and leave the old files behind, an update moves
// each recorded file to its readable place first; the stored pages link it from there once the
// update passes them again, as it passes every stored page. The link table does not change: its
// names were always the escaped spelling. Called by the crawl when it starts, after the table is
// loaded.
#pragma once

#include <string>

#include "crawl/store/link_table.h"
#include "project/project.h"

namespace arv {

// Moves the file of every record that is still under its escaped path and not yet under its
// readable one, making the readable folders and removing the escaped ones left empty. Nothing
// that is not a regular file is moved, and nothing already at the readable path is replaced.
// Answers how many files moved.
int adoptEscapedCopies(const LinkTable& table, const std::string& baseDirectory,
                       const std::string& projectFile, StorageMode mode);

}  // namespace arv
