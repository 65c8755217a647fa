// What a take pays to record a failure on its own thread: the timestamp, three name checks and one
// dispatch to the records queue. The queue's own work (the merge) runs elsewhere and is
// drained between batches so the queue never grows without bound. For reference only (a guide of
// 20 us a call).
#include "feedback/FailureRecords.h"
#include "feedback/Feedback.h"
#include "platform/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_FailedCallersCost(benchmark::State& state) {
    char folder[] = "/tmp/murmelo-feedback-bench-XXXXXX";
    if (!::mkdtemp(folder)) return state.SkipWithError("no scratch home");
    ::setenv("HOME", folder, 1);
    // Records in memory: the queue's file writes are not the caller's cost and would only slow the run.
    murmelo::FailureRecords::setStoreURL(std::nullopt);
    murmelo::FailureRecords::setDebounce(3600);  // no upload during the run
    int64_t calls = 0;
    for (auto _ : state) {
        murmelo::Feedback::failed("capture", "engine_error", nullptr, "action_failed", std::string("pro"));
        if (++calls % 256 == 0) {
            state.PauseTiming();
            murmelo::FailureRecords::queue().flush();
            state.ResumeTiming();
        }
    }
    murmelo::FailureRecords::queue().flush();
}
BENCHMARK(BM_FailedCallersCost)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
