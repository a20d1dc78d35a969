// Which busy slots a pass of the crawl loop steps: abort first, then a fetch stepped since the last
// wait, then unknown waits, the slot's own deadline (across a wrap of the tick counter), the
// StepAtLeastEveryMs floor, and only then its own descriptors in the shared wait set.
#include "crawl/engine/slot_readiness.h"

#include <gtest/gtest.h>

#include <vector>

namespace arv {
namespace {

TEST(SlotReadiness, WhatMakesASlotStepInThisPass) {
    struct Case {
        const char* what;
        bool aborted;
        bool spent;
        bool fetching;
        bool valid;
        bool hasDeadline;
        std::uint32_t deadline;
        std::uint32_t lastStep;
        std::uint32_t now;
        int readyDescriptor;  // index in the wait set that polled ready, -1: none
        bool steps;
    };
    // The slot owns descriptors 1 and 2 of a wait set of four; stepped 50 ms before now unless said.
    const Case cases[] = {
        {"nothing ready, nothing due", false, false, true, true, false, 0, 950, 1000, -1, false},
        {"its own descriptor", false, false, true, true, false, 0, 950, 1000, 2, true},
        {"its first descriptor", false, false, true, true, false, 0, 950, 1000, 1, true},
        {"another slot's descriptor", false, false, true, true, false, 0, 950, 1000, 3, false},
        {"the descriptor before its own", false, false, true, true, false, 0, 950, 1000, 0, false},
        {"aborted: every slot goes on", true, false, true, true, false, 0, 950, 1000, -1, true},
        {"aborted beats spent", true, true, true, true, false, 0, 950, 1000, -1, true},
        {"spent fetch waits for its new waits", false, true, true, true, true, 900, 0, 1000, 1, false},
        {"spent slot that no longer fetches", false, true, false, true, false, 0, 950, 1000, -1, true},
        {"waits unknown", false, false, true, false, false, 0, 950, 1000, -1, true},
        {"deadline now", false, false, true, true, true, 1000, 950, 1000, -1, true},
        {"deadline passed", false, false, true, true, true, 990, 950, 1000, -1, true},
        {"deadline one tick ahead", false, false, true, true, true, 1001, 950, 1000, -1, false},
        {"a deadline not set is ignored", false, false, true, true, false, 10, 950, 1000, -1, false},
        {"deadline passed across the wrap", false, false, true, true, true, 0xfffffff0u, 0xffffffc0u, 0x10,
         -1, true},
        {"deadline ahead across the wrap", false, false, true, true, true, 0x10, 0xffffffc0u, 0xfffffff0u, -1,
         false},
        {"not stepped for the floor", false, false, true, true, false, 0, 900, 1000, -1, true},
        {"one tick under the floor", false, false, true, true, false, 0, 901, 1000, -1, false},
        {"the floor across the wrap", false, false, true, true, false, 0, 0xffffffa0u, 0x04, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pollfd> ready(4);
        for (pollfd& fd : ready) fd.events = POLLIN;
        if (c.readyDescriptor >= 0) ready[static_cast<std::size_t>(c.readyDescriptor)].revents = POLLIN;
        SlotWait wait;
        wait.valid = c.valid;
        wait.first = 1;
        wait.count = 2;
        wait.hasDeadline = c.hasDeadline;
        wait.deadline = c.deadline;
        wait.lastStep = c.lastStep;
        wait.spent = c.spent;
        EXPECT_EQ(slotMayStep(wait, c.fetching, ready, c.now, c.aborted), c.steps);
    }
}

// A slot whose descriptors were recorded in a larger set than the one polled reads only what is there.
TEST(SlotReadiness, DescriptorsPastTheEndOfTheWaitSetAreNotRead) {
    std::vector<pollfd> ready(2);
    ready[1].revents = POLLIN;
    SlotWait wait;
    wait.valid = true;
    wait.first = 2;
    wait.count = 5;
    wait.lastStep = 1000;
    EXPECT_FALSE(slotMayStep(wait, true, ready, 1000, false));
    wait.first = 1;
    EXPECT_TRUE(slotMayStep(wait, true, ready, 1000, false));
}

}  // namespace
}  // namespace arv
