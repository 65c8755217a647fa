// The stale recheck's answer step on its own: `asking` cleared before anything else, the verdict line
// on the console behind the wizard's tag and to the given log without it, a quiet restart asked for
// only when the fresh copy holds every id, never the wizard opened from here, the last-ask time left
// as the tick set it.
#include "tests/permissions/PermissionsFixture.h"

#include "permwizard/QMRestartBookkeeping.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using RC = W::StaleRecheck;
using RS = W::RestartSurvival;
using SR = W::StaleRestarts;
using Grants = std::map<std::string, bool>;

class StaleRecheckAnswer : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        RC::reset();
        folder = platform::Paths::temporaryDirectory() + "/recheck-answer";
        platform::Files::makeDirs(folder);
        SR::fileURLOverride = folder + "/stale-grant-restarts.json";
        // Reporting that the login is not settling keeps any restart here from being treated as an
        // early one.
        SR::settlingNow = [] { return false; };
        RS::store(RS::Failures{});
        // The restart hook counts its calls and reports whether the successor starts, as
        // restartStarts says.
        W::restartThisProcess = std::function<bool()>([this] {
            ++restarts;
            return restartStarts;
        });
        W::presentWizard = [this](bool) { ++presented; };
        // Console lines are captured from here on. TearDown stops the capture, waits for tasks and
        // posted main-loop work, then resets the hooks and points settlingNow back at the real
        // login check.
        platform::Log::startCapture();
    }
    void TearDown() override {
        platform::Log::stopCapture();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        W::presentWizard = nullptr;
        W::restartThisProcess.reset();
        RC::reset();
        RS::store(RS::Failures{});
        RS::clearPending();
        SR::fileURLOverride.reset();
        SR::settlingNow = [] { return SR::duringLoginSettle(); };
        platform::Files::removeTree(folder);
        PermissionsTest::TearDown();
    }
    std::string folder;
    int restarts = 0, presented = 0;
    bool restartStarts = true;
};

TEST_F(StaleRecheckAnswer, OneVerdictLineEachAndARestartOnlyWhenEveryIdHeld) {
    const std::vector<std::string> ids = {"accessibility", "screen"};
    struct Case {
        const char* what;
        W::FreshAnswer fresh;
        const char* verdict;
        int restarts;
    };
    const Case cases[] = {
        {"no answer", std::nullopt, "nothing (no answer)", 0},
        {"an empty map", Grants{}, "it off too", 0},
        {"one id off", Grants{{"accessibility", true}, {"screen", false}}, "it off too", 0},
        {"one id missing", Grants{{"screen", true}}, "it off too", 0},
        {"every id held, and one more", Grants{{"accessibility", true}, {"screen", true}, {"other", false}}, "it held", 1},
    };
    // A map that lacks an id counts as off, while extra ids in the map do not matter; only the
    // last case holds both ids and asks for a restart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RS::store(RS::Failures{});
        // Deleting the restart file gives each case a full restart budget, so the held case is not
        // refused because of earlier restarts.
        platform::Files::remove(*SR::fileURLOverride);  // each case with the whole restart budget
        restarts = 0;
        platform::Log::startCapture();  // empties what earlier cases wrote
        // asking is set and lastAsk is fixed at 4242 beforehand. The log callback records asking
        // at the moment it is called, which shows that answer clears it before logging.
        RC::asking = true;
        RC::lastAsk = 4242;
        std::vector<std::string> logged;
        bool askingWhenLogged = true;
        RC::answer(ids, c.fresh, [&](const std::string& line) {
            logged.push_back(line);
            askingWhenLogged = RC::asking;
        });
        const std::string line = std::string("stale-recheck: capability off here; a fresh copy reads ") + c.verdict;
        EXPECT_EQ(logged, std::vector<std::string>{line});
        EXPECT_FALSE(askingWhenLogged) << "the next due tick may ask again";
        const auto console = platform::Log::captured();
        ASSERT_FALSE(console.empty());
        EXPECT_EQ(console.front(), "QMPermissionWizard: " + line);
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_EQ(RC::lastAsk, std::optional<double>(4242)) << "when to ask next stays the tick's";
    }
    EXPECT_EQ(presented, 0);
}

TEST_F(StaleRecheckAnswer, ADeclinedRestartNeverOpensTheWizardAndNoLogIsFine) {
    restartStarts = false;  // the successor does not start
    RC::asking = true;
    // A null log callback is accepted. asking is still cleared, one restart is tried although the
    // successor does not start, and no wizard is opened.
    RC::answer({"accessibility"}, Grants{{"accessibility", true}}, nullptr);
    EXPECT_FALSE(RC::asking);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(presented, 0) << "this path never presents";
    const auto console = platform::Log::captured();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.front(), "QMPermissionWizard: stale-recheck: capability off here; a fresh copy reads it held");
}

}  // namespace
}  // namespace murmelo::test
