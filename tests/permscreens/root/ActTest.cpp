// A checklist row's button in each of its branches, the row action by id, the check when the app
// becomes active again, the fast poll while a row is out in System Settings, the checklist demo's
// notification, and a view that goes away while its timers are pending.
#include "RootViewFixture.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

namespace murmelo::test {
namespace {

using Opened = std::vector<std::string>;

// Posts the app's became-active notification on the default center.
void becomeActive() {
    platform::NotificationCenter::defaultCenter().post(platform::Application::didBecomeActiveNotification);
}

TEST_F(RootViewTest, ADeadTickOpensTheRepairScreenAndNeverSystemSettings) {
    machine.ticks["b"] = true;  // ticked in System Settings, yet not granted
    View& v = make({perm("a"), perm("b")});
    v.appear();
    ASSERT_TRUE(v.isTickedDead("b"));
    // Row "a" is sent out first, so the test can show that acting on "b" brings it back.
    v.act("a");
    ASSERT_EQ(v.inSettingsID(), std::optional<std::string>("a"));
    // Clears the record of opened URLs so that only b's action is checked.
    platform::URLOpener::reset();
    v.act("b");
    EXPECT_EQ(v.step(), 1) << "its own screen, with the repair guidance";
    EXPECT_EQ(v.inSettingsID(), std::nullopt) << "the row that was out comes back";
    EXPECT_TRUE(platform::URLOpener::opened().empty());
    // A dead tick neither opens a pane nor requests the permission.
    EXPECT_EQ(machine.requests["b"], 0);
}

TEST_F(RootViewTest, ASwitchOnlyPaneOpensOnItsOwnScreenAndAsksOnce) {
    View& v = make({perm("a"), perm("login", Pane::loginItems())});
    v.appear();
    v.act("login");
    EXPECT_EQ(v.step(), 1);
    EXPECT_EQ(v.inSettingsID(), std::nullopt) << "no row waits in System Settings";
    EXPECT_EQ(machine.requests["login"], 1);
    EXPECT_EQ(platform::URLOpener::opened(), Opened{Pane::loginItems()});
    EXPECT_EQ(QMDragCompanion::shared().lastShownID, std::nullopt);
    // A manual drag is never switch-only: the row goes out to System Settings instead.
    View& m = make({perm("login", Pane::loginItems(), false, true)});
    m.appear();
    m.act("login");
    EXPECT_EQ(m.step(), -1);
    EXPECT_EQ(m.inSettingsID(), std::optional<std::string>("login"));
}

TEST_F(RootViewTest, ADragCapableRowGoesOutOnceAndASecondPressOnlyReopensThePane) {
    View& v = make({perm("screen", Pane::screenRecording()), perm("mic", Pane::microphone())});
    v.appear();
    v.act("screen");
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("screen"));
    EXPECT_EQ(v.step(), -1);
    EXPECT_EQ(machine.requests["screen"], 1);
    EXPECT_EQ(platform::URLOpener::opened(), Opened{Pane::screenRecording()});
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    // A second press on the row that is already out only reopens its pane: the request count stays
    // at 1, and the URL appears twice.
    v.act("screen");
    EXPECT_EQ(machine.requests["screen"], 1) << "the row was already out: no second prompt";
    EXPECT_EQ(platform::URLOpener::opened(), (Opened{Pane::screenRecording(), Pane::screenRecording()}));

    // A second row moves the mark and takes the first row's helper away; an ordinary list shows none.
    v.act("mic");
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("mic"));
    EXPECT_EQ(machine.requests["mic"], 1);
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::nullopt);
    EXPECT_FALSE(QMPermissionDragHelper::shared().isShowing());
}

TEST_F(RootViewTest, AManualDragOnAListTheHelperDoesNotServeShowsTheAppInFinder) {
    // Automation is not one of the helper's panes, so a manual drag opens the pane and reveals the
    // app bundle in Finder, with no helper.
    View& v = make({perm("auto", Pane::automation(), false, true)});
    v.appear();
    v.act("auto");
    EXPECT_EQ(platform::URLOpener::opened(), Opened{Pane::automation()});
    EXPECT_EQ(platform::URLOpener::revealed(), std::vector<Opened>{{platform::Bundle::bundlePath()}});
    EXPECT_FALSE(QMPermissionDragHelper::shared().isShowing());
}

TEST_F(RootViewTest, AStepRowGoesOutAndStartsAndAnUnknownIdDoesNothing) {
    int started = 0;
    bool done = false;
    // This step reads as done through `done` and counts each start in `started`.
    W::setChecklistSteps({QMChecklistStep("ext", "Extension", "So it runs.", "puzzlepiece", "Open", "FINISH", false,
                                          [&] { return done; }, [&] { ++started; })});
    View& v = make({perm("a")});
    v.appear();
    EXPECT_EQ(v.granted().at("ext"), false) << "steps are read too in the checklist";
    // An unknown id changes nothing and opens nothing.
    v.act("nobody");
    EXPECT_EQ(v.inSettingsID(), std::nullopt);
    EXPECT_TRUE(platform::URLOpener::opened().empty());
    v.act("ext");
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("ext"));
    EXPECT_EQ(started, 1);
    // Done while out: the mark clears at the next fast read, and nothing flies for a step.
    done = true;
    // A quarter second is one fast-poll period.
    advance(0.25);
    EXPECT_EQ(v.inSettingsID(), std::nullopt);
    EXPECT_EQ(QMChecklistFlight::liveCount(), 0u);
}

