// What X-Robots-Tag fields ask of this crawler, by the crawler each part names.
#include "crawl/polite/robots_tag.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(RobotsTag, EachFieldBindsTheCrawlersItNames) {
    struct Case {
        const char* fields;
        bool noFollow;
        bool noIndex;
    };
    const Case cases[] = {
        {"", false, false},
        {"nofollow", true, false},
        {"NoIndex", false, true},
        {"none", true, true},
        {"noindex, nofollow", true, true},
        {" noarchive ,  NOFOLLOW ", true, false},
        {"all", false, false},
        // Named for another crawler: not for this one.
        {"otherbot: nofollow", false, false},
        {"otherbot: noindex, nofollow", false, false},
        // Named for this one, in any letter case.
        {"arvenstow: nofollow", true, false},
        {"ARVENSTOW:none", true, true},
        // A name holds to the next name, and only within its own field.
        {"otherbot: nofollow, arvenstow: noindex", false, true},
        {"otherbot: nofollow\nnoindex", false, true},
        {"arvenstow: nofollow\notherbot: noindex", true, false},
        // A directive with a value of its own names no crawler.
        {"unavailable_after: 25 Jun 2030 15:00:00 PST, nofollow", true, false},
        {"max-snippet: 20, noindex", false, true},
        {"otherbot: max-image-preview: large, nofollow", false, false},
        // Something that is no directive changes nothing.
        {"nofollowx, follow, ,", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const MetaRobots robots = robotsTagFor(c.fields, "Arvenstow");
        EXPECT_EQ(robots.noFollow, c.noFollow);
        EXPECT_EQ(robots.noIndex, c.noIndex);
    }
}

}  // namespace
}  // namespace arv
