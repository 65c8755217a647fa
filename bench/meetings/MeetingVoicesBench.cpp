// Both meeting voices hearing a minute of a call through PocketSphinx: the recording of the call side
// (48 kHz mono) fed to "Me" and "Them" in 100 ms buffers. Two figures, both report-only:
// - the real-time factor: the minute fed as fast as it comes, stop awaited; seconds of work per second
//   of audio (counter "rtf");
// - the input stream's largest backlog, fed at the pace of the call for one minute of real time: the
//   most audio (seconds) written for the analyzer and not yet taken by it (counter "backlog_s").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "meetings/MeetingVoice.h"
#include "platform/AudioFile.h"
#include "platform/SpeechPocketSphinx.h"
#include "platform/Task.h"

using namespace murmelo;

namespace {

constexpr double kSeconds = 60;
constexpr uint32_t kFrames = 4800;  // 100 ms at 48 kHz

// A minute of buffers: the recording over and over.
std::vector<std::shared_ptr<platform::PCMBuffer>> minute() {
    const auto audio = platform::AudioFileReader::read(std::string(MURMELO_FIXTURES) + "/meetings/them-48k.wav");
    std::vector<std::shared_ptr<platform::PCMBuffer>> out;
    if (!audio || audio->frames.empty() || audio->frames[0].empty()) return out;
    const auto& s = audio->frames[0];
    const auto format = platform::AudioFormat::standard(audio->sampleRate, 1);
    size_t at = 0;
    for (int i = 0; i < int(kSeconds * 10); ++i) {
        auto b = platform::PCMBuffer::make(format, kFrames);
        for (uint32_t k = 0; k < kFrames; ++k) b->floatChannelData()[0][k] = s[(at + k) % s.size()];
        b->setFrameLength(kFrames);
        at += kFrames;
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<std::shared_ptr<MeetingVoice>> startBoth() {
    std::vector<std::shared_ptr<MeetingVoice>> voices = {MeetingVoice::make(MeetingLine::Speaker::me),
                                                         MeetingVoice::make(MeetingLine::Speaker::them)};
    for (auto& v : voices) MeetingVoice::await(v->start("en-US", {}));
    return voices;
}

void BM_TwoVoicesRealTimeFactor(benchmark::State& state) {
    if (!platform::Speech::PocketSphinx::modelPresent()) return state.SkipWithError("pocketsphinx-en-us is not installed");
    const auto buffers = minute();
    if (buffers.empty()) return state.SkipWithError("the recording cannot be read");
    double rtf = 0;
    for (auto _ : state) {
        const auto voices = startBoth();
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& b : buffers)
            for (auto& v : voices) v->feed(*b);
        for (auto& v : voices) MeetingVoice::await(v->stop());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(took);
        rtf = took / kSeconds;  // both voices at once, per second of the call
    }
    state.counters["rtf"] = rtf;
    platform::Task::waitAll();
}
BENCHMARK(BM_TwoVoicesRealTimeFactor)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_TwoVoicesBacklogAtCallPace(benchmark::State& state) {
    if (!platform::Speech::PocketSphinx::modelPresent()) return state.SkipWithError("pocketsphinx-en-us is not installed");
    const auto buffers = minute();
    if (buffers.empty()) return state.SkipWithError("the recording cannot be read");
    double worst = 0;
    for (auto _ : state) {
        const auto voices = startBoth();
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < buffers.size(); ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * i));
            for (auto& v : voices) {
                v->feed(*buffers[i]);
                if (auto r = v->recogniser()) worst = std::max(worst, 0.1 * double(r->pendingInput()));
            }
        }
        for (auto& v : voices) MeetingVoice::await(v->stop());
    }
    state.counters["backlog_s"] = worst;
    platform::Task::waitAll();
}
BENCHMARK(BM_TwoVoicesBacklogAtCallPace)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
