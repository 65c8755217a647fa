#pragma once
// One meeting being noted: the person's microphone feeds the "Me" voice and, once screen recording is
// allowed, the call's sound (the system-audio tap) feeds the "Them" voice. Their final lines are kept
// in arrival order with the dictionary's substitutions, the slide snapshot taker runs beside them, the
// Markdown note is written every 30 seconds and at the end, and updates are held while it runs.
//
// Everything here runs on the main thread. start() and stop() finish later, on the main loop, as the
// voices, the microphone and the tap answer; the futures they give are ready then. A stop that comes
// while start still waits calls the start off: nothing keeps capturing after the stop is done.
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/FormatterConfig.h"
#include "input/MicCapture.h"
#include "meetings/MeetingLine.h"
#include "meetings/MeetingVoice.h"
#include "meetings/SnapshotTaker.h"
#include "meetings/SystemAudioTap.h"
#include "platform/RunLoop.h"

namespace murmelo {

class MeetingSession : public std::enable_shared_from_this<MeetingSession> {
public:
    // The fields the meeting window observes; each is told only when its value really changed.
    enum class Field { ended, lines, partialMe, partialThem, audioNote, snapshotsVersion };

    static constexpr double saveInterval = 30;
    static constexpr const char* micFallback =
        "Pick another one in Murmelo Settings under Microphone, then start the meeting again.";
    static constexpr const char* waitingForScreenRecording = "Transcribing your side only until Screen Recording is on";
    static constexpr const char* callStopped =
        "The call's sound stopped coming through. Start the meeting again to bring it back.";

    // Made with make(): the voices, the taker and the tap call back through weak references.
    static std::shared_ptr<MeetingSession> make(double now);
    explicit MeetingSession(double now);
    ~MeetingSession();
    MeetingSession(const MeetingSession&) = delete;
    MeetingSession& operator=(const MeetingSession&) = delete;

    const double started;
    // The meetings folder joined with the start's stamp; " 2", " 3"... when a meeting of the same
    // minute already has that folder.
    const std::string folder;
    const std::string title;  // "Meeting notes, " and the long date of the start
    const std::shared_ptr<MeetingVoice> me;
    const std::shared_ptr<MeetingVoice> them;
    const std::shared_ptr<SnapshotTaker> snaps;

    std::optional<double> ended() const { return ended_; }
    const std::vector<MeetingLine>& lines() const { return lines_; }
    const std::string& partialMe() const { return partialMe_; }
    const std::string& partialThem() const { return partialThem_; }
    const std::string& audioNote() const { return audioNote_; }
    int snapshotsVersion() const { return snapshotsVersion_; }
    std::shared_ptr<SystemAudioTap> system() const { return system_; }
    MicCapture& mic() { return *mic_; }
    bool micTapped() const { return micTapped_; }
    bool systemGaveUp() const { return systemGaveUp_; }

    // Told after each real change of an observed field.
    std::function<void(Field)> onChange;

    // True until stop() has finished (a session not yet started counts as running).
    bool isRunning() const { return !ended_.has_value(); }
    std::string noteURL() const { return folder + "/note.md"; }

    // Starts the meeting once; failures become notices in audioNote(), never errors.
    std::shared_future<void> start();
    // Ends a running meeting and writes the final note once both voices delivered their last lines.
    // A second stop shares the first; after the end it does nothing.
    std::shared_future<void> stop();
    // Writes "note.md" from the current state, atomically and owner-only; a failure is ignored.
    void save();
    // Opens the permission wizard on the screen and system audio recording permission.
    void requestScreenRecording();
    // The fixed meeting the meeting window is drawn from: 7 October 2026, 14:00 in the current zone,
    // three lines at 4, 12 and 30 s; running, the other side's unfinished line and no end; else an end
    // 31 minutes after the start. The slides are drawn into `in`.
    static std::shared_ptr<MeetingSession> fixture(bool running, const std::string& in);
    // 7 October 2026, 14:00:00 in the current time zone.
    static double fixtureStart();
    // Fixed content for the meeting window's render check; no audio, voice or note file is touched.
    void loadFixture(std::vector<MeetingLine> lines, std::string partialThem, std::optional<double> ended,
                     const std::string& snapshotFolder);

private:
    void afterMe(std::exception_ptr error);
    void afterSystem();
    void finishStart();
    void startMic();
    std::shared_future<void> startSystemAudio();
    void systemFailed(std::exception_ptr error);
    void add(const MeetingLine& line);
    void startSaver();
    void stopVoices();
    void finishStop();
    void tapStopped(const std::string& error);
    void snapshotsChanged();

    void setEnded(std::optional<double> v);
    void setLines(std::vector<MeetingLine> v);
    void setPartialMe(std::string v);
    void setPartialThem(std::string v);
    void setSnapshotsVersion(int v);
    // The notice joins the microphone's failure, which stays for the whole meeting, with the latest
    // word about the call's sound.
    void setMicNote(std::string v);
    void setSystemNote(std::string v);
    void told(Field f);

    std::optional<double> ended_;
    std::vector<MeetingLine> lines_;
    std::string partialMe_, partialThem_, audioNote_;
    std::string micNote_, systemNote_;
    int snapshotsVersion_ = 0;

    std::shared_ptr<SystemAudioTap> system_;
    std::shared_ptr<SystemAudioTap> pendingTap_;  // the tap whose start is awaited
    std::unique_ptr<MicCapture> mic_;
    bool micTapped_ = false;
    std::optional<platform::RunLoop::TimerId> saver_;
    FormatterConfig config_;
    bool startingSystem_ = false;
    bool systemGaveUp_ = false;

    bool startCalled_ = false;
    bool stopping_ = false;
    std::shared_ptr<std::promise<void>> startDone_;
    std::shared_future<void> startFuture_;
    std::shared_ptr<std::promise<void>> systemDone_;
    std::shared_future<void> systemFuture_;
    std::shared_future<void> stopFuture_;
    std::shared_ptr<std::promise<void>> stopDone_;
};

}  // namespace murmelo
