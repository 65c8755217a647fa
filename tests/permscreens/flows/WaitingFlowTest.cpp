// The hosted permission screen's waiting, driven through its own primary button on the virtual clock:
// nothing counts before the press; afterwards a fresh copy is asked at the third, sixth and ninth
// second, one question at a time; each kind of answer, and an answer overtaken by the grant or by the
// screen leaving, does what the screen's rules say.
#include "FlowsFixture.h"

#include <QLabel>

namespace murmelo::test {
namespace {

class Waiting : public FlowsTest {
protected:
    // The stepper on p0's screen, its primary button pressed.
    std::shared_ptr<PermissionScreen::ViewState> pressPrimary() {
        auto& w = hostThree(QMWizardStyle::stepper, 0);
        EXPECT_NE(w.permissionScreen(), nullptr);
        if (!w.permissionScreen()) return nullptr;
        w.permissionScreen()->primaryButton()->click();
        settleTasks();
        return w.permissionScreen()->screen().state;
    }
    // Seconds run until `state` has counted `n` (one tick a second; a bound keeps a stopped count finite).
    void untilWaited(const PermissionScreen::ViewState& state, int n) {
        for (int i = 0; i < n + 3 && state.waitedSeconds < n; ++i) second();
    }
};

TEST_F(Waiting, NothingCountsBeforeThePressAndAfterItAFreshCopyIsAskedEveryThirdSecond) {
    auto& w = hostThree(QMWizardStyle::stepper, 0);
    auto state = w.permissionScreen()->screen().state;
    seconds(6);
    EXPECT_EQ(state->waitedSeconds, 0) << "the ticker runs, but nothing was asked of macOS yet";
    EXPECT_EQ(asksEntered, 0);
    EXPECT_TRUE(state->waitTicker.has_value());

    w.permissionScreen()->primaryButton()->click();
    settleTasks();
    ASSERT_TRUE(state->didAsk);
    EXPECT_EQ(w.permissionScreen()->primaryButton()->label()->text().toStdString(), "Waiting for macOS");
    untilWaited(*state, 2);
    EXPECT_TRUE(asks.empty()) << "not before the third second";
    untilWaited(*state, 10);
    EXPECT_EQ(state->waitedSeconds, 10);
    EXPECT_EQ(asks, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(maxInFlight, 1);
    EXPECT_EQ(restartCalls, 0) << "empty answers restart nothing";
    EXPECT_FALSE(state->freshInFlight);
}

TEST_F(Waiting, AQuestionStillOutKeepsTheNextOnesBack) {
    auto state = pressPrimary();
    ASSERT_TRUE(state);
    hold();
    untilWaited(*state, 9);
    EXPECT_EQ(asks, std::vector<int>{3}) << "the question of the third second is still out at 6 and 9";
    EXPECT_EQ(asksEntered, 1);
    EXPECT_TRUE(state->freshInFlight);
    release();
    EXPECT_FALSE(state->freshInFlight);
    untilWaited(*state, 12);
    EXPECT_EQ(asks, (std::vector<int>{3, 12}));
    EXPECT_EQ(maxInFlight, 1);
}

enum class Meanwhile { nothing, granted, left };

struct AnswerCase {
    const char* name;
    Answer answer;
    bool restartStarts;
    Meanwhile meanwhile;  // what happens while the question of the third second is out
    bool restartAsked;
    bool restarting;
    std::vector<int> asksBySixth;  // the questions once the screen counted six seconds
};

class Answers : public Waiting, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, EachAnswerDoesWhatTheScreenSays) {
    const AnswerCase& c = GetParam();
    answer = c.answer;
    restartStarts = c.restartStarts;
    auto state = pressPrimary();
    ASSERT_TRUE(state);
    hold();
    untilWaited(*state, 3);
    ASSERT_EQ(asks, std::vector<int>{3});
    ASSERT_TRUE(state->freshInFlight);
    switch (c.meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::granted:
            machine.grants["p0"] = true;
            run(1.0);
            ASSERT_EQ(widget->permissionScreen()->screen().state, state) << "the same screen, now granted";
            ASSERT_TRUE(widget->permissionScreen()->screen().isGranted);
            break;
        case Meanwhile::left:
            widget->permissionScreen()->skipButton()->click();
            settle();
            ASSERT_TRUE(state->left);
            break;
    }
    release();
    EXPECT_FALSE(state->freshInFlight) << "every answer clears the question";
    EXPECT_EQ(restartCalls > 0, c.restartAsked);
    EXPECT_EQ(state->restarting, c.restarting);
    if (c.meanwhile != Meanwhile::nothing) return;
    auto* screen = widget->permissionScreen();
    ASSERT_NE(screen, nullptr);
    const std::string status = screen->statusLabel()->text().toStdString();
    EXPECT_EQ(status.find("Restarting App so it can see that.") != std::string::npos, c.restarting) << status;
    untilWaited(*state, 6);
    EXPECT_EQ(asks, c.asksBySixth);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, Answers,
    testing::Values(
        AnswerCase{"HeldAndRestartStarted", Grants{{"p0", true}}, true, Meanwhile::nothing, true, true, {3}},
        AnswerCase{"HeldButRestartDeclinedAsksAgainThreeSecondsLater", Grants{{"p0", true}}, false, Meanwhile::nothing,
                   true, false, {3, 6}},
        AnswerCase{"NoAnswer", std::nullopt, true, Meanwhile::nothing, false, false, {3, 6}},
        AnswerCase{"EmptyMap", Grants{}, true, Meanwhile::nothing, false, false, {3, 6}},
        AnswerCase{"WithoutThisPermission", Grants{{"p1", true}}, true, Meanwhile::nothing, false, false, {3, 6}},
        AnswerCase{"ThisPermissionOff", Grants{{"p0", false}, {"p1", true}}, true, Meanwhile::nothing, false, false,
                   {3, 6}},
        AnswerCase{"HeldButTheGrantCameFirst", Grants{{"p0", true}}, true, Meanwhile::granted, false, false, {}},
        AnswerCase{"HeldButTheScreenLeftFirst", Grants{{"p0", true}}, true, Meanwhile::left, false, false, {}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmelo::test
