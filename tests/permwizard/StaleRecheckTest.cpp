// The stale recheck's poll steps: no child while the capability works (pauses and losses lifted),
// one at once when it does not, none within 30 s or while one runs, the three verdict lines and a
// restart only when the fresh copy holds everything; and the stale-grant self-test's summary line.
#include "tests/permissions/PermissionsFixture.h"

#include "permscreens/PermissionScreenStaleHint.h"
#include "permissions/QMLossNotice.h"
#include "permwizard/QMRestartBookkeeping.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <atomic>

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using RC = W::StaleRecheck;
using RS = W::RestartSurvival;
using SR = W::StaleRestarts;
using Grants = std::map<std::string, bool>;
namespace Pane = QMPermissionProbes::Pane;

// Configures two permissions, accessibility and screen, and hooks that count fresh-copy asks and
// restarts. Verdict lines from tick go to logged and wizard decision lines go to decisions, so the
// two can be checked apart.
class StaleRecheck : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        RC::reset();
        folder = platform::Paths::temporaryDirectory() + "/recheck";
        platform::Files::makeDirs(folder);
        SR::fileURLOverride = folder + "/stale-grant-restarts.json";
        // Reporting that the login is not settling keeps restarts here in the ordinary budget of
        // two.
        SR::settlingNow = [] { return false; };
        W::setConfigured({"Murmelo", "murmelo"}, {entry(Pane::accessibility()), entry(Pane::screenRecording(), "screen")});
        W::onDecision = [this](const std::string& line) { decisions.push_back(line); };
        // The fresh-grants hook counts each ask and returns answer, which starts with both ids
        // held and is changed per case.
        W::freshProcessGrants = W::FreshGrants([this]() -> W::FreshAnswer {
            ++asks;
            return answer;
        });
        W::restartThisProcess = std::function<bool()>([this] {
            ++restarts;
            return true;
        });
        RS::store(RS::Failures{});
    }
    void TearDown() override {
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        RC::reset();
        RS::store(RS::Failures{});
        RS::clearPending();
        SR::fileURLOverride.reset();
        SR::settlingNow = [] { return SR::duringLoginSettle(); };
        QMLossNotice::resetForTests();
        platform::Files::removeTree(folder);
        PermissionsTest::TearDown();
    }
    // Runs one poll step with the given capability reading and time, and collects its verdict
    // lines in logged.
    void tick(bool capable, double now) {
        RC::tick(capable, now, [this](const std::string& line) { logged.push_back(line); });
    }
    // Waits for background tasks and drains posted main-loop work, so an ask started by tick has
    // finished and its lines are in place before checking.
    static void settle() {
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
    }
    std::string folder;
    W::FreshAnswer answer = Grants{{"accessibility", true}, {"screen", true}};
    std::atomic<int> asks{0};
    int restarts = 0;
    std::vector<std::string> decisions, logged;
};

TEST_F(StaleRecheck, ACapableProcessNeverAsksAndLiftsPauses) {
    // A stored pause for screen. Capable ticks should lift it with one decision line and start no
    // ask.
    RS::store(RS::Failures{{"screen", {1, 10}}});
    for (int i = 0; i < 3; ++i) tick(true, 1000 + 3 * i);
    settle();
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(RS::failures().empty());
    EXPECT_EQ(decisions, (std::vector<std::string>{"wizard: screen reads held again, so automatic restarts for it are back on"}));
    // No ask was started, so the time of the last ask stays unset.
    EXPECT_FALSE(RC::lastAsk);
}

TEST_F(StaleRecheck, AsksAtOnceThenNotWithinThirtySecondsNorWhileAsking) {
    // The first incapable tick asks at once. asking stays set until the ask finishes, so the tick
    // at 1003 starts no second one.
    tick(false, 1000);
    EXPECT_TRUE(RC::asking);
    tick(false, 1003);  // the child still runs
    settle();
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(RC::asking);
    // 1029 is 29 s after the ask began at 1000, which is too soon; 1030 is exactly 30 s after and
    // asks again.
    tick(false, 1029);
    settle();
    EXPECT_EQ(asks, 1) << "30 s count from the start of the last ask";
    tick(false, 1030);
    settle();
    EXPECT_EQ(asks, 2);
}

TEST_F(StaleRecheck, TheVerdictLinesAndARestartOnlyWhenItHeld) {
    struct Case {
        const char* what;
        W::FreshAnswer fresh;
        const char* verdict;
        int restarts;
    } cases[] = {
        {"no answer", std::nullopt, "nothing (no answer)", 0},
        {"all but one", Grants{{"accessibility", true}, {"screen", false}}, "it off too", 0},
        {"one missing", Grants{{"accessibility", true}}, "it off too", 0},
        {"every id held", Grants{{"accessibility", true}, {"screen", true}}, "it held", 1},
    };
    // now moves on 31 s after each case, so every tick passes the 30 s gate set by the previous
    // ask.
    double now = 1000;
    for (const auto& c : cases) {
        answer = c.fresh;
        restarts = 0;
        logged.clear();
        decisions.clear();
        tick(false, now);
        settle();
        now += 31;
        EXPECT_EQ(logged, (std::vector<std::string>{std::string("stale-recheck: capability off here; a fresh copy reads ") +
                                                    c.verdict}))
            << c.what;
        EXPECT_EQ(restarts, c.restarts) << c.what;
        // The only decision line is the restart's own: the first of two allowed in ten minutes,
        // for both ids sorted.
        if (c.restarts)
            EXPECT_EQ(decisions, (std::vector<std::string>{"wizard: quiet restart 1 of 2 in ten minutes for accessibility,screen "
                                                           "(a fresh copy holds it)"}));
        else
            EXPECT_TRUE(decisions.empty()) << c.what << ": the verdict is no decision line";
    }
}

