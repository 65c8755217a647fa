// The root view's steps: which screen each step shows in each style, the footer and its Back button,
// and the actions the screens are handed (start, not now, skip, continue, back, advance), including
// steps outside the list.
#include "RootViewFixture.h"

namespace murmelo::test {
namespace {

using Content = View::Content;

// Each value selects one call on the view in the test's switch; none leaves the view as it
// appeared.
enum class Action { none, start, skip, continueOn, back, advance, notNow };

// One table row: count permissions named p0 onward, of which the indexes in granted read as
// granted. The view opens at initial (or its default), action is applied, and then the step must
// equal expected and the content must equal shows.
struct StepCase {
    const char* name;
    QMWizardStyle style;
    int count;
    std::set<int> granted;  // indexes that read granted
    std::optional<int> initial;
    Action action;
    int expected;
    Content shows;
};

class Steps : public RootViewTest, public testing::WithParamInterface<StepCase> {};

TEST_P(Steps, MoveAsTheTableSays) {
    const StepCase& c = GetParam();
    std::vector<QMPermission> list;
    // The same name is used for the permission and its grant entry, so index i in granted makes
    // "p<i>" read true.
    for (int i = 0; i < c.count; ++i) {
        list.push_back(perm("p" + std::to_string(i)));
        machine.grants["p" + std::to_string(i)] = c.granted.count(i) > 0;
    }
    View& v = make(list, c.style, c.initial);
    // appear() runs before the action so the view has taken its first readings when the action is
    // applied.
    v.appear();
    switch (c.action) {
        case Action::none: break;
        case Action::start: v.start(); break;
        case Action::skip: v.skip(); break;
        case Action::continueOn: v.continueOn(); break;
        case Action::back: v.back(); break;
        case Action::advance: v.advance(); break;
        case Action::notNow: v.notNow(); break;
    }
    EXPECT_EQ(v.step(), c.expected);
    EXPECT_EQ(v.content(), c.shows);
    // The step is checked again after a refresh to show that re-reading the permissions leaves it
    // alone, even on the done screen or outside the list.
    v.refresh();
    EXPECT_EQ(v.step(), c.expected) << "a refresh never moves the step";
}

const auto stepper = QMWizardStyle::stepper;
const auto checklist = QMWizardStyle::checklist;

// The case name becomes the test name. Worked examples: with p0 granted, start lands on step 1,
// the first outstanding one. With all three granted, start lands on 3, which equals count and
// shows done. With count 0, start gives step 0, already equal to count, so done. Steps below 0 in
// the stepper show the summary and Back leaves them there; steps at or past count show done.
INSTANTIATE_TEST_SUITE_P(
    RootView, Steps,
    testing::Values(
        StepCase{"StepperOpensOnItsSummary", stepper, 3, {}, std::nullopt, Action::none, -1, Content::summary},
        StepCase{"ChecklistOpensOnItsList", checklist, 3, {}, std::nullopt, Action::none, -1, Content::checklist},
        StepCase{"InitialStepShown", stepper, 3, {}, 1, Action::none, 1, Content::permission},
        StepCase{"StartAtTheFirstOutstanding", stepper, 3, {0}, std::nullopt, Action::start, 1, Content::permission},
        StepCase{"StartWithNothingGranted", stepper, 3, {}, std::nullopt, Action::start, 0, Content::permission},
        StepCase{"StartWithAllGrantedIsDone", stepper, 3, {0, 1, 2}, std::nullopt, Action::start, 3, Content::done},
        StepCase{"SkipOnTheLastIsDone", stepper, 3, {}, 2, Action::skip, 3, Content::done},
        StepCase{"SkipOnTheLastInTheChecklist", checklist, 3, {}, 2, Action::skip, -1, Content::checklist},
        StepCase{"ContinueMovesOn", stepper, 3, {}, 0, Action::continueOn, 1, Content::permission},
        StepCase{"ContinueInTheChecklistReturns", checklist, 3, {}, 0, Action::continueOn, -1, Content::checklist},
        StepCase{"AdvanceFromTheLastInTheChecklist", checklist, 3, {}, 2, Action::advance, -1, Content::checklist},
        StepCase{"AdvanceStopsAtDone", stepper, 3, {}, 3, Action::advance, 3, Content::done},
        StepCase{"BackFromDoneToTheLast", stepper, 3, {}, 3, Action::back, 2, Content::permission},
        StepCase{"BackOnTheFirstIsNotOffered", stepper, 3, {}, 0, Action::back, 0, Content::permission},
        StepCase{"BackInTheChecklist", checklist, 3, {}, 1, Action::back, -1, Content::checklist},
        StepCase{"BelowTheListIsTheOverview", stepper, 3, {}, -5, Action::back, -5, Content::summary},
        StepCase{"FarPastTheListIsDoneWithoutBack", stepper, 3, {}, 6, Action::back, 6, Content::done},
        StepCase{"PastTheListInTheChecklistIsDone", checklist, 3, {}, 3, Action::back, 3, Content::done},
        StepCase{"SkipOutsideTheListDoesNothing", stepper, 3, {}, 6, Action::skip, 6, Content::done},
        StepCase{"EmptyListStartsDone", stepper, 0, {}, std::nullopt, Action::start, 0, Content::done}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// The expected footer for one style, permission count and starting step: whether it shows, its
// divider opacity and whether Back is live.
struct FooterCase {
    QMWizardStyle style;
    int count;
    int step;
    bool shown;
    double opacity;
    bool backLive;
};

TEST_F(RootViewTest, FooterRulesForOneAndTwoPermissions) {
    // Examples: a stepper of one hides the footer at -1 and at 0. A stepper of two at step 5 shows
    // the footer at 0.5 opacity but with an inert Back. A checklist of two at step 2 (done) hides
    // the footer.
    const FooterCase cases[] = {
        {stepper, 1, -1, false, 0, false}, {stepper, 1, 0, false, 0, false}, {stepper, 1, 1, true, 0.5, true},
        {stepper, 2, 0, true, 0, false},   {stepper, 2, 1, true, 0.5, true}, {stepper, 2, 2, true, 0.5, true},
        {stepper, 2, 5, true, 0.5, false}, {checklist, 2, -1, false, 0, false}, {checklist, 2, 0, true, 0.5, true},
        {checklist, 2, 1, true, 0.5, true}, {checklist, 2, 2, false, 0, false}, {checklist, 1, 0, true, 0.5, true},
    };
    for (const auto& c : cases) {
        std::vector<QMPermission> list;
        for (int i = 0; i < c.count; ++i) list.push_back(perm("p" + std::to_string(i)));
        // make() reconfigures the kit and replaces the view each round, and view.reset() at the
        // end releases it before the next case.
        View& v = make(list, c.style, c.step);
        v.appear();
        const auto f = v.footer();
        const std::string what = std::string(c.style == stepper ? "stepper" : "checklist") + " of " +
                                 std::to_string(c.count) + " at " + std::to_string(c.step);
        EXPECT_EQ(f.shown, c.shown) << what;
        EXPECT_EQ(f.dividerOpacity, c.opacity) << what;
        EXPECT_EQ(f.backLive, c.backLive) << what;
        EXPECT_EQ(v.showsBack(), c.backLive) << what;
        // An inert Back does nothing when pressed anyway.
        const int before = v.step();
        v.back();
        // Only an inert Back is checked for not moving; where Back is live, the step it reaches is
        // not asserted here.
        if (!c.backLive) {
            EXPECT_EQ(v.step(), before) << what;
        }
        view.reset();
    }
}

// "a" reads granted and "b" and "c" do not; "c" is optional.
TEST_F(RootViewTest, NotNowSkipsEveryOutstandingPermissionAndCloses) {
    machine.grants = {{"a", true}, {"b", false}, {"c", false}};
    View& v = make({perm("a"), perm("b"), perm("c", Pane::screenRecording(), true)}, stepper);
    v.appear();
    v.notNow();
    // Not now marks every outstanding permission as skipped, including the optional one and ones
    // never shown, closes the wizard once and writes the record.
    EXPECT_EQ(W::skippedIDs(), (std::set<std::string>{"b", "c"})) << "never-shown ones too, granted ones left alone";
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(recordWritten());
}

// Skip at step 1 marks only "b", moves on to step 2 and does not close. The later finish() is what
// calls the close callback.
TEST_F(RootViewTest, SkipMarksTheShownPermissionOnly) {
    View& v = make({perm("a"), perm("b"), perm("c")}, stepper, 1);
    v.appear();
    v.skip();
    EXPECT_EQ(W::skippedIDs(), (std::set<std::string>{"b"}));
    EXPECT_EQ(v.step(), 2);
    EXPECT_EQ(closes, 0);
    v.finish();
    EXPECT_EQ(closes, 1);
}

// For the checklist, the minimum height comes from checklistHeight with the subtitle and the three
// benefit texts. That result is at least 84 × 3 + 262 = 514. The stepper's minimum frame is fixed
// at 620 by 560.
TEST_F(RootViewTest, MinimumFrameFollowsTheScreen) {
    View& v = make({perm("a"), perm("b"), perm("c", Pane::screenRecording(), true)}, checklist);
    v.appear();
    EXPECT_EQ(v.minimumWidth(), 580);
    const std::string subtitle = ChecklistScreen::subtitleText({"App", "app"}, 3, 1, false);
    EXPECT_EQ(v.minimumHeight(),
              View::checklistHeight(3, subtitle, {"Benefit of a.", "Benefit of b.", "Benefit of c."}));
    EXPECT_GE(v.minimumHeight(), 84 * 3 + 262);
    View& s = make({perm("a")}, stepper);
    s.appear();
    EXPECT_EQ(s.minimumWidth(), 620);
    EXPECT_EQ(s.minimumHeight(), 560);
}

}  // namespace
}  // namespace murmelo::test
