// The refresh: the record written only when a reading changed, forced readings that turn the live
// checks off, the one quiet relaunch for an Accessibility grant this process cannot see (and who may
// not have it: opted out, backed off, already tried, live work under way), and odd permission lists.
#include "RootViewFixture.h"

namespace murmelo::test {
namespace {

using platform::Privacy::State;
namespace Privacy = platform::Privacy;

// Reports whether listen access was read at all: it scans every scripted privacy read for one that
// starts with the input monitoring key followed by "=", since rfind at position 0 only matches a
// prefix.
bool listenRead() {
    for (const auto& r : Privacy::Script::reads())
        if (r.rfind(std::string(Privacy::inputMonitoring) + "=", 0) == 0) return true;
    return false;
}

// Runs the same checks once for each style; each pass forgets the record first, so recordWritten
// only sees writes made after that point.
TEST_F(RootViewTest, TheRecordIsWrittenOnlyWhenAReadingChanged) {
    for (auto style : {QMWizardStyle::checklist, QMWizardStyle::stepper}) {
        forgetRecord();
        View& v = make({perm("a"), perm("b")}, style);
        std::vector<View::Change> changes;
        v.onChange = [&](View::Change c) { changes.push_back(c); };
        v.appear();
        EXPECT_TRUE(recordWritten()) << "the first refresh always writes";
        forgetRecord();
        changes.clear();
        // An explicit refresh plus one ticker step, both with unchanged grants, so neither the
        // direct path nor the timed one may write or report a change.
        v.refresh();
        advance(1);
        EXPECT_FALSE(recordWritten()) << "equal readings write nothing";
        EXPECT_TRUE(changes.empty()) << "and change nothing";
        // Granting b is a changed reading; the change kind reported depends on the style: spring
        // for the checklist, immediate for the stepper.
        machine.grants["b"] = true;
        v.refresh();
        EXPECT_TRUE(recordWritten());
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), style == QMWizardStyle::checklist ? View::Change::spring : View::Change::immediate);
        // Puts b back to ungranted so the next style's pass starts from the same readings as the
        // first.
        machine.grants["b"] = false;
    }
}

// The map forces ax off, b on and an id "nobody" that is not in the list; c is not named, so it is
// probed. With the second set naming ax and b, only ax, whose forced reading is off, comes out as
// a dead tick.
TEST_F(RootViewTest, ForcedReadingsTurnTheLiveChecksOff) {
    View& v = make({perm("ax", Pane::accessibility()), perm("b"), perm("c")}, QMWizardStyle::checklist, std::nullopt,
                   std::map<std::string, bool>{{"ax", false}, {"b", true}, {"nobody", true}},
                   std::set<std::string>{"ax", "b"});
    // Listening is denied before appear and granted after it; a live check would notice the change
    // on the next tick, so nothing being read or relaunched shows the live checks are off.
    Privacy::Script::reset();
    Privacy::Script::set(Privacy::inputMonitoring, State::denied);
    // b starts with its relaunch mark set, so the last expectation shows that b's forced grant
    // still clears it.
    qmStore().setBool(W::relaunchTriedKey("b"), true);
    v.appear();
    Privacy::Script::set(Privacy::inputMonitoring, State::granted);
    advance(2);
    EXPECT_FALSE(listenRead()) << "listen access is never read with forced readings";
    EXPECT_FALSE(v.sawListenDeny());
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(v.granted(), (std::map<std::string, bool>{{"ax", false}, {"b", true}, {"c", false}}))
        << "forced where named, probed where not, unknown ids ignored";
    EXPECT_EQ(v.tickedDead(), (std::map<std::string, bool>{{"ax", true}, {"b", false}, {"c", false}}))
        << "a forced dead tick never marks a granted permission";
    EXPECT_FALSE(W::relaunchAttempted("b")) << "a granted permission still clears its relaunch mark";
}

// An empty map still counts as forced readings: nothing is forced, so ax is probed on appear and
// again on the tick (at least two probes), yet listen access stays unread.
TEST_F(RootViewTest, EmptyForcedReadingsProbeEverythingButStillNoLiveChecks) {
    machine.grants["ax"] = false;
    View& v = make({perm("ax", Pane::accessibility())}, QMWizardStyle::checklist, std::nullopt,
                   std::map<std::string, bool>{});
    Privacy::Script::reset();
    Privacy::Script::set(Privacy::inputMonitoring, State::denied);
    v.appear();
    Privacy::Script::set(Privacy::inputMonitoring, State::granted);
    advance(1);
    EXPECT_GE(machine.probes["ax"], 2);
    EXPECT_FALSE(listenRead());
    EXPECT_EQ(terminations, 0);
}

