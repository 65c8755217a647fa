// The proofread guard on a 60-word sentence and a repaired answer: the proofread runs it on the main
// thread inside a tick, so its time is the tick's.
#include "typing/TypingBrain.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>

namespace {

bool known(const std::string& w) {
    static const std::set<std::string> words = {
        "i",    "don't", "think", "the",   "deck", "is",   "ready", "and",  "we",    "should", "send", "it",
        "to",   "team",  "before", "friday", "so", "they", "can",   "review", "their", "plan", "for", "next",
        "week", "a",     "lot",   "of",    "people", "will", "be",  "there", "at",   "meeting", "please", "check",
        "numbers", "again", "tomorrow", "thanks", "help", "with", "this", "report", "too",
    };
    return words.count(w) > 0;
}

// 60 words typed with slips, look-alikes, a missing apostrophe, a split and a doubled word.
const std::string kSource =
    "i dont think the deck is ready and we should send it to the the team before friday so they can review "
    "there plan for next week alot of people will be their at the meetign please check the numbers again "
    "tomorow and thanks for your help with this report and the plan for the team too as we said";
const std::string kRepaired =
    "I don't think the deck is ready and we should send it to the team before Friday so they can review "
    "their plan for next week. A lot of people will be there at the meeting please check the numbers again "
    "tomorrow and thanks for your help with this report and the plan for the team too as we said.";

void ProofAllowedSixtyWords(benchmark::State& state) {
    const std::vector<std::string> vocabulary = {"Calvane", "Back to My Mac", "Duran Duran"};
    bool allowed = false;
    for (auto _ : state) {
        allowed = murmelo::TypingBrain::proofAllowed(kSource, kRepaired, vocabulary, {}, {}, known);
        benchmark::DoNotOptimize(allowed);
    }
    state.counters["words"] = double(murmelo::TypingBrain::tokens(kSource).size());
    state.counters["allowed"] = allowed ? 1 : 0;
}
BENCHMARK(ProofAllowedSixtyWords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
