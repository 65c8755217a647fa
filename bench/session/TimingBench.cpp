// The cost on the main thread of ending a take with a line: 30 parts, 20,000 level values to rank.
// The file append itself runs on the timing queue and is flushed outside the timed region.
#include "session/DictationTiming.h"
#include "session/LevelStats.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

static void BM_TimingWrite(benchmark::State& state) {
    char scratch[] = "/tmp/murmelo-timing-bench-XXXXXX";
    const char* home = ::mkdtemp(scratch);
    ::setenv("HOME", home, 1);
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(0.f, 1.f);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < murmelo::LevelStats::cap; ++i) murmelo::LevelStats::add(level(rng));
        murmelo::DictationTiming t(false, std::nullopt, 1'800'000'000.0);
        for (int p = 0; p < 30; ++p) t.note("part" + std::to_string(p), p * 0.013);
        t.tag("app", "com.apple.TextEdit");
        state.ResumeTiming();
        t.write(120, std::string("file"), murmelo::DictationOutcome::typed);
        state.PauseTiming();
        murmelo::DictationTiming::flush();
        state.ResumeTiming();
    }
    platform::Files::removeTree(home);
}
BENCHMARK(BM_TimingWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
