// The permission screen's waiting on the virtual clock: its one-second ticker counts only after the
// person asked, a counting fresh-copy hook is asked at 3, 6, 9 s and never twice at once, a staged
// render counts without asking, an answer that holds the permission starts the quiet restart for that
// one id, a refused restart lets the asking go on, and late or empty answers change nothing.
#include "ScreensFixture.h"

#include "permwizard/QMRestartBookkeeping.h"
#include "tests/support/HeldFreshAnswers.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <atomic>
#include <mutex>

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using Answer = QMPermissionWizard::FreshAnswer;
using Grants = std::map<std::string, bool>;

class WaitingTimeline : public ScreensTest, protected HeldFreshAnswers {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        folder = platform::Paths::temporaryDirectory() + "/screens-timeline";
        platform::Files::makeDirs(folder);
        W::StaleRestarts::fileURLOverride = folder + "/stale-grant-restarts.json";
        W::StaleRestarts::settlingNow = [] { return false; };
        W::RestartSurvival::store(W::RestartSurvival::Failures{});
        W::RestartSurvival::clearPending();
        W::onDecision = [this](const std::string& line) { decisions.push_back(line); };
        W::restartThisProcess = std::function<bool()>([this] {
            ++restarts;
            return restartStarts;
        });
        W::freshProcessGrants = hook([this] { asks.push_back(askedAt.load()); });
    }
    void TearDown() override {
        release();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        W::onDecision.reset();
        W::StaleRestarts::fileURLOverride.reset();
        W::StaleRestarts::settlingNow = [] { return W::StaleRestarts::duringLoginSettle(); };
        W::RestartSurvival::store(W::RestartSurvival::Failures{});
        W::RestartSurvival::clearPending();
        platform::Files::removeTree(folder);
        ScreensTest::TearDown();
    }
    // One second on the clock, then the hook's thread and the answer on the main loop.
    void second(const PermissionScreen& s) {
        const bool wasOut = s.state->freshInFlight;
        const size_t before = askList().size();
        askedAt = s.state->waitedSeconds + 1;
        platform::Clock::advance(1);
        // A question that went out this second reaches the hook before the next second starts.
        if (!wasOut && s.state->freshInFlight) {
            std::unique_lock lock(mutex);
            entered.wait(lock, [&] { return asks.size() > before; });
        }
        if (!holdAnswers) platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
    }
    void seconds(const PermissionScreen& s, int n) {
        for (int i = 0; i < n; ++i) second(s);
    }
    void release() { letAnswersGo(); }
    std::vector<int> askList() {
        std::lock_guard lock(mutex);
        return asks;
    }
    PermissionScreen asked(Staged staged = {}) {
        auto s = screen(mic(), staged);
        if (!staged.asked) s.state->didAsk = true;
        s.startWaitTicker();
        return s;
    }

    std::string folder;
    std::vector<int> asks;
    std::atomic<int> askedAt{0};
    int restarts = 0;
    bool restartStarts = true;
    std::vector<std::string> decisions;
};

TEST_F(WaitingTimeline, NothingCountsBeforeTheButton) {
    auto s = screen(mic());
    s.startWaitTicker();
    seconds(s, 10);
    EXPECT_EQ(s.state->waitedSeconds, 0);
    EXPECT_TRUE(askList().empty());
    // Pressing starts the count on the same ticker.
    s.state->didAsk = true;
    seconds(s, 3);
    EXPECT_EQ(s.state->waitedSeconds, 3);
    EXPECT_EQ(askList(), std::vector<int>{3});
}

