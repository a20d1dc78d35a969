/*
 * Creates directories and checks file places under a base directory without following a symbolic
 * link at any level below it. A path is first split, as text alone, into the level names under the
 * base; the walk then opens one level at a time relative to the descriptor of the level above. The
 * free functions start from the base on each call, while PlacesBelow keeps descriptors of levels
 * it has opened and starts from the deepest one it knows. A refusal carries the offending place,
 * the errno value or both.
 */
#include "support/place_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace arv {

namespace {

// Owns one descriptor. reset closes the level above once the next is open, so a walk of any depth
// does not pile up descriptors.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void reset(int next) {
        if (fd >= 0) ::close(fd);
        fd = next;
    }
};

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The levels of path below base, or false when path does not lie below base (or climbs out).
bool levelsBelow(const std::string& base, const std::string& path, std::vector<std::string>& levels,
                 std::string& offending) {
    // With the base "/srv/a", the path "/srv/a/b/./c//d" gives b, c and d. The base itself gives
    // no levels and true, which callers that need a file must test for.
    const std::string root = withoutTrailingSlashes(base);
    const std::string full = withoutTrailingSlashes(path);
    levels.clear();
    if (full == root) return true;
    // The closing "/" keeps "/srv/ab" from passing as below "/srv/a"; the root has it already.
    const std::string prefix = root == "/" ? root : root + "/";
    if (full.compare(0, prefix.size(), prefix) != 0) {
        offending = path;
        return false;
    }
    std::string_view rest(full);
    rest.remove_prefix(prefix.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view level = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (level.empty() || level == ".") continue;
        // Refused even where the path would come back below the base, as in "b/../c": nothing is
        // resolved here.
        if (level == "..") {
            offending = path;
            return false;
        }
        levels.emplace_back(level);
    }
    return true;
}

std::string joined(const std::string& base, const std::vector<std::string>& levels, std::size_t count) {
    std::string path = withoutTrailingSlashes(base);
    for (std::size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += levels[i];
    }
    return path;
}

// The next level down from dir, never through a link. -1 with errno when it cannot be opened.
int openLevel(int dir, const std::string& name) {
    // O_PATH gives a descriptor that serves as a starting point for the *at calls and needs no
    // read permission on the directory. O_NOFOLLOW guards the last component only, so name must be
    // a single level.
    return ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A level that would not open as a directory: a link (or another file) is the offending place.
PlaceCheck refusedLevel(int dir, const std::string& base, const std::vector<std::string>& levels,
                        std::size_t index, int error) {
    PlaceCheck check;
    check.error = error;
    // After other errors, such as a denied permission, the entry itself is looked at, and a place
    // is named only if it is no directory.
    struct stat info {};
    if (error == ELOOP || error == ENOTDIR ||
        (::fstatat(dir, levels[index].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)))
        check.offending = joined(base, levels, index + 1);
    return check;
}

}  // namespace

PlaceCheck makeDirectoriesBelow(const std::string& base, const std::string& directory) {
    PlaceCheck check;
    std::vector<std::string> levels;
    if (!levelsBelow(base, directory, levels, check.offending)) return check;
    Fd dir;
    // The base must exist, is not created, and may itself be reached through a link.
    dir.reset(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        check.error = errno;
        return check;
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        int next = openLevel(dir.fd, levels[i]);
        if (next < 0 && errno == ENOENT) {
            // Made here, or by someone else meanwhile: either way it is opened without following.
            if (::mkdirat(dir.fd, levels[i].c_str(), 0777) != 0 && errno != EEXIST) {
                check.error = errno;
                return check;
            }
            next = openLevel(dir.fd, levels[i]);
        }
        if (next < 0) return refusedLevel(dir.fd, base, levels, i, errno);
        // From here on names are looked up in the opened directory itself, so replacing a level
        // above by a link no longer diverts the walk.
        dir.reset(next);
    }
    check.ok = true;
    return check;
}

PlaceCheck checkPlaceBelow(const std::string& base, const std::string& path) {
    PlaceCheck check;
    std::vector<std::string> levels;
    if (!levelsBelow(base, path, levels, check.offending)) return check;
    if (levels.empty()) {
        check.offending = path;  // the base itself is no file
        return check;
    }
    Fd dir;
    dir.reset(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        check.error = errno;
        return check;
    }
    // Stops before the last level, which is the file's own name and is only looked at, not opened.
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        const int next = openLevel(dir.fd, levels[i]);
        if (next < 0 && errno == ENOENT) {
            check.ok = true;  // nothing below exists: nothing there can lead elsewhere
            return check;
        }
        if (next < 0) return refusedLevel(dir.fd, base, levels, i, errno);
        dir.reset(next);
    }
    struct stat info {};
    // A last level that does not exist yet makes fstatat fail and is accepted: the file may still
    // be created.
    if (::fstatat(dir.fd, levels.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        check.offending = path;
        check.error = ELOOP;
        return check;
    }
    check.ok = true;
    return check;
}

