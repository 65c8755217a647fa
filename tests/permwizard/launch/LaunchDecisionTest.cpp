// The launch decision on the virtual clock: each outcome with its lines in order and the window or
// not; the settle loop's passes and deadlines; the wait for a person; the mid-setup relaunch mark;
// the fresh copy's answers; the quiet check.
#include "tests/permwizard/launch/WizardLaunchFixture.h"

#include "permissions/QMStoredStringSet.h"
#include "platform/Bundle.h"
#include "platform/ProcessInfo.h"

#include <mutex>
#include <optional>

namespace murmelo::test {
namespace {

using Ids = std::set<std::string>;
// Each refusal line adds the parent pid and the bundle path's last component to this prefix.
const std::string notOpenedPrefix = "wizard: not opened: this copy was not started as an app (parent pid ";

TEST_F(WizardScenario, ACopyNotLaunchedAsAnAppSaysWhyAtOnceAndSchedulesNothing) {
    struct Row {
        const char* name;
        pid_t parent;
        std::string bundlePath;
        std::optional<std::string> anyLaunch;
        std::optional<std::string> line;  // none: the decision runs
    };
    const std::string tail = "), so macOS answers its permission checks for whatever started it, not Murmelo";
    // A .app with a parent other than 1 is refused, and so is a raw build product with parent 1.
    // An empty path shows as "?". QM_WIZARD_ANY_LAUNCH lifts the refusal only for "1", not "true".
    const std::vector<Row> rows = {
        {"from a shell", 4242, "/Applications/Murmelo.app", std::nullopt, notOpenedPrefix + "4242, Murmelo.app" + tail},
        {"a raw build product", 1, "/Users/ilse/src/build/murmelo", std::nullopt, notOpenedPrefix + "1, murmelo" + tail},
        {"an empty bundle path", 4242, "", std::nullopt, notOpenedPrefix + "4242, ?" + tail},
        {"any launch only for exactly 1", 4242, "/Applications/Murmelo.app", "true",
         notOpenedPrefix + "4242, Murmelo.app" + tail},
        {"any launch allowed", 4242, "/Users/ilse/src/build/murmelo", "1", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one fixture, so the logged lines are cleared each time.
        timed.clear();
        platform::ProcessInfo::Script::setParentProcessIdentifier(r.parent);
        platform::Bundle::setBundlePath(r.bundlePath);
        if (r.anyLaunch) ::setenv("QM_WIZARD_ANY_LAUNCH", r.anyLaunch->c_str(), 1);
        else ::unsetenv("QM_WIZARD_ANY_LAUNCH");
        // quietMode is set beforehand so the refused rows can show it is left untouched.
        W::quietMode = true;
        // The timer count is taken before the call so a refusal can be shown to schedule nothing.
        const size_t timers = platform::RunLoop::main().scheduledTimerCount();
        W::presentIfNeeded();
        if (r.line) {
            EXPECT_EQ(lines(), Lines{*r.line});
            EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timers);
            EXPECT_TRUE(W::quietMode) << "a decision that never ran leaves the mode alone";
            // Ten more seconds bring no further line, which confirms nothing was scheduled.
            platform::Clock::advance(10);
            EXPECT_EQ(lines().size(), 1u);
        } else {
            EXPECT_TRUE(lines().empty());
            // When the decision is allowed, it logs only after the settle delay, and running it
            // clears quietMode.
            platform::Clock::advance(W::defaultSettle);
            EXPECT_EQ(lines(), Lines{"wizard: not needed (granted or skipped: microphone,accessibility,screen)"});
            EXPECT_FALSE(W::quietMode);
        }
        EXPECT_TRUE(wizardWindows().empty());
    }
}

TEST_F(WizardScenario, GrantedSkipsAreClearedSortedAndNothingOutstandingWritesTheRecord) {
    // Skipped: two that read granted again, one still off, and one this build no longer configures.
    held["screen"] = false;
    // "camera" is not configured by this build, so it is neither cleared nor checked and stays in
    // the set.
    QMStoredStringSet::write(W::skippedKey(), {"microphone", "accessibility", "screen", "camera"});
    platform::Application::shared().becomeActive();
    launchDecision();
    // The cleared ids are listed sorted, accessibility before microphone, though they were written
    // the other way.
    EXPECT_EQ(lines(), (Lines{"wizard: granted since it was skipped, so the skip is cleared: accessibility,microphone",
                              "wizard: not needed (granted or skipped: microphone,accessibility,screen)"}));
    EXPECT_EQ(W::skippedIDs(), (Ids{"camera", "screen"}));
    // With nothing outstanding, the decision still writes the permissions record.
    EXPECT_TRUE(platform::Files::exists(scratch + "/permissions.json"));
    EXPECT_TRUE(wizardWindows().empty());
    // The timing of that one line: a single pass 1.5 s after the launch asked.
    EXPECT_EQ(timed.back().first, 1.5);
}

TEST_F(WizardScenario, ATickedSwitchKeepsASkippedPermissionOutstandingAndAnActiveAppGetsTheWindowWithFocus) {
    // The probe reads accessibility off, and a ticked switch overrides the stored skip.
    held["accessibility"] = false;
    ticked["accessibility"] = true;
    QMStoredStringSet::write(W::skippedKey(), {"accessibility"});
    platform::Application::shared().becomeActive();
    launchDecision();
    EXPECT_EQ(lines(), Lines{"wizard: presenting for accessibility"});
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_EQ(W::window, wizardWindows().front());
    EXPECT_TRUE(W::window->isVisible());
    // Because the app was active, the window both shows and becomes key.
    EXPECT_TRUE(W::window->isKey());

    // Unticked, the skip holds.
    W::close();
    timed.clear();
    ticked["accessibility"] = false;
    launchDecision();
    EXPECT_EQ(lines(), Lines{"wizard: not needed (granted or skipped: microphone,accessibility,screen)"});
    EXPECT_TRUE(wizardWindows().empty());
}

// The passes while held grants read off: every 0.5 s for the first 15 s, then every 5 s, until the
// deadline, when the window opens.
TEST_F(WizardScenario, HeldGrantsThatReadOffAreWaitedOutForTheLoginOrUpdateWindow) {
    struct Row {
        const char* name;
        double loginAge;  // negative: no login record
        double deadline;
    };
    for (const Row& r : {Row{"an hour after login", 3600, 60}, Row{"two minutes after login", 120, 180},
                         Row{"login time unknown", -1, 180}}) {
        SCOPED_TRACE(r.name);
        timed.clear();
        W::close();
        // The virtual clock is not reset between rows, so pass times are measured from each row's
        // own start.
        const double rowStart = platform::Clock::now() - began;
        loginAgo(r.loginAge);
        W::setPrior({"accessibility"}, "held last run");
        held["accessibility"] = false;
        platform::Application::shared().becomeActive();
        W::presentIfNeeded();
        // The clock runs well past the deadline so the final presentation falls inside this
        // advance.
        platform::Clock::advance(W::defaultSettle + r.deadline + 10);

        std::vector<double> expected;
        // Passes run every 0.5 s until 15 s, giving 30 passes, then every 5 s. A 60 s deadline
        // adds 15, 20 … 55 for 39 in all. A 180 s deadline adds 15 … 175, which is 33 more, for
        // 63.
        for (double e = 0; e < r.deadline; e += (e < 15 ? 0.5 : 5)) expected.push_back(W::defaultSettle + e);
        std::vector<double> seen;
        for (const auto& [at, line] : linesBeginning("wizard: settling, ")) {
            EXPECT_EQ(line, "wizard: settling, accessibility read false but were held last run");
            seen.push_back(at - rowStart);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(seen.size(), r.deadline == 60 ? 39u : 63u);
        ASSERT_FALSE(timed.empty());
        EXPECT_EQ(timed.back().second, "wizard: presenting for accessibility");
        // The window opens exactly at the deadline, one step after the last settling pass.
        EXPECT_EQ(timed.back().first - rowStart, W::defaultSettle + r.deadline);
        EXPECT_EQ(wizardWindows().size(), 1u);
    }
}

TEST_F(WizardScenario, AGrantThatComesBackWhileSettlingEndsTheWaitWithNotNeeded) {
    loginAgo(120);
    W::setPrior({"accessibility"}, "held last run");
    held["accessibility"] = false;
    platform::Application::shared().becomeActive();
    W::presentIfNeeded();
    platform::Clock::advance(W::defaultSettle + 20);
    // The grant returns 20 s into settling. Past 15 s the passes are 5 s apart, so the next pass,
    // at 25 s, sees it and ends the wait.
    held["accessibility"] = true;
    platform::Clock::advance(300);
    ASSERT_GE(timed.size(), 2u);
    EXPECT_EQ(timed.back(), (std::pair<double, std::string>{
                                W::defaultSettle + 25, "wizard: not needed (granted or skipped: microphone,accessibility,screen)"}));
    EXPECT_EQ(timed[timed.size() - 2].second, "wizard: settling, accessibility read false but were held last run");
    EXPECT_TRUE(wizardWindows().empty());
    // Ending with "not needed" still writes the record.
    EXPECT_TRUE(platform::Files::exists(scratch + "/permissions.json"));
}

TEST_F(WizardScenario, APermissionNeverHeldIsAskedForAtOnceWithEveryOutstandingOne) {
    // Accessibility was held last run, the microphone never: no settling, both go to the window.
    W::setPrior({"accessibility"}, "held last run");
    held["accessibility"] = false;
    held["microphone"] = false;
    platform::Application::shared().becomeActive();
    launchDecision();
    EXPECT_EQ(lines(), Lines{"wizard: presenting for microphone,accessibility"});
    EXPECT_EQ(wizardWindows().size(), 1u);
}

TEST_F(WizardScenario, AFirstLaunchUnderAnotherIdentitySaysSoAndAsksAtOnce) {
    // A record written under another bundle id makes this a first launch for the current id, so a
    // missing grant is asked for without settling.
    W::priorRecordWriter = "com.example.earlier";
    held["accessibility"] = false;
    platform::Application::shared().becomeActive();
    launchDecision();
    EXPECT_EQ(lines(), (Lines{"wizard: first launch as com.norvane.murmelo (the record was written by "
                              "com.example.earlier); accessibility not held by this id, asking now",
                              "wizard: presenting for accessibility"}));
    // The writer is reset so the following tests see the normal record again.
    W::priorRecordWriter.reset();
}

TEST_F(WizardScenario, ABackgroundLaunchWaitsForAPersonAndDecidesAgainWhenBroughtForward) {
    // The app is never made active here, so each decision ends in waiting rather than a window.
    held["microphone"] = false;
    auto& centre = platform::NotificationCenter::defaultCenter();
    const size_t observers = centre.observerCount(platform::Application::didBecomeActiveNotification);
    // A second launch decision while the first waits: still one observation.
    W::presentIfNeeded();
    launchDecision();
    const std::string waiting = "wizard: waiting for a person: Murmelo was launched in the background (login, open -g), "
                                "so the window opens the next time it is brought forward";
    EXPECT_EQ(lines(), (Lines{"wizard: presenting for microphone", waiting, "wizard: presenting for microphone", waiting}));
    // Two waiting decisions still add only one bring-forward observer.
    EXPECT_EQ(centre.observerCount(platform::Application::didBecomeActiveNotification), observers + 1);
    platform::Clock::advance(600);
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_TRUE(wizardWindows().empty());

    // Brought forward: a whole new decision 0.3 s later, not a direct presentation.
    timed.clear();
    const double at = platform::Clock::now() - began;
    platform::Application::shared().becomeActive();
    platform::RunLoop::main().drainPosted();
    // Coming forward clears the token at once but decides nothing yet.
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(W::broughtForwardToken.has_value());
    platform::Clock::advance(W::broughtForwardSettle);
    ASSERT_EQ(lines(), Lines{"wizard: presenting for microphone"});
    // The new decision runs 0.3 s after the app came forward.
    EXPECT_NEAR(timed.front().first, at + 0.3, 1e-6);
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(wizardWindows().front()->isKey());
    // The bring-forward observation is gone; only the window's root view, now shown, listens.
    EXPECT_EQ(centre.observerCount(platform::Application::didBecomeActiveNotification), observers + 1);

    // Once fired it is gone: coming forward again decides nothing.
    platform::Application::shared().resignActive();
    // The observation fired once and was removed, so a second bring-forward finds nothing to run.
    platform::Application::shared().becomeActive();
    platform::Clock::advance(5);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(WizardScenario, ARelaunchMidSetupReopensWithoutFocusOnlyWhileItsMarkIsFresh) {
    struct Row {
        double age;
        bool window;
    };
    held["microphone"] = false;
    for (const Row& r : {Row{299, true}, Row{300, false}}) {
        SCOPED_TRACE(r.age);
        timed.clear();
        W::close();
        // The mark is read when the decision runs, defaultSettle later. Its age at that moment is
        // therefore exactly r.age, 299 or 300 s.
        qmStore().setReal(W::midSetupRelaunchKey, platform::Clock::now() + W::defaultSettle - r.age);
        launchDecision();
        // The mark is removed whether it was fresh or stale.
        EXPECT_FALSE(qmStore().object(W::midSetupRelaunchKey).has_value());
        EXPECT_FALSE(appActive());
        if (r.window) {
            EXPECT_EQ(lines(), Lines{"wizard: presenting for microphone"});
            ASSERT_EQ(wizardWindows().size(), 1u);
            EXPECT_TRUE(wizardWindows().front()->isVisible());
            // A fresh mark reopens the window while the app stays inactive, so the window is
            // visible but never key.
            EXPECT_FALSE(wizardWindows().front()->isKey());
        } else {
            // A stale mark makes this an ordinary background launch: the presenting line, then the
            // wait.
            EXPECT_EQ(lines().size(), 2u);
            EXPECT_EQ(lines().back().rfind("wizard: waiting for a person: ", 0), 0u);
            EXPECT_TRUE(wizardWindows().empty());
        }
    }
    // With the app active any mark is simply removed and the window takes focus.
    W::close();
    // The 300 s row left a bring-forward observer behind. It is removed so that row cannot decide
    // again when the app becomes active below.
    platform::NotificationCenter::defaultCenter().removeObserver(*W::broughtForwardToken);
    W::broughtForwardToken.reset();
    qmStore().setReal(W::midSetupRelaunchKey, platform::Clock::now());
    platform::Application::shared().becomeActive();
    launchDecision();
    EXPECT_FALSE(qmStore().object(W::midSetupRelaunchKey).has_value());
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(wizardWindows().front()->isKey());
}

TEST_F(WizardScenario, TheMidSetupMarkIsReadOnceAndOnlyAPastNumberUnder300SecondsIsFresh) {
    const double now = platform::Clock::now();
    struct Row {
        const char* name;
        std::optional<platform::DefaultsValue> value;
        bool fresh;
    };
    using V = platform::DefaultsValue;
    // Only a number counts, either real or whole. It must be positive, not after now, and less
    // than 300 s old. Text, a bool, zero, a negative value or a future time reads as stale.
    const std::vector<Row> rows = {
        {"just marked", V::real(now), true},
        {"299 s old", V::real(now - 299), true},
        {"299 s old as a whole number", V::integer(int64_t(now) - 299), true},
        {"300 s old", V::real(now - 300), false},
        {"absent", std::nullopt, false},
        {"text", V::string(std::to_string(now)), false},
        {"a bool", V::boolean(true), false},
        {"zero", V::real(0), false},
        {"negative", V::real(-5), false},
        {"in the future", V::real(now + 60), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.value) qmStore().set(W::midSetupRelaunchKey, *r.value);
        // Each value is consumed on the first read, stale or fresh.
        EXPECT_EQ(W::takeMidSetupRelaunchMark(now), r.fresh);
        EXPECT_FALSE(qmStore().object(W::midSetupRelaunchKey).has_value());
        EXPECT_FALSE(W::takeMidSetupRelaunchMark(now)) << "a mark lives for one read";
    }
    W::markMidSetupRelaunch();
    // Making a mark stores the current clock time as a real number.
    EXPECT_EQ(qmStore().real(W::midSetupRelaunchKey), std::optional<double>(now));
}

// The fresh-copy check is replaced by a hook returning answer, and the restart by one returning
// restartStarts. Both hooks count their calls. Accessibility was held last run and is in
// storedHeldOnce, but reads off now, so each decision settles and then asks the fresh copy.
class FreshCheck : public WizardScenario {
protected:
    int restarts = 0;
    bool restartStarts = false;
    std::optional<std::map<std::string, bool>> answer;
    int asked = 0;

    void SetUp() override {
        WizardScenario::SetUp();
        W::freshProcessGrants = W::FreshGrants([this] {
            ++asked;
            return answer;
        });
        W::restartThisProcess = std::function<bool()>([this] {
            ++restarts;
            return restartStarts;
        });
        W::setPrior({"accessibility"}, "held last run");
        QMPermissionState::storedHeldOnce() = {"microphone", "accessibility"};
        held["accessibility"] = false;
        platform::Application::shared().becomeActive();
    }
    void TearDown() override {
        WizardScenario::TearDown();
        W::freshProcessGrants.reset();
        W::restartThisProcess.reset();
    }
    // Straight past the settle window.
    void decideAfterSettling() {
        W::presentIfNeeded();
        platform::Clock::advance(W::defaultSettle + 60);
        settleTasks();
    }
    // The settling lines are dropped so each row compares only the outcome that follows them.
    Lines afterSettling() const {
        Lines out;
        for (const auto& l : lines())
            if (l.rfind("wizard: settling, ", 0) != 0) out.push_back(l);
        return out;
    }
};

TEST_F(FreshCheck, EachAnswerOfTheFreshCopyEndsTheLineAndOnlyAnsweredOffIdsAreConfirmedLost) {
    using Answer = std::optional<std::map<std::string, bool>>;
    struct Row {
        const char* name;
        Answer answer;
        std::string suffix;
        Ids confirmed;
    };
    // Only an explicit false for a configured id confirms a loss. A missing id or unknown ids give
    // the same suffix but confirm nothing.
    const std::vector<Row> rows = {
        {"no answer", std::nullopt, " (fresh check could not answer)", {}},
        {"off there too", std::map<std::string, bool>{{"accessibility", false}, {"microphone", true}},
         " (a fresh process reads it off too)", {"accessibility"}},
        {"silent on the id", std::map<std::string, bool>{{"microphone", true}}, " (a fresh process reads it off too)", {}},
        {"only unknown ids", std::map<std::string, bool>{{"ghost", false}}, " (a fresh process reads it off too)", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        timed.clear();
        W::close();
        QMPermissionState::confirmedLost().clear();
        QMPermissionState::storedHeldOnce() = {"microphone", "accessibility"};
        answer = r.answer;
        decideAfterSettling();
        EXPECT_EQ(afterSettling(), Lines{"wizard: presenting for accessibility" + r.suffix});
        EXPECT_EQ(QMPermissionState::confirmedLost(), r.confirmed);
        // A confirmed loss removes accessibility from storedHeldOnce; otherwise it stays.
        EXPECT_EQ(QMPermissionState::storedHeldOnce().count("accessibility"), r.confirmed.empty() ? 1u : 0u);
        EXPECT_EQ(wizardWindows().size(), 1u);
        // A fresh copy that reads the grant off never leads to a restart.
        EXPECT_EQ(restarts, 0);
    }
}

TEST_F(FreshCheck, AFreshCopyHoldingTheGrantRestartsQuietlyWhenAllowedAndOpensTheWindowWhenNot) {
    answer = std::map<std::string, bool>{{"accessibility", true}};
    restartStarts = true;
    decideAfterSettling();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(restarts, 1);
    // When the fresh copy holds the grant and the restart hook reports a start, the decision
    // restarts quietly and opens no window.
    EXPECT_EQ(afterSettling(), Lines{"wizard: quiet restart 1 of 2 in ten minutes for accessibility (a fresh copy holds it)"});
    EXPECT_TRUE(wizardWindows().empty());

    // Live work rules the restart out: the pause sentence, then the window with the suffix saying so.
    timed.clear();
    // The pending restart from the first half is cleared so the second decision is judged afresh.
    W::RestartSurvival::clearPending();
    // Any reason returned by liveWorkHold rules the restart out, so the count stays at 1.
    W::liveWorkHold = [] { return std::optional<std::string>("a dictation is being typed"); };
    decideAfterSettling();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(afterSettling(),
              (Lines{"wizard: a fresh copy holds accessibility; the quiet restart waits: a dictation is being typed",
                     "wizard: presenting for accessibility (a fresh process holds it, and a restart is ruled out or used up)"}));
    EXPECT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(QMPermissionState::confirmedLost().empty());
}

TEST_F(FreshCheck, WithoutBothHooksNoFreshCopyIsAsked) {
    // With the restart hook gone, the fresh-copy hook is not called at all.
    W::restartThisProcess.reset();
    decideAfterSettling();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(afterSettling(), Lines{"wizard: presenting for accessibility"});
}

TEST_F(FreshCheck, ABringForwardWhileTheFreshCheckIsOutStillEndsInOneWindow) {
    // The first decision's answer is held back until a second one, started by a bring-forward, is out too.
    platform::Application::shared().resignActive();
    W::setPrior({}, "no record yet");
    // The main thread holds the gate, so every fresh-check answer blocks until it is released.
    // This keeps the first decision's answer out until the bring-forward decision has asked as
    // well.
    std::mutex gate;
    gate.lock();
    W::freshProcessGrants = W::FreshGrants([&gate, this] {
        ++asked;
        std::lock_guard<std::mutex> wait(gate);
        return std::optional<std::map<std::string, bool>>(std::map<std::string, bool>{{"accessibility", false}});
    });
    W::presentIfNeeded();
    platform::Clock::advance(W::defaultSettle);
    W::presentWhenBroughtForward();
    platform::Application::shared().becomeActive();
    platform::RunLoop::main().drainPosted();
    platform::Clock::advance(W::broughtForwardSettle);
    gate.unlock();
    settleTasks();
    // Both decisions asked and both logged, yet only one window exists, and it is key.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(lines(), (Lines{"wizard: presenting for accessibility (a fresh process reads it off too)",
                              "wizard: presenting for accessibility (a fresh process reads it off too)"}));
    EXPECT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(wizardWindows().front()->isKey());
}

TEST_F(WizardScenario, AQuietCheckNoticesALossButNeverOpensAWindow) {
    W::setPrior({"accessibility"}, "held last run");
    held["accessibility"] = false;
    held["microphone"] = false;
    held["screen"] = false;
    platform::Application::shared().becomeActive();
    // A quiet check follows the same settle passes as a launch but never presents.
    W::checkQuietly();
    platform::Clock::advance(W::defaultSettle + 70);
    settleTasks();
    const Lines all = lines();
    ASSERT_GE(all.size(), 3u);
    const std::string neverHeld =
        "wizard: quiet check: microphone,screen never held here; setup waits for a person's open (no notice)";
    // The closing lines name setup still waiting, then the off grant, then the loss being
    // surfaced.
    EXPECT_EQ(Lines(all.end() - 3, all.end()),
              (Lines{neverHeld, "wizard: quiet check, off: accessibility",
                     "wizard: surfacing loss of accessibility (mark and notice)"}));
    // Each settling pass named the setup that waits first.
    EXPECT_EQ(all.front(), neverHeld);
    EXPECT_EQ(all[1], "wizard: settling, accessibility read false but were held last run");
    EXPECT_TRUE(W::quietMode);
    // The loss is recorded for a notice and quietMode stays on; no window opens.
    EXPECT_EQ(QMLossNotice::lostIDs(), Ids{"accessibility"});
    EXPECT_TRUE(wizardWindows().empty());
}

TEST_F(WizardScenario, AQuietCheckWithOnlySetupNotDoneNamesItAndNeedsNothing) {
    held["microphone"] = false;
    W::checkQuietly();
    platform::Clock::advance(W::defaultSettle);
    EXPECT_EQ(lines(), (Lines{"wizard: quiet check: microphone never held here; setup waits for a person's open (no notice)",
                              "wizard: not needed (granted or skipped: microphone,accessibility,screen)"}));
    // Setup not yet done raises no loss notice.
    EXPECT_TRUE(QMLossNotice::lostIDs().empty());
    EXPECT_TRUE(wizardWindows().empty());
}

TEST(WizardSettleRule, TheSmallerOfLoginAgeAndUptimeDecidesAndAnUnknownLoginCountsAsJustNow) {
    struct Row {
        std::optional<double> sinceLogin;
        double uptime;
        double window;
    };
    // The smaller of login age and uptime is compared with 600 s. At 600 s or more the window is
    // 60 s; at 599 it is 180 s. An unknown login age also gives 180.
    for (const Row& r : {Row{3600, 36000, 60}, Row{120, 36000, 180}, Row{3600, 300, 180}, Row{std::nullopt, 36000, 180},
                         Row{600, 600, 60}, Row{599, 36000, 180}}) {
        SCOPED_TRACE(r.sinceLogin.value_or(-1));
        EXPECT_EQ(QMPermissionWizard::settleWindow(r.sinceLogin, r.uptime), r.window) << r.uptime;
    }
}

}  // namespace
}  // namespace murmelo::test
