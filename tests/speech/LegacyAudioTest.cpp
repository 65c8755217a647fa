// The older engine's audio and its refusals: one level reading per buffer and no shared level feed,
// kept 16 kHz samples, the microphone's own format going to the recognizer, the recording file, and
// the starts that must fail (access, locales, unreadable files) leaving the engine idle.
#include "input/DictationError.h"
#include "input/OutputWatch.h"
#include "platform/Files.h"
#include "tests/speech/LegacyFixture.h"

#include <numeric>

using namespace murmelo;
using platform::Privacy::State;
using Step = Scripted::Step;

class LegacyAudio : public LegacyTest {
protected:
    // Level readings arrive on the main loop after the engine posted them, possibly after a test body
    // ended: the list lives with the fixture, whose teardown drains the loop.
    std::vector<float> readings;
};

namespace {
int watchLines() {
    auto text = platform::Files::read(OutputWatch::fileURL());
    if (!text) return 0;
    return int(std::count(text->begin(), text->end(), '\n'));
}
}  // namespace

TEST_F(LegacyAudio, OneReadingPerBufferNoSharedFeedAndKeptSamples) {
    auto e = makeLegacy();
    e->onLevel = [this](float r) { readings.push_back(r); };
    e->keepAudio = true;
    // 0.5 s at RMS 0.05 then 0.5 s at RMS 0.1, 44.1 kHz stereo: ten buffers of 4410 frames.
    e->start(DictationSource::file(writeTake("stereo.wav", {{0.5, 0.05f}, {0.5, 0.1f}}, 44100, 2)));
    ASSERT_TRUE(parked(1)) << "waiting for the file feed to park on the clock";
    platform::Clock::advance(1.0);
    // A buffer's level is reported before the buffer goes to the recognizer: the wait is for the tenth
    // buffer fed, or the stop could cut off its append.
    ASSERT_TRUE(pumpUntil([&] { return e->levels().size() == 10 && Scripted::fedFrames().size() == 10; }))
        << "waiting for ten buffers fed; levels " << e->levels().size() << ", fed " << Scripted::fedFrames().size();
    e->stop();
    settle();
    ASSERT_EQ(readings.size(), 10u) << "one reading per buffer";
    EXPECT_NEAR(readings[0], 0.6f, 1e-3);
    EXPECT_NEAR(readings[9], 1.0f, 1e-6) << "RMS x 12, capped at 1";
    EXPECT_TRUE(pushed.empty()) << "this engine does not feed the shared level feed";
    EXPECT_NEAR(e->signalLevel(), 0.1f, 1e-3);
    EXPECT_NEAR(double(e->utteranceSampleCount()), 16000.0, 1024.0);
    EXPECT_EQ(size_t(e->utteranceSampleCount()), e->utteranceSamples().size());
    // The recognizer got every buffer, in the backend's format.
    const auto fed = Scripted::fedFrames();
    EXPECT_NEAR(double(std::accumulate(fed.begin(), fed.end(), 0u)), 16000.0, 1024.0);
    // The next take starts empty.
    e->keepAudio = false;
    e->start(DictationSource::file(shortFile()));
    EXPECT_EQ(e->utteranceSampleCount(), 0);
    EXPECT_LE(e->levels().size(), 1u);
    e->stop();
    settle();
}

TEST_F(LegacyAudio, AMicrophoneTakeIsRecordedInItsOwnFormatAndWatched) {
    grantMicrophone();
    Scripted::queueTake(request({Step::partial("testing", 0, 0.3), Step::final("Testing.", 0, 0.5).onFinalize()}));
    auto e = makeLegacy();
    e->keepAudio = true;
    e->saveURL = platform::Paths::join(platform::Paths::temporaryDirectory(), "take.wav");
    e->start(DictationSource::microphone());
    EXPECT_TRUE(e->isRunning());
    platform::Clock::advance(1.0);
    EXPECT_EQ(e->stop(), "Testing.");
    EXPECT_GE(e->levels().size(), 9u);
    EXPECT_NEAR(double(e->utteranceSampleCount()), 16000.0, 1200.0);
    const auto d = platform::AudioFileReader::read(*e->saveURL);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sampleRate, 48000) << "the recording keeps the microphone's format";
    EXPECT_EQ(platform::Files::mode(*e->saveURL), mode_t(0600));
    EXPECT_EQ(watchLines(), 1) << "the output watch ran for the take";
    EXPECT_TRUE(wizard.empty());
}

