// One tick of typing assistance on a long field, and the word diff of two 600-word texts: the tick runs
// on the main thread every 0.3 s while a watched app is in front, the diff each time an offer is shown.
#include "typing/TypeAssistBrain.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace tab = murmelo::TypeAssistBrain;

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A field with 8,000 UTF-16 units before the caret and a full 800-character typed record; each tick
// types three more characters, so the common-prefix scan, the record patch and the sentence search run.
void BM_StepLongField(benchmark::State& state) {
    const std::string sentence = "We should send the deck to the team before Friday so they can review it. ";
    std::string before = repeat(sentence, 8000 / sentence.size());
    before.resize(8000 - 3);
    tab::State s;
    s.field = "f";
    s.before = before;
    s.run = before.substr(before.size() - tab::runLimit);
    s.cut = true;
    s.edited = true;
    const tab::Settings settings{true, true};
    double now = 0;
    bool grow = true;
    for (auto _ : state) {
        // Alternately add and remove three characters, so every tick is an edit of the same size.
        const std::string next = grow ? before + "ab " : before;
        grow = !grow;
        now += 0.3;
        benchmark::DoNotOptimize(tab::step(s, tab::Snapshot{"f", next, "", 0, next, now, std::nullopt}, settings));
    }
}
BENCHMARK(BM_StepLongField)->Unit(benchmark::kMicrosecond);

void BM_Pieces600Words(benchmark::State& state) {
    const std::string words[] = {"please", "send", "the", "deck", "to", "our", "team", "before", "Friday,", "thanks"};
    std::string message, offer;
    for (size_t i = 0; i < 600; ++i) {
        message += (i ? " " : "") + words[i % 10];
        offer += (i ? " " : "") + (i % 7 == 0 ? std::string("kindly") : words[(i + i / 50) % 10]);
    }
    for (auto _ : state) benchmark::DoNotOptimize(tab::pieces(message, offer));
}
BENCHMARK(BM_Pieces600Words)->Unit(benchmark::kMicrosecond);

}  // namespace
