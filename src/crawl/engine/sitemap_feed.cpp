#include "crawl/engine/sitemap_feed.h"

#include "crawl/links/link_acceptance.h"
#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"
#include "project/project.h"
#include "url/address_parser.h"

namespace arv {

int feedSitemapAddresses(const std::vector<SitemapAddress>& addresses, CrawlShared& shared) {
    if (addresses.empty() || !shared.project || !shared.table || !shared.queue) return 0;
    LinkContext links;
    links.project = shared.project;
    links.table = shared.table;
    links.queue = shared.queue;
    links.maxAddresses = shared.maxAddresses;
    links.robotsVerdict = &shared.robotsVerdict;
    LinkScratch scratch;
    std::string base;
    CrawlItem start;
    int startEntry = -1;
    int followed = 0;
    for (const SitemapAddress& found : addresses) {
        const ProjectEntry* entry = shared.project->Entries.at(found.EntryIndex);
        if (!entry) continue;
        // Rebuilt only when the entry changes, so addresses grouped by entry cost one parse per
        // group; interleaved ones still get the right page.
        if (found.EntryIndex != startEntry) {
            // The start page as the crawl queued it: the links it would have are judged from it.
            const AddressParse parsed = parseWebAddress(entry->Url);
            // startEntry is not yet updated here, so later addresses of this entry are skipped
            // too.
            if (!parsed.ok) continue;
            start = CrawlItem{};
            start.Address = parsed.unchanged ? entry->Url : parsed.address;
            start.Address.resize(std::min(start.Address.find('#'), start.Address.size()));
            start.EntryIndex = found.EntryIndex;
            start.Level = 1;
            startEntry = found.EntryIndex;
        }
        const LinkPage page{start, start, base, followsLinks(*entry, start.Level), scratch};
        const LinkOutcome outcome = judgeLinkAfresh(LinkQuestion{found.Address}, page, links);
        if (outcome.record) ++followed;
    }
    return followed;
}

}  // namespace arv
