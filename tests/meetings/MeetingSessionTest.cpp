// The meeting session on the virtual clock with scripted speech, the stand-in microphone and the
// screen-capture stand-in: start order and notices for each failure, the grant arriving mid-meeting,
// the saver's writes, lines with substitutions, the stop order and its final note, the usage events,
// the folder rules, a stop that comes while start still waits. Then one meeting end to end through
// PocketSphinx.
#include "meetings/MeetingSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "core/Stats.h"
#include "format/Formatter.h"
#include "meetings/MeetingNote.h"
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LoginRecords.h"
#include "platform/Log.h"
#include "platform/Privacy.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechPocketSphinx.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "platform/UserAccount.h"
#include "speech/SpeechHooks.h"
#include "tests/support/MainLoopWait.h"
#include "update/MurmeloLiveWork.h"

namespace murmelo {
namespace {

namespace SC = platform::ScreenCapture;
namespace Scripted = platform::Speech::Scripted;
using Step = Scripted::Step;
using platform::Privacy::State;

// Polls without blocking. A default-built future is invalid and counts as not ready rather than
// being waited on.
bool ready(const std::shared_future<void>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Builds a scripted take from its steps alone, leaving every other field at its default.
Scripted::Take take(std::vector<Step> steps) {
    Scripted::Take t;
    t.steps = std::move(steps);
    return t;
}

Stats::Store stats() {
    // Waits for the stats queue so counts from the session are on disk. A missing or undecodable
    // file gives an empty Store, so counts read as absent.
    Stats::waitForQueue();
    const auto text = platform::Files::read(Stats::currentFile());
    if (!text) return {};
    return Stats::decode(*text).value_or(Stats::Store{});
}

class MeetingSessionTest : public testing::Test {
protected:
    void SetUp() override {
        // On the virtual clock, time moves only when the test advances it, which makes the 30 s
        // saves and scripted results deterministic.
        platform::Clock::useVirtual();
        platform::AudioHardware::Script::loadDefaultMachine();
        platform::AudioUnitScript::clearFailures();
        platform::Privacy::Script::reset();
        // Both permissions start granted; the failure cases override them one by one after SetUp.
        grant(platform::Privacy::microphone, State::granted);
        grant(platform::Privacy::screenCapture, State::granted);
        platform::LoginRecords::Script::reset();
        SC::Script::reset();
        Scripted::install();
        platform::System::setOSVersion({26, 0, 0});
        // Records which permission the session opened the wizard for; a call with no id is
        // recorded as "".
        SpeechHooks::openWizardForUndecided = [this](const std::optional<std::string>& id) {
            wizard.push_back(id.value_or(""));
        };
        // Clears any meeting mark left in the live-work state, so meetingSince() is unset before
        // each test.
        MurmeloLiveWork::noteMeeting(false);
        wizard.clear();
        changes.clear();
    }
    void TearDown() override {
        if (session && session->isRunning()) {
            // Scripted results still due wait for the clock: it moves on until the stop is done.
            const auto stop = session->stop();
            // A stop may need the scripted results still due, so the clock steps 0.1 s at a time.
            // It polls the main loop for 20 ms per step, up to 600 steps (60 virtual seconds).
            for (int i = 0; i < 600 && !test::drainUntil([&] { return ready(stop); }, 0.02); ++i)
                platform::Clock::advance(0.1);
            EXPECT_TRUE(ready(stop)) << "the stop did not finish";
        }
        // The session is dropped before the clock goes back to real time, then tasks, serial
        // queues and posted work are drained so nothing from this test runs in the next.
        session.reset();
        platform::Clock::useReal();
        platform::Task::waitAll();
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
        platform::Files::clearInjectedFailures();
        SpeechHooks::openWizardForUndecided = nullptr;
        platform::Speech::useDefaultBackend();
        SC::Script::reset();
        platform::LoginRecords::Script::reset();
    }
    static void grant(const char* service, State s) { platform::Privacy::Script::set(service, s); }
    static void settle(const std::shared_future<void>& f) {
        ASSERT_TRUE(test::drainUntil([&] { return ready(f); }, 20)) << "did not finish";
    }
    // Virtual time moves on in 0.1 s steps, each once the scripted takes wait for their next result and
    // the snapshot taker has finished reading a picture (a tick while it reads is skipped, however long
    // the machine takes over it). What the steps release reaches the main loop a little later: checks
    // of it wait with until().
    void run(double seconds) {
        // The 1e-9 slack stops the build-up of error from adding 0.1 steps from giving an extra
        // step: run(1.2) takes exactly 12 steps.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            platform::RunLoop::main().drainPosted();
            ASSERT_TRUE(test::drainUntil(
                [this] { return Scripted::settled() && !(session && session->snaps && session->snaps->busy()); }, 20))
                << "a take never waited or a picture was never read";
            platform::Clock::advance(0.1);
        }
        // A final drain delivers work posted by the last step.
        platform::RunLoop::main().drainPosted();
    }
    static bool until(const std::function<bool()>& done) { return test::drainUntil(done, 10); }
    std::shared_ptr<MeetingSession> make() {
        session = MeetingSession::make(platform::Clock::now());
        // Every field change the session reports is recorded in order, for the checks on what is
        // told and when.
        session->onChange = [this](MeetingSession::Field f) { changes.push_back(f); };
        return session;
    }
    void startSession() {
        make();
        // Waits for start's future, so checks after it see the session fully started or reporting
        // its failures.
        settle(session->start());
    }
    // An unreadable or missing note reads as empty, which the failure cases use to check a note
    // was written.
    std::string note() const { return platform::Files::read(session->noteURL()).value_or(""); }

    std::shared_ptr<MeetingSession> session;
    std::vector<std::string> wizard;
    std::vector<MeetingSession::Field> changes;
};

TEST_F(MeetingSessionTest, StartsBothSidesKeepsLinesInArrivalOrderAndWritesTheNoteOwnerOnly) {
    auto config = Formatter::load();
    // The substitution is saved before the session starts, so the session's lines pick it up:
    // "marmalo" turns into "Murmelo".
    config.substitutions.push_back(Substitution("marmalo", "Murmelo"));
    Formatter::save(config);
    Scripted::queueTake(take({Step::partial("we", 0, 0.5, 1), Step::final("we ship marmalo", 0, 1, 1),
                              Step::final("next week", 3, 4, 3)}));
    Scripted::queueTake(take({Step::partial("sounds", 0, 0.5, 1.5), Step::final("sounds good", 0, 1, 1)}));
    startSession();
    // An empty audio notice means both the microphone side and the call side started without
    // trouble.
    EXPECT_EQ(session->audioNote(), "");
    EXPECT_TRUE(session->micTapped());
    ASSERT_TRUE(session->system());
    EXPECT_EQ(SC::Script::capturing(), 1u);
    EXPECT_TRUE(MurmeloLiveWork::meetingSince().has_value());
    // The note exists when start finishes; the folders and the note are the owner's alone.
    EXPECT_NE(note().find("Meeting notes, "), std::string::npos);
    // The note is readable by its owner only (0600), and the meeting folder and the meetings root
    // are private directories (0700).
    EXPECT_EQ(platform::Files::mode(session->noteURL()), 0600u);
    EXPECT_EQ(platform::Files::mode(session->folder), 0700u);
    EXPECT_EQ(platform::Files::mode(MeetingNote::root()), 0700u);

    run(1.2);
    EXPECT_TRUE(until([&] { return session->partialMe() == "we"; }));
    run(0.5);
    EXPECT_TRUE(until([&] { return session->partialThem() == "sounds"; }));
    run(0.5);
    ASSERT_TRUE(until([&] { return session->lines().size() == 1; }));
    EXPECT_EQ(session->lines()[0].text, "we ship Murmelo");
    EXPECT_EQ(session->partialMe(), "") << "a final line clears its speaker's partial";
    EXPECT_EQ(session->partialThem(), "sounds") << "and leaves the other side's";
    run(3);
    ASSERT_TRUE(until([&] { return session->lines().size() == 3; }));
    std::vector<std::string> order;
    for (const auto& l : session->lines()) order.push_back(rawValue(l.speaker) + ":" + l.text);
    // Lines keep the order they arrived in across the two sides.
    EXPECT_EQ(order, (std::vector<std::string>{"Me:we ship Murmelo", "Them:sounds good", "Me:next week"}));
    EXPECT_EQ(stats().counts["meeting.started"], 1);
}

TEST_F(MeetingSessionTest, EachFailureOfStartLeavesTheRightNotice) {
    // When both sides fail, the microphone notice comes first, then the call notice, on separate
    // lines.
    const std::string off = "Transcribing your side only until Screen Recording is on";
    const std::string deniedMic =
        "Your microphone is not being heard. Microphone access is off. Open System Settings, then Privacy & Security, "
        "then Microphone, and turn on Murmelo.";
    const std::string deadMic =
        "Your microphone is not being heard. Your mic is connected but sending no audio. Pick another mic, or "
        "reconnect this one.";
    const std::string callFailedGranted = "Transcribing your side only. Start the meeting again to bring in the call's sound.";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string note;
        std::vector<std::string> wizard;
        bool systemRuns;
    } cases[] = {
        {"all well", [] {}, "", {}, true},
        {"microphone denied", [] { grant(platform::Privacy::microphone, State::denied); }, deniedMic, {}, true},
        {"microphone never asked", [] { grant(platform::Privacy::microphone, State::notDetermined); }, deniedMic,
         {"microphone"}, true},
        {"no input device (placeholder rate)",
         [] {
             // Removes the default input device and sets the default to 0, so the microphone has
             // no real device behind it.
             platform::AudioDeviceID in = 0;
             platform::AudioHardware::defaultInputDevice(in);
             platform::AudioHardware::Script::removeDevice(in);
             platform::AudioHardware::Script::setDefaultInput(0);
         },
         deadMic, {}, true},
        {"the Me voice cannot start",
         [] {
             Scripted::Take t;
             // A start error on the scripted take makes the Me recogniser fail to start.
             t.startError = platform::DomainError("kAFAssistantErrorDomain", 1101, "no");
             Scripted::queueTake(t);
         },
         "Your microphone is not being heard. Pick another one in Murmelo Settings under Microphone, then start the "
         "meeting again.",
         {}, true},
        {"screen recording off", [] { grant(platform::Privacy::screenCapture, State::denied); }, off, {}, false},
        {"screen recording off and microphone denied",
         [] {
             grant(platform::Privacy::screenCapture, State::denied);
             grant(platform::Privacy::microphone, State::denied);
         },
         deniedMic + "\n" + off, {}, false},
        {"the call's stream cannot start",
         [] { SC::Script::failStart(platform::DomainError(SC::kStreamErrorDomain, -3805, "Failed to start")); },
         callFailedGranted, {}, false},
        {"the call's stream cannot start and the microphone is denied",
         [] {
             grant(platform::Privacy::microphone, State::denied);
             SC::Script::failStart(platform::DomainError(SC::kStreamErrorDomain, -3805, "Failed to start"));
         },
         deniedMic + "\n" + callFailedGranted, {}, false},
        {"no display", [] { SC::Script::setContent({}); }, callFailedGranted, {}, false},
    };
    // Each case reruns SetUp by hand and ends with TearDown, so every case starts from fresh
    // scripts, grants and an empty wizard list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        startSession();
        EXPECT_EQ(session->audioNote(), c.note);
        // Only a microphone permission that was never asked for opens the wizard, with
        // "microphone"; a denied one only leaves the notice.
        EXPECT_EQ(wizard, c.wizard);
        EXPECT_EQ(session->system() != nullptr, c.systemRuns);
        EXPECT_FALSE(note().empty()) << "start always ends with a note";
        settle(session->stop());
        EXPECT_EQ(session->audioNote(), c.note) << "the notice stays for the ended meeting";
        TearDown();
    }
}