TEST_F(LegacyAudio, StartsThatMustFailLeaveTheEngineIdle) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DictationSource source;
        DictationError::Case error;
        std::vector<std::string> wizard;
    };
    const auto file = DictationSource::file(writeTake("take.wav", {{0.3, 0.05f}}));
    auto speech = [](std::optional<State> s) {
        return [s] {
            platform::Privacy::Script::reset();
            if (s) platform::Privacy::Script::set(platform::Privacy::speechRecognition, *s);
        };
    };
    auto mic = [](std::optional<State> s) {
        return [s] {
            platform::Privacy::Script::reset();
            platform::Privacy::Script::set(platform::Privacy::speechRecognition, State::granted);
            if (s) platform::Privacy::Script::set(platform::Privacy::microphone, *s);
        };
    };
    const Case cases[] = {
        {"speech never asked", speech(std::nullopt), file, DictationError::Case::speechDenied, {"speech-recognition"}},
        {"speech denied", speech(State::denied), file, DictationError::Case::speechDenied, {}},
        {"speech restricted", speech(State::restricted), file, DictationError::Case::speechDenied, {}},
        {"mic never asked", mic(std::nullopt), DictationSource::microphone(), DictationError::Case::micDenied, {"microphone"}},
        {"mic denied", mic(State::denied), DictationSource::microphone(), DictationError::Case::micDenied, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        wizard.clear();
        auto e = makeLegacy();
        try {
            e->start(c.source);
            ADD_FAILURE() << "started";
        } catch (const DictationError& err) {
            EXPECT_EQ(err.errorCase(), c.error);
        }
        EXPECT_EQ(wizard, c.wizard);
        EXPECT_FALSE(e->isRunning());
        EXPECT_FALSE(e->starting());
        EXPECT_TRUE(Scripted::begun().empty());
    }
    EXPECT_EQ(watchLines(), 0);
}

TEST_F(LegacyAudio, LocalesWithoutAnOnDeviceRecognizer) {
    Scripted::setLocales({"en-US"}, {"en-US", "fr-FR"});
    struct Case {
        std::string locale;
        DictationError::Case error;
    };
    const Case cases[] = {{"fr-FR", DictationError::Case::onDeviceUnavailable}, {"xx-XX", DictationError::Case::localeUnavailable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        auto e = makeLegacy(c.locale);
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0) e->ensureModel();
                else e->start(DictationSource::file(shortFile()));
                ADD_FAILURE() << "no error";
            } catch (const DictationError& err) {
                EXPECT_EQ(err.errorCase(), c.error);
                EXPECT_EQ(err.value(), c.locale);
            }
        }
        EXPECT_FALSE(e->isRunning());
        EXPECT_FALSE(e->starting());
    }
    EXPECT_TRUE(Scripted::begun().empty());
    auto e = makeLegacy("en-US");
    EXPECT_NO_THROW(e->ensureModel());
}

TEST_F(LegacyAudio, AnUnreadableFileFailsTheStartAndFeedsNothing) {
    const std::string text = platform::Paths::join(platform::Paths::temporaryDirectory(), "notes.wav");
    platform::Files::atomicWrite(text, "these are words, not audio\n");
    // The requests the failed starts began are left to themselves; here each hears no speech a second
    // later, as a Mac's would in time, so nothing of them outlives the test.
    for (int i = 0; i < 2; ++i)
        Scripted::queueTake(request({Step::error(platform::Speech::kNoSpeechCode, "No speech detected", 1.0)}));
    auto e = makeLegacy();
    for (const auto& path : {std::string("/nonexistent/take.wav"), text}) {
        EXPECT_THROW(e->start(DictationSource::file(path)), platform::DomainError) << path;
        EXPECT_FALSE(e->isRunning());
        EXPECT_FALSE(e->starting());
    }
    ASSERT_TRUE(parked(2));
    platform::Clock::advance(1.0);
    ASSERT_TRUE(pumpUntil([] { return Scripted::ends() == 2; }));
    settle();
    EXPECT_TRUE(Scripted::fedFrames().empty());
    // The idle engine begins nothing of its own when those requests end, and says nothing.
    EXPECT_EQ(Scripted::begun().size(), 2u);
    EXPECT_TRUE(events.empty());
    e->start(DictationSource::file(shortFile()));
    EXPECT_TRUE(e->isRunning()) << "the next start runs normally";
    e->stop();
}

TEST_F(LegacyAudio, PrewarmAsksNothingWithoutPermissionAndEndsWithinFourSeconds) {
    platform::Privacy::Script::reset();
    auto e = makeLegacy();
    e->prewarm();
    EXPECT_TRUE(Scripted::begun().empty());
    EXPECT_TRUE(wizard.empty());
    EXPECT_EQ(platform::Privacy::Script::promptCount(platform::Privacy::speechRecognition), 0);

    grantSpeech();
    // A recognizer that never answers: the warm-up gives up after 4 seconds and cancels its task.
    Scripted::queueTake(request({}, 60.0));
    const size_t timers = LegacyDictationEngine::timerQueue().pendingDelayed();
    std::atomic<bool> done{false};
    std::thread warm([&] {
        e->prewarm();
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return LegacyDictationEngine::timerQueue().pendingDelayed() == timers + 1; }));
    platform::Clock::advance(3.9);
    EXPECT_FALSE(pumpUntil([&] { return done.load(); }, 0.05)) << "the warm-up gave up early";
    platform::Clock::advance(0.1);
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    warm.join();
    auto log = platform::Speech::log();
    EXPECT_NE(std::find(log.begin(), log.end(), "request en-US partials=0 on-device=1 punctuation=0 hint=unspecified context=0"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "cancel request"), log.end());
    // A recognizer that answers at once ends the warm-up at once.
    Scripted::queueTake(request({Step::error(platform::Speech::kNoSpeechCode, "No speech detected")}));
    EXPECT_EQ(offMain([&] { e->prewarm(); }), 0.0);
    // An unavailable recognizer is not warmed.
    Scripted::setRecognizerAvailable(false);
    const auto before = Scripted::begun().size();
    e->prewarm();
    EXPECT_EQ(Scripted::begun().size(), before);
}
