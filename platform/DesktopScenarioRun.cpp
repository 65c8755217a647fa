/*
 * Plays a DesktopScenario against the scripted platform, prints "desktop: " lines and ends with
 * status 0 or 1. setUp applies grants and defaults, launches the app and puts it in front with a
 * focused field, and prepares microphone and speech. start arms a repeating watch and schedules
 * press and release either at once or when ready() arrives, and ready may come before or after
 * start. watch polls the field and, once the key is up, uses settle, waitForField and the
 * take-under-way callback to decide when to report or fail. The static functions act on one run,
 * prepared from the environment variable and held in a function-local static.
 */
#include "platform/DesktopScenarioRun.h"

#include "platform/Application.h"
#include "platform/AudioFile.h"
#include "platform/AudioHardware.h"
#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"
#include "platform/SpeechBackend.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Used both for the repeating watch and for polling the releaseWhen file.
constexpr double kWatchInterval = 0.05;

std::string utf8(const std::u16string& units) {
    std::string out;
    icu::UnicodeString(units.data(), int32_t(units.size())).toUTF8String(out);
    return out;
}

// Text on one line, quoted, with its controls escaped.
std::string oneLine(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string secondsText(double s) {
    char b[32];
    // Two decimals, so 1.234 prints as "1.23 s".
    std::snprintf(b, sizeof b, "%.2f s", s);
    return b;
}

std::unique_ptr<DesktopScenarioRun>& preparedRun() {
    static std::unique_ptr<DesktopScenarioRun> r;
    return r;
}

// Stays empty until setTakeUnderWay is called, and watch then counts no take as under way.
std::function<bool()>& takeUnderWay() {
    static std::function<bool()> f;
    return f;
}

}  // namespace

DesktopScenarioRun::DesktopScenarioRun(DesktopScenario scenario, std::function<void(int)> finish,
                                       std::function<void(const std::string&)> print)
    : s_(std::move(scenario)), finish_(std::move(finish)), print_(std::move(print)) {
    // The default finish terminates the application and then quits the main run loop with the
    // status.
    if (!finish_)
        finish_ = [](int status) {
            Application::shared().terminate();
            // The status survives the terminate, which quits with 0; a delegate that refuses is overruled.
            RunLoop::main().quit(status);
        };
    // The default print writes each line to stdout and flushes it at once.
    if (!print_)
        print_ = [](const std::string& line) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        };
}

DesktopScenarioRun::~DesktopScenarioRun() {
    // end clears timers_, so after end nothing is left here to cancel.
    for (auto id : timers_) RunLoop::main().cancel(id);
}

void DesktopScenarioRun::say(const std::string& line) { print_("desktop: " + line); }

void DesktopScenarioRun::setUp() {
    // Grants and switches are written before the app is launched.
    for (const auto& g : s_.grants) Privacy::Script::set(g, Privacy::State::granted);
    for (const auto& [key, on] : s_.defaults) Defaults::standard().setBool(key, on);

    RunningApps::Launch how;
    how.bundleIdentifier = s_.app.bundleId;
    how.localizedName = s_.app.name;
    pid_ = RunningApps::launch(how);
    Workspace::FrontApplication front;
    front.pid = pid_;
    front.bundleIdentifier = s_.app.bundleId;
    front.bundlePath = s_.app.bundlePath;
    front.localizedName = s_.app.name;
    Workspace::Script::setFront(front);
    field_ = AX::Script::focusField(pid_, s_.app.fieldText);
    // lastSeen_ starts at the initial text, so text that was already there never counts as a
    // change.
    initial_ = AX::Script::textNow(field_).value_or(u"");
    lastSeen_ = initial_;
    say(s_.app.name + " (" + s_.app.bundleId + ", pid " + std::to_string(pid_) + ") in front, its focused field " +
        (initial_.empty() ? std::string("empty") : "holding " + oneLine(utf8(initial_))));

    if (s_.microphone) {
        // When the microphone starts at key-down it plays silence until press switches it to the
        // file.
        micDevice_ = DesktopScenario::defaultMicrophonePlaying(s_.microphone->file, !s_.microphone->startsAtKeyDown);
        micSignal_ = AudioSignal::file(s_.microphone->file);
        const auto info = AudioFileReader::info(s_.microphone->file);
        std::string name;
        AudioHardware::name(micDevice_, name);
        const auto slash = s_.microphone->file.rfind('/');
        // Only the file's base name is printed. 96000 frames at 48000 Hz show as "2.00 s".
        say("microphone \"" + name + "\" plays " + s_.microphone->file.substr(slash == std::string::npos ? 0 : slash + 1) +
            (info ? " (" + secondsText(double(info->first) / info->second) + " at " + std::to_string(int(info->second)) + " Hz)" : "") +
            (s_.microphone->startsAtKeyDown ? " from key-down" : " from the launch"));
    }

    if (s_.speech.scripted) {
        // The take is queued at key-down (below): the app's launch warm-up begins a recognition of
        // its own, which must not take the words meant for the dictation.
        Speech::Scripted::install();
        std::string words;
        // Only final results are joined into the words that are announced.
        for (const auto& step : s_.speech.take.steps)
            if (step.result.isFinal) words += (words.empty() ? "" : " ") + step.result.plain();
        say("speech: the scripted engine, which will hear " + oneLine(words));
    } else {
        say("speech: PocketSphinx (en-US)");
    }
}

