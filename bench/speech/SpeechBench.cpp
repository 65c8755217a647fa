// PocketSphinx on this machine: the model's first load, the engine's warm-up, and the recognizer's
// speed on the committed recording (real-time factor: seconds of decoding per second of audio).
#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SpeechPocketSphinx.h"
#include "speech/DictationEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {
namespace Speech = platform::Speech;

const std::string recording = std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav";

// Decodes the whole recording as fast as the recognizer goes, in tenth-of-a-second buffers.
void BM_RecognizeRecording(benchmark::State& state) {
    const auto data = platform::AudioFileReader::readWhole(recording);
    const double seconds = double(data.frames[0].size()) / data.sampleRate;
    auto format = platform::AudioFormat::int16(16000, 1);
    std::vector<std::shared_ptr<platform::PCMBuffer>> buffers;
    for (size_t at = 0; at < data.frames[0].size(); at += 1600) {
        const auto n = uint32_t(std::min<size_t>(1600, data.frames[0].size() - at));
        auto b = platform::PCMBuffer::make(format, 1600);
        for (uint32_t i = 0; i < n; ++i) b->int16ChannelData()[0][i] = int16_t(data.frames[0][at + i] * 32767.0f);
        b->setFrameLength(n);
        buffers.push_back(b);
    }
    Speech::Module module({Speech::Transcriber::dictation, "en-US"});
    if (!Speech::PocketSphinx::load()) {
        state.SkipWithError("no PocketSphinx model");
        return;
    }
    size_t words = 0;
    for (auto _ : state) {
        Speech::Recognition::Sink sink{[&](Speech::Result r) { words += r.isFinal ? r.text.size() : 0; },
                                       [](std::exception_ptr) {}};
        auto rec = Speech::PocketSphinx::shared()->begin(module.options(), sink);
        for (auto& b : buffers) rec->feed(*b);
        rec->finish();
    }
    state.counters["audio_s"] = seconds;
    state.counters["final_words"] = benchmark::Counter(double(words), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RecognizeRecording)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Prewarm(benchmark::State& state) {
    auto engine = murmelo::DictationEngine::make("en-US");
    for (auto _ : state) engine->prewarm();
}
BENCHMARK(BM_Prewarm)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main();
    const double t0 = platform::Clock::monotonic();
    Speech::PocketSphinx::load();
    std::printf("model load (first, once per process): %.3f s\n", platform::Clock::monotonic() - t0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
