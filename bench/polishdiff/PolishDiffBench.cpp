// The word diff at its limit: two texts of 900 words each drawn from a small vocabulary, the largest
// table one call may build (901 x 901).
#include <benchmark/benchmark.h>

#include <string>

#include "polish/PolishDiff.h"

namespace {

std::string text(int seed) {
    static const char* words[] = {"so", "um", "can", "you", "send", "the", "deck", "to", "Maria", "before",
                                  "Tuesday's", "meeting,", "and", "500", "copies", "please."};
    std::string out;
    unsigned x = 2166136261u ^ static_cast<unsigned>(seed);
    for (int i = 0; i < 900; ++i) {
        x = x * 1103515245u + 12345u;
        if (i) out += " ";
        out += words[(x >> 16) % 16];
    }
    return out;
}

void BM_PolishDiffParts900(benchmark::State& state) {
    const std::string said = text(1), polished = text(2);
    for (auto _ : state) benchmark::DoNotOptimize(murmelo::PolishDiff::parts(said, polished));
}
BENCHMARK(BM_PolishDiffParts900)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