void DesktopScenarioRun::start() {
    auto& loop = RunLoop::main();
    // Marks the end of the launch, the zero of every printed time.
    startedAt_ = Clock::monotonic();
    timers_.push_back(loop.addTimer(kWatchInterval, true, [this] { watch(); }));
    if (!s_.schedule.fromReady) return schedule();
    // ready() came before start. Its time is moved to the launch's end, and ready() now schedules,
    // because startedAt_ is set.
    if (readyAt_) {
        readyAt_ = startedAt_;  // it said so before the launch finished
        return ready();
    }
    // The timer does nothing when ready came in time, and otherwise fails the run.
    timers_.push_back(loop.postAfter(s_.schedule.readyWithin, [this] {
        if (readyAt_) return;
        say("the application did not say it was ready to listen within " + secondsText(s_.schedule.readyWithin) +
            " of the launch");
        end(1);
    }));
}

void DesktopScenarioRun::ready() {
    // Only the first readiness is recorded.
    if (!readyAt_) readyAt_ = Clock::monotonic();
    // Scheduling happens only in ready mode, after start, and never twice.
    if (!s_.schedule.fromReady || !startedAt_ || pressedAt_ || finished_ || scheduled_) return;
    say("the application is ready to listen at " + secondsText(*readyAt_ - *startedAt_));
    schedule();
}

void DesktopScenarioRun::schedule() {
    scheduled_ = true;
    auto& loop = RunLoop::main();
    // Both times count from now, the launch or the readiness, and not from each other.
    timers_.push_back(loop.postAfter(s_.schedule.press, [this] { press(); }));
    timers_.push_back(loop.postAfter(s_.schedule.release, [this] { releaseWhenTold(); }));
}

void DesktopScenarioRun::releaseWhenTold() {
    // Past its release time the key stays down and the file is checked again every 50 ms.
    if (s_.schedule.releaseWhen && !Files::exists(*s_.schedule.releaseWhen)) {
        timers_.push_back(RunLoop::main().postAfter(kWatchInterval, [this] { releaseWhenTold(); }));
        return;
    }
    release();
}

void DesktopScenarioRun::press() {
    // The take is queued only now, so the app's own warm-up recognition cannot take it.
    if (s_.speech.scripted) Speech::Scripted::queueTake(s_.speech.take);
    if (s_.microphone && s_.microphone->startsAtKeyDown) {
        AudioHardware::Script::setSource(micDevice_, micSignal_);
    }
    for (const auto& m : s_.pressMoves) EventsScript::key(EventType::flagsChanged, m.keyCode, m.flags);
    pressedAt_ = Clock::monotonic();
    // With "from": "ready" the printed time still counts from the launch's end.
    say("hold key " + s_.holdKey + " down at " + secondsText(*pressedAt_ - *startedAt_));
}

void DesktopScenarioRun::release() {
    for (const auto& m : s_.releaseMoves) EventsScript::key(EventType::flagsChanged, m.keyCode, m.flags);
    releasedAt_ = Clock::monotonic();
    say("hold key " + s_.holdKey + " up at " + secondsText(*releasedAt_ - *startedAt_));
}

