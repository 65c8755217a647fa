#pragma once
// Every speech test: the virtual clock, the default audio machine, the scripted speech backend, no
// grants, the gate setting off (tests of the gate turn it on), and hooks that record what went up.
#include "tests/support/MainLoopWait.h"
#include "input/MicRoute.h"
#include "input/VoiceGate.h"
#include "platform/AudioConverter.h"
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechScripted.h"
#include "speech/DictationEngine.h"
#include "speech/SpeechHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace Scripted = platform::Speech::Scripted;

class SpeechTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AudioHardware::Script::loadDefaultMachine();
        platform::AudioUnitScript::clearFailures();
        platform::Privacy::Script::reset();
        platform::RateConverter::Script::reset();
        platform::AudioConverter::Script::reset();
        Scripted::install();
        platform::Defaults::standard().setBool("onlyMyVoice", false);
        murmelo::VoiceGate::setBenchLearned(std::nullopt);
        murmelo::SpeechHooks::openWizardForUndecided = [this](const std::optional<std::string>& id) {
            wizard.push_back(id.value_or(""));
        };
        murmelo::SpeechHooks::pushLevels = [this](const std::vector<float>& r, double) { pushed.push_back(r); };
    }
    void TearDown() override {
        engine.reset();
        // Work still sleeping on the virtual clock (a file feed after its stop) wakes on the real one.
        platform::Clock::useReal();
        platform::Task::waitAll();
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
        murmelo::SpeechHooks::openWizardForUndecided = nullptr;
        murmelo::SpeechHooks::pushLevels = nullptr;
        platform::Speech::useDefaultBackend();
        platform::AudioConverter::Script::reset();
        platform::RateConverter::Script::reset();
    }

    // An engine whose callbacks write down what they were given (on the main loop).
    std::shared_ptr<murmelo::DictationEngine> makeEngine(const std::string& locale = "en-US") {
        engine = murmelo::DictationEngine::make(locale);
        engine->onPartial = [this](const std::string& t) { events.push_back("partial:" + t); };
        engine->onPiece = [this](const std::string& t, double s, double e) {
            events.push_back("piece:" + t + "@" + fmt(s) + "-" + fmt(e));
        };
        engine->onError = [this](const std::string& t) { events.push_back("error:" + t); };
        engine->onFinal = [this](const std::string& t) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            events.push_back("final:" + t);
        };
        return engine;
    }
    static std::string fmt(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", v);
        return b;
    }

    // Runs the main loop's posted jobs until `done` holds (real time, a few seconds at most).
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        return murmelo::test::drainUntil(done, seconds);
    }
    // Moves virtual time on a tenth of a second at a time until `done` holds or `seconds` have passed.
    static bool stepClockUntil(const std::function<bool()>& done, double seconds) {
        for (double t = 0; t < seconds && !done(); t += 0.1) {
            platform::Clock::advance(0.1);
            pumpUntil(done, 0.05);
        }
        return pumpUntil(done, 1);
    }
    // Runs `body` on a worker while the main loop turns; with `step`, virtual time moves on by that much
    // each turn, from the turn on which `ready` first holds (the worker has reached what it waits on).
    // Returns the virtual seconds that passed.
    static double offMain(const std::function<void()>& body, double step = 0, const std::function<bool()>& ready = {}) {
        std::atomic<bool> done{false};
        bool started = !ready;
        const double t0 = platform::Clock::monotonic();
        std::thread t([&] {
            body();
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int parked = 0;
        while (!done && std::chrono::steady_clock::now() < until) {
            platform::RunLoop::main().drainPosted();
            if (!started) started = ready();
            if (step > 0 && started) {
                // Time moves only once the workers the last step woke have parked again (or a second
                // has passed: one of them ended), so no deadline is skipped over however slow they are.
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (!done && platform::Clock::parkedCount() < parked && std::chrono::steady_clock::now() < bound) {
                    platform::RunLoop::main().drainPosted();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                parked = platform::Clock::parkedCount();
                if (!done) platform::Clock::advance(step);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_TRUE(done.load()) << "offMain: the worker did not finish within 20 s"
                                 << (started ? "" : " (it never reached what it waits on)");
        t.join();
        platform::RunLoop::main().drainPosted();
        return platform::Clock::monotonic() - t0;
    }
    // Moves virtual time on by 0.1 s at a time, each step once `progress` has reached the next count
    // and a worker (the file feed) is parked on the clock, until `progress` reaches `count`.
    static void stepUntil(const std::function<size_t()>& progress, size_t count, size_t maxSteps = 400) {
        const size_t p0 = progress();
        for (size_t j = 0; j < maxSteps && progress() < count; ++j) {
            pumpUntil([&] { return progress() >= std::min(p0 + j, count) && platform::Clock::parkedCount() > 0; }, 2);
            if (progress() >= count) break;
            platform::Clock::advance(0.1);
        }
        pumpUntil([&] { return progress() >= count; }, 2);
    }
    void grantMicrophone() {
        platform::Privacy::Script::set(platform::Privacy::microphone, platform::Privacy::State::granted);
    }

    std::shared_ptr<murmelo::DictationEngine> engine;
    std::vector<std::string> events;
    std::vector<std::string> wizard;
    std::vector<std::vector<float>> pushed;
};

inline std::string fixture(const std::string& name) { return std::string(MURMELO_FIXTURES) + "/" + name; }
