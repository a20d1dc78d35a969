/*
 * Derives the cookie file's path from the link table's, so NAME.b3 gives NAME.cookies in the same
 * directory.
 */
#include "crawl/store/cookie_file.h"

#include "crawl/store/link_table.h"

namespace arv {

std::string cookieJarPath(std::string_view projectFilePath, std::string_view baseDirectory) {
    std::string path = linkTablePath(projectFilePath, baseDirectory);
    if (path.ends_with(".b3")) path.resize(path.size() - 3);
    return path + ".cookies";
}

}  // namespace arv
