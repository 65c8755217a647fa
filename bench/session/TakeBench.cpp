// Key-up to text in the field: a 100-word take through the real session (end, end task, finish,
// formatting, delivery, records) with an engine whose stop answers at once, so the recogniser is not
// part of the figure. The front app is a modelled TextEdit with an empty focused field.
#include "core/Transcript.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "session/DictationSession.h"
#include "session/DictationTiming.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "session/TakeState.h"
#include "core/Prefs.h"
#include "platform/Defaults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The recogniser's part is over before key-up: stop() hands back the take's words.
class AnsweredEngine : public murmelo::DictationEngineProtocol {
public:
    std::string words;
    std::vector<float> utteranceSamples() const override { return {}; }
    int utteranceSampleCount() const override { return 0; }
    std::vector<std::string> segments() const override { return {words}; }
    float signalLevel() const override { return 0.3f; }
    double lastTailSeconds() const override { return 0; }
    double lastFirstPartialSeconds() const override { return 0; }
    double lastStartupSeconds() const override { return 0; }
    double lastFirstAudioSeconds() const override { return 0; }
    bool isRunning() const override { return false; }
    std::optional<murmelo::VoiceGate::Verdict> lastGate() const override { return std::nullopt; }
    bool gateClear() const override { return true; }
    void ensureModel() override {}
    void prewarm() override {}
    void start(const murmelo::DictationSource&) override {}
    std::string stop() override { return words; }
    bool lastStopCapped() const override { return false; }
};

std::string hundredWords() {
    static const char* list[] = {"we", "should", "meet", "on", "thursday", "to", "talk", "about", "the", "plan"};
    std::string out;
    for (int i = 0; i < 100; ++i) out += std::string(i ? " " : "") + list[i % 10];
    return out;
}

}  // namespace

static void BM_KeyUpToTextInField(benchmark::State& state) {
    char scratch[] = "/tmp/murmelo-take-bench-XXXXXX";
    const char* home = ::mkdtemp(scratch);
    ::setenv("HOME", home, 1);
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::RunningApps::Launch how;
    how.bundleIdentifier = "com.apple.TextEdit";
    const auto field = platform::AX::Script::focusField(platform::RunningApps::launch(how), "");
    auto engine = std::make_shared<AnsweredEngine>();
    engine->words = hundredWords();
    auto session = murmelo::DictationSession::make(engine);
    auto& loop = platform::RunLoop::main();
    for (auto _ : state) {
        state.PauseTiming();
        platform::AX::Script::setValue(field, "");
        session->beginDictation();
        loop.drainPosted();
        state.ResumeTiming();
        session->endDictation();
        while (session->delivering > 0 || platform::AX::Script::textNow(field).value_or(u"").empty()) loop.runOnce(0.001);
        state.PauseTiming();
        // Let the pasteboard's restore and the file steps finish outside the timed region.
        loop.runFor(0.4);
        murmelo::DictationTiming::flush();
        state.ResumeTiming();
    }
    session.reset();
    platform::Files::removeTree(home);
}
BENCHMARK(BM_KeyUpToTextInField)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

namespace {
// This Mac's recogniser still finishing at key-up (300 ms), with ten seconds of samples for the race.
class SlowStopEngine : public AnsweredEngine {
public:
    std::vector<float> utteranceSamples() const override { return std::vector<float>(160000, 0.1f); }
    int utteranceSampleCount() const override { return 160000; }
    std::string stop() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return words;
    }
};
}  // namespace

// Key-up to text in the field when the hearing server's answer is ready at key-up: the race answers at
// once and its words are typed ahead of this Mac's slow stop.
static void BM_KeyUpToServerWordsInField(benchmark::State& state) {
    char scratch[] = "/tmp/murmelo-take-bench-XXXXXX";
    const char* home = ::mkdtemp(scratch);
    ::setenv("HOME", home, 1);
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Defaults::standard().setBool("accuracyPass", true);
    platform::Defaults::standard().setBool("studioAhead", true);
    using namespace murmelo;
    TakeHooks::studioAvailable = [] { return true; };
    TakeHooks::shouldUseCloud = [](bool) { return true; };
    SessionHooks::studioWaitLeft = [](double since, double) { return std::max(0.0, 0.85 - since); };
    const std::string words = hundredWords();
    const std::string answer = "We " + words.substr(3) + ".";
    SessionHooks::raceStart = [answer](std::function<Samples()>, size_t count, const std::string& heard, const Words&,
                                       const std::shared_ptr<ServerStream>&) {
        auto race = std::make_shared<ServerRace>();
        race->heard = heard;
        race->audioSeconds = static_cast<double>(count) / 16000;
        race->ahead = [answer](const Cancel&, std::shared_future<std::string>, double, const Words&,
                               std::function<bool()>) -> Maybe<ServerRace::Typed> {
            return ServerRace::Typed{answer, HearingReply{answer, 0.2, "Whisper on Murmelo's server", false}};
        };
        return race;
    };
    platform::RunningApps::Launch how;
    how.bundleIdentifier = "com.apple.TextEdit";
    const auto field = platform::AX::Script::focusField(platform::RunningApps::launch(how), "");
    auto engine = std::make_shared<SlowStopEngine>();
    engine->words = words;
    auto session = DictationSession::make(engine);
    auto& loop = platform::RunLoop::main();
    for (auto _ : state) {
        state.PauseTiming();
        platform::AX::Script::setValue(field, "");
        session->beginDictation();
        loop.drainPosted();
        session->lastPartial = words;
        session->utteranceStart = platform::Clock::now() - 10;  // a ten-second take
        state.ResumeTiming();
        session->endDictation();
        while (session->delivering > 0 || platform::AX::Script::textNow(field).value_or(u"").empty()) loop.runOnce(0.001);
        state.PauseTiming();
        loop.runFor(0.6);  // the stop ends and the take lets go outside the timed region
        DictationTiming::flush();
        state.ResumeTiming();
    }
    session.reset();
    SessionHooks::reset();
    TakeHooks::reset();
    platform::Files::removeTree(home);
}
BENCHMARK(BM_KeyUpToServerWordsInField)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
