// The engine's states: idle, starting, running, stopping, and the stop that comes while starting.
#include "input/DictationError.h"
#include "input/OutputWatch.h"
#include "speech/StartWait.h"
#include "platform/Files.h"
#include "tests/speech/AudioFiles.h"
#include "tests/speech/SpeechFixture.h"

#include <future>

using namespace murmelo;
using platform::Privacy::State;

namespace {
// Counts the newlines in the output watch file, and a missing file counts as 0. The tests below
// expect one more line for each output watch that is begun and ended.
int watchLines() {
    auto text = platform::Files::read(OutputWatch::fileURL());
    if (!text) return 0;
    return int(std::count(text->begin(), text->end(), '\n'));
}
}  // namespace

class EngineState : public SpeechTest {
};

// Pumping briefly shows that no event is sent later either.
TEST_F(EngineState, StopWhenIdleReturnsNothingAndSendsNothing) {
    auto e = makeEngine();
    EXPECT_EQ(e->stop(), "");
    pumpUntil([] { return false; }, 0.05);
    EXPECT_TRUE(events.empty());
}

// The start takes 1 s of virtual time on its own thread. The stop is issued once the engine is
// starting and the take has begun.
TEST_F(EngineState, AStopDuringTheStartWaitsForItAndHearsTheTake) {
    Scripted::Take take;
    take.startSeconds = 1.0;
    take.steps = {Scripted::Step::final("Hello", 0.1, 0.5)};
    Scripted::queueTake(take);
    auto e = makeEngine();
    const auto file = writeTake("one.wav", {{1.0, 0.1f}});
    std::thread t([&] { e->start(DictationSource::file(file)); });
    ASSERT_TRUE(pumpUntil([&] { return e->starting() && Scripted::begun().size() == 1; }));
    auto stopped = std::async(std::launch::async, [&] { return e->stop(); });
    // This waits 100 ms of real time, and no virtual time passes, so the start cannot end and the
    // stop must still be waiting.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "a stop while starting waits for the start";
    // The start ends a second on; the stop's wait runs out only after 1.9 s.
    ASSERT_TRUE(stepClockUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 1.8));
    t.join();
    // The stop returns the take's text and reports it once, with no error, and the engine ends
    // idle.
    EXPECT_EQ(stopped.get(), "Hello");
    pumpUntil([] { return false; }, 0.02);
    EXPECT_EQ(std::count(events.begin(), events.end(), "final:Hello"), 1) << "heard once";
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const std::string& ev) { return ev.rfind("error:", 0) == 0; }));
    EXPECT_FALSE(e->isRunning());
    EXPECT_FALSE(e->starting());
}

// A start slower than the stop's wait: the stop says plainly the take could not start, and the take,
// once it runs, ends unheard, unless another start came for it meanwhile. Either way the next take works.
TEST_F(EngineState, AStopThatOutwaitsTheStartSaysSo) {
    // A 4 s start outlasts the stop's wait. The stop returns "" within 2.5 s of stepping and
    // reports StartWait's not-started line. Round two also shows whether a second start made
    // meanwhile keeps the take wanted.
    for (bool startedAgain : {false, true}) {
        SCOPED_TRACE(startedAgain ? "started again meanwhile" : "left alone");
        Scripted::Take slow;
        slow.startSeconds = 4.0;
        slow.steps = {Scripted::Step::final("Hello", 0.1, 0.5)};
        Scripted::queueTake(slow);
        events.clear();
        auto e = makeEngine();
        const auto file = writeTake("one.wav", {{1.0, 0.1f}});
        std::atomic<bool> started{false};
        // The count of begun takes is taken as a baseline because it carries over between rounds.
        const size_t begun = Scripted::begun().size();
        std::thread t([&] {
            e->start(DictationSource::file(file));
            started = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return e->starting() && Scripted::begun().size() == begun + 1; }));
        auto stopped = std::async(std::launch::async, [&] { return e->stop(); });
        ASSERT_TRUE(stepClockUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2.5));
        EXPECT_EQ(stopped.get(), "");
        EXPECT_EQ(events, (std::vector<std::string>{std::string("error:") + StartWait::notStartedInTime}));
        if (startedAgain) e->start(DictationSource::file(file));  // returns at once: the start is under way
        // This steps up to 4 s, until the slow start on the thread returns.
        ASSERT_TRUE(stepClockUntil([&] { return started.load(); }, 4));
        t.join();
        if (startedAgain) {
            EXPECT_TRUE(e->isRunning()) << "the take is wanted again";
            EXPECT_EQ(e->stop(), "Hello");
        } else {
            EXPECT_FALSE(e->isRunning()) << "the late take ended as soon as it ran";
            pumpUntil([] { return false; }, 0.02);
            EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& ev) { return ev.rfind("final:", 0) == 0; }), 0)
                << "nothing is handed over for a take the person was told could not start";
        }
        EXPECT_FALSE(e->starting());

        // A fresh take after either outcome must start and stop normally, and no clock waiter may
        // remain.
        Scripted::Take next;
        next.steps = {Scripted::Step::final("Again", 0.1, 0.5)};
        Scripted::queueTake(next);
        e->start(DictationSource::file(file));
        EXPECT_EQ(e->stop(), "Again") << "the next take works";
        ASSERT_TRUE(stepClockUntil([] { return platform::Clock::parkedCount() == 0; }, 1)) << "the feeds ended";
    }
}

// A second start while running begins no new take. After stop, a second stop returns "".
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
    // With no best format, the microphone start throws noCompatibleFormat. The output watch it had
    // begun is still ended.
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
    // Restoring a 16 kHz mono format lets the next start run. Its stop ends a second watch.
    Scripted::setBestFormat(platform::AudioFormat::standard(16000, 1));
    e->start(DictationSource::microphone());
    EXPECT_TRUE(e->isRunning()) << "the next start runs normally";
    platform::Clock::advance(0.3);
    e->stop();
    EXPECT_EQ(watchLines(), 2);
}

// An analyzer start error reaches the caller as DomainError. The capture is stopped and the watch
// ended once.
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

// Unset access produces a prompt for the microphone, while denied and restricted access produce
// none. Every case throws micDenied and begins no take.
TEST_F(EngineState, MicrophoneAccessDecidesTheStart) {
    struct Case {
        std::optional<State> state;
        std::vector<std::string> wizard;
    };
    const Case cases[] = {{std::nullopt, {"microphone"}}, {State::denied, {}}, {State::restricted, {}}};
    for (const auto& c : cases) {
        // Privacy state and the wizard record are reset on each iteration so the cases stay apart.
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

// A file take runs without microphone access. It records no first-audio time, writes no watch line
// and asks for nothing.
TEST_F(EngineState, AFileTakeNeedsNoMicrophoneAndBeginsNoWatch) {
    auto e = makeEngine();
    e->start(DictationSource::file(writeTake("one.wav", {{0.5, 0.1f}})));
    EXPECT_TRUE(e->isRunning());
    e->stop();
    EXPECT_EQ(e->lastFirstAudioSeconds(), 0);
    EXPECT_EQ(watchLines(), 0);
    EXPECT_TRUE(wizard.empty());
}
