// Formatter::apply on a 100-word dictation with a 200-entry dictionary: the cost every take pays
// between key-up and delivery. Run with --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include "dictionary/AutoDictionary.h"
#include "format/Formatter.h"

#include <string>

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

// The same mix at 100 times the length (10,000 words): a long dictation must cost about a hundred
// times the short one, not the square of it.
void BM_FormatterApplyLong(benchmark::State& state) {
    const FormatterConfig config = dictionary();
    std::string text;
    for (int i = 0; i < 100; ++i) text += std::string(i ? " " : "") + kDictation;
    const std::optional<std::string> preceding = std::string("Notes from today: ");
    Formatter::apply(kDictation, config, preceding, true);
    for (auto _ : state) benchmark::DoNotOptimize(Formatter::apply(text, config, preceding, true));
}
BENCHMARK(BM_FormatterApplyLong)->Unit(benchmark::kMillisecond);

// A word list of N lines (words and corrections, a tenth of them repeats) imported into the bench's
// dictionary.
void BM_WordListImport(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string list;
    for (int i = 0; i < lines; ++i) {
        const int id = i % 10 == 9 ? i - 1 : i;  // every tenth line repeats the one before
        if (i % 3 == 0) list += "misheard" + std::to_string(id) + " -> Intended" + std::to_string(id) + "\n";
        else list += "Wordlist" + std::to_string(id) + "\n";
    }
    for (auto _ : state) {
        FormatterConfig config = dictionary();
        benchmark::DoNotOptimize(murmelo::AutoDictionary::parse(list, config));
    }
}
BENCHMARK(BM_WordListImport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
