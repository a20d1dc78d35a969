// Fetch throughput and idle cost: 2,000 small files from a local server with 1, 16 and 64 fetches
// stepped side by side in one thread, sleeping in one poll() between passes; and the CPU that 64
// fetches use while they wait on a server that never answers. CPU is that of the stepping thread
// (the server runs on a thread of its own).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/fetch.h"
#include "net/host_cache.h"
#include "net/network.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace {

constexpr int FileCount = 2000;

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Slot {
    arv::HttpFetch Fetch;
    arv::FetchRequest Request;
    bool Busy = false;
};

// Fetches every file once with `parallel` fetches in flight; answers how many were done.
int fetchAll(const arv::testing::LocalHttpServer& server, const std::string& directory, int parallel) {
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < parallel; ++i) slots.push_back(std::make_unique<Slot>());
    int next = 0;
    int done = 0;
    int finished = 0;
    while (finished < FileCount) {
        arv::WaitSet waits;
        for (auto& slot : slots) {
            if (!slot->Busy && next < FileCount) {
                slot->Request = arv::FetchRequest{};
                slot->Request.Address = server.url("/f" + std::to_string(next));
                slot->Request.WorkingAddress = slot->Request.Address;
                slot->Request.LocalFile = directory + "/f" + std::to_string(next);
                arv::beginFetch(slot->Fetch, slot->Request, nullptr);
                slot->Busy = true;
                ++next;
            }
            if (!slot->Busy) continue;
            const int result = arv::stepFetch(slot->Fetch);
            if (result == arv::FetchPending) {
                arv::addFetchWaits(slot->Fetch, waits);
                continue;
            }
            slot->Busy = false;
            ++finished;
            if (result == arv::FetchDone) ++done;
            waits.wakeNow();  // the slot can take the next file at once
        }
        waits.wait(50);
    }
    return done;
}

void BM_FetchSmallFiles(benchmark::State& state) {
    const int parallel = static_cast<int>(state.range(0));
    arv::testing::LocalHttpServer server;
    for (int i = 0; i < FileCount; ++i)
        server.route("/f" + std::to_string(i), arv::testing::ok(std::string(1024 + i % 512, 'x')));
    arv::testing::TempDir dir;
    arv::createHostCache();
    arv::setNetTimeout(10000, true);
    double cpu = 0;
    std::int64_t fetched = 0;
    for (auto _ : state) {
        // Every file is new, as in a crawl: emptying old files would time the file system.
        state.PauseTiming();
        const std::string directory = dir.file("run");
        std::filesystem::remove_all(directory);
        std::filesystem::create_directory(directory);
        state.ResumeTiming();
        const double before = threadCpuSeconds();
        const int done = fetchAll(server, directory, parallel);
        cpu += threadCpuSeconds() - before;
        fetched += done;
        if (done != FileCount) state.SkipWithError("some fetches failed");
    }
    state.counters["fetches_per_s"] =
        benchmark::Counter(static_cast<double>(fetched), benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_1000"] = fetched > 0 ? cpu * 1000.0 / static_cast<double>(fetched) : 0.0;
    arv::setNetTimeout(0, false);
}
BENCHMARK(BM_FetchSmallFiles)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// 64 fetches waiting on a server that reads their requests and never answers: the stepping loop
// must sleep, not spin.
void BM_IdleWhileStalled(benchmark::State& state) {
    constexpr int Parallel = 64;
    arv::testing::LocalHttpServer server;
    server.setFallback(arv::testing::stall());
    arv::testing::TempDir dir;
    arv::createHostCache();
    arv::setNetTimeout(0, false);
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < Parallel; ++i) {
        slots.push_back(std::make_unique<Slot>());
        Slot& slot = *slots.back();
        slot.Request.Address = server.url("/stalled" + std::to_string(i));
        slot.Request.WorkingAddress = slot.Request.Address;
        slot.Request.LocalFile = dir.file("stalled" + std::to_string(i));
        arv::beginFetch(slot.Fetch, slot.Request, nullptr);
    }
    // Let every request reach the server before measuring.
    for (int round = 0; round < 200 && server.requestCount() < Parallel; ++round) {
        arv::WaitSet waits;
        for (auto& slot : slots) {
            (void)arv::stepFetch(slot->Fetch);
            arv::addFetchWaits(slot->Fetch, waits);
        }
        waits.wait(10);
    }
    double cpu = 0;
    double wall = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double before = threadCpuSeconds();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
            arv::WaitSet waits;
            for (auto& slot : slots) {
                (void)arv::stepFetch(slot->Fetch);
                arv::addFetchWaits(slot->Fetch, waits);
            }
            // The crawl caps its sleep to stay responsive to its window.
            waits.wait(50);
            ++passes;
        }
        cpu += threadCpuSeconds() - before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    for (auto& slot : slots) arv::cancelFetch(slot->Fetch);
    if (server.requestCount() < Parallel) state.SkipWithError("not every request reached the server");
    state.counters["idle_cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
    state.counters["passes_per_s"] = wall > 0 ? static_cast<double>(passes) / wall : 0.0;
}
BENCHMARK(BM_IdleWhileStalled)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
