// Writing only inside a base directory: every level below the base is walked with openat and
// O_NOFOLLOW, so a symbolic link planted anywhere in the base directory's tree (a host or path
// directory, a stored file's name) can never carry a write, a created directory or a removal out
// of it. The base directory itself may be a symbolic link: the user chose it. Every writer of the
// crawl asks here before it touches a place below the base.
#pragma once

#include <string>

namespace arv {

struct PlaceCheck {
    bool ok = false;
    // Not ok: the first place that is a symbolic link (or no directory where one is needed),
    // empty when something else failed; error holds errno then.
    std::string offending;
    int error = 0;
};

// Creates directory level by level below base (mkdirat on the descriptor of the level above),
// never following a symbolic link below base. A directory outside base, or a level "..", is
// refused as offending. base itself must exist.
PlaceCheck makeDirectoriesBelow(const std::string& base, const std::string& directory);

// Whether path (a file below base) may be written or removed: every level between base and it is
// a real directory, and path itself, when present, is no symbolic link. A path outside base is
// refused.
PlaceCheck checkPlaceBelow(const std::string& base, const std::string& path);

// Opens path for writing (O_WRONLY | O_CREAT | extraFlags, mode) without following a symbolic link
// at its name; -1 with errno set otherwise (ELOOP for a link). For the project's own files, which
// lie directly in the base directory.
int openNoFollow(const std::string& path, int extraFlags, unsigned mode);

}  // namespace arv
