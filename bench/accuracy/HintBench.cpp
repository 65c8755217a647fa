// Building the vocabulary hint at key-up: a 500-term dictionary ranked against a 60-word heard text.
// The fold cache is warm after the first build, as it is in the app after the first take.
#include "speech/Hint.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> dictionary() {
    const char* stems[] = {"Castellan", "Norvane", "Murmelo", "Priya", "Oskar", "Blue Harbor", "Tessaly", "Zo\u00EB",
                           "Harwick", "Lindqvist"};
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) out.push_back(std::string(stems[i % 10]) + (i < 10 ? "" : " " + std::to_string(i)));
    return out;
}

std::string heardSixtyWords() {
    const char* words[] = {"please", "ask", "pria", "to", "send", "the", "castelan", "deck", "to", "oscar",
                           "before", "friday", "and", "copy", "the", "blue", "harbour", "team", "on", "it"};
    std::string out;
    for (int i = 0; i < 60; ++i) out += (i ? " " : "") + std::string(words[i % 20]);
    return out;
}

void BM_HintBuild500Terms60Words(benchmark::State& state) {
    const auto vocabulary = dictionary();
    const auto heard = heardSixtyWords();
    for (auto _ : state) benchmark::DoNotOptimize(murmelo::Hint::build(vocabulary, heard));
}
BENCHMARK(BM_HintBuild500Terms60Words)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
