// The window renders' plan: which frames each style shows with which forced readings, the window
// sizes, the height and row-growth variables, and the fit verdict's thresholds.
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "permwizard/QMWindowshotFrames.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

namespace W = QMWindowshot;
namespace Pane = QMPermissionProbes::Pane;

QMPermission permission(const std::string& id, const std::string& url) {
    return QMPermission(id, id, "Lets it " + id + ".", {"one", "two", "three"}, "Never more.", url, [] { return false; });
}
QMChecklistStep step(const std::string& id) { return QMChecklistStep(id, id, "Finish " + id + ".", "gear", "Open"); }

std::vector<std::string> names(const W::Plan& plan) {
    std::vector<std::string> out;
    for (const auto& f : plan.frames) out.push_back(f.name);
    return out;
}

const QMWizardProduct kPlain("Murmelo", "murmelo");
const QMWizardProduct kLegacy("Murmelo", "murmelo", std::nullopt, std::nullopt, std::nullopt, {"com.example.old"});

// Each of the three permissions yields three stepper frames (plain, waiting, granted), so the plan
// is summary + 3 × 3 + done = 11 frames; the Frame fields compared are name, step index, forced
// granted ids, the fourth flag and the legacy-notice flag.
TEST(WindowshotPlan, StepperShowsEachPermissionThreeWaysBetweenSummaryAndDone) {
    const std::vector<QMPermission> list = {permission("microphone", Pane::microphone()),
                                            permission("accessibility", Pane::accessibility()),
                                            permission("screen", Pane::screenRecording())};
    const auto plan = W::plan(QMWizardStyle::stepper, kPlain, list, {});
    ASSERT_EQ(plan.frames.size(), 11u);
    // The summary frame sits before every step, so its step index is -1.
    EXPECT_EQ(plan.frames[0], (W::Frame{"summary", -1, {}, false, false}));
    EXPECT_EQ(plan.frames[4], (W::Frame{"accessibility", 1, {}, false, false}));
    // The waiting frame differs from the plain one only in its fourth flag, still on the same step
    // index.
    EXPECT_EQ(plan.frames[5], (W::Frame{"accessibility-waiting", 1, {}, true, false}));
    // A granted frame forces exactly its own permission's id on, not the ones granted before it.
    EXPECT_EQ(plan.frames[6], (W::Frame{"accessibility-granted", 1, {"accessibility"}, false, false}));
    // The done frame takes step 3, one past the last permission's index 2.
    EXPECT_EQ(plan.frames[10], (W::Frame{"done", 3, {}, false, false}));
    // A stepper plan never marks any frame as showing a permission inside Settings.
    EXPECT_TRUE(plan.inSettings.empty());
}

// With legacy identifiers on the product, accessibility gains a fourth "legacy-cleared" frame
// after its granted one, while login, opened through the login-items pane, gets none.
TEST(WindowshotPlan, LegacyClearedFramesNeedLegacyIdentifiersAndAPrivacyService) {
    const std::vector<QMPermission> list = {permission("accessibility", Pane::accessibility()),
                                            permission("login", Pane::loginItems())};
    EXPECT_EQ(names(W::plan(QMWizardStyle::stepper, kLegacy, list, {})),
              (std::vector<std::string>{"summary", "accessibility", "accessibility-waiting", "accessibility-granted",
                                        "accessibility-legacy-cleared", "login", "login-waiting", "login-granted",
                                        "done"}));
    const auto plan = W::plan(QMWizardStyle::stepper, kLegacy, list, {});
    // Index 4 is the legacy-cleared frame: it carries the legacy notice and stays on
    // accessibility's step 0.
    EXPECT_TRUE(plan.frames[4].legacyNotice);
    EXPECT_EQ(plan.frames[4].step, 0);
    // The same list under a product with no legacy identifiers produces no frame whose name
    // contains "legacy".
    for (const auto& f : W::plan(QMWizardStyle::stepper, kPlain, list, {}).frames)
        EXPECT_EQ(f.name.find("legacy"), std::string::npos);
}

