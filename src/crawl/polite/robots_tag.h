// What an answer's X-Robots-Tag fields ask of this crawler: the same "nofollow", "noindex" and
// "none" as a page's robots meta tag, for any file (a PDF, an image) and not only for pages. A
// field may name the crawler it is for ("otherbot: nofollow"): then it binds only that crawler,
// from the name to the end of the field or to the next name. Directives that carry a value of
// their own after a colon (unavailable_after, max-snippet, ...) are no crawler names.
// Pure parsing: the connection slot decides whether robots are obeyed at all.
#pragma once

#include <string_view>

#include "html/meta_robots.h"

namespace arv {

// fields: every X-Robots-Tag field of the answer, one a line. productToken: this crawler's name as
// robots.txt groups match it; names compare without ASCII case.
[[nodiscard]] MetaRobots robotsTagFor(std::string_view fields, std::string_view productToken);

}  // namespace arv
