// Rendered crawl benchmark: a local site of script-built pages (each fills its listing from a
// fetch()ed JSON file and adds a paragraph from a timer) served on 127.0.0.1, mirrored with
// --render and 4 tabs. Every page waits for its two settle windows, so the figure is set by the
// wait policy and the tabs rendering at once. Counters: pages rendered per second of the whole
// crawl (browser start included), and how many stored pages hold what the scripts made.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_support.h"
#include "crawl/engine/crawl_run.h"
#include "project/preferences.h"
#include "project/project.h"
#include "render/browser_process.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace {

using arv::testing::LocalHttpServer;
using arv::testing::ok;

constexpr int Pages = 80;

std::string pageName(int i) { return "/p" + std::to_string(i) + ".html"; }

void serveSite(LocalHttpServer& server) {
    std::string index = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < Pages; ++i)
        index += "<a href=\"" + pageName(i).substr(1) + "\">" + std::to_string(i) + "</a> ";
    server.route("/index.html", ok(index + "</body></html>"));
    for (int i = 0; i < Pages; ++i) {
        const std::string n = std::to_string(i);
        server.route(pageName(i),
                     ok("<!DOCTYPE html><html><body><ul id=\"list\"></ul><script>"
                        "fetch('items" +
                        n +
                        ".json').then(r => r.json()).then(items => { for (const t of items) {"
                        " const li = document.createElement('li'); li.textContent = t;"
                        " document.getElementById('list').appendChild(li); } });"
                        "setTimeout(() => { const p = document.createElement('p'); p.textContent = 'built " +
                        n + "'; document.body.appendChild(p); }, 100);</script></body></html>"));
        server.route("/items" + n + ".json",
                     ok("[\"first " + n + "\", \"second " + n + "\"]", "application/json"));
    }
}

void BM_RenderedCrawl(benchmark::State& state) {
    if (!arv::browserAvailable(arv::DefaultBrowserProgram)) {
        state.SkipWithError("no /usr/bin/chromium");
        return;
    }
    const int tabs = static_cast<int>(state.range(0));
    LocalHttpServer server;
    serveSite(server);
    double seconds = 0;
    int rendered = 0;
    for (auto _ : state) {
        arv::testing::TempDir base;
        arv::Project project;
        project.BaseDirectory = base.path();
        project.Mode = arv::StorageMode::SiteDirectory;
        auto entry = arv::createEntry();
        entry->Url = server.url("/index.html");
        entry->MaxLevel = 2;
        entry->IncludeOther = 1;
        entry->Render = 1;
        entry->RenderTabs = static_cast<std::uint8_t>(tabs);
        project.Entries.append(std::move(entry));
        arv::Preferences preferences;
        arv::setDefaultPreferences(preferences);
        preferences.Connections = 8;
        preferences.MinDiskSpaceMB = 0;
        preferences.Extra.PerHostConnections = 8;
        preferences.Extra.WaitMs = 0;
        arv::bench::QuietFrontEnd front;
        arv::CrawlResult result;
        const auto start = std::chrono::steady_clock::now();
        arv::runCrawl(project, preferences, base.file("bench.krv"), arv::CrawlMode::Rebuild, front, &result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rendered = 0;
        for (int i = 0; i < Pages; ++i)
            rendered += arv::testing::readWholeFile(base.file("127.0.0.1" + pageName(i)))
                            .find("built " + std::to_string(i)) != std::string::npos;
    }
    // The index page is rendered too.
    state.counters["pages_per_s"] = (Pages + 1) * static_cast<double>(state.iterations()) / seconds;
    state.counters["rendered"] = rendered;
}
BENCHMARK(BM_RenderedCrawl)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
