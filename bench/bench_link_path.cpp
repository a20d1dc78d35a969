// The per-link path of the link rewriting on a link table of 16,000 records: a link found in a
// page made absolute, looked up in the table, and, for an address not met before, given its
// local name (which enters the name registry). Items processed are links, so the report's
// time per item is the time per link.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crawl/store/link_table.h"
#include "crawl/store/local_naming.h"
#include "url/resolve.h"

namespace {

constexpr int TableRecords = 16000;

std::string knownAddress(int i) {
    return "http://site" + std::to_string(i % 40) + ".example.com/section" + std::to_string(i % 23) +
           "/page" + std::to_string(i) + ".htm";
}

arv::LinkTable& filledTable() {
    static arv::LinkTable* table = [] {
        auto* t = new arv::LinkTable;
        for (int i = 0; i < TableRecords; ++i) {
            const std::string address = knownAddress(i);
            arv::addRecord(*t, address, arv::localNameFor(address, *t));
        }
        return t;
    }();
    return *table;
}

struct PageLink {
    std::string base;
    std::string link;
};

// Links as pages hold them: relative to the page, with a fragment now and then.
std::vector<PageLink> knownLinks() {
    std::vector<PageLink> links;
    for (int i = 0; i < 1024; ++i) {
        const int target = (i * 7919) % TableRecords;
        const std::string address = knownAddress(target);
        const std::string base = address.substr(0, address.rfind('/') + 1) + "index.htm";
        std::string link = "page" + std::to_string(target) + ".htm";
        if (i % 4 == 0) link += "#part";
        if (i % 8 == 1) link = "../section" + std::to_string(target % 23) + "/" + link;
        links.push_back({base, link});
    }
    return links;
}

void BM_KnownLink(benchmark::State& state) {
    arv::LinkTable& table = filledTable();
    const std::vector<PageLink> links = knownLinks();
    std::string resolved;
    std::size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        const PageLink& l = links[i++ & 1023];
        arv::resolveUrl(l.link, l.base, resolved);
        found += arv::resolveRecord(table, resolved) >= 0;
    }
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("a known link was missed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnownLink);

// A new address: the lookup misses and localNameFor registers a name. The names of a batch are
// taken out again, untimed, so the table stays at its size.
void BM_NewLink(benchmark::State& state) {
    arv::LinkTable& table = filledTable();
    constexpr int Batch = 256;
    std::vector<std::string> names;
    names.reserve(Batch);
    std::string resolved;
    int serial = 0;
    for (auto _ : state) {
        const std::string link = "new" + std::to_string(serial % 997) + ".htm?id=" + std::to_string(serial);
        ++serial;
        arv::resolveUrl(link, "http://site3.example.com/section5/index.htm", resolved);
        if (arv::resolveRecord(table, resolved) < 0) names.push_back(arv::localNameFor(resolved, table));
        if (names.size() == Batch) {
            state.PauseTiming();
            for (const std::string& n : names) table.LocalNames.removeAt(table.LocalNames.find(n));
            names.clear();
            state.ResumeTiming();
        }
    }
    for (const std::string& n : names) table.LocalNames.removeAt(table.LocalNames.find(n));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewLink);

}  // namespace

BENCHMARK_MAIN();
