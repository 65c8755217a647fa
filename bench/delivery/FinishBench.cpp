// How long a losing race under Finish::within takes to hand its caller "no answer": the work would
// answer after 1.5 s, the limit is 0.2 s. Real clock; the excess over 0.2 s is the scheduling delay.
#include "delivery/Finish.h"

#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LosingWithinReleasesCaller(benchmark::State& state) {
    platform::RunLoop::main();
    for (auto _ : state) {
        auto answer = murmelo::Finish::blockingWithin<int>(0.2, [](const platform::Cancellation& c) -> std::optional<int> {
            c.sleep(1.5);
            return 1;
        });
        benchmark::DoNotOptimize(answer);
    }
    platform::Task::waitAll();  // the called-off work has ended
}

void BM_WinningWithinHandsBackAnswer(benchmark::State& state) {
    platform::RunLoop::main();
    for (auto _ : state) {
        auto answer = murmelo::Finish::blockingWithin<int>(1.0, [](const platform::Cancellation&) -> std::optional<int> { return 7; });
        benchmark::DoNotOptimize(answer);
    }
}

}  // namespace

BENCHMARK(BM_LosingWithinReleasesCaller)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_WinningWithinHandsBackAnswer)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
