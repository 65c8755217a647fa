#pragma once
// A launched application delegate in a scratch HOME on the virtual clock: the real landed services,
// a scripted engine, recording hooks for the neighbours that are not built yet, and the console lines.
#include "app/AppDelegate.h"
#include "app/LaunchNeighbours.h"
#include "app/LaunchTrace.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "dictionary/NameUse.h"
#include "dictionary/VoiceTaught.h"
#include "feedback/FeedbackReporter.h"
#include "input/EscapeCancel.h"
#include "app/MurmeloPermissionWizard.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/HotKeys.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/StatusItem.h"
#include "platform/Task.h"
#include "session/DictationSession.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"
#include "speech/DictationEngineProtocol.h"
#include "tests/support/MainLoopWait.h"
#include "update/QMUpdate.h"
#include "update/QMUpdateExperience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace murmelo::test {

class QuietEngine : public DictationEngineProtocol {
public:
    std::atomic<int> models{0}, warmups{0};
    bool modelFails = false;
    std::vector<float> utteranceSamples() const override { return {}; }
    int utteranceSampleCount() const override { return 0; }
    std::vector<std::string> segments() const override { return {}; }
    float signalLevel() const override { return 0; }
    double lastTailSeconds() const override { return 0; }
    double lastFirstPartialSeconds() const override { return 0; }
    double lastStartupSeconds() const override { return 0; }
    double lastFirstAudioSeconds() const override { return 0; }
    bool isRunning() const override { return false; }
    std::optional<VoiceGate::Verdict> lastGate() const override { return std::nullopt; }
    bool gateClear() const override { return true; }
    void ensureModel() override {
        ++models;
        if (modelFails) throw std::runtime_error("no model");
    }
    void prewarm() override { ++warmups; }
    void start(const DictationSource&) override {}
    std::string stop() override { return {}; }
    bool lastStopCapped() const override { return false; }
};

class Launch : public ::testing::Test {
protected:
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<QuietEngine> engine = std::make_shared<QuietEngine>();
    std::vector<int> steps;
    std::vector<std::string> calls;      // neighbours called, in order
    std::vector<std::string> notices;    // "title | text"
    std::vector<std::string> posted;     // configuration changes seen: their object or "(none)"

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        platform::Clock::useVirtual();
        platform::Log::startCapture();
        platform::StatusBarScript::reset();
        platform::EventsScript::reset();
        platform::Privacy::Script::reset();
        Prefs::setAccuracyPass(false);  // no helper process unless a test asks
        DictationSession::makeEngine = [e = engine](const std::string&) { return e; };
        LaunchTrace::onStep = [this](int n) { steps.push_back(n); };
        AppDelegate::showNotice = [this](const std::string& t, const std::string& m) { notices.push_back(t + " | " + m); };
        auto note = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        LaunchNeighbours::accountSyncSoon = note("accountSyncSoon");
        LaunchNeighbours::accountSyncRun = note("accountSyncRun");
        LaunchNeighbours::reconnectConfigure = note("reconnectConfigure");
        LaunchNeighbours::permissionWizardPresentIfNeeded = [this](double settle) {
            calls.push_back("permissionWizard " + std::to_string(settle).substr(0, 3));
        };
        watchToken = platform::NotificationCenter::defaultCenter().addObserver(
            "murmelo.configChanged", [this](const platform::Notification& n) {
                posted.push_back(n.objectText().value_or("(none)"));
            });
    }

    void TearDown() override {
        endApp();
        platform::NotificationCenter::defaultCenter().removeObserver(watchToken);
        platform::RunLoop::main().drainPosted();
        VoiceTaught::flush();
        NameUse::flush();
        endProcessServices();
        platform::Task::settleForExit();
        LaunchTrace::onStep = nullptr;
        LaunchNeighbours::zidorPass = nullptr;
        LaunchNeighbours::zidorStoreExists = nullptr;
        LaunchNeighbours::pelloraLibraryExists = nullptr;
        LaunchNeighbours::pelloraRead = nullptr;
        platform::Log::stopCapture();
    }

    void grantAll() {
        for (const char* s : {platform::Privacy::microphone, platform::Privacy::accessibility,
                              platform::Privacy::inputMonitoring})
            platform::Privacy::Script::set(s, platform::Privacy::State::granted);
    }

    void launch() {
        app = std::make_shared<AppDelegate>();
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
        platform::RunLoop::main().drainPosted();
    }

    // Ends the launched app as quitting does: the delegate must go with it, leaving no timer or
    // observer of its own behind for the next launch in this process to meet.
    void endApp() {
        if (!app) return;
        app->applicationWillTerminate();
        platform::RunLoop::main().drainPosted();
        std::weak_ptr<AppDelegate> gone = app;
        app.reset();
        EXPECT_TRUE(gone.expired()) << "the delegate outlived its terminated app";
    }

    // Empties the hot-key stand-in, and the process-long Escape key forgets what it held there, so its
    // next arm installs its handler again instead of trusting one the reset removed.
    static void freshHotKeys() {
        platform::HotKeys::Script::reset();
        EscapeCancel::shared().forgetForTesting();
    }

    std::vector<std::string> consoleWith(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& l : platform::Log::captured())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    // Turns the main loop until `done` holds, for work of another thread that answers on the main loop
    // (virtual time stands still meanwhile). Gives up after a generous bound only to report a failure.
    bool turnUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 20000; ++i) {
            platform::RunLoop::main().drainPosted();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Turns the main loop until `done` holds, moving virtual time in `step`s, at most `limit` s, each
    // only once the app's own tasks and queues wait for the clock (MainLoopWait.h).
    bool advanceUntil(const std::function<bool()>& done, double limit, double step = 0.1) {
        return test::advanceWhenWaiting(done, limit, step);
    }

    // How many times a usage event was counted (0 when never).
    static int64_t statCount(const std::string& id) {
        Stats::waitForQueue();
        std::ifstream in(Stats::currentFile());
        std::stringstream text;
        text << in.rdbuf();
        const auto j = nlohmann::json::parse(text.str(), nullptr, false);
        if (j.is_discarded()) return 0;
        if (!j.is_object() || !j.contains("counts") || !j["counts"].contains(id)) return 0;
        return j["counts"][id].get<int64_t>();
    }

    platform::NotificationCenter::Token watchToken = 0;

private:
    // Each case stands for a process of its own, as it does when run alone: what lives for the process
    // rather than for one launch (the updater's checks and in-use refresh, the stale-grant poll, the
    // screenshot watch over this case's HOME) ends here, so the next case's launch starts it afresh in
    // its own HOME on its own clock.
    static void endProcessServices() {
        QMUpdate::q().flush();
        QMUpdate::resetForTesting();
        QMUpdateExperience::resetForTesting();
        MurmeloPermissionWizard::stopPollForTesting();
        FeedbackReporter::shared().watcher().stop();
        // The transform keys are the process's: a case that drops its app without quitting leaves
        // their watch running, and the next case would count its timer as the launch's.
        if (LaunchNeighbours::transformHotkeysStop) LaunchNeighbours::transformHotkeysStop();
    }
};

}  // namespace murmelo::test
