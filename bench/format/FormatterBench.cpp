// Formatter::apply on a 100-word dictation with a 200-entry dictionary: the cost every take pays
// between key-up and delivery. Run with --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include "format/Formatter.h"

using murmelo::Formatter;
using murmelo::FormatterConfig;
using murmelo::Substitution;

namespace {

#include "bench/format/FormatterBenchData.inc"

void BM_FormatterApply(benchmark::State& state) {
    const FormatterConfig config = dictionary();
    const std::optional<std::string> preceding = std::string("Notes from today: ");
    Formatter::apply(kDictation, config, preceding, true);  // compile the expressions once
    for (auto _ : state) benchmark::DoNotOptimize(Formatter::apply(kDictation, config, preceding, true));
    state.counters["substitutions"] = static_cast<double>(config.substitutions.size());
}
BENCHMARK(BM_FormatterApply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
