// PocketSphinx on this machine: the model's first load, the engine's warm-up, how long a take's start
// takes when it is begun during the launch's warm-up (a fresh process each time) beside a warm start,
// the recognizer's speed
// on the committed recording (real-time factor: seconds of decoding per second of audio), and how well
// it hears people: recordings of human speech with their reference transcripts (Debian's
// pocketsphinx-testdata), each heard as a file take through the engine, scored by word error rate.
#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SpeechPocketSphinx.h"
#include "speech/DictationEngine.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <thread>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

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

// A file take's start() with the model loaded and warmed: what every take after the first costs.
void BM_WarmStart(benchmark::State& state) {
    auto engine = murmelo::DictationEngine::make("en-US");
    engine->prewarm();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        engine->start(murmelo::DictationSource::file(recording));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        engine->stop();
        platform::RunLoop::main().drainPosted();
    }
}
BENCHMARK(BM_WarmStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- a take begun during the warm-up: each run in a process of its own, the model not yet loaded ----

constexpr const char* kDuringWarmUp = "--start-during-warm-up";

// In this fresh process: the launch's warm-up begins its load, and a file take starts meanwhile.
// Prints the take's start() seconds and the load's.
int startDuringWarmUp() {
    auto warm = murmelo::DictationEngine::make("en-US");
    std::thread warmUp([warm] { warm->prewarm(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Speech::PocketSphinx::loadInProgress() && Speech::PocketSphinx::decodersAlive() == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool during = Speech::PocketSphinx::loadInProgress();
    auto engine = murmelo::DictationEngine::make("en-US");
    const auto t0 = std::chrono::steady_clock::now();
    engine->start(murmelo::DictationSource::file(recording));
    const double start = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    engine->stop();
    warmUp.join();
    platform::RunLoop::main().drainPosted();
    std::printf("%d %.6f %.6f %zu\n", during ? 1 : 0, start, Speech::PocketSphinx::loadSeconds(),
                Speech::PocketSphinx::decodersAlive());
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs startDuringWarmUp() in `runs` fresh processes of this executable and prints the medians.
void reportStartsDuringWarmUp(int runs) {
    std::vector<double> starts, loads;
    size_t mostDecoders = 0;
    int notDuring = 0;
    for (int i = 0; i < runs; ++i) {
        char out[] = "/tmp/murmelo-speech-bench-run-XXXXXX";
        const int fd = mkstemp(out);
        if (fd < 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        std::string self = "/proc/self/exe", flag = kDuringWarmUp;
        char* argv[] = {self.data(), flag.data(), nullptr};
        pid_t pid = 0;
        int status = 1;
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        std::ifstream in(out);
        int during = 0;
        double start = 0, load = 0;
        size_t decoders = 0;
        if (status == 0 && in >> during >> start >> load >> decoders) {
            starts.push_back(start);
            loads.push_back(load);
            mostDecoders = std::max(mostDecoders, decoders);
            notDuring += during ? 0 : 1;
        }
        std::remove(out);
    }
    std::printf("take begun during the warm-up (fresh process each, %zu of %d runs): start median %.3f s, the model "
                "load it waited on median %.3f s, decoders alive at most %zu%s\n",
                starts.size(), runs, median(starts), median(loads), mostDecoders,
                notDuring ? " (in some runs the load had ended before the take began)" : "");
}


// ---- recordings of people, with what they said ----

const std::string testData = "/usr/share/pocketsphinx/test/data";

struct Utterance {
    std::string name, path, reference;
};

// Lower-cased words, anything but letters, digits and apostrophes taken as a space.
std::vector<std::string> words(const std::string& text) {
    std::string s;
    for (unsigned char c : text) s += (std::isalnum(c) || c == '\'') ? char(std::tolower(c)) : ' ';
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Word-level edit distance (substitutions, insertions and deletions) between reference and hypothesis.
size_t wordErrors(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
    std::vector<size_t> row(hyp.size() + 1);
    for (size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= ref.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= hyp.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[hyp.size()];
}

// The read-book lines with their transcript, and the short spoken command (raw 16 kHz samples, made
// into a WAV file under `scratch` so the file take can read it).
std::vector<Utterance> utterances(const std::string& scratch) {
    std::vector<Utterance> out;
    std::ifstream in(testData + "/librivox/transcription");
    for (std::string line; std::getline(in, line);) {
        const auto open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string id = line.substr(open + 1, close - open - 1);
        std::string text = line.substr(0, open);
        for (const char* tag : {"<s>", "</s>"})
            for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag)) text.erase(at, std::strlen(tag));
        out.push_back({id.substr(id.size() >= 4 ? id.size() - 4 : 0), testData + "/librivox/" + id + ".wav", text});
    }
    std::ifstream raw(testData + "/goforward.raw", std::ios::binary);
    std::vector<int16_t> samples;
    for (int16_t v; raw.read(reinterpret_cast<char*>(&v), sizeof v);) samples.push_back(v);
    if (!samples.empty()) {
        auto format = platform::AudioFormat::standard(16000, 1);
        auto buffer = platform::PCMBuffer::make(format, uint32_t(samples.size()));
        for (size_t k = 0; k < samples.size(); ++k) buffer->floatChannelData()[0][k] = float(samples[k]) / 32768.0f;
        buffer->setFrameLength(uint32_t(samples.size()));
        const std::string wav = scratch + "/goforward.wav";
        platform::OSStatus status = 0;
        if (auto w = platform::AudioFileWriter::openByExtension(wav, *format, status); w && w->write(*buffer) && w->close())
            out.push_back({"goforward", wav, "go forward ten meters"});
    }
    return out;
}

struct Totals {
    size_t errors = 0, referenceWords = 0;
};
Totals& totals() {
    static Totals t;
    return t;
}

// One recording heard through the engine's file take, fed at the pace of speech. Reports its word
// error rate, the engine's tail (end of the audio to the final text) and the real-time factor of a
// full-speed decode of the same samples.
void BM_HearPerson(benchmark::State& state, const Utterance& u) {
    const auto data = platform::AudioFileReader::readWhole(u.path);
    const double seconds = double(data.frames[0].size()) / data.sampleRate;
    std::string heard;
    double tail = 0, decode = 0;
    for (auto _ : state) {
        auto engine = murmelo::DictationEngine::make("en-US");
        engine->prewarm();
        engine->start(murmelo::DictationSource::file(u.path));
        const size_t buffers = size_t(std::ceil(seconds * 10 - 1e-9));
        const auto t0 = std::chrono::steady_clock::now();
        while (engine->levels().size() < buffers &&
               std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds + 5))
            platform::RunLoop::main().runFor(0.02);
        heard = engine->stop();
        platform::RunLoop::main().drainPosted();
        tail = engine->lastTailSeconds();

        // The same samples as fast as the recognizer goes.
        auto format = platform::AudioFormat::int16(16000, 1);
        Speech::Module module({Speech::Transcriber::dictation, "en-US"});
        Speech::Recognition::Sink sink{[](Speech::Result) {}, [](std::exception_ptr) {}};
        const auto d0 = std::chrono::steady_clock::now();
        auto rec = Speech::PocketSphinx::shared()->begin(module.options(), sink);
        for (size_t at = 0; at < data.frames[0].size(); at += 1600) {
            const auto n = uint32_t(std::min<size_t>(1600, data.frames[0].size() - at));
            auto b = platform::PCMBuffer::make(format, 1600);
            for (uint32_t i = 0; i < n; ++i)
                b->int16ChannelData()[0][i] = int16_t(std::clamp(data.frames[0][at + i], -1.0f, 1.0f) * 32767.0f);
            b->setFrameLength(n);
            rec->feed(*b);
        }
        rec->finish();
        decode = std::chrono::duration<double>(std::chrono::steady_clock::now() - d0).count();
    }
    const auto ref = words(u.reference), hyp = words(heard);
    const size_t errors = wordErrors(ref, hyp);
    totals().errors += errors;
    totals().referenceWords += ref.size();
    state.counters["wer_pct"] = 100.0 * double(errors) / double(std::max<size_t>(1, ref.size()));
    state.counters["rtf"] = decode / seconds;
    state.counters["tail_s"] = tail;
    state.counters["audio_s"] = seconds;
    state.SetLabel("heard \"" + heard + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main();
    // Settings and grants the engine writes go to a scratch home, never the person's own.
    char scratch[] = "/tmp/murmelo-speech-bench-XXXXXX";
    if (!mkdtemp(scratch)) return 1;
    setenv("HOME", scratch, 1);
    if (argc > 1 && std::strcmp(argv[1], kDuringWarmUp) == 0) return startDuringWarmUp();
    // Before this process loads the model: each run needs a process that has not.
    reportStartsDuringWarmUp(5);
    const double t0 = platform::Clock::monotonic();
    Speech::PocketSphinx::load();
    std::printf("model load (first, once per process): %.3f s\n", platform::Clock::monotonic() - t0);
    static const auto people = utterances(scratch);
    for (const auto& u : people)
        benchmark::RegisterBenchmark(("BM_HearPerson/" + u.name).c_str(), BM_HearPerson, u)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (totals().referenceWords)
        std::printf("word error rate over all recordings of people: %.1f %% (%zu errors in %zu words, every repetition)\n",
                    100.0 * double(totals().errors) / double(totals().referenceWords), totals().errors,
                    totals().referenceWords);
    return 0;
}
