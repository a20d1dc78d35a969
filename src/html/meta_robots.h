// What a page's own <meta name="robots" content="..."> asks of crawlers: "nofollow" (do not follow
// its links), "noindex" (do not keep the page), "none" (both). Only the head is read: the scan stops
// at <body or after MetaRobotsScanMax bytes. Names and values compare without ASCII case; several
// such tags add up.
#pragma once

#include <cstddef>
#include <string_view>

namespace arv {

inline constexpr std::size_t MetaRobotsScanMax = 64 * 1024;

struct MetaRobots {
    bool noFollow = false;
    bool noIndex = false;
};

MetaRobots metaRobotsOf(std::string_view html);

}  // namespace arv
