#pragma once
// A whole session on the virtual desktop and the virtual clock: a scripted engine (its final words,
// pieces, samples, level and gate verdict, a start that throws, a slow stop), a recording display
// that writes down what it was asked and holds a real draft, the hooks of the hearings (SessionFakes),
// and modelled apps with focused fields. Each test can say where the words ended: typed into a field,
// on the recovery card, or only in the history.
#include "core/Transcript.h"
#include "delivery/DraftController.h"
#include "delivery/InsertOwner.h"
#include "input/EscapeCancel.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/Paths.h"
#include "platform/FocusedField.h"
#include "platform/Pasteboard.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "session/DictationSession.h"
#include "session/DictationTiming.h"
#include "session/SessionDisplayHooks.h"
#include "tests/session/SessionFakes.h"

#include <unicode/unistr.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace murmelo::test {

class ScriptedEngine : public DictationEngineProtocol {
public:
    std::string finalText;
    std::vector<std::string> pieces;
    std::vector<float> samples = std::vector<float>(16000, 0.1f);
    float level = 0.3f;
    std::optional<VoiceGate::Verdict> gate;
    std::function<void(int call)> startThrows;  // throws the start's error; `call` counts from 0 at entry
    double startDelay = 0;
    double stopDelay = 0;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

    std::vector<float> utteranceSamples() const override { return samples; }
    int utteranceSampleCount() const override { return static_cast<int>(samples.size()); }
    std::vector<std::string> segments() const override { return pieces; }
    float signalLevel() const override { return level; }
    double lastTailSeconds() const override { return 0; }
    double lastFirstPartialSeconds() const override { return 0; }
    double lastStartupSeconds() const override { return 0.05; }
    double lastFirstAudioSeconds() const override { return 0.02; }
    bool isRunning() const override { return running_; }
    std::optional<VoiceGate::Verdict> lastGate() const override { return gate; }
    bool gateClear() const override { return true; }
    void ensureModel() override {}
    void prewarm() override {}
    void start(const DictationSource&) override {
        const int call = starts++;
        if (startDelay > 0) platform::Cancellation().sleep(startDelay);
        if (startThrows) startThrows(call);
        running_ = true;
    }
    std::string stop() override {
        ++stops;
        if (stopDelay > 0) platform::Cancellation().sleep(stopDelay);
        running_ = false;
        return finalText;
    }
    bool lastStopCapped() const override { return false; }

private:
    std::atomic<bool> running_{false};
};

// The recording display as the session sees it; every call written down in order.
struct Display {
    std::vector<std::string> calls;
    std::shared_ptr<DraftController> draft;
    bool waiting = false;
    bool pointerInside = false;
    std::function<void()> undo;
    std::vector<std::string> cards;

    void install() {
        SessionDisplayHooks::reset();
        SessionDisplayHooks::show = [this] { calls.push_back("show"); };
        SessionDisplayHooks::hide = [this] { calls.push_back("hide"); };
        SessionDisplayHooks::finishHide = [this] { calls.push_back("finishHide"); };
        SessionDisplayHooks::deferHide = [this] { calls.push_back("deferHide"); };
        SessionDisplayHooks::restThenHide = [this] { calls.push_back("restThenHide"); };
        SessionDisplayHooks::visible = [] { return true; };
        SessionDisplayHooks::pointerInside = [this] { return pointerInside; };
        SessionDisplayHooks::showCanceled = [this](std::function<void()> u) {
            calls.push_back("canceled");
            undo = std::move(u);
        };
        SessionDisplayHooks::beginDraft = [this](SessionDisplayHooks::DraftFormat f, SessionDisplayHooks::DraftTidy t) {
            calls.push_back("beginDraft");
            if (draft) return draft->newUtterance();
            draft = DraftController::make(13);
            draft->format = std::move(f);
            draft->tidy = std::move(t);
        };
        SessionDisplayHooks::draft = [this] { return draft; };
        SessionDisplayHooks::endDraft = [this] {
            calls.push_back("endDraft");
            draft.reset();
            waiting = false;
        };
        SessionDisplayHooks::draftWaiting = [this] { return waiting; };
        SessionDisplayHooks::setDraftWaiting = [this](bool w) { waiting = w; };
        SessionDisplayHooks::recoveryShow = [this](const std::string& t) {
            calls.push_back("card");
            cards.push_back(t);
        };
        SessionHooks::hudUpdate = [this](const std::string& t) { calls.push_back("update:" + t); };
        SessionHooks::hudFinishing = [this](const std::string& t) { calls.push_back("finishing:" + t); };
    }
    bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

class SessionDesk : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::clearFront();
        platform::EventsScript::reset();
        platform::Pasteboard::resetAll();
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
        InsertOwner::resetForTests();
        // Each run starts with no history and no timing lines.
        DictationTiming::flush();
        ::mkdir(platform::Paths::murmeloDir().c_str(), 0700);
        std::remove(Transcript::url().c_str());
        std::remove(DictationTiming::logPath().c_str());
        holds = releases = 0;
        fakes = std::make_unique<Fakes>();
        display = Display{};
        display.install();
        TakeHooks::reset();
        TakeHooks::noteDelivering = [this](bool on) { holds += on ? 1 : -1; releases += on ? 0 : 1; };
        engine = std::make_shared<ScriptedEngine>();
        session = DictationSession::make(engine, nullptr);
        session->wireEngine();
        session->wireHUD();
        session->wireInjector();
    }
    void TearDown() override {
        // Delayed hides still pending belong to this test: let them run before the hooks go.
        platform::Clock::advance(5);
        platform::RunLoop::main().drainPosted();
        session.reset();
        fakes.reset();
        platform::Task::waitAll();
        DictationTiming::flush();
        SessionDisplayHooks::reset();
        TakeHooks::reset();
        EscapeCancel::shared().disarm();
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::Clock::useReal();
    }

    // A modelled app in front with a focused field.
    platform::AX::Element frontField(const std::string& bundle, const std::string& initial = "") {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = bundle;
        const pid_t pid = platform::RunningApps::launch(how);
        return platform::AX::Script::focusField(pid, initial);
    }
    static std::string text(const platform::AX::Element& e) {
        const auto units = platform::AX::Script::textNow(e);
        if (!units) return "<gone>";
        std::string out;
        icu::UnicodeString(units->data(), static_cast<int32_t>(units->size())).toUTF8String(out);
        return out;
    }

    // One take: key-down, `hold` seconds, key-up, then the finish runs to its end.
    void take(const std::string& words, double hold = 2.0) {
        engine->finalText = words;
        engine->pieces = {words};
        session->beginDictation();
        settle();
        platform::Clock::advance(hold);
        settle();
        session->endDictation();
        finish();
    }
    void settle() { drive([] { return true; }); }
    // Until every hold of the take is released and no finish is in flight.
    void finish() {
        drive([this] { return holds == 0 && session->delivering == 0; });
    }

    std::vector<std::string> timingLines() {
        DictationTiming::flush();
        std::ifstream in(DictationTiming::logPath());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    static bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }
    bool event(const std::string& id) {
        const auto e = fakes->events();
        return std::find(e.begin(), e.end(), id) != e.end();
    }
    static void setBool(const char* key, bool on) { platform::Defaults::standard().setBool(key, on); }

    std::unique_ptr<Fakes> fakes;
    Display display;
    std::shared_ptr<ScriptedEngine> engine;
    std::shared_ptr<DictationSession> session;
    int holds = 0;
    int releases = 0;
};

}  // namespace murmelo::test
