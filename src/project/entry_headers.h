// The entries' own request header lines ("Name: value", sent on every request of the entry's
// fetches), kept in a small text file beside the project file (entryHeadersPath) so that the
// project file stays byte for byte as it was: old project files read as they always did, and one
// without headers has no such file. Each line is "<entry number> <header line>", entries counted
// from 1 in the project's order; '#' starts a comment line. The project file's reader and writer
// call these, so every front end keeps the headers with the entries.
// Not here: which header lines may be sent (http/request.h checkHeaderLine).
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

// "site.KRV" gives "site.headers" (any other name: the name followed by ".headers").
std::string entryHeadersPath(std::string_view projectFilePath);

// Gives each entry the lines the file holds for it; lines for entries the project does not have
// are dropped. True also when there is no file (every entry then keeps no headers); false when it
// cannot be read.
[[nodiscard]] bool readEntryHeaders(const std::string& path, Project& project);

// Writes every entry's lines, beside the old file and renamed into place; removes the file when no
// entry has any. False when it could not be written or removed.
[[nodiscard]] bool writeEntryHeaders(const std::string& path, const Project& project);

}  // namespace arv
