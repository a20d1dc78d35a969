// The stylesheet pass over a synthetic 2 MB sheet made here: rules, comments and strings as
// generated documentation themes have them, a url(...) every ~1.5 KB (images, fonts, imports,
// data: addresses). The link table is warm, so each run measures the scan and the rewriting,
// not the growth of the table. Also the scan alone, without judging or writing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "crawl/passes/stylesheet_pass.h"
#include "html/css_scanner.h"
#include "project/project.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

constexpr std::size_t SheetBytes = 2 * 1024 * 1024;

std::string sheetText() {
    std::string sheet = "@import \"base.css\";\n/* theme: colours, type, layout */\n";
    for (int i = 0; sheet.size() < SheetBytes; ++i) {
        const std::string n = std::to_string(i % 300);
        sheet += ".section-" + n + " > .body p.note, .sidebar ul li a:hover, .toc-" + n +
                 " {\n  margin: 0 0 1.2em 0; padding: 0.4em 1em; line-height: 1.5;\n"
                 "  font-family: \"Helvetica Neue\", Arial, sans-serif; color: #333;\n"
                 "  border-left: 3px solid rgba(0, 0, 0, 0.1);\n}\n"
                 "/* a comment that says url(nothing.png) of the rule below */\n"
                 ".admonition-" +
                 n + " .title::before { content: \"\\2014  note: \"; font-weight: 700; }\n";
        switch (i % 4) {
            case 0:
                sheet += ".icon-" + n + " { background: url(\"../img/icon" + n + ".png\") no-repeat 0 0; }\n";
                break;
            case 1:
                sheet += "@font-face { font-family: f" + n + "; src: url(fonts/f" + n +
                         ".woff2) format(\"woff2\"); }\n";
                break;
            case 2:
                sheet +=
                    ".b-" + n + " { background-image: url(data:image/gif;base64,R0lGODlhAQABAAAAACw=); }\n";
                break;
            case 3:
                sheet += ".c-" + n + " { cursor: url('cur/c" + n + ".svg'), auto; }\n";
                break;
        }
    }
    return sheet;
}

struct SheetBench {
    SheetBench() {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h.example/index.htm";
        entry->MaxLevel = 5;
        entry->IncludeImages = 1;
        project.Entries.append(std::move(entry));
        project.BaseDirectory = dir.file("base");
        project.Mode = StorageMode::SitePathDirectories;
        createDirectories(dir.file("base/h.example/css"));
        item.Address = "http://h.example/css/theme.css";
        item.LocalName = "theme.css";
        item.Level = 2;
        item.Binary = 1;
        context.project = &project;
        context.table = &table;
        context.queue = &queue;
        context.projectFile = dir.file("bench.krv");
        // Warm the table: every address recorded and queued once.
        (void)processStylesheet({}, text, item, item, context, true);
        while (queue.pop()) {
        }
    }

    testing::TempDir dir;
    Project project;
    LinkTable table;
    CrawlQueue queue;
    PagePassContext context;
    CrawlItem item;
    const std::string text = sheetText();
};

// The whole pass over a sheet held in memory: scan, judge, rewrite, write and rename.
void BM_StylesheetPass(benchmark::State& state) {
    SheetBench bench;
    for (auto _ : state) {
        PagePassOutcome outcome =
            processStylesheet({}, bench.text, bench.item, bench.item, bench.context, true);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.text.size()));
    state.counters["records"] = bench.table.Records.count();
}

// Finding the links alone.
void BM_StylesheetScan(benchmark::State& state) {
    const std::string text = sheetText();
    for (auto _ : state) {
        std::size_t position = 0;
        int links = 0;
        StylesheetLink found;
        while (nextStylesheetLink(text, position, found)) ++links;
        benchmark::DoNotOptimize(links);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_StylesheetPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StylesheetScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace arv

BENCHMARK_MAIN();
