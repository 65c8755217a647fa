/*
 * Runs one meeting's capture from its start to its final note, on the main loop. start() makes the
 * owner-only folders and starts the Me voice. afterMe() then starts the microphone and the
 * snapshot taker, and, when screen recording is allowed, the Them voice and the system-audio tap;
 * afterSystem() begins the periodic save. Each step waits on a worker through whenReady() and
 * resumes on the main loop, checking stopping_ first. stop() unwinds in reverse: the saver, the
 * taker, the microphone, the tap, then both voices, and finishStop() records the end and writes
 * the last note.
 */
#include "meetings/MeetingSession.h"

#include "core/Stats.h"
#include "format/Formatter.h"
#include "input/DictationError.h"
#include "input/MicRoute.h"
#include "meetings/MeetingNote.h"
#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "speech/DictationSupport.h"
#include "speech/SpeechHooks.h"
#include "update/MurmeloLiveWork.h"

namespace murmelo {

namespace {

// A future that is already ready, returned whenever there is nothing to wait for, so callers can
// always wait on the result.
std::shared_future<void> done() {
    std::promise<void> p;
    p.set_value();
    return p.get_future().share();
}

// Runs `next` on the main loop once `f` is ready, with its error (none on success). The wait happens
// on a worker, so the main loop turns meanwhile.
void whenReady(std::shared_future<void> f, std::function<void(std::exception_ptr)> next) {
    platform::Task::detached([f = std::move(f), next = std::move(next)] {
        std::exception_ptr error;
        try {
            // An invalid future counts as ready with no error; a stored exception is rethrown by
            // get() and handed on to `next`.
            if (f.valid()) f.get();
        } catch (...) {
            error = std::current_exception();
        }
        platform::RunLoop::main().post([next, error] { next(error); });
    });
}

// The meeting folder for a start: its stamp, or the first free " 2", " 3"... beside it.
std::string freeFolder(double at) {
    const std::string base = MeetingNote::root() + "/" + MeetingNote::folderStamp(at);
    if (!platform::Files::exists(base)) return base;
    for (int n = 2;; ++n) {
        const std::string candidate = base + " " + std::to_string(n);
        if (!platform::Files::exists(candidate)) return candidate;
    }
}

// The platform's error object of a failure: domain, code and description.
struct Described {
    std::string domain;
    long code = 0;
    std::string text;
};
Described describe(std::exception_ptr error) {
    // The catch clauses are tried in order and the first matching kind supplies the domain and
    // code; any other failure gets code 0.
    try {
        std::rethrow_exception(error);
    } catch (const platform::DomainError& e) {
        return {e.domain(), e.code(), e.what()};
    } catch (const DictationError& e) {
        return {"Murmelo.DictationError", long(e.errorCase()), e.what()};
    } catch (const std::exception& e) {
        return {"Murmelo", 0, e.what()};
    } catch (...) {
        return {"Murmelo", 0, "an error of no known kind"};
    }
}

// "a/b/c.png" gives "c.png"; a path without a slash is returned whole.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<MeetingSession> MeetingSession::make(double now) {
    auto session = std::make_shared<MeetingSession>(now);
    // The taker's hooks hold the session weakly: it may outlive the window that held the session.
    std::weak_ptr<MeetingSession> weak = session;
    // The kept hook only counts snapshots, while the change hook relays through the weak reference
    // so the session can bump its version and maybe retry the call's sound.
    session->snaps->onKept = [](const SnapshotTaker::Snapshot&) { Stats::record("meeting.snapshot"); };
    session->snaps->onChange = [weak] {
        if (auto self = weak.lock()) self->snapshotsChanged();
    };
    return session;
}

// The snapshot taker is built from `folder`, which works because members initialise in declaration
// order and `folder` comes before `snaps`.
MeetingSession::MeetingSession(double now)
    : started(now),
      folder(freeFolder(now)),
      title("Meeting notes, " + MeetingNote::longDate(now)),
      me(MeetingVoice::make(MeetingLine::Speaker::me)),
      them(MeetingVoice::make(MeetingLine::Speaker::them)),
      snaps(SnapshotTaker::make(folder + "/snapshots")),
      mic_(std::make_unique<MicCapture>()),
      config_(Formatter::load()) {}

MeetingSession::~MeetingSession() {
    // The repeating timer holds only a weak reference, but it is cancelled so that it does not
    // keep firing after the session is gone.
    if (saver_) platform::RunLoop::main().cancel(*saver_);
}

// ---- start ----

std::shared_future<void> MeetingSession::start() {
    // A repeated call returns the first call's future. A session that has already ended, or is
    // stopping, gets a ready future and starts nothing.
    if (startCalled_) return startFuture_.valid() ? startFuture_ : done();
    startCalled_ = true;
    if (!isRunning() || stopping_) {
        startFuture_ = done();
        return startFuture_;
    }
    startDone_ = std::make_shared<std::promise<void>>();
    startFuture_ = startDone_->get_future().share();

    // Both sides' words live here: the meetings folder and this meeting's folder are owner-only.
    platform::Files::makeDirs(MeetingNote::root(), 0700);
    platform::Files::ensureOwnerOnlyDir(MeetingNote::root());
    platform::Files::makeDirs(folder, 0700);
    platform::Files::ensureOwnerOnlyDir(folder);
    MurmeloLiveWork::noteMeeting(true);
    Stats::record("meeting.started");

    std::weak_ptr<MeetingSession> weak = weak_from_this();
    for (const auto& voice : {me, them}) {
        voice->onLine = [weak](const MeetingLine& line) {
            if (auto self = weak.lock()) self->add(line);
        };
    }
    me->onPartial = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->setPartialMe(text);
    };
    them->onPartial = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->setPartialThem(text);
    };

    // Only the Me voice starts here; the microphone, the taker and the call's sound wait for it in
    // afterMe(), so audio is not fed to a voice that is not ready.
    whenReady(me->start("en-US", config_.vocabulary), [weak](std::exception_ptr error) {
        if (auto self = weak.lock()) self->afterMe(error);
    });
    return startFuture_;
}

