// The engine's states: idle, starting, running, stopping, and the stop that comes while starting.
#include "input/DictationError.h"
#include "input/OutputWatch.h"
#include "platform/Files.h"
#include "tests/speech/AudioFiles.h"
#include "tests/speech/SpeechFixture.h"

using namespace murmelo;
using platform::Privacy::State;

namespace {
int watchLines() {
    auto text = platform::Files::read(OutputWatch::fileURL());
    if (!text) return 0;
    return int(std::count(text->begin(), text->end(), '\n'));
}
}  // namespace

class EngineState : public SpeechTest {};

TEST_F(EngineState, StopWhenIdleReturnsNothingAndSendsNothing) {
    auto e = makeEngine();
    EXPECT_EQ(e->stop(), "");
    pumpUntil([] { return false; }, 0.05);
    EXPECT_TRUE(events.empty());
}

TEST_F(EngineState, AStopDuringTheStartIsHonouredOnceTheTakeRuns) {
    Scripted::Take take;
    take.startSeconds = 1.0;
    take.steps = {Scripted::Step::final("Hello", 0.1, 0.5)};
    Scripted::queueTake(take);
    auto e = makeEngine();
    const auto file = writeTake("one.wav", {{1.0, 0.1f}});
    std::atomic<bool> started{false};
    std::thread t([&] {
        e->start(DictationSource::file(file));
        started = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return e->starting() && Scripted::begun().size() == 1; }));
    EXPECT_EQ(e->stop(), "") << "a stop while starting returns at once";
    EXPECT_FALSE(e->isRunning());
    // The slow start finishes; the engine stops itself and hands its text to onFinal.
    while (!started) {
        platform::Clock::advance(0.1);
        pumpUntil([&] { return started.load(); }, 0.01);
    }
    t.join();
    pumpUntil([&] { return !events.empty() && events.back().rfind("final:", 0) == 0; });
    EXPECT_FALSE(e->isRunning());
    EXPECT_FALSE(e->starting());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "final:Hello");
}

TEST_F(EngineState, ASecondStartDuringTheStartForgetsTheStopBetween) {
    Scripted::Take take;
    take.startSeconds = 1.0;
    Scripted::queueTake(take);
    auto e = makeEngine();
    const auto file = writeTake("one.wav", {{1.0, 0.1f}});
    std::atomic<bool> started{false};
    std::thread t([&] {
        e->start(DictationSource::file(file));
        started = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return e->starting() && Scripted::begun().size() == 1; }));
    EXPECT_EQ(e->stop(), "");
    e->start(DictationSource::file(file));  // returns at once, clearing the stop
    while (!started) {
        platform::Clock::advance(0.1);
        pumpUntil([&] { return started.load(); }, 0.01);
    }
    t.join();
    EXPECT_TRUE(e->isRunning()) << "the take keeps running";
    EXPECT_EQ(Scripted::begun().size(), 1u);
    e->stop();
    EXPECT_FALSE(e->isRunning());
}

TEST_F(EngineState, StartWhileRunningDoesNothing) {
    auto e = makeEngine();
    const auto file = writeTake("one.wav", {{0.5, 0.1f}});
    e->start(DictationSource::file(file));
    EXPECT_TRUE(e->isRunning());
    e->start(DictationSource::file(file));
    EXPECT_EQ(Scripted::begun().size(), 1u);
    e->stop();
    EXPECT_FALSE(e->isRunning());
    EXPECT_EQ(e->stop(), "") << "a second stop finds the engine idle";
}

TEST_F(EngineState, AFailedStartLeavesTheEngineIdleWithTheOutputWatchEnded) {
    grantMicrophone();
    Scripted::setBestFormat(nullptr);
    auto e = makeEngine();
    try {
        e->start(DictationSource::microphone());
        FAIL() << "started with no format";
    } catch (const DictationError& err) {
        EXPECT_EQ(err.errorCase(), DictationError::Case::noCompatibleFormat);
    }
    EXPECT_FALSE(e->isRunning());
    EXPECT_FALSE(e->starting());
    EXPECT_EQ(watchLines(), 1) << "the begun output watch was ended once";
    Scripted::setBestFormat(platform::AudioFormat::standard(16000, 1));
    e->start(DictationSource::microphone());
    EXPECT_TRUE(e->isRunning()) << "the next start runs normally";
    platform::Clock::advance(0.3);
    e->stop();
    EXPECT_EQ(watchLines(), 2);
}

TEST_F(EngineState, AnAnalyzerThatCannotStartRollsTheTakeBack) {
    grantMicrophone();
    Scripted::Take take;
    take.startError = platform::DomainError("SFSpeechErrorDomain", 3, "analyzer refused");
    Scripted::queueTake(take);
    auto e = makeEngine();
    EXPECT_THROW(e->start(DictationSource::microphone()), platform::DomainError);
    EXPECT_FALSE(e->isRunning());
    EXPECT_FALSE(e->capture().isRunning()) << "the capture was stopped";
    EXPECT_EQ(watchLines(), 1);
}

TEST_F(EngineState, MicrophoneAccessDecidesTheStart) {
    struct Case {
        std::optional<State> state;
        std::vector<std::string> wizard;
    };
    const Case cases[] = {{std::nullopt, {"microphone"}}, {State::denied, {}}, {State::restricted, {}}};
    for (const auto& c : cases) {
        platform::Privacy::Script::reset();
        if (c.state) platform::Privacy::Script::set(platform::Privacy::microphone, *c.state);
        wizard.clear();
        auto e = makeEngine();
        try {
            e->start(DictationSource::microphone());
            ADD_FAILURE() << "started without access";
        } catch (const DictationError& err) {
            EXPECT_EQ(err.errorCase(), DictationError::Case::micDenied);
        }
        EXPECT_EQ(wizard, c.wizard);
        EXPECT_FALSE(e->isRunning());
        EXPECT_FALSE(e->starting());
        EXPECT_TRUE(Scripted::begun().empty());
    }
}

TEST_F(EngineState, AFileTakeNeedsNoMicrophoneAndBeginsNoWatch) {
    auto e = makeEngine();
    e->start(DictationSource::file(writeTake("one.wav", {{0.5, 0.1f}})));
    EXPECT_TRUE(e->isRunning());
    e->stop();
    EXPECT_EQ(e->lastFirstAudioSeconds(), 0);
    EXPECT_EQ(watchLines(), 0);
    EXPECT_TRUE(wizard.empty());
}
