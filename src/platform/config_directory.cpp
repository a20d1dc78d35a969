/*
 * Works out the per-user configuration and home directories as path strings and creates
 * directories level by level. The override, kept in a function-local static, wins over the
 * environment. configDirectory works out its answer afresh on each call, so a changed override or
 * variable takes effect at once. Path lookups create nothing; only makeDirectoryPath does, and
 * ensureConfigDirectory applies it to the configuration directory.
 */
#include "platform/config_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/text_table.h"

namespace arv {

namespace {

std::string& overrideDirectory() {
    static std::string directory;
    return directory;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The size test keeps the root "/" whole, while "/home/u//" becomes "/home/u".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string join(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    std::string path = directory;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void setConfigDirectoryOverride(std::string_view directory) {
    overrideDirectory() = withoutTrailingSlashes(std::string(directory));
}

std::string homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) return withoutTrailingSlashes(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size. pw_dir points into this
    // buffer, so the path is copied out before the buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry also gives 0, with found left null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return withoutTrailingSlashes(found->pw_dir);
    }
    return {};
}

std::string configDirectory() {
    if (!overrideDirectory().empty()) return overrideDirectory();
    std::string own = environment("ARVENSTOW_CONFIG_DIR");
    if (!own.empty()) return withoutTrailingSlashes(own);
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::string xdg = environment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return join(withoutTrailingSlashes(xdg), "arvenstow");
    std::string home = homeDirectory();
    if (home.empty()) return {};
    return join(home, ".config/arvenstow");
}

std::string configFilePath(std::string_view name) { return join(configDirectory(), name); }

bool makeDirectoryPath(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    // Every prefix ending before a "/" is a level; the whole path is the last one.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        // For "/a/b" the levels are "/a" and "/a/b"; a prefix that ends in "/", as from a doubled
        // or trailing slash, is skipped below.
        std::string level = path.substr(0, i);
        if (level.empty() || level.back() == '/') continue;
        // EEXIST passes for a plain file too, so the closing check decides whether path is a
        // directory.
        if (::mkdir(level.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    return isDirectory(path);
}

bool ensureConfigDirectory() { return makeDirectoryPath(configDirectory(), 0700); }

std::string defaultBaseDirectory() { return join(homeDirectory(), text(TextDefaultFolder)); }

}  // namespace arv
