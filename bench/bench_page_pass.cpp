// The page pass over two synthetic pages made here: a text-heavy one (one link per ~2 KB) and a
// link-dense one (one link per ~150 bytes: relative forms, images, fragments, external links).
// The link table is warm (every address already recorded and queued), so each run measures the
// pass and the per-tag rewriting, not the growth of the table. Run with and without the e-mail
// scan.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "crawl/passes/page_pass.h"
#include "html/email_collection.h"
#include "project/project.h"
#include "support/paths.h"
#include "testing/temp_dir.h"

namespace arv {
namespace {

// Measures processPage on generated pages of a little over 2 MiB, with a plain file copy for
// comparison. The page builders draw their filler from a seeded generator, so every run sees the
// same bytes. PageBench writes a page to a temporary directory, sets up the project and context,
// and makes one untimed pass before the measurement. runPass then repeats the pass on that same
// state and reports rates and counts; the copy uses the same set-up but calls no page pass in its
// loop.
constexpr std::size_t PageBytes = 2 * 1024 * 1024;

const char* const Words[] = {"the",  "page", "of",     "a",      "site",   "copied", "for",   "reading",
                             "off",  "line", "with",   "links",  "that",   "point",  "at",    "local",
                             "copy", "and",  "images", "stored", "beside", "it",     "under", "directory"};

// Appends whole words until the text has at least the bytes asked for, so it can run over by up to
// 10: one byte short, then "directory" and a full stop with its newline. The seed is taken by
// reference, so the next call continues the sequence instead of repeating the same text.
std::string words(std::size_t bytes, unsigned& seed) {
    std::string text;
    while (text.size() < bytes) {
        // A linear congruential step; unsigned arithmetic wraps by definition. The low bits of
        // such a generator repeat after short periods, so the choices below use shifted values.
        seed = seed * 1103515245u + 12345u;
        text += Words[(seed >> 16) % std::size(Words)];
        text += (seed >> 8) % 13 == 0 ? ".\n" : " ";
    }
    return text;
}

std::string textHeavyPage() {
    std::string page = "<html><head><title>Text heavy</title></head><body>\n";
    unsigned seed = 1;
    // Each round adds about 2 KB and one link, so the page takes roughly a thousand rounds. The
    // link names start over at i = 400, which leaves 400 distinct addresses.
    for (int i = 0; page.size() < PageBytes; ++i) {
        page += "<p>";
        page += words(980, seed);
        page += "</p>\n<p>";
        page += words(980, seed);
        page += " <a href=\"chapter" + std::to_string(i % 400) + ".htm\">next</a></p>\n";
    }
    return page + "</body></html>\n";
}

std::string linkDensePage() {
    std::string page = "<html><head><title>Link dense</title></head><body>\n";
    unsigned seed = 7;
    for (int i = 0; page.size() < PageBytes; ++i) {
        // The kind of link repeats every 8 rounds and the number every 1,500, so the pair repeats
        // every 3,000: p0.htm appears at i = 0 and again at i = 3000. Each kind that uses n has
        // 375 distinct names.
        const std::string n = std::to_string(i % 1500);
        switch (i % 8) {
            case 0:
                page += "<a href=\"p" + n + ".htm\">";
                break;
            case 1:
                page += "<a href=\"../up/q" + n + ".htm#s" + std::to_string(i % 7) + "\">";
                break;
            case 2:
                page += "<img src=\"img/i" + n + ".gif\" alt=\"picture\">";
                break;
            case 3:
                page += "<a href=\"#sec" + std::to_string(i % 30) + "\">";
                break;
            case 4:
                page += "<a href=\"http://other" + std::to_string(i % 20) + ".example/x.htm\">";
                break;
            case 5:
                page += "<A HREF=\"/abs/r" + n + ".html\" TARGET=\"_top\">";
                break;
            case 6:
                page += "<td background=\"img/b" + std::to_string(i % 40) + ".jpg\">";
                break;
            case 7:
                page += "<a href=\"sub/dir/s" + n + ".htm?x=1\">";
                break;
        }
        page += words(112, seed);
        // Kinds 2 and 6 write an image and a table cell, so there is no anchor to close.
        page += i % 8 == 2 || i % 8 == 6 ? "\n" : "</a>\n";
    }
    return page + "</body></html>\n";
}

// Link attributes in a generated page, for the bytes-per-link figure.
int countLinks(const std::string& page) {
    int links = 0;
    // The search is case-sensitive, so the upper-case form written by kind 5 needs its own entry.
    // The filler words hold no equals sign and cannot be counted.
    for (const char* attribute : {"href=", "HREF=", "src=", "background="})
        for (std::size_t at = page.find(attribute); at != std::string::npos;
             at = page.find(attribute, at + 1))
            ++links;
    return links;
}

struct PageBench {
    explicit PageBench(const std::string& page, bool extractEmail) : emails(extractEmail) {
        auto entry = std::make_unique<ProjectEntry>();
        entry->Url = "http://h.example/d/p.htm";
        entry->MaxLevel = 5;
        entry->IncludeImages = 1;
        project.Entries.append(std::move(entry));
        project.BaseDirectory = dir.file("base");
        project.Mode = StorageMode::SitePathDirectories;
        // The directory p.htm goes into. BM_PlainCopy opens its output there too, and open with
        // O_CREAT makes the file but not its parent directories.
        createDirectories(dir.file("base/h.example/d"));
        item.Address = "http://h.example/d/p.htm";
        item.LocalName = "p.htm";
        item.Level = 1;
        // The context points at members of this object, so a PageBench must stay where it was
        // built and outlive every pass that uses the context.
        context.project = &project;
        context.table = &table;
        context.queue = &queue;
        context.projectFile = dir.file("bench.krv");
        context.emails = &emails;
        context.letUserInterfaceRun = [] {};
        fetched = dir.file("fetched.tmp");
        testing::writeWholeFile(fetched, page);
        size = page.size();
        // Warm the table: every address recorded and queued once.
        std::string title;
        processPage(fetched, item, item, context, title, 199, true);
        // Emptied so that the timed passes start with nothing waiting in the queue.
        while (queue.pop()) {
        }
    }

