// How long the race's bounded wait takes to resume once the server's answer is in: from the moment the
// hearing client hands back its answer to the moment `answer(within:)` returns it. The hearing client
// is scripted (no network), so only the race's own hand-over is measured. For reference only.
#include "platform/Task.h"
#include "speech/RazodiZedurid.h"
#include "speech/StudioFirst.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

using murmelo::RazodiZedurid;
using murmelo::StudioFirst;
using Clock = std::chrono::steady_clock;

void BM_WaitResumesAfterTheAnswer(benchmark::State& state) {
    char folder[] = "/tmp/murmelo-wait-bench-XXXXXX";
    if (!::mkdtemp(folder)) return state.SkipWithError("no scratch home");
    ::setenv("HOME", folder, 1);
    Clock::time_point answered;
    RazodiZedurid::Backend b;
    b.signedIn = [] { return true; };
    b.resting = [] { return false; };
    b.refusedForThisSignIn = [] { return false; };
    b.hearTraced = [&](const std::vector<uint8_t>&, const std::string&, const std::vector<std::string>&, double,
                       const std::string&, bool, bool, murmelo::HearTrace*) {
        answered = Clock::now();
        return std::optional<RazodiZedurid::Heard>(RazodiZedurid::Heard{"Hello there.", "whisper"});
    };
    RazodiZedurid::setBackend(b);
    std::vector<float> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    for (auto _ : state) {
        auto race = StudioFirst::start([&] { return samples; }, samples.size(), "hello there", {}, nullptr);
        if (!race) return state.SkipWithError("no race");
        const auto got = race->answer(5);
        const auto resumed = Clock::now();
        if (!got) return state.SkipWithError("no answer");
        state.SetIterationTime(std::chrono::duration<double>(resumed - answered).count());
    }
    platform::Task::waitAll();
    RazodiZedurid::setBackend(std::nullopt);
}
BENCHMARK(BM_WaitResumesAfterTheAnswer)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
