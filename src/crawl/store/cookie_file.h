// Where a project's cookies are kept between crawls: beside its link table, as cookies.txt
// (http/cookie_jar.h reads and writes it), readable by its owner alone, so that an update goes on
// with the session the last crawl had. Called by the crawl and by the CLI's cookie options.
#pragma once

#include <string>
#include <string_view>

namespace arv {

std::string cookieJarPath(std::string_view projectFilePath, std::string_view baseDirectory);

}  // namespace arv
