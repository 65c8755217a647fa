#pragma once
// Tests of the older recognizer's engine: the speech fixture with speech recognition allowed, an engine
// whose callbacks write down what they were given, and ways to move virtual time until something holds.
#include "platform/SpeechRecognizer.h"
#include "speech/LegacyDictationEngine.h"
#include "tests/speech/AudioFiles.h"
#include "tests/speech/SpeechFixture.h"

#include <thread>

class LegacyTest : public SpeechTest {
protected:
    void SetUp() override {
        SpeechTest::SetUp();
        grantSpeech();
    }
    void TearDown() override {
        legacy.reset();
        SpeechTest::TearDown();
    }
    void grantSpeech() {
        platform::Privacy::Script::set(platform::Privacy::speechRecognition, platform::Privacy::State::granted);
    }

    std::shared_ptr<murmelo::LegacyDictationEngine> makeLegacy(const std::string& locale = "en-US") {
        legacy = murmelo::LegacyDictationEngine::make(locale);
        legacy->onPartial = [this](const std::string& t) { events.push_back("partial:" + t); };
        legacy->onPiece = [this](const std::string& t, double, double) { events.push_back("piece:" + t); };
        legacy->onError = [this](const std::string& t) { events.push_back("error:" + t); };
        legacy->onFinal = [this](const std::string& t) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            events.push_back("final:" + t);
        };
        return legacy;
    }

    // A scripted request: its live steps, and how long the recognizer takes over its last words once
    // the audio ended.
    static Scripted::Take request(std::vector<Scripted::Step> steps, double finalizeSeconds = 0) {
        Scripted::Take t;
        t.steps = std::move(steps);
        t.finalizeSeconds = finalizeSeconds;
        return t;
    }
    static std::string shortFile() { return writeTake("short.wav", {{0.3, 0.05f}}); }

    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    size_t count(const std::string& prefix) const {
        return size_t(std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    // Results of the recognizer settled and handed to the main loop.
    static void settle() {
        platform::Speech::flushResults();
        platform::RunLoop::main().drainPosted();
    }
    // Waits until `n` workers wait on the virtual clock (a file feed between buffers, a scripted step,
    // a slow start or finish), so the next advance releases them all.
    static bool parked(int n) {
        return pumpUntil([n] { return platform::Clock::parkedCount() == n; });
    }
    // How many requests of the recognizer have ended so far (the stand-in's log).
    static size_t requestEnds() {
        size_t n = 0;
        for (const auto& line : platform::Speech::log()) n += line.rfind("request end", 0) == 0;
        return n;
    }

    // stop() on a worker while the main loop turns; virtual time moves only when `advance` says so.
    struct Stopper {
        std::thread thread;
        std::atomic<bool> done{false};
        std::string text;
        ~Stopper() {
            if (thread.joinable()) thread.join();
        }
    };
    void stopOffMain(Stopper& s) {
        auto e = legacy;
        s.thread = std::thread([&s, e] {
            s.text = e->stop();
            s.done = true;
        });
    }

    std::shared_ptr<murmelo::LegacyDictationEngine> legacy;
};
