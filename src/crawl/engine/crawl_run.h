// The crawl driver behind runCrawl (declared in crawl/reports/crawl_front_end.h): set-up, the queue of
// start addresses and the end (e-mail list, removal question, link table, index page, summary, log)
// in crawl_run.cpp; the main loop that steps up to 100 connection slots once per pass and hands
// queued addresses to free ones, and the drain after a cancel, in crawl_loop.cpp. Which address may
// go next is the politeness unit's answer (crawl/polite/politeness.h). The loop never waits for the network;
// when a pass finds nothing ready the front end sleeps in one poll() on what the busy fetches wait on.
// Temporary files live in a private directory made for each crawl inside the base directory and
// removed at its end. Called by both front ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crawl/reports/crawl_front_end.h"

namespace arv {

// Replaces the free-space query of the base directory (units of 1,024,000 bytes, -1 unknown), for
// tests that must see a full disk; nullptr restores the file system's answer.
using FreeSpaceProbe = std::int64_t (*)(const std::string& path);
void setFreeSpaceProbe(FreeSpaceProbe probe);

// Longest wait of one idle pass, in milliseconds.
inline constexpr int IdleWaitMs = 5;

}  // namespace arv
