// The dictionary sync's three-way merge on a large dictionary: 5,000 words and 2,000 substitutions,
// with a few changes on each side since the agreed copy (report-only).
#include "dictionary/DictionarySync.h"

#include <benchmark/benchmark.h>

namespace {

using murmelo::DictionarySync;
using murmelo::FormatterConfig;

FormatterConfig large(int words, int subs) {
    FormatterConfig c;
    for (int i = 0; i < words; ++i) c.vocabulary.push_back("Word" + std::to_string(i));
    for (int i = 0; i < subs; ++i) c.substitutions.push_back({"heard " + std::to_string(i), "Meant " + std::to_string(i)});
    return c;
}

void BM_MergeLargeDictionary(benchmark::State& state) {
    const double now = 1'800'000'000.0;
    const FormatterConfig agreed = large(5000, 2000);
    DictionarySync::Dates removed;
    for (int i = 0; i < 500; ++i) removed["w:gone" + std::to_string(i)] = now - 3600;
    const DictionarySync::Blob base(agreed, removed);
    FormatterConfig here = agreed, there = agreed;
    here.vocabulary.erase(here.vocabulary.begin() + 10, here.vocabulary.begin() + 20);
    here.vocabulary.push_back("Added here");
    here.substitutions[5].intended = "changed here";
    there.vocabulary.push_back("Added there");
    there.substitutions.erase(there.substitutions.begin() + 100);
    DictionarySync::Blob remote(there, removed);
    remote.removed["s:" + DictionarySync::subKey(agreed.substitutions[100])] = now - 60;
    for (auto _ : state) benchmark::DoNotOptimize(DictionarySync::merge(base, here, remote, now));
}
BENCHMARK(BM_MergeLargeDictionary)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