TEST_F(MeetingSessionTest, TheCallsSoundStartsOnceWhenTheGrantArrivesMidMeeting) {
    // Screen Recording is denied at start. The taker waits for permission, and no stream may be
    // made until the grant arrives.
    grant(platform::Privacy::screenCapture, State::denied);
    startSession();
    EXPECT_EQ(session->audioNote(), "Transcribing your side only until Screen Recording is on");
    EXPECT_EQ(session->snaps->state(), SnapshotTaker::State::needsPermission());
    run(20);
    EXPECT_TRUE(SC::Script::streams().empty());
    grant(platform::Privacy::screenCapture, State::granted);
    run(10);  // the taker's next idle tick sees the grant
    ASSERT_TRUE(until([&] { return session->system() != nullptr; }));
    EXPECT_EQ(session->audioNote(), "");
    run(30);
    // After the grant only one stream is ever made, even over 30 more seconds of idle ticks.
    EXPECT_EQ(SC::Script::streams().size(), 1u) << "started more than once";
    EXPECT_GT(session->snapshotsVersion(), 2);
}

TEST_F(MeetingSessionTest, AFailedStartOfTheCallIsNotRetriedNorIsAStoppedStream) {
    // A stream that fails to start marks the call side as given up. Thirty more seconds must add
    // no second attempt.
    SC::Script::failStart(platform::DomainError(SC::kStreamErrorDomain, -3805, "Failed to start"));
    startSession();
    EXPECT_TRUE(session->systemGaveUp());
    run(30);
    EXPECT_EQ(SC::Script::streams().size(), 1u);

    // The test is torn down and set up again so the second half starts a fresh session with clean
    // scripts.
    TearDown();
    SetUp();
    startSession();
    // The stream stops with an error 5 virtual seconds in. The session must show its call-stopped
    // notice and not start a new stream.
    SC::Script::stopCapturingWithError(platform::Clock::monotonic() + 5,
                                       platform::DomainError(SC::kStreamErrorDomain, -3821, "display gone"));
    run(6);
    EXPECT_TRUE(until([&] { return session->audioNote() == MeetingSession::callStopped; })) << session->audioNote();
    run(30);
    EXPECT_EQ(SC::Script::streams().size(), 1u);
    EXPECT_TRUE(session->system()) << "the stopped tap stays until the meeting ends";
}

