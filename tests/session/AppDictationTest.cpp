// The running application dictates: the hold key pressed on the event stand-in reaches the session
// through the application's own wiring, the default microphone feeds the real engine (its speech
// backend scripted), and the formatted words are typed into the focused field of the front app.
#include "app/AppDelegate.h"
#include "core/Transcript.h"
#include "input/HoldKey.h"
#include "input/VoiceGate.h"
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechScripted.h"
#include "platform/Workspace.h"
#include "session/DictationSession.h"
#include "session/DictationTiming.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace murmelo;
namespace Scripted = platform::Speech::Scripted;

namespace {

constexpr uint16_t rightOptionKey = 61;

// Turns the main loop and moves virtual time in small steps until `done` holds.
bool runUntil(const std::function<bool()>& done, double virtualSeconds, double step = 0.01) {
    const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double moved = 0;
    while (std::chrono::steady_clock::now() < wallLimit) {
        for (int i = 0; i < 3; ++i) {
            platform::RunLoop::main().drainPosted();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        if (done()) return true;
        if (moved >= virtualSeconds) return false;
        platform::Clock::advance(step);
        moved += step;
    }
    return done();
}

std::string fieldText(const platform::AX::Element& e) {
    const auto units = platform::AX::Script::textNow(e);
    if (!units) return "";
    std::string out;
    icu::UnicodeString(units->data(), static_cast<int32_t>(units->size())).toUTF8String(out);
    return out;
}

}  // namespace

TEST(AppDictation, HoldKeyThroughMicrophoneAndEngineTypesIntoTheFocusedField) {
    platform::Clock::useVirtual();
    platform::AudioHardware::Script::loadDefaultMachine();
    platform::AudioUnitScript::clearFailures();
    platform::Privacy::Script::reset();
    platform::Privacy::Script::set(platform::Privacy::microphone, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    platform::Defaults::standard().setBool("onlyMyVoice", false);
    platform::Defaults::standard().setBool("accuracyPass", false);
    Scripted::install();
    Scripted::Take take;
    take.steps = {Scripted::Step::partial("hello from", 0.2, 0.8, 0.5),
                  Scripted::Step::final("hello from the desk", 0.2, 1.6).onFinalize()};
    platform::AX::Script::reset();
    platform::RunningApps::reset();
    platform::EventsScript::reset();
    SessionHooks::reset();
    SessionDisplayHooks::reset();
    TakeHooks::reset();

    platform::RunningApps::Launch how;
    how.bundleIdentifier = "com.apple.TextEdit";
    const auto field = platform::AX::Script::focusField(platform::RunningApps::launch(how), "");

    auto delegate = std::make_shared<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    auto session = delegate->session();
    ASSERT_TRUE(session);
    // The launch warms the engine up with a request of its own; the person's words are for the take.
    runUntil([] { return !Scripted::begun().empty(); }, 5.0);
    Scripted::queueTake(take);

    // The person holds Right Option for two seconds, then lets go.
    platform::EventsScript::key(platform::EventType::flagsChanged, rightOptionKey, HoldKeyBits::optionMask | HoldKeyBits::rightOptionBit);
    ASSERT_TRUE(runUntil([&] { return session->busy; }, 0.1)) << "the press reached the session";
    // However slowly the engine's threads run, the partial comes while the key is still held.
    EXPECT_TRUE(runUntil([&] { return session->lastPartial == "hello from"; }, 20.0, 0.05)) << session->lastPartial;
    platform::EventsScript::key(platform::EventType::flagsChanged, rightOptionKey, 0);
    ASSERT_TRUE(runUntil([&] { return !fieldText(field).empty() && session->delivering == 0; }, 20.0))
        << "nothing was typed";
    EXPECT_EQ(fieldText(field), "Hello from the desk.");
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[0].raw, "hello from the desk");
    DictationTiming::flush();
    std::ifstream log(DictationTiming::logPath());
    std::string line;
    std::getline(log, line);
    EXPECT_NE(line.find("outcome=typed"), std::string::npos) << line;

    delegate->applicationWillTerminate();
    session.reset();
    delegate.reset();
    platform::Clock::useReal();
    platform::Task::waitAll();
    platform::SerialQueue::drainAll();
    platform::RunLoop::main().drainPosted();
    platform::Speech::useDefaultBackend();
}
