/*
 * Applies the keep setting to the jar's file: removes it, or has the jar write itself there in
 * Netscape format.
 */
#include "crawl/engine/kept_cookies.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http/cookie_jar.h"
#include "project/project.h"

namespace arv {

bool saveKeptCookies(const CookieJar& jar, const std::string& path, std::int16_t keep, std::string& error) {
    if (keep == KeepNoCookies) {
        // A file that was never there counts as removed.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return jar.saveNetscape(path, keep != KeepPersistentCookies, error);
}

}  // namespace arv
