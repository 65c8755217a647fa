// One second hearing of 1 s of audio through the helper's pipe, with the helper's scripted engine (no
// hearing time): the scratch file written and removed, one request line, one reply line.
#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/Refiner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

void BM_RefineOneSecondThroughThePipe(benchmark::State& state) {
    char folder[] = "/tmp/murmelo-refiner-bench-XXXXXX";
    if (!::mkdtemp(folder)) return state.SkipWithError("no scratch home");
    ::setenv("HOME", folder, 1);
    const std::string script = platform::Paths::join(folder, "script.json");
    platform::Files::atomicWrite(script, R"({"steps":[{"text":"one second of speech"}]})");
    ::setenv("MURMELO_REFINER_SCRIPT", script.c_str(), 1);
    ::setenv("MURMELO_REFINER", MURMELO_REFINER_PATH, 1);
    auto refiner = murmelo::Refiner::make();
    refiner->start("bench");
    for (int i = 0; i < 1000 && !refiner->isReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!refiner->isReady()) return state.SkipWithError("the helper did not become ready");
    const std::vector<float> samples(16000, 0.01f);
    for (auto _ : state) {
        std::promise<std::optional<murmelo::RefinerReply>> p;
        auto f = p.get_future();
        refiner->refine(samples, "", "en", 5.0, std::nullopt, [&p](std::optional<murmelo::RefinerReply> r) { p.set_value(r); });
        if (!f.get()) state.SkipWithError("no reply");
    }
    refiner->stop();
    refiner.reset();
    platform::Files::removeTree(folder);
}
BENCHMARK(BM_RefineOneSecondThroughThePipe)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