void MeetingSession::afterMe(std::exception_ptr error) {
    // A stop while the voice started: stop ends the voice; nothing more is started.
    if (stopping_ || !isRunning()) return finishStart();
    if (!error) {
        try {
            startMic();
        } catch (...) {
            error = std::current_exception();
        }
    }
    // A failed voice or microphone becomes a lasting notice, and the meeting goes on with the
    // taker and the call's sound.
    if (error) setMicNote("Your microphone is not being heard. " + DictationSupport::plain(error, micFallback));

    snaps->start();
    if (QMPermissionProbes::screenRecording()) {
        std::weak_ptr<MeetingSession> weak = weak_from_this();
        whenReady(startSystemAudio(), [weak](std::exception_ptr) {
            if (auto self = weak.lock()) self->afterSystem();
        });
        return;
    }
    // Without screen recording the call's sound is skipped for now; snapshotsChanged() can start
    // it later.
    setSystemNote(waitingForScreenRecording);
    afterSystem();
}

void MeetingSession::afterSystem() {
    // Every path through the start ends in finishStart(), so the start future becomes ready even
    // when a stop cut the start short.
    if (stopping_ || !isRunning()) return finishStart();
    startSaver();
    save();
    finishStart();
}

void MeetingSession::finishStart() {
    if (startDone_) {
        startDone_->set_value();
        startDone_.reset();
    }
}

void MeetingSession::startMic() {
    // Throwing the DictationError cases lets afterMe() turn them into the same microphone notice
    // as a voice failure.
    if (!DictationSupport::microphoneOrWizard()) throw DictationError(DictationError::Case::micDenied);
    MicRoute::apply(*mic_);
    auto node = mic_->inputNode();
    const auto format = node.outputFormat(0);
    // A block of a tenth of a second: 48000 Hz gives 4800 frames. Any rate under 10 Hz truncates
    // to 0 and is refused.
    const auto blockSize = format ? uint32_t(format->sampleRate * 0.1) : 0;
    // No input reads as a placeholder rate far under one frame per 100 ms: no microphone at all.
    if (!format || !(format->sampleRate > 0) || blockSize == 0) throw DictationError(DictationError::Case::micUnavailable);
    // Any earlier tap on bus 0 is removed first, so only one tap feeds the voice.
    node.removeTap(0);
    // Straight to the voice on the capture queue; the session is not on the audio's path.
    node.installTap(0, blockSize, format, [voice = me](const MicCapture::Chunk& chunk, const platform::AudioTime&) {
        if (chunk) voice->feed(*chunk);
    });
    // Recorded so that stop() removes the tap only when one was installed.
    micTapped_ = true;
    mic_->prepare();
    mic_->start();
}

// ---- the call's sound ----

