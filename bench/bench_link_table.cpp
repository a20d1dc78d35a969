// The link table at 10,000, 100,000 and 1,000,000 addresses: the cost of a new address (local
// name, record, registry) and of a look-up as the table grows, the time to save and load the
// ".b3" file, and the memory per address beside the texts themselves (records, registry, index
// and, with every address waiting at once, the work queue), measured from the allocator.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include "crawl/store/crawl_queue.h"
#include "crawl/store/link_table.h"
#include "crawl/store/local_naming.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Addresses shaped like a large documentation set: 500 directories, long-ish names.
std::string siteAddress(int i) {
    return "http://docs.example.org/reference/section" + std::to_string(i % 500) + "/page" +
           std::to_string(i) + ".html";
}

// Bytes handed out by the allocator, large blocks it maps on their own included.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void fill(arv::LinkTable& table, int from, int to) {
    for (int i = from; i < to; ++i) {
        const std::string address = siteAddress(i);
        arv::addRecord(table, address, arv::localNameFor(address, table));
    }
}

// Adds a further block of new addresses to a table of n; the time per new address.
void BM_NewAddress(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr int Block = 10000;
    arv::LinkTable table;
    fill(table, 0, n);
    int next = n;
    for (auto _ : state) {
        fill(table, next, next + Block);
        next += Block;
        state.PauseTiming();
        // Back to n records, so every block is measured at the same size.
        table.Records.removeWhere([n](const arv::LinkRecord&, int index) { return index >= n; });
        table.LocalNames.removeWhere([n](const arv::LocalNameEntry&, int index) { return index >= n; });
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Block);
}

void BM_LookUp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    arv::LinkTable table;
    fill(table, 0, n);
    std::vector<std::string> probes;
    for (int i = 0; i < 4096; ++i) probes.push_back(siteAddress(static_cast<int>((i * 2654435761u) % n)));
    std::size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        found += arv::resolveRecord(table, probes[i++ & 4095]) >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SaveAndLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    arv::testing::TempDir dir;
    arv::LinkTable table;
    fill(table, 0, n);
    const std::string path = dir.file("t.b3");
    double saveSeconds = 0, loadSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (arv::saveLinkTable(table, path) != 1) state.SkipWithError("save failed");
        auto saved = Clock::now();
        arv::LinkTable loaded;
        if (arv::loadLinkTable(loaded, path) != 1) state.SkipWithError("load failed");
        auto done = Clock::now();
        saveSeconds += std::chrono::duration<double>(saved - start).count();
        loadSeconds += std::chrono::duration<double>(done - saved).count();
    }
    state.counters["save_s"] = saveSeconds / static_cast<double>(state.iterations());
    state.counters["load_s"] = loadSeconds / static_cast<double>(state.iterations());
}

// Heap per address, less the texts' own bytes: a table of n, then every address queued.
void BM_MemoryPerAddress(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto table = std::make_unique<arv::LinkTable>();
        fill(*table, 0, n);
        const std::size_t afterTable = heapInUse();
        arv::CrawlQueue queue;
        // The records' and names' texts are the table's arena (support/text_arena.h).
        const std::size_t texts = table->Texts.usedBytes();
        // Queued as the link rewriting queues them: for their records.
        for (int i = 0; i < n; ++i) {
            arv::LinkRecord& record = *table->Records.at(i);
            arv::CrawlItem item;
            item.Address = siteAddress(i);
            item.LocalName = record.localName();
            item.Level = 2;
            queue.push(std::move(item), record);
        }
        const std::size_t afterQueue = heapInUse();
        const double tableBytes = static_cast<double>(afterTable - before);
        state.counters["table_B_per_address"] = tableBytes / n;
        state.counters["with_queue_B_per_address"] = static_cast<double>(afterQueue - before) / n;
        state.counters["texts_B_per_address"] = static_cast<double>(texts) / n;
        state.counters["beside_texts_B_per_address"] = (static_cast<double>(afterQueue - before) - texts) / n;
        // Two crawls' worth of fetches on one table, where every title and entity tag changed
        // between them (the most a long-running table's arena takes beyond its live texts).
        for (int round = 0; round < 2; ++round)
            for (arv::LinkRecord& record : table->Records) {
                record.setTitle(table->Texts, "Page title " + std::to_string(round));
                record.setEtag(table->Texts, "\"" + std::to_string(round) + "-5f3a2b\"");
            }
        state.counters["texts_after_two_fetch_rounds_B_per_address"] =
            static_cast<double>(table->Texts.usedBytes()) / n;
    }
}

BENCHMARK(BM_NewAddress)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LookUp)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SaveAndLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_MemoryPerAddress)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