TEST_F(MeetingSessionTest, TheNoteIsSavedAtStartThenEvery30Seconds) {
    // One scripted line comes before the first 30 s save and one before the second, so each can be
    // seen missing, then present.
    Scripted::queueTake(take({Step::final("first words", 0, 1, 5), Step::final("later words", 1, 2, 30)}));
    startSession();
    EXPECT_EQ(note().find("first words"), std::string::npos);
    run(29.5);
    ASSERT_TRUE(until([&] { return session->lines().size() == 1; }));
    // The line already exists in the session but is not in the note yet: saves happen only on the
    // 30 s beat.
    EXPECT_EQ(note().find("first words"), std::string::npos) << "saved before 30 s";
    run(0.5);
    EXPECT_NE(note().find("first words"), std::string::npos);
    run(29.5);
    ASSERT_TRUE(until([&] { return session->lines().size() == 2; }));
    EXPECT_EQ(note().find("later words"), std::string::npos);
    run(0.5);
    EXPECT_NE(note().find("later words"), std::string::npos);
    // A note saved while the meeting runs still says in progress.
    EXPECT_NE(note().find("in progress"), std::string::npos);
}

TEST_F(MeetingSessionTest, StopWaitsForTheLastLinesOfBothSidesThenWritesTheFinalNoteOnce) {
    // Both last lines come only on finalize, so they exist only if stop waits for each side to
    // finish.
    Scripted::queueTake(take({Step::final("hello", 0, 1, 1), Step::final("my last word", 1, 2).onFinalize()}));
    Scripted::queueTake(take({Step::partial("their", 0, 1, 1), Step::final("their last word", 1, 2).onFinalize()}));
    startSession();
    run(2);
    EXPECT_TRUE(until([&] { return session->partialThem() == "their" && session->lines().size() == 1; }));
    changes.clear();
    const auto stop = session->stop();
    // A second stop while the first is under way must settle too and must not end the meeting
    // twice.
    const auto again = session->stop();
    settle(stop);
    settle(again);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->micTapped());
    EXPECT_FALSE(session->system());
    EXPECT_EQ(SC::Script::capturing(), 0u);
    EXPECT_FALSE(session->mic().isRunning());
    EXPECT_EQ(session->partialMe(), "");
    EXPECT_EQ(session->partialThem(), "");
    const std::string text = note();
    EXPECT_NE(text.find("my last word"), std::string::npos) << text;
    EXPECT_NE(text.find("their last word"), std::string::npos) << text;
    EXPECT_EQ(text.find("in progress"), std::string::npos) << "the final note still says in progress";
    EXPECT_FALSE(MurmeloLiveWork::meetingSince().has_value());
    // The end comes after both sides' last lines; it is told once.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), MeetingSession::Field::ended), 1);
    const auto endAt = std::find(changes.begin(), changes.end(), MeetingSession::Field::ended);
    EXPECT_EQ(std::find(endAt, changes.end(), MeetingSession::Field::lines), changes.end()) << "a line came after the end";
    const auto s = stats();
    EXPECT_EQ(s.counts.at("meeting.completed"), 1);
    // The time counted in stats is the meeting's length, from its start to its end.
    EXPECT_DOUBLE_EQ(s.secondsDictated, *session->ended() - session->started);
    settle(session->stop());
    // A third stop after the end leaves the completed count at 1.
    EXPECT_EQ(stats().counts.at("meeting.completed"), 1);
}

