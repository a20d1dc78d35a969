/*
 * Checks the two ends of robots handling: what the outcome of fetching robots.txt means for a
 * site, and how the parsed rules then judge full addresses instead of bare paths.
 */
#include "crawl/polite/robots_fetch.h"

#include <gtest/gtest.h>

#include <vector>

#include "crawl/polite/robots_rules.h"
#include "http/fetch.h"

namespace arv {
namespace {

TEST(RobotsFetch, WhatEachAnswerMeans) {
    struct Case {
        int result;
        int status;
        RobotsOutcome outcome;
    };
    // Result and status count together: 200 gives Rules when the fetch is done but Unavailable
    // when it failed. A 404 or 401 is an answer and gives Rules, whereas 429 goes with the server
    // errors. Status 0 stands for no answer at all.
    for (const Case& c : std::vector<Case>{{FetchDone, 200, RobotsOutcome::Rules},
                                           {FetchFailed, 404, RobotsOutcome::Rules},
                                           {FetchFailed, 401, RobotsOutcome::Rules},
                                           {FetchFailed, 302, RobotsOutcome::Rules},  // too many hops
                                           {FetchFailed, 500, RobotsOutcome::Unavailable},
                                           {FetchFailed, 503, RobotsOutcome::Unavailable},
                                           {FetchFailed, 429, RobotsOutcome::Unavailable},
                                           {FetchFailed, 200, RobotsOutcome::Unavailable},  // body cut
                                           {FetchFailed, 0, RobotsOutcome::NoAnswer}}) {
        EXPECT_EQ(robotsOutcomeOf(c.result, c.status), c.outcome) << c.status;
    }
    RobotsRules rules = parseRobotsText("User-agent: *\nDisallow: /private\nDisallow: /*?q=\n", "Arvenstow");
    EXPECT_FALSE(robotsAllowsAddress(rules, "http://a/private/x.htm"));
    EXPECT_FALSE(robotsAllowsAddress(rules, "http://a/find?q=1#top"));
    EXPECT_TRUE(robotsAllowsAddress(rules, "http://a/public.htm"));
    // An address that ends after the host has no path to compare and must still be accepted as
    // input.
    EXPECT_TRUE(robotsAllowsAddress(rules, "http://a"));
    EXPECT_FALSE(robotsAllowsAddress(RobotsRules::refuseEverything(), "http://a/"));
}

}  // namespace
}  // namespace arv