    // Declared first, so it is destroyed last, after the members that were set up with paths
    // inside it.
    testing::TempDir dir;
    Project project;
    LinkTable table;
    CrawlQueue queue;
    EmailCollection emails;
    PagePassContext context;
    CrawlItem item;
    std::string fetched;
    std::size_t size = 0;
};

void runPass(benchmark::State& state, const std::string& page) {
    PageBench bench(page, state.range(0) != 0);
    std::string title;
    // Taken after the set-up, so writing the page and the warming pass stay out of the wall time.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bool ok = processPage(bench.fetched, bench.item, bench.item, bench.context, title, 199, true);
        benchmark::DoNotOptimize(ok);
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    // bytes_per_second is counted against CPU time; this one against the clock on the wall.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.size));
    // Millions of bytes, not MiB: 10 passes over 2.1 million bytes in 0.1 s give 210.
    state.counters["wall_MB_per_s"] =
        static_cast<double>(state.iterations() * bench.size) / wall.count() / 1e6;
    state.counters["records"] = bench.table.Records.count();
    state.counters["queued"] = bench.queue.totalPushed();
    // About 2,000 for the text-heavy page and about 150 for the link-dense one.
    state.counters["bytes_per_link"] = static_cast<double>(page.size()) / countLinks(page);
}

void BM_PagePassTextHeavy(benchmark::State& state) {
    // Static, so the page is generated once although the library calls this function for each
    // argument and may repeat it to settle the iteration count.
    static const std::string page = textHeavyPage();
    runPass(state, page);
}

void BM_PagePassLinkDense(benchmark::State& state) {
    static const std::string page = linkDensePage();
    runPass(state, page);
}

// The floor the pass is measured against: the same file read in blocks, written beside its place
// and renamed over it, with no scanning at all.
void BM_PlainCopy(benchmark::State& state) {
    static const std::string page = textHeavyPage();
    PageBench bench(page, false);
    const std::string target = bench.dir.file("base/h.example/d/p.htm");
    const std::string beside = target + ".part";
    std::vector<char> block(256 * 1024);
    for (auto _ : state) {
        int in = ::open(bench.fetched.c_str(), O_RDONLY);
        int out = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Ends at 0, the end of the file, or at -1, an error. The page is slightly larger than
        // eight blocks, so a pass normally takes eight full reads, a short one and the one that
        // returns 0.
        for (ssize_t n; (n = ::read(in, block.data(), block.size())) > 0;)
            if (::write(out, block.data(), static_cast<std::size_t>(n)) != n) break;
        ::close(out);
        ::close(in);
        // Both names are in one directory, so the rename swaps the file in without copying data.
        // It also uses up the .part name, and the next iteration creates that file again.
        std::rename(beside.c_str(), target.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.size));
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
// The argument reaches runPass as state.range(0): 0 runs without the e-mail scan, 1 with it.
BENCHMARK(BM_PagePassTextHeavy)->ArgName("email")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePassLinkDense)->ArgName("email")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace arv

BENCHMARK_MAIN();