// Two views stand in for two processes: the first relaunches once when listening turns on while ax
// still reads off, and the second, finding the mark set, shows a dead tick instead.
TEST_F(RootViewTest, StaleAccessibilityRelaunchesOnceAndTheNextProcessShowsADeadTick) {
    View& v = make({perm("ax", Pane::accessibility()), perm("b")});
    Privacy::Script::set(Privacy::inputMonitoring, State::denied);
    v.appear();
    EXPECT_TRUE(v.sawListenDeny());
    EXPECT_EQ(terminations, 0) << "nothing while listening is still denied";
    ASSERT_EQ(v.tickedDead().at("ax"), false);

    // Switched on in System Settings: listening is allowed now, Accessibility still reads off here.
    Privacy::Script::set(Privacy::inputMonitoring, State::granted);
    // ax now shows ticked while its grant reads false; b is granted and the record forgotten, so
    // the checks below show that the relaunching refresh stopped before reading b or writing the
    // record.
    machine.ticks["ax"] = true;
    machine.grants["b"] = true;
    forgetRecord();
    advance(1);
    EXPECT_EQ(terminations, 1) << "relaunched through the successor";
    EXPECT_TRUE(W::relaunchAttempted("ax"));
    EXPECT_EQ(v.tickedDead().at("ax"), false) << "the refresh ended at once";
    EXPECT_EQ(v.granted().at("b"), false);
    EXPECT_FALSE(recordWritten());
    // Three more ticks with the same stale state must not relaunch again, because the mark is now
    // set.
    advance(3);
    EXPECT_EQ(terminations, 1) << "once only";

    // The next process: the mark is set, the row is ticked, the grant still reads off.
    view.reset();
    View& next = make({perm("ax", Pane::accessibility()), perm("b")});
    next.appear();
    advance(2);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(next.granted().at("ax"), false);
    EXPECT_EQ(next.tickedDead().at("ax"), true) << "a dead tick, with its repair";
    // Once ax reads granted, the next tick clears its relaunch mark.
    machine.grants["ax"] = true;
    advance(1);
    EXPECT_FALSE(W::relaunchAttempted("ax")) << "granted: the mark goes";
}

// url is the permission's pane, restarts whether it allows quiet restarts, backedOff whether a
// recent failed restart is stored, tried whether the mark is preset, relaunches the expected
// outcome.
struct EligibleCase {
    const char* name;
    std::string url;
    bool restarts;
    bool backedOff;
    bool tried;
    bool relaunches;
};

TEST_F(RootViewTest, OnlyAnEligibleAccessibilityRowRelaunches) {
    const EligibleCase cases[] = {
        {"eligible (control)", Pane::accessibility(), true, false, false, true},
        {"opted out of quiet restarts", Pane::accessibility(), false, false, false, false},
        {"its last restart did not hold", Pane::accessibility(), true, true, false, false},
        {"already tried", Pane::accessibility(), true, false, true, false},
        {"another list", Pane::screenRecording(), true, false, false, false},
    };
    // Each case clears the termination count, the tried mark and the stored failures first, so no
    // case inherits another's state.
    for (const auto& c : cases) {
        terminations = 0;
        qmStore().remove(W::relaunchTriedKey("ax"));
        RS::store(RS::Failures{});
        // A failure entry for ax stamped with the current time is what makes the row count as
        // backed off.
        if (c.backedOff) RS::store(RS::Failures{{"ax", {1, platform::Clock::now()}}});
        if (c.tried) W::markRelaunchAttempted("ax");
        Privacy::Script::set(Privacy::inputMonitoring, State::denied);
        View& v = make({perm("ax", c.url, false, false, c.restarts)});
        v.appear();
        Privacy::Script::set(Privacy::inputMonitoring, State::granted);
        advance(1);
        EXPECT_EQ(terminations, c.relaunches ? 1 : 0) << c.name;
        EXPECT_EQ(v.granted().at("ax"), false) << c.name;
        view.reset();
    }
    // Clears the stored failures so later tests start without a backoff.
    RS::store(RS::Failures{});
}

// The hold closure captures hold by reference: while it returns a reason the relaunch is declined,
// and resetting it later lets the next tick go ahead.
TEST_F(RootViewTest, LiveWorkHoldsTheRelaunchUntilItEnds) {
    std::optional<std::string> hold = "a dictation is being typed";
    W::liveWorkHold = [&] { return hold; };
    View& v = make({perm("ax", Pane::accessibility())});
    Privacy::Script::set(Privacy::inputMonitoring, State::denied);
    v.appear();
    Privacy::Script::set(Privacy::inputMonitoring, State::granted);
    machine.ticks["ax"] = true;
    advance(3);
    EXPECT_EQ(terminations, 0) << "the app never quits under live work";
    EXPECT_FALSE(W::relaunchAttempted("ax")) << "a declined relaunch is not counted as tried";
    EXPECT_EQ(v.granted().at("ax"), false);
    EXPECT_EQ(v.tickedDead().at("ax"), true) << "meanwhile it reads as it is";
    hold.reset();
    advance(1);
    EXPECT_EQ(terminations, 1) << "a later tick tries again";
    EXPECT_TRUE(W::relaunchAttempted("ax"));
}

// The flip probe alternates on each read: the first call returns false, the second true, the third
// false, so every refresh sees a changed reading.
TEST_F(RootViewTest, FlippingProbesAndRepeatedIdsStayOrderly) {
    int calls = 0;
    QMPermission flip("flip", "Flip", "b", {"1", "2", "3"}, "x", Pane::microphone(), [&] { return ++calls % 2 == 0; });
    // The record reads the configured list; the view's own probe flips on each of its reads.
    make({perm("a")});
    // The view's list repeats id "a" with a different pane; the expectations show only the first
    // "a" counts, both for the granted map and for which pane act opens.
    view = std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"),
                                  std::vector<QMPermission>{flip, perm("a"), perm("a", Pane::microphone())}, [] {});
    View& v = *view;
    v.appear();
    for (int i = 0; i < 3; ++i) {
        forgetRecord();
        v.refresh();
        EXPECT_TRUE(recordWritten()) << "each flip is a change";
    }
    EXPECT_EQ(v.granted().size(), 2u) << "one entry per id";
    v.act("a");
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Pane::screenRecording()}) << "the first of the ids";
}

}  // namespace
}  // namespace murmelo::test