// Checklist plans use one fixed sequence of named frames rather than frames per permission; the
// step count and the permission count only add or drop frames.
TEST(WindowshotPlan, ChecklistFramesByPermissionAndStepCount) {
    const auto mic = permission("microphone", Pane::microphone());
    const auto ax = permission("accessibility", Pane::accessibility());
    struct Case {
        std::vector<QMPermission> list;
        std::vector<QMChecklistStep> steps;
        std::vector<std::string> frames;
    };
    // Two permissions give first, in-settings, next, done; a checklist step inserts "step-out"
    // before done; a single permission drops "next".
    const Case cases[] = {
        {{mic, ax}, {}, {"checklist-first", "checklist-in-settings", "checklist-next", "checklist-done"}},
        {{mic, ax}, {step("extension")},
         {"checklist-first", "checklist-in-settings", "checklist-next", "checklist-step-out", "checklist-done"}},
        {{mic}, {}, {"checklist-first", "checklist-in-settings", "checklist-done"}},
        // With one permission the step frame still goes fourth, so after the done frame.
        {{mic}, {step("extension")}, {"checklist-first", "checklist-in-settings", "checklist-done", "checklist-step-out"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(W::plan(QMWizardStyle::checklist, kPlain, c.list, c.steps)), c.frames);

    // Forced grants build up frame by frame: the first id while the second is in Settings, both
    // ids on the step-out frame, and the step's own id joins them on done.
    const auto two = W::plan(QMWizardStyle::checklist, kPlain, {mic, ax}, {step("extension")});
    EXPECT_EQ(two.frames[1].granted, (std::set<std::string>{"microphone"}));
    EXPECT_EQ(two.frames[2].granted, (std::set<std::string>{"microphone"}));
    EXPECT_EQ(two.frames[3].granted, (std::set<std::string>{"microphone", "accessibility"}));
    EXPECT_EQ(two.frames[4].granted, (std::set<std::string>{"microphone", "accessibility", "extension"}));
    // inSettings maps each frame name that shows System Settings to the id being granted there.
    EXPECT_EQ(two.inSettings, (std::map<std::string, std::string>{{"checklist-in-settings", "accessibility"},
                                                                  {"checklist-step-out", "extension"}}));
    // With one permission nothing is granted yet on the in-settings frame, and that frame is
    // assigned to the only permission.
    const auto one = W::plan(QMWizardStyle::checklist, kPlain, {mic}, {});
    EXPECT_TRUE(one.frames[1].granted.empty());
    EXPECT_EQ(one.inSettings.at("checklist-in-settings"), "microphone");
}

TEST(WindowshotPlan, OnlyASwitchOnlyListGetsItsOwnScreenShownAsAsked) {
    const auto mic = permission("microphone", Pane::microphone());
    // login points at the switch-only pane; dragged keeps that pane but needs a manual drag, which
    // keeps it off the own-screen path.
    auto login = permission("login", std::string("x-apple.systempreferences:") + QMPermissionWizard::switchOnlyPaneID);
    auto dragged = login;
    dragged.id = "dragged";
    dragged.requiresManualDrag = true;
    // Three permissions add no "next" variants: the four checklist frames plus one own screen for
    // login make five.
    const auto plan = W::plan(QMWizardStyle::checklist, kPlain, {mic, login, dragged}, {});
    ASSERT_EQ(plan.frames.size(), 5u);
    // The own screen uses login's list index as its step, forces only the permissions listed
    // before it, and sets the fourth flag as the waiting frames do.
    EXPECT_EQ(plan.frames[4], (W::Frame{"checklist-own-login", 1, {"microphone"}, true, false}));
    // Its own id is never shown granted on its own screen.
    const auto first = W::plan(QMWizardStyle::checklist, kPlain, {login, mic}, {});
    // Listed first, login's own screen has step 0 and nothing granted, since nothing precedes it.
    EXPECT_EQ(first.frames.back(), (W::Frame{"checklist-own-login", 0, {}, true, false}));
}

// The third argument is the height for stepper frames and checklist own screens, the fourth for
// plain checklist pages; widths are 580 for checklist pages and 660 otherwise.
TEST(WindowshotPlan, WindowSizes) {
    const W::Frame page{"checklist-first", -1, {}, false, false}, own{"checklist-own-x", 0, {}, true, false};
    EXPECT_EQ(W::windowSize(page, QMWizardStyle::checklist, 700, 514).width, 580);
    EXPECT_EQ(W::windowSize(page, QMWizardStyle::checklist, 700, 514).height, 514);
    EXPECT_EQ(W::windowSize(own, QMWizardStyle::checklist, 700, 514).width, 660);
    EXPECT_EQ(W::windowSize(own, QMWizardStyle::checklist, 700, 514).height, 700);
    EXPECT_EQ(W::windowSize(page, QMWizardStyle::stepper, 640, 514).width, 660);
    EXPECT_EQ(W::windowSize(page, QMWizardStyle::stepper, 640, 514).height, 640);
}

// windowHeight takes a whole string that parses as a finite number, negatives and zero included;
// null, empty, non-numeric, infinite, NaN, unit-suffixed or space-led text falls back to the given
// default of 700.
TEST(WindowshotPlan, TheVariablesReadOnlyWhatTheyMean) {
    struct Case {
        const char* value;
        double height;
    };
    for (const Case c : {Case{nullptr, 700}, Case{"", 700}, Case{"abc", 700}, Case{"inf", 700}, Case{"nan", 700},
                         Case{"-inf", 700}, Case{"500pt", 700}, Case{" 500", 700}, Case{"500", 500},
                         Case{"559.6", 559.6}, Case{"-5", -5}, Case{"0", 0}})
        EXPECT_EQ(W::windowHeight(c.value, 700), c.height) << (c.value ? c.value : "(unset)");
    // Row growth turns off only for the exact text "0"; unset, empty, "00", "false" and "1" all
    // read as on.
    EXPECT_FALSE(W::rowGrowth("0"));
    for (const char* on : {static_cast<const char*>(nullptr), "", "00", "false", "1"}) EXPECT_TRUE(W::rowGrowth(on));
}

// The scroll pair is compared first value against second, and shortfalls are rounded to whole
// points: 560 − 559.4 = 0.6 reports "by 1pt", while 559.6 passes the 560pt minimum.
TEST(WindowshotPlan, FitVerdicts) {
    struct Case {
        double height;
        std::optional<std::pair<double, double>> scroll;
        bool checklistPage;
        std::set<std::string> cut;
        std::string status;
        bool failed;
    };
    // Precedence as traced: cut row text on a checklist page beats the clip (500 with "mic"
    // reports only the cut), the clip beats overflow, and without a scroll view only a checklist
    // page counts as fitting; cut ids print in set order, so "accessibility" precedes "speech".
    const Case cases[] = {
        {500, std::nullopt, false, {}, "CLIPPED by 60pt (window below the 560pt minimum)", true},
        {559.4, std::pair{100.0, 400.0}, false, {}, "CLIPPED by 1pt (window below the 560pt minimum)", true},
        {559.6, std::pair{400.0, 400.0}, false, {}, "fits", false},
        {700, std::pair{700.6, 700.0}, false, {}, "OVERFLOWS by 1pt", true},
        {700, std::pair{700.4, 700.0}, false, {}, "fits", false},
        {700, std::nullopt, true, {}, "fits (plain stack chosen)", false},
        {700, std::nullopt, false, {}, "fit NOT MEASURED (no scroll view on this screen)", false},
        {700, std::nullopt, true, {"speech", "accessibility"}, "ROW TEXT CUT OFF (accessibility, speech)", true},
        {700, std::nullopt, false, {"speech"}, "fit NOT MEASURED (no scroll view on this screen)", false},
        {500, std::nullopt, true, {"mic"}, "ROW TEXT CUT OFF (mic)", true},
    };
    for (const auto& c : cases) {
        const auto verdict = W::fit(c.height, c.scroll, c.checklistPage, c.cut);
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.failed, c.failed) << c.status;
    }
}

// Length counts characters, so six two-byte é letters are shorter than seven ASCII ones; an empty
// list yields an empty string, and on a tie the earlier title wins.
TEST(WindowshotPlan, TheCardsShowTheLongestListNameFirstOfEqualLength) {
    struct Case {
        std::vector<std::string> titles;
        std::string longest;
    };
    const Case cases[] = {
        {{}, ""},
        {{"Microphone", "Screen & System Audio Recording", "Accessibility"}, "Screen & System Audio Recording"},
        {{"Camera", "Screen", "Abc"}, "Camera"},  // equal length: the first
        // Characters, not bytes: six accented letters are shorter than seven plain ones.
        {{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "abcdefg"}, "abcdefg"},
        {{"abcdef", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}, "abcdef"},
    };
    for (const auto& c : cases) EXPECT_EQ(W::longestTitle(c.titles), c.longest);
}

// A complete run prints one size line with width 660 and the height cut down to a whole number
// (559.6 → 559), with 1e300 printed as 1000000000000000; fewer frames written than expected prints
// "NOT MEASURED" with no size, and failures add one line joining names in the given order.
TEST(WindowshotPlan, ClosingLines) {
    struct Case {
        size_t written, expected;
        double height;
        std::vector<std::string> failures;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {28, 28, 700, {}, {"windowshot: 28 frames at 660x700 (+6 drag-panel frames)"}},
        {28, 28, 559.6, {}, {"windowshot: 28 frames at 660x559 (+6 drag-panel frames)"}},
        {28, 28, 500, {"summary-dark", "done-light"},
         {"windowshot: 28 frames at 660x500 (+6 drag-panel frames)",
          "windowshot: content runs past the fold on summary-dark, done-light"}},
        {6, 28, -5, {"summary-dark"},
         {"windowshot: NOT MEASURED, 6 of 28 frames", "windowshot: content runs past the fold on summary-dark"}},
        {27, 28, 700, {}, {"windowshot: NOT MEASURED, 27 of 28 frames"}},
        {28, 28, 1e300, {}, {"windowshot: 28 frames at 660x1000000000000000 (+6 drag-panel frames)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(W::summary(c.written, c.expected, c.height, c.failures), c.lines);
}

}  // namespace
}  // namespace murmelo
