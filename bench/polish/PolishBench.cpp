// The model-free checks every dictation pays after key-up, on a 150-word dictation with a 200-term
// dictionary. Run with --benchmark_repetitions=N to get the medians.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "polish/FullCheck.h"
#include "polish/Tidy.h"
#include "polish/TidyRules.h"

using namespace murmelo;

namespace {

// 150 words: stutters, an aside, a self-correction, numbers, names, a negation.
std::string dictation() {
    const std::string part =
        "So we we talked with Dana Whitfield this morning about the launch, you know, and we agreed to ship on "
        "Thursday, I mean Friday, at 3 pm and not before the review.";  // 30 words
    std::string s;
    for (int i = 0; i < 5; ++i) s += (i ? " " : "") + part;
    return s;
}

// The same words tidied: stutters and the aside gone.
std::string tidied() {
    const std::string part =
        "So we talked with Dana Whitfield this morning about the launch, and we agreed to ship on Thursday, I mean "
        "Friday, at 3 pm and not before the review.";
    std::string s;
    for (int i = 0; i < 5; ++i) s += (i ? " " : "") + part;
    return s;
}

std::vector<std::string> vocabulary() {
    std::vector<std::string> v;
    for (int i = 0; i < 199; ++i) v.push_back("Quarrow" + std::to_string(i) + " Labs");
    v.push_back("Dana Whitfield");
    return v;
}

void BM_TidyRulesApply(benchmark::State& state) {
    const std::string text = dictation();
    TidyRules::apply(text);  // compile the expressions once
    for (auto _ : state) benchmark::DoNotOptimize(TidyRules::apply(text));
}
BENCHMARK(BM_TidyRulesApply)->Unit(benchmark::kMicrosecond);

void BM_TidyVerdict(benchmark::State& state) {
    const std::string said = dictation(), candidate = tidied();
    const auto vocab = vocabulary();
    for (auto _ : state) benchmark::DoNotOptimize(Tidy::verdict(candidate, said, vocab));
}
BENCHMARK(BM_TidyVerdict)->Unit(benchmark::kMicrosecond);

void BM_FullCheckVerdict(benchmark::State& state) {
    const std::string said = dictation(), polished = tidied();
    const auto vocab = vocabulary();
    FullCheck::verdict(polished, said, vocab);
    for (auto _ : state) benchmark::DoNotOptimize(FullCheck::verdict(polished, said, vocab));
}
BENCHMARK(BM_FullCheckVerdict)->Unit(benchmark::kMicrosecond);

void BM_TidyAlreadyClean(benchmark::State& state) {
    const std::string text = tidied();
    Tidy::alreadyClean(text);
    for (auto _ : state) benchmark::DoNotOptimize(Tidy::alreadyClean(text));
}
BENCHMARK(BM_TidyAlreadyClean)->Unit(benchmark::kMicrosecond);

}  // namespace

// A model answer that is nothing but echoed tags, 32,000 and 64,000 of them side by side: the strip is
// one pass, so twice the tags take about twice the time.
static void BM_TidyStripTags(benchmark::State& state) {
    std::string answer;
    for (int64_t i = 0; i < state.range(0); ++i) answer += i % 2 ? "</dictation>" : "<dictation>";
    for (auto _ : state) benchmark::DoNotOptimize(Tidy::stripTags(answer));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TidyStripTags)->Arg(32000)->Arg(64000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
