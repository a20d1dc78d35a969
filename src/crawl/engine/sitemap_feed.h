// The addresses the sites' sitemaps list, fed to the crawl: each is judged as a link of its
// entry's start page (crawl/links/link_judgement.h), so the entry's acceptance rules, its depth and
// robots.txt decide what is fetched, and a followed address is recorded and queued at the level
// below the start page. The sitemaps are read by the politeness unit (crawl/polite/sitemap_fetch.h);
// the crawl loop hands their addresses here.
#pragma once

#include <vector>

#include "crawl/engine/connection_slot.h"
#include "crawl/polite/sitemap_fetch.h"

namespace arv {

// How many of the addresses were followed.
int feedSitemapAddresses(const std::vector<SitemapAddress>& addresses, CrawlShared& shared);

}  // namespace arv