TEST_F(WaitingTimeline, AsksEveryThirdSecondFromTheThird) {
    auto s = asked();
    seconds(s, 2);
    EXPECT_TRUE(askList().empty());
    seconds(s, 8);
    EXPECT_EQ(s.state->waitedSeconds, 10);
    EXPECT_EQ(askList(), (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(maxInFlight, 1);
    EXPECT_FALSE(s.state->freshInFlight);
    EXPECT_EQ(restarts, 0);
}

TEST_F(WaitingTimeline, AStagedRenderCountsButNeverAsks) {
    auto s = asked({.asked = true});
    seconds(s, 12);
    EXPECT_EQ(s.state->waitedSeconds, 12);
    EXPECT_TRUE(askList().empty());
}

TEST_F(WaitingTimeline, WithoutTheHookNothingIsAsked) {
    W::freshProcessGrants.reset();
    auto s = asked();
    seconds(s, 9);
    EXPECT_EQ(s.state->waitedSeconds, 9);
    EXPECT_FALSE(s.state->freshInFlight);
}

TEST_F(WaitingTimeline, ASlowAnswerKeepsTheNextQuestionsBack) {
    holdAnswers = true;
    auto s = asked();
    seconds(s, 9);
    // The question of second 3 is still out at 6 and 9: no second one.
    EXPECT_EQ(askList(), std::vector<int>{3});
    EXPECT_TRUE(s.state->freshInFlight);
    release();
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(s.state->freshInFlight);
    seconds(s, 3);
    EXPECT_EQ(askList(), (std::vector<int>{3, 12}));
    EXPECT_EQ(maxInFlight, 1);
}

TEST_F(WaitingTimeline, AnAnswerHoldingThePermissionRestartsForThatOneId) {
    answer = Grants{{"mic", true}, {"other", false}};
    auto s = asked();
    seconds(s, 3);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(s.state->restarting);
    ASSERT_FALSE(decisions.empty());
    EXPECT_NE(decisions.back().find("for mic (a fresh copy holds it)"), std::string::npos) << decisions.back();
    EXPECT_EQ(s.waitLine(), "macOS has switched it on. Restarting Murmelo so it can see that.");
    EXPECT_FALSE(s.waitingStatus().link);
    // Restarting: no more questions, and no stale row hint however long it takes.
    seconds(s, 60);
    EXPECT_EQ(askList(), std::vector<int>{3});
    EXPECT_EQ(s.middleBlocks(), std::vector<PermissionScreen::Block>{PermissionScreen::Block::guidance});
}

TEST_F(WaitingTimeline, ARefusedRestartKeepsWaitingAndAsksAgain) {
    answer = Grants{{"mic", true}};
    restartStarts = false;
    auto s = asked();
    seconds(s, 3);
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(s.state->restarting);
    seconds(s, 3);
    EXPECT_EQ(askList(), (std::vector<int>{3, 6}));
    EXPECT_FALSE(s.state->restarting);
}

TEST_F(WaitingTimeline, AnswersThatDoNotHoldThePermissionChangeNothing) {
    struct Case {
        const char* name;
        Answer answer;
    };
    const std::vector<Case> cases = {
        {"no answer", std::nullopt},
        {"empty", Grants{}},
        {"off", Grants{{"mic", false}}},
        {"without the id", Grants{{"camera", true}}},
    };
    for (const auto& c : cases) {
        const auto s = screen(mic());
        s.state->freshInFlight = true;
        s.freshAnswer(c.answer);
        EXPECT_FALSE(s.state->freshInFlight) << c.name;
        EXPECT_FALSE(s.state->restarting) << c.name;
    }
    EXPECT_EQ(restarts, 0);
}

TEST_F(WaitingTimeline, AnAnswerAfterTheGrantOrAfterLeavingOnlyClearsTheFlag) {
    holdAnswers = true;
    answer = Grants{{"mic", true}};
    auto s = asked();
    seconds(s, 3);
    ASSERT_TRUE(s.state->freshInFlight);
    // The root view's next value reads granted before the answer comes back.
    auto granted = screen(mic(), {.granted = true});
    granted.carryStateFrom(s);
    release();
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(granted.state->freshInFlight);
    EXPECT_FALSE(granted.state->restarting);
    EXPECT_EQ(restarts, 0);
    s.stopWaitTicker();

    // Left the window while the question was out.
    holdAnswers = true;
    auto other = asked();
    seconds(other, 3);
    ASSERT_TRUE(other.state->freshInFlight);
    other.leftWindow();
    release();
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(other.state->freshInFlight);
    EXPECT_FALSE(other.state->restarting);
    EXPECT_EQ(restarts, 0);
}

TEST_F(WaitingTimeline, LeavingStopsTheTicker) {
    auto s = asked();
    seconds(s, 2);
    s.leftWindow();
    seconds(s, 5);
    EXPECT_EQ(s.state->waitedSeconds, 2);
    EXPECT_FALSE(platform::RunLoop::main().isScheduled(s.state->waitTicker.value_or(0)));
}

TEST_F(WaitingTimeline, StaleRowHintFromTheFortyFifthSecond) {
    W::freshProcessGrants.reset();
    auto s = asked();
    seconds(s, 44);
    EXPECT_EQ(s.middleBlocks(), std::vector<PermissionScreen::Block>{PermissionScreen::Block::guidance});
    second(s);
    EXPECT_EQ(s.middleBlocks(),
              (std::vector<PermissionScreen::Block>{PermissionScreen::Block::guidance, PermissionScreen::Block::staleRowHint}));
}

}  // namespace
}  // namespace murmelo::test
