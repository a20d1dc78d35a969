// Writing a stored file without harming the copy it replaces: the new file is made exclusively
// beside its place (or in the crawl's private temporary directory), under a name that starts
// with "." so a left-over never looks like a stored file, and renamed over the place only once
// it is whole. Serves the page pass and the stylesheet pass.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace arv {

// A new file for path, created exclusively with the usual permissions, its name in tempPath: beside
// path, or in tempDirectory (when not empty) under a name made from kind ("page", "sheet"). -1
// when none can be made, errno telling why.
int createBeside(const std::string& path, const std::string& tempDirectory, std::string_view kind,
                 std::string& tempPath);

// Gives the open file stamp's modification time, to the second as the stored date is read,
// straight from the clock value: no detour through local time, which an hour that occurs twice at
// a clock change would make ambiguous.
void copyModificationTime(const struct stat& stamp, int fd);

}  // namespace arv
