// The microphone path's costs: the capture per 100 ms chunk (the real-time chunking alone, and the whole
// stand-in path: device cycles, render, chunking and delivery), and the voice gate on a 60 s take.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.
#include "input/MicCapture.h"
#include "input/VoiceGate.h"
#include "platform/AudioHardware.h"
#include "platform/AudioSignal.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>

using namespace murmelo;

static void BM_CaptureChunking_per100ms(benchmark::State& state) {
    platform::AudioHardware::Script::loadDefaultMachine();
    MicCapture cap;
    cap.setDevice(82);
    std::atomic<uint64_t> chunks{0};
    cap.inputNode().installTap(0, 4800, nullptr,
                               [&](const MicCapture::Chunk&, const platform::AudioTime&) { ++chunks; });
    std::vector<float> cycle(512, 0.1f);
    const float* ch[1] = {cycle.data()};
    uint32_t carried = 0;
    uint64_t n = 0;
    for (auto _ : state) {
        // Real time gives the consumer 100 ms per chunk; here it gets a moment every 16 chunks (not timed).
        if (++n % 16 == 0) {
            state.PauseTiming();
            platform::SerialQueue::drainAll();
            state.ResumeTiming();
        }
        // 4800 frames in the device's 512-frame cycles, as the I/O thread hands them over.
        uint32_t left = 4800 + carried;
        while (left >= 512) {
            cap.chunk(ch, 512, platform::Clock::hostTicks());
            left -= 512;
        }
        carried = left;
    }
    cap.inputNode().removeTap(0);
    state.counters["chunks"] = double(chunks.load());
    state.counters["callbackAllocations"] = double(cap.callbackAllocations());
    state.counters["dropped"] = double(cap.droppedChunks());
}
BENCHMARK(BM_CaptureChunking_per100ms)->Unit(benchmark::kMicrosecond);

static void BM_CapturePathOnTheStandIn_per100ms(benchmark::State& state) {
    platform::RunLoop::main();
    platform::Clock::useVirtual();
    platform::AudioHardware::Script::loadDefaultMachine();
    platform::AudioHardware::Script::setSource(82, platform::AudioSignal::level(-30.0f));
    MicCapture cap;
    cap.setDevice(82);
    std::atomic<uint64_t> chunks{0};
    cap.inputNode().installTap(0, 4800, nullptr,
                               [&](const MicCapture::Chunk&, const platform::AudioTime&) { ++chunks; });
    cap.prepare();
    cap.start();
    for (auto _ : state) platform::Clock::advance(0.1);
    cap.inputNode().removeTap(0);
    cap.stop();
    platform::Clock::useReal();
    state.counters["chunks"] = double(chunks.load());
}
BENCHMARK(BM_CapturePathOnTheStandIn_per100ms)->Unit(benchmark::kMicrosecond);

namespace {
std::vector<VoiceGate::Frame> take60s() {
    std::minstd_rand rng(7);
    std::uniform_real_distribution<float> jitter(-2.0f, 2.0f);
    std::vector<VoiceGate::Frame> frames;
    for (int i = 0; i < 600; ++i) {
        const int second = i / 10;
        float level = (second % 5 == 4) ? -54.0f : -18.4f;  // speech with a pause every 5 s
        if (second >= 50) level = -38.4f;                   // a far voice at the end
        frames.push_back({0.1, std::pow(10.0f, (level + jitter(rng)) / 20.0f)});
    }
    return frames;
}
}  // namespace

static void BM_VoiceGatePieces_60sTake(benchmark::State& state) {
    const auto frames = take60s();
    std::vector<VoiceGate::Piece> pieces;
    for (int s = 0; s < 60; s += 5) pieces.push_back({double(s), double(s) + 4.0});
    for (auto _ : state) benchmark::DoNotOptimize(VoiceGate::analyze(frames, pieces, -18.0f, 20));
}
BENCHMARK(BM_VoiceGatePieces_60sTake)->Unit(benchmark::kMicrosecond);

static void BM_VoiceGateWords_60sTake(benchmark::State& state) {
    const auto frames = take60s();
    std::vector<std::vector<VoiceGate::Word>> pieces;
    for (int s = 0; s < 60; s += 5) {
        std::vector<VoiceGate::Word> words;
        for (int w = 0; w < 10; ++w) words.push_back({"word ", s + w * 0.4, s + w * 0.4 + 0.35});
        pieces.push_back(words);
    }
    for (auto _ : state) {
        auto v = VoiceGate::analyzeWords(frames, pieces, -18.0f, 20);
        benchmark::DoNotOptimize(VoiceGate::rebuild(pieces, v.keepPiece));
    }
}
BENCHMARK(BM_VoiceGateWords_60sTake)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