std::shared_future<void> MeetingSession::startSystemAudio() {
    // A tap already running, or one still starting, shares the pending future instead of starting
    // a second tap.
    if (system_ || startingSystem_) return systemFuture_.valid() ? systemFuture_ : done();
    startingSystem_ = true;
    systemDone_ = std::make_shared<std::promise<void>>();
    systemFuture_ = systemDone_->get_future().share();
    // Clears the starting flag and readies the future on every path out, including errors and a
    // stop that came meanwhile, because stop() waits on that future.
    auto finish = [this] {
        startingSystem_ = false;
        if (systemDone_) systemDone_->set_value();
        systemDone_.reset();
    };
    std::weak_ptr<MeetingSession> weak = weak_from_this();
    whenReady(them->start("en-US", config_.vocabulary), [weak, finish](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            // Failures during a stop are not reported, since the stop already ends the call's
            // sound.
            if (!self->stopping_) self->systemFailed(error);
            return finish();
        }
        if (self->stopping_ || !self->isRunning()) return finish();
        auto tap = SystemAudioTap::make(self->them);
        tap->onStopped = [weak](const std::string& text) {
            platform::Log::line("Murmelo: meeting system audio stopped: " + text);
            // The stop report is moved onto the main loop before the session state is touched.
            platform::RunLoop::main().post([weak, text] {
                if (auto s = weak.lock()) s->tapStopped(text);
            });
        };
        // Kept while the tap's start is awaited, so that stop() can call the start off.
        self->pendingTap_ = tap;
        whenReady(tap->start(), [weak, tap, finish](std::exception_ptr failure) {
            auto self = weak.lock();
            if (!self) return;
            self->pendingTap_.reset();
            if (!failure) {
                // Kept even after a stop came: the stop then ends it.
                self->system_ = tap;
                if (!self->stopping_) self->setSystemNote("");
            } else if (!self->stopping_) {
                self->systemFailed(failure);
            }
            finish();
        });
    });
    return systemFuture_;
}

void MeetingSession::systemFailed(std::exception_ptr error) {
    // Setting systemGaveUp_ stops snapshotsChanged() from retrying. The advice depends on whether
    // screen recording is allowed now.
    systemGaveUp_ = true;
    const auto d = describe(error);
    platform::Log::line("Murmelo: meeting system audio: " + d.domain + " " + std::to_string(d.code) + ": " + d.text);
    setSystemNote(std::string("Transcribing your side only. ") +
                  (QMPermissionProbes::screenRecording()
                       ? "Start the meeting again to bring in the call's sound."
                       : "To hear the call, turn on Screen & System Audio Recording for Murmelo in System Settings, "
                         "under Privacy & Security."));
}

void MeetingSession::tapStopped(const std::string&) {
    if (!isRunning() || stopping_) return;
    setSystemNote(callStopped);
}

void MeetingSession::snapshotsChanged() {
    // The version rises on every change so that the window redraws the strip, even when nothing
    // else follows.
    setSnapshotsVersion(snapshotsVersion_ + 1);
    // The retry happens only when a running, started session has no tap, none starting and no
    // earlier failure. The taker must also no longer report needsPermission.
    if (!isRunning() || stopping_ || !startCalled_ || system_ || startingSystem_ || systemGaveUp_) return;
    if (snaps->state().kind == SnapshotTaker::State::Kind::needsPermission) return;
    std::weak_ptr<MeetingSession> weak = weak_from_this();
    // It is posted rather than called, so the retry runs after the taker's callback has returned.
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock())
            if (self->isRunning() && !self->stopping_) self->startSystemAudio();
    });
}

// ---- lines and the note ----

void MeetingSession::add(const MeetingLine& line) {
    // The list is copied and replaced through setLines(), so the window is told about the new
    // line. Substitutions are applied once, on arrival.
    auto next = lines_;
    next.push_back(MeetingLine{line.at, line.speaker, Formatter::applySubstitutions(line.text, config_.substitutions, true)});
    setLines(std::move(next));
    // The finished line replaces that speaker's unfinished text.
    if (line.speaker == MeetingLine::Speaker::them) setPartialThem("");
    else setPartialMe("");
}

void MeetingSession::save() {
    std::vector<MeetingNote::SnapshotRef> refs;
    // Only file names are cited, because the note lies beside the "snapshots" folder.
    for (const auto& s : snaps->snapshots()) refs.push_back({lastComponent(s.url), s.takenAt, s.text});
    // `ended_` is absent until finishStop(), so notes written during the meeting carry no end.
    const std::string text = MeetingNote::markdown(title, started, ended_, lines_, refs);
    // A folder that could not be made at start (or went away) is made again, so a later save can land.
    if (!platform::Files::isDirectory(folder)) {
        platform::Files::makeDirs(MeetingNote::root(), 0700);
        platform::Files::makeDirs(folder, 0700);
    }
    // The write's result is ignored, so a failed save leaves the previous note and the next save
    // tries again.
    platform::Files::atomicWrite(noteURL(), text, 0600);
}

void MeetingSession::startSaver() {
    std::weak_ptr<MeetingSession> weak = weak_from_this();
    saver_ = platform::RunLoop::main().addTimer(saveInterval, true, [weak] {
        if (auto self = weak.lock()) self->save();
    });
}

// ---- stop ----

