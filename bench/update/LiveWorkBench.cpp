// What the live-work marks cost on the dictation's key-down and key-up path: a capture's start mark,
// the updater's question (which holds, so it writes its console line) and the end mark, on one thread
// with the lock uncontended. Report-only; a guide of 1 µs per round. Run with standard error sent to
// /dev/null and --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include "update/MurmeloLiveWork.h"

using namespace murmelo;

namespace {

void BM_CaptureMarkAndQuestion(benchmark::State& state) {
    for (auto _ : state) {
        MurmeloLiveWork::noteCapturing(true);
        benchmark::DoNotOptimize(MurmeloLiveWork::holdReason());
        MurmeloLiveWork::noteCapturing(false);
    }
}
BENCHMARK(BM_CaptureMarkAndQuestion);

// The marks alone, without the question: what key-down and key-up themselves pay.
void BM_CaptureMarksOnly(benchmark::State& state) {
    for (auto _ : state) {
        MurmeloLiveWork::noteCapturing(true);
        MurmeloLiveWork::noteCapturing(false);
    }
}
BENCHMARK(BM_CaptureMarksOnly);

}  // namespace

BENCHMARK_MAIN();
