// The meeting window's owner on the virtual clock with scripted speech and the stand-in microphone:
// one meeting at a time, the moments it tells the app, closing the window mid-meeting, a new meeting
// after the end, stops that do nothing, the frame autosave; then the render check's own failures
// through its seam (a blank transcript, a filled control band).
#include "meetings/MeetingWindowController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include <QAbstractButton>

#include "meetings/MeetingRender.h"
#include "meetings/MeetingStrip.h"
#include "meetings/MeetingTranscript.h"
#include "meetings/MeetingView.h"
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/ScreenCapture.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "tests/support/MainLoopWait.h"

namespace murmelo {
namespace {

using platform::Privacy::State;

// A fixed audio machine, both privacy grants, scripted speech and a fixed OS version let meetings
// start without real hardware. Every call of onChange appends the moment string, so tests compare
// the whole sequence the app would have seen.
class MeetingWindowControllerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AudioHardware::Script::loadDefaultMachine();
        platform::AudioUnitScript::clearFailures();
        platform::Privacy::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::microphone, State::granted);
        platform::Privacy::Script::set(platform::Privacy::screenCapture, State::granted);
        platform::ScreenCapture::Script::reset();
        platform::Speech::Scripted::install();
        platform::System::setOSVersion({26, 0, 0});
        controller = MeetingWindowController::make();
        controller->onChange = [this] { changes.push_back(moment()); };
    }
    // A still-running session is stopped and pumped for up to 600 rounds: a 0.02 s main-loop
    // drain, then 0.1 s of virtual time, about 60 virtual seconds in all. The controller goes only
    // after that, and tasks, queues and the main loop are emptied before the real clock and
    // default speech return.
    void TearDown() override {
        if (controller && controller->session && controller->session->isRunning()) {
            auto stop = controller->session->stop();
            for (int i = 0; i < 600 && !test::drainUntil([&] { return ready(stop); }, 0.02); ++i)
                platform::Clock::advance(0.1);
        }
        controller.reset();
        platform::Task::waitAll();
        platform::SerialQueue::drainAll();
        platform::RunLoop::main().drainPosted();
        platform::Clock::useReal();
        platform::Speech::useDefaultBackend();
        platform::ScreenCapture::Script::reset();
    }
    // wait_for with zero never blocks. An invalid future counts as not ready.
    static bool ready(const std::shared_future<void>& f) {
        return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // What the app would see at each call: the controller's flag and whether the session has ended.
    std::string moment() const {
        const auto& s = controller->session;
        // Yields "running", "stopped" or "stopped+ended". "+ended" needs a session that is no
        // longer running.
        return std::string(controller->isRunning ? "running" : "stopped") + (s && !s->isRunning() ? "+ended" : "");
    }
    // Until the session's start (or stop) has finished and told the app.
    void settle(size_t calls) {
        // calls is the total expected so far, not a count of new changes. Each round drains for up
        // to 0.02 s and advances the clock 0.1 s only if still short, for at most 600 rounds.
        for (int i = 0; i < 600 && changes.size() < calls; ++i) {
            test::drainUntil([&] { return changes.size() >= calls; }, 0.02);
            if (changes.size() < calls) platform::Clock::advance(0.1);
        }
        ASSERT_GE(changes.size(), calls) << "the controller did not tell the app in time";
    }

    std::shared_ptr<MeetingWindowController> controller;
    std::vector<std::string> changes;
};

// The first "running" comes from start itself. settle(2) waits for the second, sent once the
// session's own start finishes. The window checks pin its style, its 880 by 640 size with a 620 by
// 480 minimum, and its autosave name.
TEST_F(MeetingWindowControllerTest, StartTwiceMakesOneMeetingAndBringsTheWindowForward) {
    controller->start();
    auto first = controller->session;
    auto* window = controller->window();
    ASSERT_TRUE(first && window);
    EXPECT_TRUE(controller->isRunning);
    EXPECT_EQ(changes, (std::vector<std::string>{"running"})) << "told at once, before the session's start ran";
    using namespace platform::WindowStyle;
    EXPECT_EQ(window->styleMask(), titled | closable | miniaturizable | resizable | fullSizeContentView);
    EXPECT_EQ(window->frame().width, 880);
    EXPECT_EQ(window->frame().height, 640);
    EXPECT_EQ(window->minWidth, 620);
    EXPECT_EQ(window->minHeight, 480);
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_TRUE(window->titlebarAppearsTransparent);
    EXPECT_EQ(window->frameAutosaveName(), "murmelo.meeting");
    settle(2);
    EXPECT_EQ(changes.back(), "running") << "the session's start finished";

    // With the window hidden, a second start keeps the same session and window and only brings the
    // window forward.
    window->orderOut();
    controller->start();
    EXPECT_EQ(controller->session, first);
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible()) << "brought forward";
    EXPECT_TRUE(window->isKey());
}

// The expected order is start, start finished, then stop at once. A repeat stop while stopping
// adds nothing, and a start while stopping leaves isRunning false. The fourth change comes when
// the stop finishes and the note is saved.
TEST_F(MeetingWindowControllerTest, StartAndStopTellTheAppAtTheirMomentsAndStopSaves) {
    controller->start();
    settle(2);
    controller->stop();
    EXPECT_EQ(changes, (std::vector<std::string>{"running", "running", "stopped"}));
    controller->stop();  // while it stops: nothing more
    EXPECT_EQ(changes.size(), 3u);
    controller->start();  // while it stops: only shows the window
    EXPECT_FALSE(controller->isRunning);
    settle(4);
    EXPECT_EQ(changes.back(), "stopped+ended");
    EXPECT_TRUE(platform::Files::exists(controller->session->noteURL())) << "the note was saved";

    controller->stop();  // after the end: nothing
    EXPECT_EQ(changes.size(), 4u);
}

