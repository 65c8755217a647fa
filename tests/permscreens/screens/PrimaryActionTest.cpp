// What the permission screen's primary button does on the virtual desktop: continue once granted; for
// a switch that is on but not honoured, relaunch first (through the relauncher, without opening System
// Settings) and ask only after the relaunch mark; the Accessibility list standing for Input Monitoring;
// the drag companion for a drag-capable list; revealing the app for a hand-filled one. And the screen's
// reactions to the grant arriving and to leaving, which touch only its own permission's panel.
#include "ScreensFixture.h"

#include "platform/Bundle.h"

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using Strings = std::vector<std::string>;

class PrimaryAction : public ScreensTest {
protected:
    QMPermission counting(QMPermission p) {
        p.request = QMPermission::Request([this] { ++requests; });
        return p;
    }
    static QMPermission screenRecording() { return plain("screen", "Screen Recording", Pane::screenRecording()); }
    int requests = 0;
};

TEST_F(PrimaryAction, GrantedContinues) {
    const auto s = screen(counting(mic()), {.granted = true});
    s.primaryAction();
    EXPECT_EQ(continues, 1);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(s.state->didAsk);
    EXPECT_TRUE(platform::URLOpener::opened().empty());
}

TEST_F(PrimaryAction, ADeadTickRelaunchesFirstAndAsksAfterTheMark) {
    const auto first = screen(counting(mic()), {.dead = true});
    ASSERT_EQ(first.primaryLabel(), "Relaunch Murmelo");
    first.primaryAction();
    EXPECT_EQ(quits, 1);  // the relauncher started, then the app quit
    EXPECT_TRUE(W::relaunchAttempted("mic"));
    EXPECT_FALSE(first.state->didAsk);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(platform::URLOpener::opened().empty());

    // The next copy reads the mark: the open label, and pressing asks and opens the list.
    const auto next = screen(counting(mic()), {.dead = true});
    EXPECT_EQ(next.primaryLabel(), "Open Microphone Settings");
    next.primaryAction();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(next.state->didAsk);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(platform::URLOpener::opened(), Strings{Pane::microphone()});
    EXPECT_EQ(next.primaryLabel(), "Waiting for macOS");
    EXPECT_TRUE(next.isWaiting());
}

TEST_F(PrimaryAction, AStagedRelaunchSkipsTheRelaunch) {
    const auto s = screen(counting(mic()), {.dead = true, .relaunched = true});
    s.primaryAction();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(W::relaunchAttempted("mic"));
    EXPECT_EQ(platform::URLOpener::opened(), Strings{Pane::microphone()});
}

TEST_F(PrimaryAction, AccessibilityStandingForInputMonitoringNeverPrompts) {
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    const auto s = screen(counting(plain("accessibility", "Accessibility", Pane::accessibility())));
    s.primaryAction();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(platform::URLOpener::opened(), Strings{Pane::inputMonitoring()});

    // Not trusted yet: the Accessibility list itself, with the system's prompt.
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::denied);
    s.primaryAction();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(platform::URLOpener::opened(), (Strings{Pane::inputMonitoring(), Pane::accessibility()}));
}

TEST_F(PrimaryAction, ADragCapableListShowsTheCompanion) {
    const auto s = screen(counting(screenRecording()));
    s.primaryAction();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(platform::URLOpener::opened(), Strings{Pane::screenRecording()});
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    EXPECT_TRUE(platform::URLOpener::revealed().empty());
}

TEST_F(PrimaryAction, AHandFilledListRevealsTheApp) {
    auto manual = plain("auto", "Automation", Pane::automation());
    manual.requiresManualDrag = true;
    const auto s = screen(manual);
    s.primaryAction();
    EXPECT_EQ(platform::URLOpener::revealed(), std::vector<Strings>{{platform::Bundle::bundlePath()}});
    EXPECT_FALSE(QMDragCompanion::shared().permissionID);
    // Neither drag-capable nor hand-filled: only the list opens.
    const auto plainOne = screen(mic());
    plainOne.primaryAction();
    EXPECT_EQ(platform::URLOpener::revealed().size(), 1u);
    EXPECT_FALSE(QMDragCompanion::shared().permissionID);
}

TEST_F(PrimaryAction, PressingAgainWhileWaitingReopensTheList) {
    const auto s = screen(counting(mic()));
    s.primaryAction();
    s.primaryAction();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(platform::URLOpener::opened(), (Strings{Pane::microphone(), Pane::microphone()}));
}

TEST_F(PrimaryAction, GrantAndLeavingTouchOnlyTheirOwnPanel) {
    screen(screenRecording()).primaryAction();
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    // Another permission's screen: the panel stays.
    screen(mic(), {.granted = true}).grantArrived();
    screen(mic()).leftWindow();
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    // Its own: confirmed and forgotten.
    screen(screenRecording(), {.granted = true}).grantArrived();
    EXPECT_FALSE(QMDragCompanion::shared().permissionID);

    screen(screenRecording()).primaryAction();
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    screen(screenRecording()).leftWindow();
    EXPECT_FALSE(QMDragCompanion::shared().permissionID);
}

}  // namespace
}  // namespace murmelo::test
