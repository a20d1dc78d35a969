// Putting stored files in place without harming the copy they replace. A pass writes its new
// file exclusively beside its place (or in the crawl's private temporary directory), under a name
// that starts with "." so a left-over never looks like a stored file, and renames it over the
// place only once it is whole; a body stored as received moves from the slot's temporary file in
// one rename, and one that stayed in memory is written straight to its place when nothing stands
// there (through the temporary file otherwise). Serves the page pass, the stylesheet pass and
// the connection slots.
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

// A finished body moves from the temporary file to its stored place in one rename (both lie in
// the base directory's file system); a copy is the fallback. Either way the temporary file is
// gone afterwards.
bool moveIntoPlace(const std::string& from, const std::string& to);

// The body, in memory (inMemory: at memory) or already in tempPath, put at localPath as received:
// from tempPath by a rename, from memory by a write to a new file there (or to tempPath over an
// earlier copy, then renamed over it). 0 when it is in place, else the errno of what failed; an earlier copy
// stands whenever the body could not be put in place whole.
int placeBody(const std::string& tempPath, const std::string& localPath, bool inMemory,
              std::string_view memory);

// The stored copy's modification time becomes now (never through a link at its name).
void touchModificationTime(const std::string& path);

}  // namespace arv
