// The bookkeeping of passes that followed links on trust: which are handed back when a host's
// rules arrive, and that none is handed back twice.
#include "crawl/polite/late_refusals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arv {
namespace {

// Hosts by the address's first letter: "a..." is host 0, "b..." host 1.
int hostOf(std::string_view address) { return address[0] - 'a'; }

StoredPass passOf(const std::string& page) {
    StoredPass pass;
    pass.pageContext.Address = page;
    return pass;
}

std::vector<std::string> pagesOf(const std::vector<StoredPass>& passes) {
    std::vector<std::string> pages;
    for (const StoredPass& pass : passes) pages.push_back(pass.pageContext.Address);
    return pages;
}

auto refusing(std::string refused) {
    return [refused](std::string_view address) { return address == refused; };
}

TEST(LateRefusals, HandsBackEachRefusingPassOnceInTheOrderNoted) {
    LateRefusals late;
    late.note(passOf("p1"), {"a/1", "b/1", "a/2"}, hostOf);
    late.note(passOf("p2"), {"a/3"}, hostOf);
    late.note(passOf("p3"), {"b/1"}, hostOf);
    EXPECT_EQ(late.waiting(), 3u);

    // Host a refuses a/2 only: p1 comes back, once although it has two notes there.
    EXPECT_EQ(pagesOf(late.settle(0, refusing("a/2"))), std::vector<std::string>{"p1"});
    EXPECT_EQ(late.waiting(), 1u);  // p2 is settled (allowed); p3 still waits on b
    // Host b refuses b/1: p1 was passed again already, so only p3.
    EXPECT_EQ(pagesOf(late.settle(1, refusing("b/1"))), std::vector<std::string>{"p3"});
    EXPECT_EQ(late.waiting(), 0u);
    EXPECT_TRUE(late.settle(1, refusing("b/1")).empty());  // nothing left to settle
}

TEST(LateRefusals, APassAllowedEverywhereIsForgottenOnceItsLastHostSettles) {
    LateRefusals late;
    late.note(passOf("p"), {"a/1", "b/1"}, hostOf);
    late.note(passOf("q"), {}, hostOf);  // followed nothing on trust: nothing to keep
    EXPECT_EQ(late.waiting(), 1u);
    EXPECT_TRUE(late.settle(0, refusing("none")).empty());
    EXPECT_EQ(late.waiting(), 1u);
    EXPECT_TRUE(late.settle(1, refusing("none")).empty());
    EXPECT_EQ(late.waiting(), 0u);
}

}  // namespace
}  // namespace arv