TEST_F(MeetingSessionTest, AStopDuringTheSettleWaitLeavesNothingCapturing) {
    namespace R = platform::LoginRecords;
    // A console login of the current user 20 s ago is the setup under which start is expected to
    // park on the virtual clock.
    R::Script::setRecords({R::make(R::userProcess, platform::UserAccount::loginName(), "console",
                                   int64_t(platform::Clock::now() - 20))});
    make();
    const auto start = session->start();
    // Start waits in the tap's settle time with the microphone already running.
    ASSERT_TRUE(test::drainUntil([] { return platform::Clock::parkedCount() > 0; }, 20));
    EXPECT_TRUE(session->micTapped());
    const auto stop = session->stop();
    settle(stop);
    // Start's future still finishes once the stop has run, with no stream made after it.
    settle(start);
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(SC::Script::streams().empty()) << "a stream was made after the meeting ended";
    EXPECT_FALSE(session->system());
    EXPECT_FALSE(session->mic().isRunning());
    // Nothing keeps saving: the note is the final one.
    const std::string final = note();
    // 200 virtual seconds is well past the 30 s save interval; the note must stay exactly as the
    // final save left it.
    platform::Clock::advance(200);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(SC::Script::streams().empty());
    EXPECT_EQ(note(), final);
    EXPECT_EQ(stats().counts["meeting.completed"], 1);
}