TEST_F(StaleRecheck, WithoutHooksOrPermissionsNothingIsAsked) {
    // With the restart hook removed, the tick at 1000 asks nothing. At 2000 the fresh-grants hook
    // is back but no permission is configured and the restart hook is still gone, so nothing is
    // asked either.
    W::restartThisProcess.reset();
    tick(false, 1000);
    W::setConfigured({"Murmelo", "murmelo"}, {});
    W::enableFreshProcessCheck();
    W::freshProcessGrants = W::FreshGrants([this]() -> W::FreshAnswer {
        ++asks;
        return answer;
    });
    tick(false, 2000);
    settle();
    EXPECT_EQ(asks, 0);
    EXPECT_FALSE(RC::lastAsk);
}

TEST_F(StaleRecheck, ItsFourCases) {
    std::vector<std::pair<std::string, bool>> cases;
    // selftest reports each case by name with whether it passed. The first case is the control and
    // the fourth covers asking again after 31 s.
    RC::selftest([&](const std::string& name, bool ok) { cases.emplace_back(name, ok); });
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& [name, ok] : cases) EXPECT_TRUE(ok) << name;
    EXPECT_EQ(cases[0].first, "recheck: capability off, never asked -> ask now (control)");
    EXPECT_EQ(cases[3].first, "recheck: asked 31 s ago -> ask again");
}

// The hint shows only when the first flag is set, the other three are clear and the wait reaches
// 45: 45 shows and 44.99 does not.
TEST(StaleRowHint, ShowsOnlyForALongPlainWait) {
    const auto showsStaleRowHint = &PermissionScreen::showsStaleRowHint;
    EXPECT_TRUE(showsStaleRowHint(true, false, false, false, 45));
    EXPECT_FALSE(showsStaleRowHint(true, false, false, false, 44.99));
    EXPECT_FALSE(showsStaleRowHint(false, false, false, false, 100));
    EXPECT_FALSE(showsStaleRowHint(true, true, false, false, 100));
    EXPECT_FALSE(showsStaleRowHint(true, false, true, false, 100));
    EXPECT_FALSE(showsStaleRowHint(true, false, false, true, 100));
}

class StaleSelftest : public PermissionsTest {
protected:
    void TearDown() override {
        QMStaleGrantSeams::reset();
        W::discardScratch = nullptr;
        PermissionsTest::TearDown();
    }
    // Captures stdout around staleSelftest and returns what it printed, passing back the result
    // through ok.
    static std::string run(bool& ok) {
        testing::internal::CaptureStdout();
        ok = W::staleSelftest();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(StaleSelftest, PrintsTheOkLineAndLeavesNothingBehind) {
    std::vector<std::string> discarded;
    // The scratch hook records the suite it is given and removes that defaults domain, so the test
    // can check both the name and that the domain is gone.
    W::discardScratch = [&](const std::string& suite) {
        discarded.push_back(suite);
        platform::Defaults::removePersistentDomain(suite);
    };
    W::setConfigured({"Murmelo", "murmelo"}, {entry(Pane::accessibility())});
    std::vector<std::string> decisions;
    W::onDecision = [&](const std::string& line) { decisions.push_back(line); };
    // The temporary directory listing is taken before the run and compared afterwards to show no
    // scratch file stayed behind.
    const auto tmpBefore = platform::Files::list(platform::Paths::temporaryDirectory());
    bool ok = false;
    EXPECT_EQ(run(ok), "stale-grant selftest OK (1 control, 4 decoys, restart window, restart gate 1 control + 2 decoys, "
                       "survival, successor script, record collision, recheck 1 control + 3 decoys, accessibility ask 5, "
                       "shared ask 2, tool run 3, pane relaunch 4, stale-row hint 5)\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(platform::Files::list(platform::Paths::temporaryDirectory()), tmpBefore) << "no scratch file left";
    // The scratch suite name carries this process's identifier.
    const std::string suite = "murmelo.selftest.stale-grant-" + std::to_string(platform::ProcessInfo::processIdentifier());
    EXPECT_EQ(discarded, std::vector<std::string>{suite});
    for (const auto& domain : platform::Defaults::listDomains()) EXPECT_NE(domain.name, suite);
    EXPECT_TRUE(decisions.empty()) << "its lines never reach the app's decision hook";
    EXPECT_TRUE(W::onDecision) << "the hook is put back";
    EXPECT_EQ(W::configuredPermissions().size(), 1u) << "the configuration is put back";
    EXPECT_FALSE(SR::fileURLOverride);
    EXPECT_TRUE(RS::failures().empty()) << "the person's pause record untouched";
}

TEST_F(StaleSelftest, ADecoyRuleIsCaughtByName) {
    struct Case {
        bool* seam;
        const char* named;
    } cases[] = {
        {&QMStaleGrantSeams::uncappedBackoff, "back-off 2, 5, 15, 30, then 60 minutes and no further: one try an hour, never a loop"},
        {&QMStaleGrantSeams::eligibleIgnoresPauses, "a permission whose restart did not hold on this Mac blocks it (decoy)"},
    };
    // Each case resets all seams and turns on one decoy alone. The selftest must then fail, print
    // the FAILED prefix at the very start, and name the rule that decoy breaks.
    for (const auto& c : cases) {
        QMStaleGrantSeams::reset();
        *c.seam = true;
        bool ok = true;
        const std::string out = run(ok);
        EXPECT_FALSE(ok) << c.named;
        EXPECT_EQ(out.rfind("stale-grant selftest FAILED: ", 0), 0u) << out;
        EXPECT_NE(out.find(c.named), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace murmelo::test
