// The shared permission ask: no dialog in a tool run, none while a fresh copy of the app has not
// answered, the quiet restart (or the pane) when the fresh copy holds what this process cannot see;
// and the "+" hint line with its picker path.
#include "PermissionsFixture.h"

#include "permissions/QMPermissionProbes.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"

#include <atomic>

namespace murmelo::test {
namespace {

namespace Pane = QMPermissionProbes::Pane;

// Each test gets two configured permissions, ids "screen" and "microphone" on their own panes, so
// the full-disk and camera panes stand for panes that belong to no configured permission.
class SharedAsk : public PermissionsTest {
protected:
    // The base SetUp runs first because its restore() resets the wizard configuration, which would
    // wipe what is set here.
    void SetUp() override {
        PermissionsTest::SetUp();
        // Cleared so that URLOpener::opened() lists only the panes opened by this test.
        platform::URLOpener::reset();
        QMPermissionWizard::setConfigured({"Murmelo", "murmelo"},
                                          {entry(Pane::screenRecording(), "screen"), entry(Pane::microphone(), "microphone")});
        decisions.clear();
        // Every decision line the wizard reports lands in decisions; the hook captures this
        // fixture, so TearDown resets it.
        QMPermissionWizard::onDecision = [this](const std::string& line) { decisions.push_back(line); };
    }
    void TearDown() override {
        // Pending tasks and posted main-loop work are finished before the hooks that capture this
        // fixture are reset, so nothing runs them afterwards.
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        QMPermissionWizard::onDecision.reset();
        QMPermissionWizard::freshProcessGrants.reset();
        QMPermissionWizard::restartThisProcess.reset();
        // Unlike the other hooks, this one is left as a lambda that declines a restart rather than
        // being reset.
        QMPermissionWizard::restartForUnseen = [](const std::string&) { return false; };
        platform::URLOpener::reset();
        PermissionsTest::TearDown();
    }
    // A fresh-copy ask needs both freshProcessGrants and restartThisProcess to be set (the test
    // that resets only restartThisProcess sees a direct prompt), so both are installed together;
    // answer is captured by value and each call bumps freshAsks.
    void installFresh(std::optional<std::map<std::string, bool>> answer) {
        QMPermissionWizard::freshProcessGrants = [this, answer] {
            ++freshAsks;
            return answer;
        };
        QMPermissionWizard::restartThisProcess = [] { return false; };
    }
    // The ask for the Screen Recording pane with a reading the test controls.
    void ask(bool toolRun = false) {
        // The reading lambda reads the member on every call, so a test can flip reading between
        // the ask and the main-loop drain; each dialog shown counts once in prompts.
        QMPermissionWizard::askOnlyWhenMissing(Pane::screenRecording(), [this] { return reading; }, [this] { ++prompts; },
                                               toolRun);
    }
    // Tasks are finished before the drain because a task may post its result to the main loop, and
    // that post must be in the queue when it is drained.
    static void settle() {
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
    }

