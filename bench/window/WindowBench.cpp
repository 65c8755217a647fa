// The Dictations pane's two reads on every redraw, over a full history of 20,000 rows: the filtered
// rows (with no filter, and with an app filter and a search text) and the rows grouped by day.
#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "window/MurmeloStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::shared_ptr<murmelo::MurmeloStore> fullStore() {
    // Never the person's files: the store reads its configuration from HOME.
    static const bool home = [] {
        char dir[] = "/tmp/murmelo-window-bench-XXXXXX";
        return mkdtemp(dir) && setenv("HOME", dir, 1) == 0;
    }();
    (void)home;
    const char* apps[] = {"com.apple.mail", "com.tinyspeck.slackmacgap", "com.google.Chrome", "com.apple.Notes"};
    std::vector<murmelo::TranscriptEntry> rows;
    const double now = platform::Clock::now();
    for (int i = 0; i < 20000; ++i) {
        murmelo::TranscriptEntry e;
        e.t = murmelo::IsoJson::formatDate(now - 61.0 * i);  // about fourteen days
        e.text = "Dictation number " + std::to_string(i) + (i % 7 ? " about the launch plan" : " about the memo for Friday");
        if (i % 9) e.app = apps[i % 4];
        e.seconds = 3;
        e.words = 8;
        e.delivered = true;
        rows.push_back(std::move(e));
    }
    auto store = murmelo::MurmeloStore::make();
    store->entries.set(std::move(rows));
    return store;
}

void BM_Filtered20000(benchmark::State& state) {
    auto store = fullStore();
    for (auto _ : state) benchmark::DoNotOptimize(store->filtered());
}
BENCHMARK(BM_Filtered20000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FilteredAppAndQuery20000(benchmark::State& state) {
    auto store = fullStore();
    store->appFilter.set(std::string("com.apple.mail"));
    store->query.set("MEMO");
    for (auto _ : state) benchmark::DoNotOptimize(store->filtered());
}
BENCHMARK(BM_FilteredAppAndQuery20000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Grouped20000(benchmark::State& state) {
    auto store = fullStore();
    for (auto _ : state) benchmark::DoNotOptimize(store->grouped());
}
BENCHMARK(BM_Grouped20000)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
