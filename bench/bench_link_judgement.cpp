// The link judge alone (crawl/links/link_judgement.h), over the pages of two kinds of site, from
// an empty link table as a crawl starts: the bench crawl's site (3,600 pages of 25 links to
// other pages and 4 images each, menus that repeat little) and a documentation-like site (400
// pages in 20 directories, each with a shared menu of 40 links, 10 links of its own, 3
// stylesheets and scripts). Each page gets its own page memo; the crawl memo serves the whole
// run, as in a crawl. Items processed are links, so the time per item is the time per link.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "crawl/links/link_judgement.h"
#include "crawl/links/link_scratch.h"
#include "crawl/store/crawl_queue.h"
#include "crawl/store/link_table.h"
#include "project/project.h"

namespace {

// Times arv::judgeLink by itself over two generated sites. Each site is built once, as a list of
// pages whose link questions are made from views of texts held in one store for the life of the
// process. judgeSite walks a site page by page and link by link. Every iteration gets a new
// project, link table, queue and crawl memo, which all its calls share through the context, while
// each page brings its own scratch and page memo. The two benchmark functions only choose the site
// and its entry address.
struct SitePage {
    std::string address;
    std::vector<arv::LinkQuestion> links;
};

std::vector<std::string>& keptTexts() {
    static std::vector<std::string> texts;
    return texts;
}

std::string_view kept(std::string text) {
    // The views handed out must stay good while later texts are added. A short string may keep its
    // characters inside the string object, so a reallocation of the vector would move them and
    // leave earlier views dangling. Room for 1,048,576 texts prevents that: the two sites together
    // keep 3,600 x 29 + 400 x 53 = 125,600.
    keptTexts().reserve(1 << 20);
    keptTexts().push_back(std::move(text));
    return keptTexts().back();
}

const std::vector<SitePage>& benchSite() {
    // A static, because the library may call a benchmark function several times while it settles
    // the iteration count; the site is built on the first call only.
    static const std::vector<SitePage> pages = [] {
        std::vector<SitePage> site;
        constexpr int Pages = 3600, Images = 500;
        for (int i = 0; i < Pages; ++i) {
            SitePage page{"http://127.0.0.1:8080/p" + std::to_string(i) + ".htm", {}};
            // Consecutive runs of 25: page 0 links p1 to p25, page 1 links p26 to p50, and page
            // 143 ends the first round with p0. Each page is thus linked 25 times over the site.
            for (int k = 1; k <= 25; ++k)
                page.links.push_back({kept("p" + std::to_string((i * 25 + k) % Pages) + ".htm")});
            for (int k = 0; k < 4; ++k)
                page.links.push_back({kept("img/i" + std::to_string((i * 4 + k) % Images) + ".gif"),
                                      arv::TagLinkKind::Link, arv::LinkRole::Requisite});
            site.push_back(std::move(page));
        }
        return site;
    }();
    return pages;
}

const std::vector<SitePage>& documentationSite() {
    static const std::vector<SitePage> pages = [] {
        std::vector<SitePage> site;
        constexpr int Directories = 20, PerDirectory = 20;
        for (int d = 0; d < Directories; ++d)
            for (int i = 0; i < PerDirectory; ++i) {
                SitePage page{"http://docs.example/" + std::string("section") + std::to_string(d) + "/page" +
                                  std::to_string(i) + ".html",
                              {}};
                // The same 40 texts on every page: pages 0 and 1 of each directory, so m = 25
                // gives ../section5/page1.html.
                for (int m = 0; m < 40; ++m)
                    page.links.push_back({kept("../section" + std::to_string(m % Directories) + "/page" +
                                               std::to_string(m / Directories) + ".html")});
                // Neighbours in the same directory, starting with the page itself at k = 0 and
                // wrapping at the end: page 15 with k = 7 links page2.html#s7.
                for (int k = 0; k < 10; ++k)
                    page.links.push_back({kept("page" + std::to_string((i + k) % PerDirectory) + ".html#s" +
                                               std::to_string(k))});
                page.links.push_back(
                    {kept("../_static/basic.css"), arv::TagLinkKind::Link, arv::LinkRole::Stylesheet});
                page.links.push_back(
                    {kept("../_static/theme.css"), arv::TagLinkKind::Link, arv::LinkRole::Stylesheet});
                page.links.push_back(
                    {kept("../_static/doctools.js"), arv::TagLinkKind::Link, arv::LinkRole::Requisite});
                site.push_back(std::move(page));
            }
        return site;
    }();
    return pages;
}

void judgeSite(benchmark::State& state, const std::vector<SitePage>& site, const std::string& entryUrl) {
    std::int64_t links = 0;
    for (auto _ : state) {
        // One iteration judges the whole site. A table kept from the iteration before would
        // already hold the site's addresses, so the state is made anew, outside the measured time.
        state.PauseTiming();
        auto project = std::make_unique<arv::Project>();
        project->BaseDirectory = "/tmp/arv-bench-judge";
        project->Mode = arv::StorageMode::SiteDirectory;
        auto entry = std::make_unique<arv::ProjectEntry>();
        entry->Url = entryUrl;
        entry->MaxLevel = 99;
        entry->IncludeImages = 1;
        project->Entries.append(std::move(entry));
        auto table = std::make_unique<arv::LinkTable>();
        auto queue = std::make_unique<arv::CrawlQueue>();
        auto crawlMemo = std::make_unique<arv::PageLinkMemo>();
        arv::LinkContext context;
        context.project = project.get();
        context.table = table.get();
        context.queue = queue.get();
        context.crawlMemo = crawlMemo.get();
        state.ResumeTiming();
        for (const SitePage& page : site) {
            arv::CrawlItem item;
            item.Address = page.address;
            std::string base;
            arv::LinkScratch scratch;
            arv::PageLinkMemo memo;
            const arv::LinkPage linkPage{item, item, base, true, scratch};
            for (const arv::LinkQuestion& question : page.links) {
                // Using the result keeps the compiler from dropping the call.
                benchmark::DoNotOptimize(arv::judgeLink(question, linkPage, context, &memo).record);
                ++links;
            }
        }
    }
    // The sum over all iterations, 104,400 links for each pass over the bench site and 21,200 for
    // the documentation site.
    state.SetItemsProcessed(links);
}

void BM_JudgeBenchSiteLinks(benchmark::State& state) {
    judgeSite(state, benchSite(), "http://127.0.0.1:8080/p0.htm");
}

void BM_JudgeDocumentationLinks(benchmark::State& state) {
    judgeSite(state, documentationSite(), "http://docs.example/section0/page0.html");
}

}  // namespace

BENCHMARK(BM_JudgeBenchSiteLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JudgeDocumentationLinks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