// Each case decides whether the helper stays up and whether `lastShownID` still names this row,
// and gives the expected outcome.
struct ActiveCase {
    const char* name;
    bool panelStillUp;
    bool shownForThisRow;
    bool cleared;
};

TEST_F(RootViewTest, BecomingActiveClearsTheRowOnlyOnceItsHelperIsGone) {
    const ActiveCase cases[] = {
        {"helper still up", true, true, false},
        {"helper shown for another row", false, false, false},
        {"helper closed", false, true, true},
    };
    for (const auto& c : cases) {
        View& v = make({perm("screen", Pane::screenRecording())});
        v.appear();
        v.act("screen");
        ASSERT_EQ(QMDragCompanion::shared().lastShownID, std::optional<std::string>("screen"));
        if (!c.panelStillUp) QMPermissionDragHelper::shared().hide();
        if (!c.shownForThisRow) QMDragCompanion::shared().lastShownID = "other";
        becomeActive();
        // 0.29 s and then 0.02 s more straddle the 0.3 s check that follows becoming active.
        advance(0.29);
        EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("screen")) << c.name << ": not before 0.3 s";
        advance(0.02);
        EXPECT_EQ(v.inSettingsID().has_value(), !c.cleared) << c.name;
        // Each case destroys its view and resets the companion, so the next case starts fresh.
        view.reset();
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
    }
}

TEST_F(RootViewTest, AStagedInSettingsRowIsNeverPolledNorCleared) {
    // The sixth argument stages "screen" as already in System Settings.
    View& v = make({perm("screen", Pane::screenRecording())}, QMWizardStyle::checklist, std::nullopt, std::nullopt,
                   std::nullopt, "screen");
    v.appear();
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("screen"));
    QMDragCompanion::shared().lastShownID = "screen";
    machine.grants["screen"] = true;
    becomeActive();
    EXPECT_EQ(v.granted().at("screen"), true) << "the became-active refresh read it";
    // Probe total before waiting, so that any fast poll or 0.3 s check would show as a difference.
    const int before = machine.totalProbes();
    advance(0.99);
    EXPECT_EQ(machine.totalProbes(), before) << "no fast poll, and no 0.3 s check";
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("screen")) << "granted, yet the staged row stays";
}

TEST_F(RootViewTest, TheFastPollReadsFourTimesASecondWhileARowIsOutAndStopsAfter) {
    View& v = make({perm("screen", Pane::screenRecording()), perm("mic", Pane::microphone())});
    v.appear();
    // Advancing half a second first keeps the ticker's reads off the fast poll's beat.
    advance(0.5);  // off the ticker's beat
    v.act("mic");
    const int before = machine.probes["mic"];
    advance(1.0);
    // One second while out gives four fast reads at 0.25 s apart plus the ticker's single read, 5
    // in all.
    EXPECT_EQ(machine.probes["mic"] - before, 5) << "four fast reads and the ticker's one";
    machine.grants["mic"] = true;
    advance(0.25);
    EXPECT_EQ(v.inSettingsID(), std::nullopt) << "granted: the row comes back within 0.25 s";
    const int after = machine.probes["mic"];
    advance(2.0);
    // Two seconds of ticker alone give 2 reads, one per second.
    EXPECT_EQ(machine.probes["mic"] - after, 2) << "only the ticker now";
}

TEST_F(RootViewTest, TheDemoNotificationActsOnANamedRowOfTheChecklistOnly) {
    auto& center = platform::NotificationCenter::defaultCenter();
    View& v = make({perm("screen", Pane::screenRecording())});
    v.appear();
    // A number, a missing object and an unknown id are each posted.
    center.post(checklistActNotification, 42.0);
    center.post(checklistActNotification);
    center.post(checklistActNotification, std::string("nobody"));
    EXPECT_EQ(v.inSettingsID(), std::nullopt) << "a number, no object or an unknown id: ignored";
    center.post(checklistActNotification, std::string("screen"));
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("screen"));

    // The same notification does nothing in the stepper style.
    View& s = make({perm("screen", Pane::screenRecording())}, QMWizardStyle::stepper);
    s.appear();
    center.post(checklistActNotification, std::string("screen"));
    EXPECT_EQ(s.inSettingsID(), std::nullopt) << "the stepper has no rows to act on";
}

TEST_F(RootViewTest, AViewThatGoesAwayLeavesNothingRunning) {
    View& v = make({perm("screen", Pane::screenRecording())});
    v.appear();
    v.act("screen");
    QMPermissionDragHelper::shared().hide();
    becomeActive();  // a 0.3 s check pending, the fast poll running
    // Timer count with the ticker, the fast poll and the pending 0.3 s check all scheduled.
    const size_t timers = platform::RunLoop::main().scheduledTimerCount();
    view.reset();
    // Destroying the view must remove at least those three timers.
    EXPECT_LE(platform::RunLoop::main().scheduledTimerCount(), timers - 3) << "ticker, fast poll and check cancelled";
    const int before = machine.totalProbes();
    advance(2);
    EXPECT_EQ(machine.totalProbes(), before);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both the demo notification and becoming active are posted after the view is gone, and
    // neither may probe.
    center.post(checklistActNotification, std::string("screen"));
    becomeActive();
    EXPECT_EQ(machine.totalProbes(), before) << "no subscription outlives the view";
}

}  // namespace
}  // namespace murmelo::test