std::shared_future<void> MeetingSession::stop() {
    // An ended session returns a ready future, and a stop already under way shares its future.
    if (!isRunning()) return done();
    if (stopping_) return stopFuture_;
    stopping_ = true;
    stopDone_ = std::make_shared<std::promise<void>>();
    stopFuture_ = stopDone_->get_future().share();
    std::weak_ptr<MeetingSession> weak = weak_from_this();

    // The timer is cancelled so that no save races the end, and one save is posted in its place so
    // the words since the last tick are written.
    if (saver_) {
        platform::RunLoop::main().cancel(*saver_);
        saver_.reset();
        // A saver called off mid-sleep saves once more on its way out.
        platform::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->save();
        });
    }
    // The capture sources are stopped before the voices, so the voices receive no audio after they
    // are told to finish.
    snaps->stop();
    if (micTapped_) {
        mic_->inputNode().removeTap(0);
        micTapped_ = false;
    }
    mic_->stop();

    auto tapStep = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->system_) return self->stopVoices();
        whenReady(self->system_->stop(), [weak](std::exception_ptr) {
            if (auto s = weak.lock()) {
                s->system_.reset();
                s->stopVoices();
            }
        });
    };
    // When the call's sound is still starting, its pending tap is told to stop and the teardown
    // waits for systemFuture_. A tap that comes up anyway is then in `system_`, so tapStep() stops
    // it.
    if (startingSystem_) {
        // A start of the call's sound still waits (the settle time, the stream): call it off and let
        // it end before anything is torn down.
        if (pendingTap_) pendingTap_->stop();
        whenReady(systemFuture_, [tapStep](std::exception_ptr) { tapStep(); });
    } else {
        tapStep();
    }
    return stopFuture_;
}

void MeetingSession::stopVoices() {
    std::weak_ptr<MeetingSession> weak = weak_from_this();
    // The voices stop one after the other, Me first, and the note is written only once both have
    // handed over their last lines.
    whenReady(me->stop(), [weak](std::exception_ptr) {
        auto self = weak.lock();
        if (!self) return;
        whenReady(self->them->stop(), [weak](std::exception_ptr) {
            if (auto s = weak.lock()) s->finishStop();
        });
    });
}

void MeetingSession::finishStop() {
    // setEnded() makes isRunning() false, which closes every later callback's guard. The save that
    // follows writes the end time, and the duration is recorded from the start.
    const double end = platform::Clock::now();
    setEnded(end);
    setPartialMe("");
    setPartialThem("");
    save();
    MurmeloLiveWork::noteMeeting(false);
    Stats::record("meeting.completed", end - started);
    if (stopDone_) stopDone_->set_value();
    stopDone_.reset();
}

// ---- the rest ----

void MeetingSession::requestScreenRecording() { SpeechHooks::openWizard("screen"); }

void MeetingSession::loadFixture(std::vector<MeetingLine> lines, std::string partialThem, std::optional<double> ended,
                                 const std::string& snapshotFolder) {
    setLines(std::move(lines));
    setPartialThem(std::move(partialThem));
    setEnded(ended);
    // The snapshot taker gets a source name only for a running meeting.
    snaps->loadFixture(snapshotFolder, ended ? std::nullopt : std::optional<std::string>("Zoom"));
}

void MeetingSession::told(Field f) {
    // The onChange callback may be unset, and then changes go unannounced.
    if (onChange) onChange(f);
}

void MeetingSession::setEnded(std::optional<double> v) {
    // Each setter returns early when the value is equal, so onChange fires only on a real change.
    if (ended_ == v) return;
    ended_ = v;
    told(Field::ended);
}

void MeetingSession::setLines(std::vector<MeetingLine> v) {
    if (lines_ == v) return;
    lines_ = std::move(v);
    told(Field::lines);
}

void MeetingSession::setPartialMe(std::string v) {
    if (partialMe_ == v) return;
    partialMe_ = std::move(v);
    told(Field::partialMe);
}

void MeetingSession::setPartialThem(std::string v) {
    if (partialThem_ == v) return;
    partialThem_ = std::move(v);
    told(Field::partialThem);
}

void MeetingSession::setSnapshotsVersion(int v) {
    if (snapshotsVersion_ == v) return;
    snapshotsVersion_ = v;
    told(Field::snapshotsVersion);
}

void MeetingSession::setMicNote(std::string v) {
    micNote_ = std::move(v);
    // Rebuilding through setSystemNote() joins the new microphone notice with the current system
    // notice.
    setSystemNote(systemNote_);
}

void MeetingSession::setSystemNote(std::string v) {
    systemNote_ = std::move(v);
    std::string joined = micNote_;
    // For example, "A" and "" give "A", while "A" and "B" give "A\nB". The notice is told only
    // when this joined text changes.
    if (!joined.empty() && !systemNote_.empty()) joined += "\n";
    joined += systemNote_;
    if (audioNote_ == joined) return;
    audioNote_ = std::move(joined);
    told(Field::audioNote);
}

}  // namespace murmelo
