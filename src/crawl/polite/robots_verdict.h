// What robots.txt says of one address for one entry's crawl: the answer the politeness unit gives
// the link judge (crawl/polite/politeness.h). A plain value, so the judge needs nothing else of it.
#pragma once

namespace arv {

enum class RobotsVerdict {
    Allowed,  // or the entry does not honour robots.txt
    Refused,
    NotKnownYet,  // the host's rules are not in yet: the address is judged again when its turn comes
};

}  // namespace arv
