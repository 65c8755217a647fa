// One fresh ask of the real executable: "murmelo --permission-check" started as a child, its output
// read while it runs, the answer parsed. Reported, not judged: the round trip must sit far under the
// ask's 4 s limit (a guide: under 0.5 s in a release build).
#include "permwizard/QMPermissionWizard.h"

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

void freshAsk(benchmark::State& state) {
    QMPermissionWizard::freshChildExecutable = MURMELO_EXECUTABLE;
    for (auto _ : state) benchmark::DoNotOptimize(QMPermissionWizard::askFreshChild(4));
    QMPermissionWizard::freshChildExecutable.reset();
}
BENCHMARK(freshAsk)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
