// One hearing request's body as the hearing client sends it at key-up: 30 s of speech-like audio as
// FLAC (16 kHz mono), a dictionary of 1000 names and 300 taught spellings, built and encoded as JSON.
#include "dictionary/QMVoiceRequest.h"
#include "speech/CloudSpeechEncoders.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using murmelo::QMVoiceDictionary;
using murmelo::QMVoiceRequest::Body;

// A voice-like signal: two drifting tones with a syllable-rate envelope and a little noise, so FLAC
// compresses it about as much as a real take.
std::vector<float> speechLike(double seconds) {
    const int rate = 16000;
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    unsigned seed = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        seed = seed * 1103515245u + 12345u;
        const double noise = (static_cast<double>((seed >> 16) & 0x7fff) / 0x7fff - 0.5) * 0.02;
        out[i] = static_cast<float>(envelope * (0.3 * std::sin(2 * M_PI * (180 + 20 * std::sin(t)) * t) +
                                                0.1 * std::sin(2 * M_PI * 1200 * t)) +
                                    noise);
    }
    return out;
}

struct Inputs {
    std::string flac;
    std::vector<std::string> names;
    std::vector<QMVoiceDictionary::Correction> spellings;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        const auto flac = murmelo::CloudSpeech::flac16(speechLike(30));
        if (!flac) std::abort();
        i.flac.assign(flac->begin(), flac->end());
        for (int n = 0; n < 1000; ++n) i.names.push_back("Zanbel Okoro-" + std::to_string(n));
        for (int n = 0; n < 300; ++n) i.spellings.push_back({"zan bell " + std::to_string(n), "Zanbel" + std::to_string(n), false});
        return i;
    }();
    return in;
}

void BM_HearingBody(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t bytes = 0;
    for (auto _ : state) {
        const Body body("the words this Mac heard for the take", in.flac, "flac", in.names, "mac",
                        {.polish = false, .take = "5B1C7E0A-2F0D-4C55-9E51-0D4D3A6F8B21", .platform = "mac",
                         .device = "device-id", .spellings = in.spellings});
        auto json = body.json();
        bytes = json ? json->size() : 0;
        benchmark::DoNotOptimize(json);
    }
    state.counters["flac_bytes"] = static_cast<double>(in.flac.size());
    state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HearingBody)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
