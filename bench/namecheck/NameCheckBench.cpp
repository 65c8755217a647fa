// What a name check costs this Mac before anything is sent: the privacy screen of a 200-word live text
// and the choice of key terms from a 500-term dictionary. Run with --benchmark_repetitions=N to get
// the medians.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "speech/NameCheck.h"

using murmelo::NameCheck;

namespace {

// 200 words of ordinary dictation with names, none of them private.
std::string liveText() {
    const std::string part =
        "we talked with dana whitfield and the nor vane team this morning about the launch of murmel oh and "
        "agreed to move the review to friday after the design pass with priya and jonas in the studio";  // 40 words
    std::string s;
    for (int i = 0; i < 5; ++i) s += (i ? " " : "") + part;
    return s;
}

std::vector<std::string> dictionary() {
    const char* first[] = {"Dana", "Priya", "Jonas", "Ada", "Mateo", "Ines", "Kwame", "Yuki", "Lars", "Noor"};
    const char* last[] = {"Whitfield", "Lovelace", "Okafor", "Tanaka", "Lindqvist", "Haddad", "Moreau", "Kowalski",
                          "Santos", "Brennan"};
    std::vector<std::string> terms;
    for (int i = 0; i < 500; ++i) {
        std::string t = std::string(first[i % 10]) + " " + last[(i / 10) % 10];
        if (i >= 100) t += " " + std::to_string(i);  // distinct names past the first hundred
        terms.push_back(t);
    }
    terms[7] = "Norvane";
    terms[8] = "Murmelo";
    return terms;
}

void BM_Screen200Words(benchmark::State& state) {
    const std::string text = liveText();
    for (auto _ : state) benchmark::DoNotOptimize(NameCheck::screen(text));
}
BENCHMARK(BM_Screen200Words)->Unit(benchmark::kMicrosecond);

void BM_Keyterms500(benchmark::State& state) {
    const auto terms = dictionary();
    const std::string heard = liveText();
    for (auto _ : state) benchmark::DoNotOptimize(NameCheck::keyterms(terms, heard, NameCheck::keytermCount));
}
BENCHMARK(BM_Keyterms500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
