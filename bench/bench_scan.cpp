// Scanning a text of 100,000 addresses into a project, as `arvenstow-cli scan` and the desktop
// program's clipboard scan do: finding the addresses in the text, checking each against the
// entries (a hash set built once) and adding the new ones until the project is full (16,380
// entries; the rest are only counted). The goal is well under a second for the whole text.
#include <benchmark/benchmark.h>

#include <string>

#include "project/project.h"
#include "url/text_address.h"

namespace {

constexpr int TextAddresses = 100000;

// Addresses one to a line, with some prose and a repeat now and then, as a pasted list reads.
std::string addressText(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "see http://docs.example.org/section" + std::to_string(i % 300) + "/page" +
                std::to_string(i) + ".html,\n";
        if (i % 10 == 0) text += "again http://docs.example.org/section0/page0.html\n";
    }
    return text;
}

arv::AddressScan scan(arv::Project& project, const std::string& text) {
    return arv::addEntriesForAddresses(project, arv::webAddressesInText(text), project.Entries.count());
}

// An empty project: 16,380 addresses added, the other 83,620 counted as left out.
void BM_ScanIntoEmptyProject(benchmark::State& state) {
    const std::string text = addressText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto project = arv::createProject();
        const arv::AddressScan result = scan(*project, text);
        benchmark::DoNotOptimize(result);
        state.counters["added"] = result.added;
        state.counters["left_out"] = result.leftOut;
    }
}
BENCHMARK(BM_ScanIntoEmptyProject)->Arg(TextAddresses)->Unit(benchmark::kMillisecond);

// A project already full of other addresses: every address is looked up and left out.
void BM_ScanIntoFullProject(benchmark::State& state) {
    const std::string text = addressText(static_cast<int>(state.range(0)));
    auto project = arv::createProject();
    for (int i = 0; i < arv::MaxListElements; ++i)
        (void)project->Entries.append(
            arv::createEntryForAddress("http://other.example/" + std::to_string(i)));
    for (auto _ : state) {
        const arv::AddressScan result = scan(*project, text);
        benchmark::DoNotOptimize(result);
        state.counters["left_out"] = result.leftOut;
    }
}
BENCHMARK(BM_ScanIntoFullProject)->Arg(TextAddresses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