TEST_F(MeetingSessionTest, StopBeforeStartAndAStartAfterTheEndDoNothingMore) {
    make();
    // A stop before any start ends the session, so a later start taps nothing and counts no
    // meeting.
    settle(session->stop());
    EXPECT_FALSE(session->isRunning());
    settle(session->start());
    EXPECT_FALSE(session->micTapped());
    EXPECT_TRUE(SC::Script::streams().empty());
    EXPECT_EQ(stats().counts["meeting.started"], 0);
}

TEST_F(MeetingSessionTest, TwoMeetingsInOneMinuteGetFoldersOfTheirOwn) {
    startSession();
    settle(session->stop());
    const std::string first = session->folder;
    const std::string firstNote = note();
    startSession();
    // Meetings started in the same minute share a folder stamp, so the later ones get " 2", then "
    // 3", and the first note is left untouched.
    EXPECT_EQ(session->folder, first + " 2");
    settle(session->stop());
    EXPECT_EQ(platform::Files::read(first + "/note.md").value_or(""), firstNote);
    startSession();
    EXPECT_EQ(session->folder, first + " 3");
}

TEST_F(MeetingSessionTest, AFailedSaveIsLeftToTheNextOne) {
    Scripted::queueTake(take({Step::final("fresh words", 0, 1, 1)}));
    startSession();
    run(1);
    ASSERT_TRUE(until([&] { return session->lines().size() == 1; }));
    const std::string before = note();
    // One rename failure is injected on the meeting folder and hits this save. The note must still
    // hold the earlier content, and the next save must write the new line.
    platform::Files::injectFailure(session->folder, platform::Files::Op::rename, EIO, 1);
    session->save();
    EXPECT_EQ(note(), before) << "a failed write changed the note";
    session->save();
    EXPECT_NE(note().find("fresh words"), std::string::npos);
}

TEST_F(MeetingSessionTest, ObservedFieldsAreToldOnlyOnARealChange) {
    make();
    // Loading a fixture with one line from Them and a partial tells lines and partialThem once
    // each. An absent end is no change.
    session->loadFixture({{platform::Clock::now(), MeetingLine::Speaker::them, "Hello"}}, "and then", std::nullopt,
                         session->folder + "/fixture");
    using F = MeetingSession::Field;
    auto count = [&](F f) { return std::count(changes.begin(), changes.end(), f); };
    EXPECT_EQ(count(F::lines), 1);
    EXPECT_EQ(count(F::partialThem), 1);
    EXPECT_EQ(count(F::ended), 0) << "an absent end told as a change";
    EXPECT_EQ(session->snaps->snapshots().size(), 3u);
    EXPECT_EQ(session->snaps->state(), SnapshotTaker::State::watching("Zoom"));
    // Loading the same lines and partial again must tell neither field again. Only the taker's
    // changes keep counting, up to 4.
    session->loadFixture(session->lines(), "and then", std::nullopt, session->folder + "/fixture");
    EXPECT_EQ(count(F::lines), 1);
    EXPECT_EQ(count(F::partialThem), 1);
    EXPECT_EQ(count(F::snapshotsVersion), 4) << "every change of the taker counts";
}