void DesktopScenarioRun::watch() {
    if (finished_) return;
    const double now = Clock::monotonic();
    const auto text = AX::Script::textNow(field_);
    // A field that no longer answers fails the run with status 1.
    if (!text) {
        say("the focused field of " + s_.app.name + " is gone");
        return end(1);
    }
    if (*text != lastSeen_) {
        lastSeen_ = *text;
        lastChangeAt_ = now;
        // changedAt_ keeps the first change and lastChangeAt_ the latest; both can fall before
        // key-up.
        if (!changedAt_) changedAt_ = now;
    }
    // Nothing is decided while the key is down.
    if (!releasedAt_) return;
    const double sinceRelease = now - *releasedAt_;
    // The quiet stretch starts at key-up at the earliest: words typed while the key was held (type as
    // you speak) are not the take's end, whose own text comes after key-up.
    const double quietSince = changedAt_ ? std::max(*lastChangeAt_, *releasedAt_) : now;
    if (changedAt_) {
        const bool outOfTime = sinceRelease >= s_.schedule.waitForField + s_.schedule.settle;
        const bool underWay = takeUnderWay() && takeUnderWay()();
        if (outOfTime && underWay)
            say("the application was still finishing the take " + secondsText(sinceRelease) + " after key-up");
        // With waitForField 30 and settle 1, a last change 0.4 s after key-up reports 1.4 s after
        // key-up if no take is under way. At 31 s after key-up it reports regardless.
        if (outOfTime || (now - quietSince >= s_.schedule.settle && !underWay)) return report(*text);
    }
    // A field that never changes fails 30 s after key-up with the defaults.
    if (!changedAt_ && sinceRelease >= s_.schedule.waitForField) {
        say("nothing was typed into " + s_.app.name + "'s field within " + secondsText(s_.schedule.waitForField) +
            " of key-up");
        end(1);
    }
}

void DesktopScenarioRun::report(const std::u16string& typed) {
    const std::string value = utf8(typed);
    // The value is negative when the field first changed while the key was held.
    const double after = *changedAt_ - *releasedAt_;
    say("typed " + oneLine(value));
    say("into " + s_.app.name + " (" + s_.app.bundleId + ", pid " + std::to_string(pid_) + "), its focused field (element " +
        std::to_string(field_.id) + "); first change " +
        (after >= 0 ? secondsText(after) + " after key-up" : secondsText(-after) + " before key-up"));
    int status = 0;
    // The run fails when the field ends as it began, even if it changed in between.
    if (typed == initial_) {
        say("the field holds what it held before: nothing was typed");
        status = 1;
    }
    if (s_.expectField) {
        // The comparison is on exact UTF-8 bytes.
        if (value == *s_.expectField) {
            say("the field holds exactly the expected text");
        } else {
            say("expected " + oneLine(*s_.expectField) + " but the field holds " + oneLine(value));
            status = 1;
        }
    }
    end(status);
}

void DesktopScenarioRun::end(int status) {
    if (finished_) return;
    // The status is kept in finished_, which watch and ready test.
    finished_ = status;
    for (auto id : timers_) RunLoop::main().cancel(id);
    timers_.clear();
    finish_(status);
}

bool DesktopScenarioRun::prepareFromEnvironment() {
    const char* path = std::getenv(environmentVariable);
    // Without the variable, or with it empty, no run is prepared and start-up goes on.
    if (!path || !*path) return true;
    try {
        preparedRun() = std::make_unique<DesktopScenarioRun>(DesktopScenario::load(path));
    } catch (const DesktopScenario::Error& e) {
        // The one-line error goes to stderr, and false tells the caller that the scenario was
        // refused.
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    preparedRun()->setUp();
    return true;
}

void DesktopScenarioRun::startPrepared() {
    if (preparedRun()) preparedRun()->start();
}

// nullptr when no scenario was prepared.
DesktopScenarioRun* DesktopScenarioRun::prepared() { return preparedRun().get(); }

void DesktopScenarioRun::appReady() {
    if (preparedRun()) preparedRun()->ready();
}

void DesktopScenarioRun::setTakeUnderWay(std::function<bool()> underWay) {
    // The answer belongs to the launch that gave it: a test case's launch does not answer for the next.
    static std::once_flag registered;
    // The reset hook is registered the first time only, and it clears whatever callback was given
    // last.
    std::call_once(registered, [] { CaseReset::add([] { takeUnderWay() = nullptr; }); });
    takeUnderWay() = std::move(underWay);
}

uint32_t DesktopScenario::defaultMicrophonePlaying(const std::string& file, bool playNow) {
    AudioDeviceID device = 0;
    AudioHardware::defaultInputDevice(device);
    // A device id of 0 means there is no default input, so a built-in microphone is added and made
    // the default.
    if (device == 0) {
        AudioHardware::Device mic;
        mic.id = 82;
        mic.name = "MacBook Pro Microphone";
        mic.uid = "BuiltInMicrophoneDevice";
        mic.inputChannels = 1;
        AudioHardware::Script::addDevice(mic);
        AudioHardware::Script::setDefaultInput(mic.id);
        device = mic.id;
    }
    // The file plays as it is: the device runs at the file's rate.
    if (const auto info = AudioFileReader::info(file)) AudioHardware::Script::setNominalRate(device, info->second);
    // Returns the chosen device's id after its source is set to the file or to silence.
    AudioHardware::Script::setSource(device, playNow ? AudioSignal::file(file) : AudioSignal::silence());
    return device;
}

}  // namespace platform
