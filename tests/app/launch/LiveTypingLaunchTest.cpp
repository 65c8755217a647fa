// Type-as-you-speak in the launched application on the scripted desktop: the person holds the
// dictation key over TextEdit's field while the scripted engine hears "send the memo to the team this week". With
// the setting on, the heard words appear in the field while the key is held, Escape takes back exactly
// them, and key-up ends with the formatted text; with it off, nothing is typed until key-up.
#include "tests/app/launch/LaunchFixture.h"

#include "core/Transcript.h"
#include "delivery/LiveTyping.h"
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"
#include "platform/DesktopScenarioRun.h"
#include "platform/FocusedField.h"
#include "platform/HotKeys.h"
#include "platform/RunningApps.h"
#include "platform/SpeechBackend.h"
#include "platform/Workspace.h"
#include "input/EscapeCancel.h"
#include "speech/EngineChoice.h"

#include <unicode/unistr.h>

namespace murmelo::test {
namespace {

constexpr const char* kInitial = "Note: ";
constexpr const char* kFinal = "Note: Send the memo to the team this week.";

class LiveTypingLaunch : public Launch {
protected:
    void SetUp() override {
        Launch::SetUp();
        // The real engine on the scripted speech backend, as the application makes it.
        DictationSession::makeEngine = [](const std::string& locale) { return DictationSupport::makeEngine(locale); };
        platform::AX::Script::reset();
        platform::Workspace::Script::reset();
        platform::RunningApps::reset();
        platform::AudioHardware::Script::reset();
        platform::AudioHardware::Script::loadDefaultMachine();
        platform::AudioUnitScript::clearFailures();
        run = std::make_unique<platform::DesktopScenarioRun>(
            platform::DesktopScenario::load(std::string(MURMELO_SOURCE_DIR) +
                                            "/tests/fixtures/desktop/type-as-you-speak.json"),
            [this](int s) { status = s; }, [this](const std::string& line) { said.push_back(line); });
        run->setUp();
    }
    void TearDown() override {
        run.reset();
        if (app) app->applicationWillTerminate();
        app.reset();
        platform::RunLoop::main().drainPosted();
        Prefs::setTypeAsYouSpeak(false);
        platform::Speech::useDefaultBackend();
        Launch::TearDown();
    }

    std::string field() const {
        const auto units = platform::AX::Script::textNow(run->field());
        if (!units) return "<gone>";
        std::string out;
        icu::UnicodeString(units->data(), static_cast<int32_t>(units->size())).toUTF8String(out);
        return out;
    }