namespace {

// Built from the cleaned levels, so "b//c" and "b/./c" share the key "b/c". A count of 0 gives the
// empty key, which stands for the base.
std::string keyOf(const std::vector<std::string>& levels, std::size_t count) {
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) key += '/';
        key += levels[i];
    }
    return key;
}

}  // namespace

void PlacesBelow::forget() {
    // The map owns its descriptors, the one of the base included, so the next walk opens the base
    // anew.
    for (const auto& [key, fd] : known_) ::close(fd);
    known_.clear();
    order_.clear();
}

// Takes over fd. When full, the entry kept longest is closed, however recently it was used. The
// key must not be present yet, or emplace would leave fd without an owner; walk keeps only levels
// it did not find.
void PlacesBelow::keep(std::string key, int fd) {
    if (known_.size() >= Capacity && !order_.empty()) {
        const auto oldest = known_.find(order_.front());
        if (oldest != known_.end()) {
            ::close(oldest->second);
            known_.erase(oldest);
        }
        order_.erase(order_.begin());
    }
    order_.push_back(key);
    known_.emplace(std::move(key), fd);
}

// The first count levels, from the nearest kept ancestor down; dir is their descriptor (kept here)
// when they all exist, -1 when a level is missing (and not made).
PlaceCheck PlacesBelow::walk(const std::vector<std::string>& levels, std::size_t count, bool make, int& dir) {
    PlaceCheck check;
    dir = -1;
    std::size_t known = count + 1;
    int from = -1;
    // Tries all count levels, then one fewer each time, down to the empty key. With b kept, the
    // levels b, c, d stop at known = 1 and only c and d are opened. Without a hit the counter has
    // wrapped round, hence the reset to 0 below.
    while (known-- > 0) {
        const auto found = known_.find(keyOf(levels, known));
        if (found != known_.end()) {
            from = found->second;
            break;
        }
    }
    std::vector<int> opened;  // the levels below the kept ancestor, kept once the walk is done
    if (from < 0) {
        known = 0;
        from = ::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (from < 0) {
            check.error = errno;
            return check;
        }
        keep(std::string(), from);
    }
    // Closes only what this walk opened; from belongs to the kept descriptors and stays open.
    const auto release = [&opened] {
        for (int fd : opened) ::close(fd);
    };
    for (std::size_t i = known; i < count; ++i) {
        const int at = opened.empty() ? from : opened.back();
        int next = openLevel(at, levels[i]);
        if (next < 0 && errno == ENOENT) {
            // ok together with dir still at -1 tells the caller that a parent is missing.
            if (!make) {
                release();
                check.ok = true;
                return check;
            }
            // Made here, or by someone else meanwhile: either way it is opened without following.
            if (::mkdirat(at, levels[i].c_str(), 0777) != 0 && errno != EEXIST) {
                check.error = errno;
                release();
                return check;
            }
            next = openLevel(at, levels[i]);
        }
        if (next < 0) {
            const int error = errno;
            // Must come before release: at may be one of the descriptors that release closes.
            check = refusedLevel(at, base_, levels, i, error);
            release();
            return check;
        }
        opened.push_back(next);
    }
    // Keeping waits until the walk is over because keep may close the oldest descriptor, which
    // could be the one being stepped from. The deepest level is kept last, so dir remains open.
    for (std::size_t i = 0; i < opened.size(); ++i) keep(keyOf(levels, known + i + 1), opened[i]);
    dir = opened.empty() ? from : opened.back();
    check.ok = true;
    return check;
}

PlaceCheck PlacesBelow::makeDirectories(const std::string& directory) {
    PlaceCheck check;
    std::vector<std::string> levels;
    if (!levelsBelow(base_, directory, levels, check.offending)) return check;
    int dir = -1;
    return walk(levels, levels.size(), true, dir);
}

PlaceCheck PlacesBelow::check(const std::string& path) {
    PlaceCheck check;
    std::vector<std::string> levels;
    if (!levelsBelow(base_, path, levels, check.offending)) return check;
    if (levels.empty()) {
        check.offending = path;  // the base itself is no file
        return check;
    }
    int dir = -1;
    // The last level is left out of the walk, as it names the file and need not be a directory.
    check = walk(levels, levels.size() - 1, false, dir);
    // Without a parent directory there is no last level to look at, and the result of the walk
    // stands.
    if (!check.ok || dir < 0) return check;
    struct stat info {};
    if (::fstatat(dir, levels.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        check.ok = false;
        check.offending = path;
        check.error = ELOOP;
    }
    return check;
}

// A link as the last component makes the open fail, while links in the directories above are
// followed. mode counts only when the file is created, and the umask is taken off it.
int openNoFollow(const std::string& path, int extraFlags, unsigned mode) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags,
                  static_cast<mode_t>(mode));
}

}  // namespace arv