// With no session, stop and show do nothing: no change is told and no window or session is made.
TEST_F(MeetingWindowControllerTest, StopWithNoSessionDoesNothing) {
    controller->stop();
    controller->show();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->session, nullptr);
}

// The window's close is told as a third change, yet the session and the flag keep running, and
// show brings back the same window over the same session.
TEST_F(MeetingWindowControllerTest, ClosingMidMeetingKeepsRecordingAndShowBringsTheSameWindowBack) {
    controller->start();
    settle(2);
    auto* window = controller->window();
    auto session = controller->session;
    window->close();
    EXPECT_EQ(changes.size(), 3u) << "the close is told";
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(controller->isRunning);
    controller->show();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->session, session);
}

// Once ended, a start makes a new session and window while the old session's end and lines stay
// unchanged. settle(6) waits for the new meeting's two running changes.
TEST_F(MeetingWindowControllerTest, ANewStartAfterTheEndMakesANewMeetingAndWindow) {
    controller->start();
    settle(2);
    controller->stop();
    settle(4);
    auto old = controller->session;
    auto* oldWindow = controller->window();
    const auto ended = old->ended();
    const auto lines = old->lines();
    ASSERT_TRUE(ended);
    platform::Clock::advance(120);  // another minute: another meeting folder
    controller->start();
    EXPECT_NE(controller->session, old);
    EXPECT_NE(controller->window(), oldWindow);
    EXPECT_TRUE(controller->session->isRunning());
    EXPECT_EQ(old->ended(), ended) << "the finished meeting stays as it was";
    EXPECT_EQ(old->lines(), lines);
    settle(6);
}

// The view's Stop meeting button clears isRunning at once. After the end, Done hides the window
// and its close is the fifth change.
TEST_F(MeetingWindowControllerTest, TheStopButtonAndTheDoneButtonReachTheController) {
    controller->start();
    settle(2);
    static_cast<QAbstractButton*>(controller->view()->controlButton("Stop meeting"))->click();
    EXPECT_FALSE(controller->isRunning);
    settle(4);
    platform::RunLoop::main().drainPosted();
    auto* done = static_cast<QAbstractButton*>(controller->view()->controlButton("Done"));
    ASSERT_NE(done, nullptr);
    done->click();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(changes.size(), 5u) << "the close told the app";
}

// The frame set during the first meeting is saved under the autosave name, and a second
// controller's window opens with it. That controller's session is stopped here because TearDown
// stops only the fixture's own controller.
TEST_F(MeetingWindowControllerTest, TheFrameAutosaveRestoresAFrame) {
    controller->start();
    controller->window()->setFrame({40, 50, 700, 500});
    settle(2);
    controller->stop();
    settle(4);
    auto next = MeetingWindowController::make();
    platform::Clock::advance(120);
    next->start();
    const auto f = next->window()->frame();
    EXPECT_EQ(std::vector<double>({f.x, f.y, f.width, f.height}), std::vector<double>({40, 50, 700, 500}));
    auto s = next->session->stop();
    for (int i = 0; i < 600 && !test::drainUntil([&] { return ready(s); }, 0.02); ++i) platform::Clock::advance(0.1);
}

// ---- the render check's failures ----

class MeetingRenderTest : public testing::Test {
protected:
    // Clears the adjust hook so a later run draws unaltered.
    void TearDown() override {
        MeetingRender::adjust = nullptr;
        platform::RunLoop::main().drainPosted();
    }
    std::string folder = std::string(std::getenv("HOME")) + "/render";
};

// An unaltered run returns 0 and prints the PASS line for both the live and the saved meeting.
TEST_F(MeetingRenderTest, PassesAndEveryBandHoldsDrawing) {
    std::ostringstream out;
    EXPECT_EQ(MeetingRender::run(folder, out), 0) << out.str();
    EXPECT_NE(out.str().find("PASS meeting-render: live and saved"), std::string::npos);
}

TEST_F(MeetingRenderTest, ABlankTranscriptFails) {
    // adjust gets the view and whether this is the control run. Hiding the transcript in the other
    // runs makes run return 1, name live-light in the FAIL line and print no PASS.
    MeetingRender::adjust = [](MeetingView& v, bool control) {
        if (!control) v.transcript()->widget()->setVisible(false);  // the band stays, its rows go
    };
    std::ostringstream out;
    EXPECT_EQ(MeetingRender::run(folder, out), 1);
    EXPECT_NE(out.str().find("FAIL meeting-render/live-light: the transcript is empty ("), std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("PASS"), std::string::npos);
}

TEST_F(MeetingRenderTest, AFilledControlBandFailsTheNegativeControl) {
    MeetingRender::adjust = [](MeetingView& v, bool control) {
        if (!control) return;
        // Fill the blank meeting's strip with as many thumbnails as the row holds.
        const std::string dir = std::string(std::getenv("HOME")) + "/control";
        v.session()->loadFixture({}, "", std::nullopt, dir);
        auto shots = v.session()->snaps->snapshots();
        // Appends copies of the first three snapshots, so the load above must already give at
        // least three.
        for (int i = 0; i < 3; ++i) shots.push_back(shots[size_t(i)]);
        v.session()->snaps->setSnapshots(shots);
    };
    std::ostringstream out;
    EXPECT_EQ(MeetingRender::run(folder, out), 1);
    EXPECT_NE(out.str().find("FAIL meeting-render/negative-control: an empty strip read as full"), std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace murmelo