TEST_F(MeetingSessionTest, RequestScreenRecordingOpensTheWizardOnceOnTheScreenPermission) {
    make();
    session->requestScreenRecording();
    EXPECT_EQ(wizard, std::vector<std::string>{"screen"});
}

// Ten minutes of both sides on the virtual clock: every line of each side reaches the final note, and
// the wall time it took is printed (report-only).
TEST_F(MeetingSessionTest, ATenMinuteMeetingKeepsEveryLine) {
    // Each side gets ten final lines, one every 30 s over the first five minutes. The second half
    // of the ten minutes leaves room for late results.
    for (const char* side : {"me", "them"}) {
        std::vector<Step> steps;
        for (int i = 1; i <= 10; ++i)
            // Every 30 s over the first five minutes: a results thread that reaches its next wait late
            // (a busy machine) shifts its later lines, and the second half leaves room for that.
            steps.push_back(Step::final(std::string(side) + " line " + std::to_string(i), i, i + 1, 30));
        Scripted::queueTake(take(steps));
    }
    // The call plays a steady signal from a Zoom process, so audio reaches the call side for the
    // whole meeting.
    SC::Script::play({platform::AudioSignal::level(-30), "us.zoom.xos", 4242, std::nullopt, std::nullopt});
    const auto wall = std::chrono::steady_clock::now();
    startSession();
    run(600);
    ASSERT_TRUE(until([&] { return session->lines().size() == 20; })) << session->lines().size();
    settle(session->stop());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    std::printf("ten-minute meeting on the virtual clock: %.0f ms wall\n", ms);
    const std::string text = note();
    for (const char* last : {"me line 10", "them line 10"}) EXPECT_NE(text.find(last), std::string::npos) << last;
    EXPECT_GE(SC::Script::audioDelivered(), 28000u);
}

// The real path: the microphone device plays one recording, the call another; PocketSphinx hears
// both. Synthetic speech is heard poorly: no words are asserted, only that each side has a turn.
TEST(MeetingSessionReal, BothSidesReachTheNoteThroughPocketSphinx) {
    // Skipped unless the PocketSphinx English model is installed.
    if (!platform::Speech::PocketSphinx::modelPresent()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    platform::Clock::useVirtual();
    platform::AudioHardware::Script::loadDefaultMachine();
    platform::Privacy::Script::set(platform::Privacy::microphone, State::granted);
    platform::Privacy::Script::set(platform::Privacy::screenCapture, State::granted);
    SC::Script::reset();
    platform::Speech::useDefaultBackend();
    platform::System::setOSVersion({26, 0, 0});
    platform::AudioDeviceID in = 0;
    platform::AudioHardware::defaultInputDevice(in);
    // The microphone device is set to 16 kHz before its source is a speech recording.
    platform::AudioHardware::Script::setNominalRate(in, 16000);
    platform::AudioHardware::Script::setSource(
        in, platform::AudioSignal::file(std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav"));
    auto session = MeetingSession::make(platform::Clock::now());
    const auto start = session->start();
    ASSERT_TRUE(test::drainUntil([&] { return ready(start); }, 60));
    ASSERT_TRUE(session->system());
    ASSERT_TRUE(session->micTapped());
    SC::Script::play({platform::AudioSignal::file(std::string(MURMELO_FIXTURES) + "/meetings/them-48k.wav"),
                      "us.zoom.xos", 4242, std::nullopt, std::nullopt});
    // Fifty 0.1 s steps give five virtual seconds of audio. Each step first waits up to half a
    // second for running tasks to finish.
    for (int i = 0; i < 50; ++i) {
        test::drainUntil([] { return platform::Task::running() == 0; }, 0.5);
        platform::Clock::advance(0.1);
    }
    const auto stop = session->stop();
    ASSERT_TRUE(test::drainUntil([&] { return ready(stop); }, 120));
    const std::string text = platform::Files::read(session->noteURL()).value_or("");
    std::printf("%s\n", text.c_str());
    EXPECT_TRUE(text.starts_with("# ") || !text.empty());
    EXPECT_NE(text.find("**Me**"), std::string::npos) << text;
    EXPECT_NE(text.find("**Them**"), std::string::npos) << text;
    EXPECT_TRUE(session->folder.starts_with(MeetingNote::root()));
    // The same clean-up as the fixture's TearDown, since this test runs without the fixture.
    session.reset();
    platform::Clock::useReal();
    platform::Task::waitAll();
    platform::SerialQueue::drainAll();
    platform::RunLoop::main().drainPosted();
    SC::Script::reset();
}

}  // namespace
}  // namespace murmelo
