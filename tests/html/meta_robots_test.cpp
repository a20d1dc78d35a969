/*
 * Checks which robots directives are taken from the meta tags at the start of a page, including
 * damaged tags and tags that must be ignored.
 */
#include "html/meta_robots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

TEST(MetaRobots, ReadsTheRobotsTagsOfTheHead) {
    struct Case {
        std::string page;
        bool noFollow;
        bool noIndex;
    };
    // Directives add up across tags: noindex in one and nofollow in the next set both flags, and
    // "none" sets both at once. A value without its closing quote still counts, so a page cut off
    // there keeps its nofollow.
    const std::vector<Case> cases = {
        {"<html><head><meta name=\"robots\" content=\"nofollow\"></head>", true, false},
        {"<META NAME=ROBOTS CONTENT=NOINDEX>", false, true},
        {"<meta content='noindex, nofollow' name='Robots'>", true, true},
        {"<meta name=\"robots\" content=\"none\">", true, true},
        {"<meta name=\"robots\" content=\"index,follow\">", false, false},
        {"<meta name=\"googlebot\" content=\"nofollow\">", false, false},
        {"<meta name=\"description\" content=\"nofollow\">", false, false},
        {"<metadata name=\"robots\" content=\"nofollow\">", false, false},
        {"<body><meta name=\"robots\" content=\"nofollow\">", false, false},  // past the head
        {"<meta name=\"robots\" content=\"nofollow", true, false},            // cut short
        {"<meta name=\"robots\" content=", false, false},
        {"<meta name=robots content=noindex><meta name=robots content=nofollow>", true, true},
        {"", false, false},
        {"<", false, false},
        {"<meta", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const MetaRobots robots = metaRobotsOf(c.page);
        EXPECT_EQ(robots.noFollow, c.noFollow);
        EXPECT_EQ(robots.noIndex, c.noIndex);
    }
    // Only the start of a page is read.
    const std::string late = std::string(MetaRobotsScanMax, ' ') + "<meta name=robots content=nofollow>";
    // The spaces fill the scan limit exactly, so the tag begins at the first character that is no
    // longer read.
    EXPECT_FALSE(metaRobotsOf(late).noFollow);
}

}  // namespace
}  // namespace arv
