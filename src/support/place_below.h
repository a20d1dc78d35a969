// Writing only inside a base directory: every level below the base is walked with openat and
// O_NOFOLLOW, so a symbolic link planted anywhere in the base directory's tree (a host or path
// directory, a stored file's name) can never carry a write, a created directory or a removal out
// of it. The base directory itself may be a symbolic link: the user chose it. Every writer of the
// crawl asks here before it touches a place below the base.
//
// A crawl asks for thousands of files in a few directories, so it keeps a PlacesBelow: the
// descriptors (O_PATH) of the directories it has walked, at most PlacesBelow::Capacity of them,
// the oldest closed first. A file in a known directory is then checked with one fstatat on that
// descriptor, and a new directory is walked from its nearest known ancestor rather than from the
// base. This is as safe as the walk from the base: every kept descriptor was reached from the base
// one level at a time with O_NOFOLLOW | O_DIRECTORY, so it names a real directory of the tree and
// no link lies between it and the base; the levels below it are walked (and the file's own name
// looked at) exactly as before. What the walk from the base would see again is only what the crawl
// itself changes, and the crawl only adds directories while it keeps the descriptors (made with
// mkdirat below a kept one); whatever removes or moves directories calls forget() first, or asks
// through the functions below, which keep nothing. As before, the answer holds for the tree as it
// is when asked: the writes that follow go by path.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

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

// makeDirectoriesBelow and checkPlaceBelow for one base, keeping the walked directories'
// descriptors (see above). Answers exactly as those do.
class PlacesBelow {
public:
    static constexpr std::size_t Capacity = 64;

    explicit PlacesBelow(std::string base) : base_(std::move(base)) {}
    ~PlacesBelow() { forget(); }
    PlacesBelow(const PlacesBelow&) = delete;
    PlacesBelow& operator=(const PlacesBelow&) = delete;

    PlaceCheck makeDirectories(const std::string& directory);
    PlaceCheck check(const std::string& path);
    // Closes every kept descriptor: the next question walks from the base again.
    void forget();
    std::size_t kept() const { return known_.size(); }
    const std::string& base() const { return base_; }

private:
    PlaceCheck walk(const std::vector<std::string>& levels, std::size_t count, bool make, int& dir);
    void keep(std::string key, int fd);

    std::string base_;
    std::unordered_map<std::string, int> known_;  // levels below the base joined by '/' ("" the base)
    std::vector<std::string> order_;              // the keys, oldest first
};

}  // namespace arv