    // Turns the main loop and moves virtual time in 10 ms steps until `done` holds; the engine's own
    // threads get wall time between steps, so a slow machine only makes the test slower.
    bool runUntil(const std::function<bool()>& done, double virtualSeconds) {
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        double moved = 0;
        while (std::chrono::steady_clock::now() < wallLimit) {
            for (int i = 0; i < 3; ++i) {
                platform::RunLoop::main().drainPosted();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            if (done()) return true;
            if (moved >= virtualSeconds) return false;
            platform::Clock::advance(0.01);
            moved += 0.01;
        }
        return done();
    }

    // Turns the main loop, virtual time standing still, until `done` holds (a minute of wall time at most).
    bool waitWithoutMovingTime(const std::function<bool()>& done) {
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= wallLimit) return false;
            platform::RunLoop::main().drainPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Launches the application and plays the scenario up to the moment the key is held and the first
    // words were heard (the engine's partial after its first final piece).
    void launchAndHold() {
        launch();
        ASSERT_TRUE(app->session());
        run->start();
        ASSERT_TRUE(runUntil([&] { return app->session()->busy; }, 3)) << "the hold key reached the session";
        // The engine starts on a thread of its own with wall-time work (formats, the audio unit, the
        // analyzer). Virtual time stands still meanwhile: moved on, the scenario's release could come
        // before the first words on a busy machine.
        ASSERT_TRUE(waitWithoutMovingTime([&] {
            const auto engine = app->session()->engine;
            return engine && engine->isRunning();
        })) << "the engine started";
        ASSERT_TRUE(runUntil([&] { return app->session()->lastPartial == "send the memo to the team"; }, 3))
            << app->session()->lastPartial;
        // Let the writer's job run (it types on the main loop, looking at the field every 40 ms).
        runUntil([&] {
            auto live = app->session()->liveTyping;
            return !live || !live->running();
        }, 1);
        ASSERT_FALSE(run->releasedAt()) << "still held";
    }

    // Plays the scenario on to its key-up, then lets the key-up's stop hand its final words on. The
    // stop runs on a thread of its own with wall-time work (the recognizer's finalize, the results
    // collector). Virtual time stands still meanwhile: moved on, the scenario's settle could end and
    // judge the field before the final words reached it on a busy machine.
    void releaseAndStop() {
        ASSERT_TRUE(runUntil([&] { return run->releasedAt().has_value(); }, 5)) << "the scenario let the key go";
        ASSERT_TRUE(waitWithoutMovingTime([&] {
            const auto session = app->session();
            return !session->busy && (session->delivering > 0 || !Transcript::all().empty());
        })) << "the key-up's stop handed its words to the delivery";
    }

    std::unique_ptr<platform::DesktopScenarioRun> run;
    std::optional<int> status;
    std::vector<std::string> said;
};

TEST_F(LiveTypingLaunch, WordsAppearWhileHeldAndKeyUpSwapsInTheFormattedText) {
    launchAndHold();
    ASSERT_TRUE(app->session()->liveTyping) << "key-down started type-as-you-speak on the claimed field";
    const std::string held = field();
    EXPECT_EQ(held.rfind("Note: Send the memo to", 0), 0u) << "the heard words are in the field while held: " << held;
    releaseAndStop();
    ASSERT_TRUE(runUntil([&] { return status.has_value() && app->session()->delivering == 0; }, 40));
    EXPECT_EQ(field(), kFinal);
    EXPECT_EQ(status, 0) << testing::PrintToString(said);
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[0].text, "Send the memo to the team this week.");
}

TEST_F(LiveTypingLaunch, EscapeTakesBackExactlyTheWordsTheRunTyped) {
    launchAndHold();
    ASSERT_NE(field(), kInitial) << "words were typed while held";
    // The person presses Escape: the hot key the take armed cancels it.
    platform::HotKeys::Script::press(EscapeCancel::escapeKeyCode, 0);
    ASSERT_TRUE(runUntil([&] { return !app->session()->busy; }, 1)) << "Escape canceled the take";
    EXPECT_FALSE(app->session()->liveTyping);
    ASSERT_TRUE(runUntil([&] { return field() == kInitial; }, 3)) << field();
    // The release that follows ends nothing: the field keeps the person's own text and nothing more.
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }, 40));
    EXPECT_EQ(field(), kInitial);
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u) << "the canceled words are kept for Undo";
    EXPECT_FALSE(rows[0].delivered);
    EXPECT_EQ(statCount("live.retracted"), 1);
}

TEST_F(LiveTypingLaunch, WithTheSettingOffNothingIsTypedUntilKeyUp) {
    Prefs::setTypeAsYouSpeak(false);
    launchAndHold();
    EXPECT_FALSE(app->session()->liveTyping);
    EXPECT_EQ(field(), kInitial) << "nothing typed while held";
    releaseAndStop();
    ASSERT_TRUE(runUntil([&] { return status.has_value() && app->session()->delivering == 0; }, 40));
    EXPECT_EQ(field(), kFinal);
    EXPECT_EQ(status, 0) << testing::PrintToString(said);
    EXPECT_EQ(statCount("live.typed"), 0);
}

}  // namespace
}  // namespace murmelo::test
