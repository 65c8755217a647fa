// The buttons of the hosted screens, pressed on the real widgets, one row per case: where each leaves
// the wizard, what it marks skipped, whether it closes, and whether the footer offers Back there.
#include "FlowsFixture.h"

namespace murmelo::test {
namespace {

// Which button a case clicks. With `nothing`, only the wizard's own opening is checked, as in the
// step -7 row.
enum class Press { nothing, start, notNow, skipForNow, skip, back, done };

// One table row. The expected fields describe the state after the press: `step` as the model
// reports it, `shows` as the content kind, `skipped` as the skipped IDs, and `closes` as the count
// of close-callback calls.
struct ButtonCase {
    const char* name;
    QMWizardStyle style;
    std::set<std::string> granted;
    // The step the wizard opens on. Rows that leave it unset press Start or Not Now (which need
    // the summary) or Skip for now (which needs the checklist).
    std::optional<int> initial;
    Press press;
    // Not clamped to the list: an initial step of -7 or 9 is expected back unchanged.
    int step;
    Content shows;
    std::set<std::string> skipped;
    int closes;
    bool backOffered;  // after the press
};

class Buttons : public FlowsTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(Buttons, LeaveTheWizardWhereTheTableSays) {
    const ButtonCase& c = GetParam();
    // Grants are set before hosting, so the wizard sees them from the start. With p0 and p1
    // granted, Start lands on step 2.
    for (const auto& id : c.granted) machine.grants[id] = true;
    auto& w = hostThree(c.style, c.initial);
    // Read before the click, so the Back case can tell an offered Back from an inert one.
    const bool backBefore = w.backButton()->isVisible();
    switch (c.press) {
        case Press::nothing: break;
        // ASSERT leaves the test at once, so a row naming a screen that isn't shown fails instead
        // of dereferencing null.
        case Press::start: ASSERT_NE(w.summary(), nullptr); w.summary()->startButton()->click(); break;
        case Press::notNow: ASSERT_NE(w.summary(), nullptr); w.summary()->notNowButton()->click(); break;
        case Press::skipForNow:
            ASSERT_NE(w.checklist(), nullptr);
            // Skip for now exists only as the footer's skip-link kind. Any other footer kind would
            // make the same button do something else.
            ASSERT_EQ(w.checklist()->footerKind(), ChecklistScreen::Footer::skipLink);
            w.checklist()->footerButton()->click();
            break;
        case Press::skip:
            ASSERT_NE(w.permissionScreen(), nullptr);
            ASSERT_NE(w.permissionScreen()->skipButton(), nullptr);
            w.permissionScreen()->skipButton()->click();
            break;
        case Press::back:
            // Pressed whether or not it is offered: an inert Back must do nothing.
            w.backButton()->click();
            if (!backBefore) {
                // With no initial step, -1 is the expected step.
                EXPECT_EQ(w.model().step(), c.initial.value_or(-1)) << "Back not offered, yet it moved";
            }
            break;
        case Press::done: ASSERT_NE(w.done(), nullptr); w.done()->doneButton()->click(); break;
    }
    // Posted work and deferred deletes run first, so step, content and Back reflect the click.
    settle();
    EXPECT_EQ(w.model().step(), c.step);
    EXPECT_EQ(w.contentKind(), c.shows);
    EXPECT_EQ(W::skippedIDs(), c.skipped);
    EXPECT_EQ(closes, c.closes);
    // The visible button and the model's flag must agree after every press.
    EXPECT_EQ(w.backButton()->isVisible(), c.backOffered);
    EXPECT_EQ(w.model().showsBack(), c.backOffered);
    // hostThree names permissions by index, so step 2 must show p2.
    if (c.shows == Content::permission) {
        ASSERT_NE(w.permissionScreen(), nullptr);
        EXPECT_EQ(w.permissionScreen()->screen().permission.id, "p" + std::to_string(c.step));
    }
    // Nothing the clock does afterwards moves the step: only the buttons do.
    run(2.0);
    EXPECT_EQ(w.model().step(), c.step);
}

const auto stepper = QMWizardStyle::stepper;
const auto checklist = QMWizardStyle::checklist;
using Set = std::set<std::string>;

// The test name comes from `name`, so each one must be unique and a valid identifier. For example,
// Not Now with only p1 granted skips p0 and p2, closes once and leaves step -1.
INSTANTIATE_TEST_SUITE_P(
    Flows, Buttons,
    testing::Values(
        ButtonCase{"StartWithEveryPermissionGrantedIsDone", stepper, {"p0", "p1", "p2"}, std::nullopt, Press::start, 3,
                   Content::done, {}, 0, true},
        ButtonCase{"StartSkipsOverGrantedOnes", stepper, {"p0", "p1"}, std::nullopt, Press::start, 2,
                   Content::permission, {}, 0, true},
        ButtonCase{"BackIsNotOfferedOnTheFirstScreen", stepper, {}, 0, Press::back, 0, Content::permission, {}, 0,
                   false},
        ButtonCase{"BackFromTheSecondScreen", stepper, {}, 1, Press::back, 0, Content::permission, {}, 0, false},
        ButtonCase{"BackInTheChecklistFromTheFirstScreen", checklist, {}, 0, Press::back, -1, Content::checklist, {},
                   0, false},
        ButtonCase{"BackInTheChecklistFromTheLastScreen", checklist, {}, 2, Press::back, -1, Content::checklist, {}, 0,
                   false},
        ButtonCase{"NotNowSkipsNeverShownOnesAndLeavesGrantedOnes", stepper, {"p1"}, std::nullopt, Press::notNow, -1,
                   Content::summary, Set{"p0", "p2"}, 1, false},
        ButtonCase{"SkipForNowOnTheChecklistDoesTheSame", checklist, {"p0"}, std::nullopt, Press::skipForNow, -1,
                   Content::checklist, Set{"p1", "p2"}, 1, false},
        ButtonCase{"SkipOnTheLastScreenOfTheStepperIsDone", stepper, {}, 2, Press::skip, 3, Content::done, Set{"p2"}, 0,
                   true},
        ButtonCase{"SkipOnTheLastScreenOfTheChecklistReturnsToIt", checklist, {}, 2, Press::skip, -1,
                   Content::checklist, Set{"p2"}, 0, false},
        ButtonCase{"AnInitialStepBelowTheListIsTheSummary", stepper, {}, -7, Press::nothing, -7, Content::summary, {},
                   0, false},
        ButtonCase{"AnInitialStepPastTheListIsDoneWithoutBack", stepper, {}, 9, Press::back, 9, Content::done, {}, 0,
                   false},
        ButtonCase{"DoneOnAStepPastTheListCloses", stepper, {}, 9, Press::done, 9, Content::done, {}, 1, false},
        ButtonCase{"AnInitialStepPastTheListInTheChecklistIsDone", checklist, {}, 3, Press::back, 3, Content::done, {},
                   0, false}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmelo::test
