// The polite crawl's costs. BM_FourHosts: four sites on four ports of 127.0.0.1 (the tests' local
// server, every answer 20 ms late, kept connections), each a start page linking 400 pages, mirrored
// with 16 connections and at most 4 to one host; against the limit responses x 20 ms / 16 (wall_ratio
// should stay under 1.2). BM_WaitingHost: one host, a 100 ms wait between two requests; the crawl
// thread's CPU while it mostly waits, as a share of one core (cpu_share_pct, under 2). BM_NextChoice:
// the scheduler's choice of the next address with N queued over 1,000 hosts, and over one; ns per
// choice, flat in N when the choice is O(1) amortised.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "crawl/polite/host_scheduler.h"
#include "crawl/reports/crawl_front_end.h"
#include "project/preferences.h"
#include "project/project.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace {

using arv::bench::QuietFrontEnd;

using Clock = std::chrono::steady_clock;
using arv::testing::LocalHttpServer;
using arv::testing::Reply;

// The calling thread's processor time (the crawl's own; the servers run on threads of their own).
double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// A start page linking pages pages, every answer delayMs late, on kept connections.
void serveSite(LocalHttpServer& server, int pages, int delayMs) {
    server.setHandler([pages, delayMs](const arv::testing::ReceivedRequest& request) -> std::optional<Reply> {
        Reply reply;
        reply.KeepAlive = true;
        reply.DelayMs = delayMs;
        reply.Headers.emplace_back("Content-Type", "text/html");
        if (request.Target == "/robots.txt") {
            reply.Status = 404;
            reply.DelayMs = 0;
        } else if (request.Target == "/index.htm") {
            std::string body = "<html><body>";
            for (int i = 0; i < pages; ++i)
                body += "<a href=\"p" + std::to_string(i) + ".htm\">page " + std::to_string(i) + "</a>\n";
            reply.Body = body + "</body></html>";
        } else {
            reply.Body = "<html><body>" + request.Target + std::string(2000, '.') + "</body></html>";
        }
        return reply;
    });
}

struct Run {
    double wall = 0;
    double cpu = 0;
    arv::CrawlResult result;
};

Run crawlEntries(const std::vector<std::string>& starts, int connections, int perHost, int waitMs) {
    arv::testing::TempDir base;
    arv::Project project;
    project.BaseDirectory = base.path();
    project.Mode = arv::StorageMode::SitePathDirectories;
    for (const std::string& start : starts) {
        auto entry = arv::createEntry();
        entry->Url = start;
        entry->MaxLevel = 2;
        project.Entries.append(std::move(entry));
    }
    arv::Preferences preferences;
    arv::setDefaultPreferences(preferences);
    preferences.Connections = static_cast<std::int16_t>(connections);
    preferences.MinDiskSpaceMB = 0;
    preferences.Extra.PerHostConnections = perHost;
    preferences.Extra.WaitMs = waitMs;
    QuietFrontEnd front;
    Run run;
    const double cpu = threadCpuSeconds();
    const auto start = Clock::now();
    arv::runCrawl(project, preferences, base.file("bench.krv"), arv::CrawlMode::Rebuild, front, &run.result);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = threadCpuSeconds() - cpu;
    return run;
}

void BM_FourHosts(benchmark::State& state) {
    constexpr int Pages = 400;
    constexpr int DelayMs = 20;
    constexpr int Connections = 16;
    std::vector<std::unique_ptr<LocalHttpServer>> servers;
    std::vector<std::string> starts;
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<LocalHttpServer>());
        serveSite(*servers.back(), Pages, DelayMs);
        starts.push_back(servers.back()->url("/index.htm"));
    }
    for (auto _ : state) {
        Run run = crawlEntries(starts, Connections, 4, 0);
        const int responses = run.result.fetched;
        const double limit = responses * (DelayMs / 1000.0) / Connections;
        state.SetIterationTime(run.wall);
        state.counters["fetched"] = responses;
        state.counters["wall_s"] = run.wall;
        state.counters["limit_s"] = limit;
        state.counters["wall_ratio"] = run.wall / limit;
        state.counters["crawl_cpu_s"] = run.cpu;
        // Connections opened over the whole crawl (robots.txt's included): kept-alive connections
        // under the per-host limit keep this near the limit itself.
        int most = 0;
        for (const auto& server : servers) most = std::max(most, server->connectionCount());
        state.counters["connections_opened_at_busiest_host"] = most;
    }
}

void BM_WaitingHost(benchmark::State& state) {
    constexpr int Pages = 20;
    const int waitMs = static_cast<int>(state.range(0));
    LocalHttpServer server;
    serveSite(server, Pages, 0);
    for (auto _ : state) {
        Run run = crawlEntries({server.url("/index.htm")}, 16, 4, waitMs);
        state.SetIterationTime(run.wall);
        state.counters["fetched"] = run.result.fetched;
        state.counters["wall_s"] = run.wall;
        state.counters["crawl_cpu_s"] = run.cpu;
        state.counters["cpu_share_pct"] = run.wall > 0 ? 100.0 * run.cpu / run.wall : 0;
    }
}

void BM_NextChoice(benchmark::State& state) {
    const int queued = static_cast<int>(state.range(0));
    const int hosts = static_cast<int>(state.range(1));
    std::vector<std::string> addresses;
    addresses.reserve(static_cast<std::size_t>(queued));
    for (int i = 0; i < queued; ++i)
        addresses.push_back("http://h" + std::to_string(i % hosts) + ".example/" + std::to_string(i) +
                            ".htm");
    double nsPerChoice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        arv::HostScheduler scheduler;
        scheduler.configure(4, 0, false);
        for (const std::string& address : addresses) {
            auto item = std::make_unique<arv::CrawlItem>();
            item->Address = address;
            scheduler.push(std::move(item), false);
        }
        state.ResumeTiming();
        // Take everything the way the crawl does: a choice, then the fetch's end.
        const auto start = Clock::now();
        int host = -1;
        std::int64_t taken = 0;
        while (auto item = scheduler.next(0, host)) {
            scheduler.finished(host, 0);
            ++taken;
            benchmark::DoNotOptimize(item);
        }
        nsPerChoice = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      static_cast<double>(std::max<std::int64_t>(taken, 1));
    }
    state.counters["ns_per_choice"] = nsPerChoice;
}

BENCHMARK(BM_FourHosts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WaitingHost)->Arg(100)->Arg(400)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_NextChoice)
    ->Args({1000, 1000})
    ->Args({10000, 1000})
    ->Args({100000, 1000})
    ->Args({100000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