    bool reading = false;
    int prompts = 0;
    // Atomic because the freshProcessGrants hook may run on a background task; it is read only
    // after Task::waitAll.
    std::atomic<int> freshAsks{0};
    std::vector<std::string> decisions;
};

// With no hooks installed, the ask decides at once: it prompts for reading false and stays silent
// for true, and it reports no decision line outside a tool run.
TEST_F(SharedAsk, WithoutAFreshCopyTheDialogShowsOnlyWhenTheReadingIsOff) {
    ask();
    EXPECT_EQ(prompts, 1);
    reading = true;
    ask();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(decisions.empty());
}

// A tool run reports a line per ask with what it read and never prompts, even after the hooks are
// installed before the third ask, which also leaves freshAsks at 0.
TEST_F(SharedAsk, AToolRunNeverPromptsAndSaysWhatItRead) {
    ask(true);
    reading = true;
    ask(true);
    installFresh(std::map<std::string, bool>{{"screen", false}});
    reading = false;
    ask(true);
    settle();
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(freshAsks, 0);
    const std::string off = "tool run: no dialog for " + Pane::screenRecording() + " (read off silently)";
    EXPECT_EQ(decisions, (std::vector<std::string>{off, "tool run: no dialog for " + Pane::screenRecording() +
                                                            " (read on silently)", off}));
}

// Each row gives the fresh copy's answer map and the expected prompts, restart attempts and pane
// opening; "screen" is the id of the Screen Recording entry, so a map with only "microphone"
// counts as no answer for it.
TEST_F(SharedAsk, AFreshCopyDecidesWhatHappensOnceItHasAnswered) {
    struct Case {
        const char* what;
        std::optional<std::map<std::string, bool>> fresh;
        bool grantArrivesMeanwhile;
        bool restartAccepts;
        int prompts;
        int restarts;
        bool paneOpened;
    } cases[] = {
        {"fresh copy lacks it too", std::map<std::string, bool>{{"screen", false}}, false, false, 1, 0, false},
        {"fresh copy holds it, restart declines", std::map<std::string, bool>{{"screen", true}}, false, false, 0, 1, true},
        {"fresh copy holds it, restart starts", std::map<std::string, bool>{{"screen", true}}, false, true, 0, 1, false},
        {"fresh copy answers nothing", std::nullopt, false, false, 0, 0, false},
        {"fresh copy lacks an answer for the id", std::map<std::string, bool>{{"microphone", false}}, false, false, 0, 0, false},
        {"grant arrived here meanwhile", std::map<std::string, bool>{{"screen", false}}, true, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        platform::URLOpener::reset();
        prompts = 0;
        freshAsks = 0;
        reading = false;
        int restarts = 0;
        // Replaced on every row; it captures this row's case and restart counter by reference and
        // checks that the restart names the Screen Recording pane.
        QMPermissionWizard::restartForUnseen = [&](const std::string& pane) {
            EXPECT_EQ(pane, Pane::screenRecording());
            ++restarts;
            return c.restartAccepts;
        };
        installFresh(c.fresh);
        // After waitAll the fresh answer is known, but no prompt may have happened yet, because
        // the decision runs only when the main loop is drained.
        ask();
        platform::Task::waitAll();
        EXPECT_EQ(prompts, 0) << c.what << ": no dialog before the answer reached the main loop";
        EXPECT_EQ(freshAsks, 1) << c.what;
        // Setting reading between the task and the drain shows that the reading is taken again on
        // the main loop: a grant that arrived meanwhile suppresses the prompt even though the
        // fresh copy answered false.
        if (c.grantArrivesMeanwhile) reading = true;
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(prompts, c.prompts) << c.what;
        EXPECT_EQ(restarts, c.restarts) << c.what;
        EXPECT_EQ(platform::URLOpener::opened(),
                  c.paneOpened ? std::vector<std::string>{Pane::screenRecording()} : std::vector<std::string>{})
            << c.what;
    }
}

// An ask whose reading is already on, or whose pane has no configured permission, skips the fresh
// copy entirely; the full-disk ask prompts straight away.
TEST_F(SharedAsk, WithTheHooksAReadingThatIsOnOrAPaneOfNoPermissionAsksNoFreshCopy) {
    installFresh(std::map<std::string, bool>{{"screen", true}});
    reading = true;
    ask();
    QMPermissionWizard::askOnlyWhenMissing(Pane::fullDisk(), [] { return false; }, [this] { ++prompts; }, false);
    settle();
    EXPECT_EQ(freshAsks, 0);
    EXPECT_EQ(prompts, 1) << "the pane of no configured permission prompts at once";

    // With only freshProcessGrants left, an off reading goes straight to the dialog and freshAsks
    // stays 0.
    QMPermissionWizard::restartThisProcess.reset();  // one hook alone is not enough
    reading = false;
    ask();
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(freshAsks, 0);
}

// askFresh never calls back before it returns; the callback comes only after settle(), with true
// for the configured screen pane when the hooks answer, and nullopt without hooks or for the
// unconfigured camera pane.
TEST_F(SharedAsk, TheFreshAnswerAlwaysArrivesAfterTheAskReturned) {
    for (bool hooks : {false, true}) {
        if (hooks) installFresh(std::map<std::string, bool>{{"screen", true}});
        // The outer optional records whether the callback ran at all; the inner one is the answer
        // it delivered.
        std::optional<std::optional<bool>> screen, camera;
        QMPermissionWizard::askFresh(Pane::screenRecording(), [&](std::optional<bool> a) { screen = a; });
        QMPermissionWizard::askFresh(Pane::camera(), [&](std::optional<bool> a) { camera = a; });
        EXPECT_FALSE(screen || camera) << hooks;
        settle();
        ASSERT_TRUE(screen && camera) << hooks;
        EXPECT_EQ(*screen, hooks ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(*camera, std::nullopt) << "a pane of no configured permission";
    }
}

// Only the screen entry gets a "+" line; the microphone entry gets nullopt for the same bundle
// path.
TEST_F(SharedAsk, ThePlusLineNamesWhereThePickerFindsTheApp) {
    EXPECT_EQ(QMPermissionWizard::plusLine(entry(Pane::screenRecording(), "screen"), "/Applications/Ternwick Desktop.app"),
              "Not in the list? Click + under it and choose Applications > Ternwick Desktop.");
    EXPECT_EQ(QMPermissionWizard::plusLine(entry(Pane::microphone(), "microphone"), "/Applications/Ternwick Desktop.app"),
              std::nullopt);
    struct Case {
        const char* bundle;
        const char* home;
        const char* want;
    } cases[] = {
        {"/Applications/Murmelo.app", "/Users/x", "Applications > Murmelo"},
        {"/Users/x/Applications/A.app", "/Users/x", "Applications in your home folder > A"},
        {"/Users/x/Applications/../Applications/A.app/", "/Users/x/", "Applications in your home folder > A"},
        {"/Users/x/Downloads/Murmelo Beta.app", "/Users/x", "Downloads > Murmelo Beta"},
        {"/Volumes/Build/Applications/A.app", "/Users/x", "Applications > A"},
    };
    // The table shows how pickerPath names the folder: the top-level Applications folder,
    // Applications under the home folder (also after ".." and trailing slashes are resolved),
    // another home folder by its name, and a non-home Applications folder on a volume as plain
    // "Applications"; the ".app" suffix is dropped from the shown name.
    for (const auto& c : cases) EXPECT_EQ(QMPermissionWizard::pickerPath(c.bundle, c.home), c.want) << c.bundle;
}

}  // namespace
}  // namespace murmelo::test
