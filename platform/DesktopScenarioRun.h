#pragma once
// Plays a desktop scenario (DesktopScenario.h) around a running application. Before the launch it sets
// the machine up: the app in front with its focused field, the grants, the microphone's file, the
// speech backend. After the launch it keeps the schedule on platform::Clock: the person presses the
// hold key and lets it go (through the keyboard stand-in, so the product's own taps hear real key
// events); then it watches the field until it changes and stays unchanged for the settle time (or the
// wait runs out), prints what was typed into which app and field, and ends the application with 0, or
// 1 when nothing was typed or the field differs from the scenario's expected text.
#include "platform/DesktopScenario.h"
#include "platform/FocusedField.h"
#include "platform/RunLoop.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AudioSignal;

class DesktopScenarioRun {
public:
    // The environment variable that names a scenario file for the running application.
    static constexpr const char* environmentVariable = "MURMELO_DESKTOP_SCENARIO";

    // `finish` ends the run with its exit status (the application's terminate by default); `print`
    // takes each report line (standard output by default).
    explicit DesktopScenarioRun(DesktopScenario scenario, std::function<void(int)> finish = nullptr,
                                std::function<void(const std::string&)> print = nullptr);
    ~DesktopScenarioRun();
    DesktopScenarioRun(const DesktopScenarioRun&) = delete;
    DesktopScenarioRun& operator=(const DesktopScenarioRun&) = delete;

    // Before the launch: the app in front with its focused field, grants, microphone, speech backend.
    void setUp();
    // After the launch: the key schedule and the field watch, from now on the clock (a schedule from
    // the application's readiness waits for ready()).
    void start();
    // The application is ready to listen (its speech warm-up ended). Main thread; once counts.
    void ready();

    // ---- what tests observe ----
    pid_t appPid() const { return pid_; }
    AX::Element field() const { return field_; }
    // Clock::monotonic() of each key movement posted ("press", "release").
    std::optional<double> pressedAt() const { return pressedAt_; }
    std::optional<double> releasedAt() const { return releasedAt_; }
    std::optional<int> finishedWith() const { return finished_; }

    // ---- the application's start-up (called by platform::Application::run) ----
    // Before the launch notices: when the environment names a scenario, load it and set it up. False,
    // after one line on standard error, when the file is bad.
    static bool prepareFromEnvironment();
    // After the launch notices: start the prepared scenario's schedule (nothing when none).
    static void startPrepared();
    // The scenario prepared from the environment, if any.
    static DesktopScenarioRun* prepared();
    // The application's word that it is ready to listen, for the prepared scenario (nothing when none).
    static void appReady();
    // The application's answer to "is a take still under way?": captured, or heard and still being
    // finished after its words reached the field (a second hearing, the swap of early words). Once the
    // field has settled the run still waits for the take to end, so ending the application never cuts
    // off a take whose history row and timing line are not written yet. Set by the application at
    // launch, main thread; without it the field alone decides.
    static void setTakeUnderWay(std::function<bool()> underWay);

private:
    void schedule();
    void press();
    void release();
    void releaseWhenTold();
    void watch();
    void report(const std::u16string& typed);
    void end(int status);
    void say(const std::string& line);

    DesktopScenario s_;
    std::function<void(int)> finish_;
    std::function<void(const std::string&)> print_;
    pid_t pid_ = 0;
    AX::Element field_;
    std::u16string initial_;
    std::optional<double> startedAt_;
    std::optional<double> readyAt_;
    std::optional<double> pressedAt_;
    std::optional<double> releasedAt_;
    std::optional<double> changedAt_;    // first change seen
    std::optional<double> lastChangeAt_;
    std::u16string lastSeen_;
    std::optional<int> finished_;
    bool scheduled_ = false;  // the key's press and release are on the clock
    std::vector<RunLoop::TimerId> timers_;
    uint32_t micDevice_ = 0;
    // The file's signal, held back until the key goes down (a source remembers its position).
    std::shared_ptr<AudioSignal> micSignal_;
};

}  // namespace platform
