// The wizard's presentation rules: the style in force, the ask sentence and subtitles, the
// checklist's height measured with our fonts, and the lists that take a dragged app.
#include "tests/permissions/PermissionsFixture.h"

#include "permscreens/ChecklistScreen.h"
#include "permscreens/QMDragCompanion.h"
#include "permissions/QMPermissionProbes.h"
#include "permscreens/QMPermissionWizardView.h"
#include "platform/Defaults.h"
#include "platform/Privacy.h"
#include "tests/support/CaseName.h"

using namespace murmelo;
using murmelo::test::PermissionsTest;
namespace Pane = murmelo::QMPermissionProbes::Pane;

namespace {

TEST_F(PermissionsTest, StyleTakesTheVariableThenTheDefaultsThenTheAppThenChecklist) {
    auto& standard = platform::Defaults::standard();
    // The precedence traced here: with nothing set the style is checklist, an app preference beats
    // that, a defaults string beats the app preference, and the environment variable beats the
    // defaults in either direction.
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::checklist);
    QMWizardStyles::setAppPreference(QMWizardStyle::stepper);
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::stepper);
    QMWizardStyles::setAppPreference(QMWizardStyle::checklist);
    standard.setString("QMPermissionWizardStyle", "stepper");
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::stepper);
    ::setenv("QM_PERMISSION_WIZARD_STYLE", "checklist", 1);
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::checklist);
    standard.setString("QMPermissionWizardStyle", "checklist");
    ::setenv("QM_PERMISSION_WIZARD_STYLE", "stepper", 1);
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::stepper);
}

// Each bad value differs from a valid word only by case or surrounding space, or is empty; both
// sources hold it and current() still falls through to the app preference, so only an exact,
// case-sensitive word is taken.
TEST_F(PermissionsTest, StyleIgnoresAnyOtherWordAndAskTheNextSource) {
    auto& standard = platform::Defaults::standard();
    QMWizardStyles::setAppPreference(QMWizardStyle::stepper);
    for (const char* bad : {"Stepper", " checklist", "", "checklist "}) {
        ::setenv("QM_PERMISSION_WIZARD_STYLE", bad, 1);
        standard.setString("QMPermissionWizardStyle", bad);
        EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::stepper) << "'" << bad << "'";
    }
    ::unsetenv("QM_PERMISSION_WIZARD_STYLE");
    QMWizardStyles::setAppPreference(std::nullopt);
    // The environment is unset and there is no app preference, so an integer under the defaults
    // key is the only source left; it is not read as a style, and the built-in checklist applies.
    standard.setInteger("QMPermissionWizardStyle", 1);  // a number is no word
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyle::checklist);
    // rawValue gives the word the sources are matched against; allCases lists stepper before
    // checklist.
    EXPECT_EQ(rawValue(QMWizardStyle::stepper), "stepper");
    EXPECT_EQ(allCases<QMWizardStyle>(), (std::vector<QMWizardStyle>{QMWizardStyle::stepper, QMWizardStyle::checklist}));
}

// One parameterised case: name labels the instance through ByName, required and optional go to
// askLine, and sentence is the exact expected result.
struct AskRow {
    std::string name;
    long long required, optional;
    std::string sentence;
};
class AskLine : public testing::TestWithParam<AskRow> {};

TEST_P(AskLine, SaysHowManyPermissionsAreNeeded) {
    EXPECT_EQ(ChecklistScreen::askLine(GetParam().required, GetParam().optional), GetParam().sentence);
}

// Traced rules: zero required switches to the "works better with" form; "permission" and "it" are
// singular only when the count in question is one; the optional clause appears only for a positive
// optional count; 0 to 9 are spelled, 10 and up are digits; 0 and 0 still say "zero permissions".
INSTANTIATE_TEST_SUITE_P(
    Cases, AskLine,
    testing::Values(
        AskRow{"none_required_one_optional", 0, 1,
               "works better with one optional permission from macOS. Here is what it adds."},
        AskRow{"none_required_three_optional", 0, 3,
               "works better with three optional permissions from macOS. Here is what each one adds."},
        AskRow{"one_required", 1, 0, "needs one permission from macOS. Here is what it is for."},
        AskRow{"one_and_one", 1, 1,
               "needs one permission from macOS, and one more is optional. Here is what each one is for."},
        AskRow{"one_and_two", 1, 2,
               "needs one permission from macOS, and two more are optional. Here is what each one is for."},
        AskRow{"two_required", 2, 0, "needs two permissions from macOS. Here is what each one is for."},
        AskRow{"none", 0, 0, "needs zero permissions from macOS. Here is what each one is for."},
        AskRow{"three_and_one", 3, 1,
               "needs three permissions from macOS, and one more is optional. Here is what each one is for."},
        AskRow{"nine_and_ten", 9, 10,
               "needs nine permissions from macOS, and 10 more are optional. Here is what each one is for."},
        AskRow{"twelve", 12, 0, "needs 12 permissions from macOS. Here is what each one is for."},
        // Negative counts are none.
        AskRow{"negative_required", -1, 0, "needs zero permissions from macOS. Here is what each one is for."},
        AskRow{"negative_required_one_optional", -2, 1,
               "works better with one optional permission from macOS. Here is what it adds."},
        AskRow{"one_negative_optional", 1, -3, "needs one permission from macOS. Here is what it is for."}),
    murmelo::test::ByName());

// Only zero to nine become words; every other value, negatives included, is printed as digits with
// its sign.
TEST(Spelled, WordsForZeroToNineThenDigits) {
    EXPECT_EQ(ChecklistScreen::spelled(0), "zero");
    EXPECT_EQ(ChecklistScreen::spelled(9), "nine");
    EXPECT_EQ(ChecklistScreen::spelled(10), "10");
    EXPECT_EQ(ChecklistScreen::spelled(-1), "-1");
}

// The second argument is the total and the third the optional count, so the sentence's required
// count is their difference: 3 and 1 give "two ... and one more is optional".
TEST_F(PermissionsTest, SubtitlesWithAndWithoutSteps) {
    const QMWizardProduct headlined("Murmelo", "murmelo", std::nullopt, std::nullopt, "Type as easy as you speak.");
    const QMWizardProduct plain("Murmelo", "murmelo");
    // The fourth argument is trimmed of its surrounding spaces and newline and opens the subtitle,
    // with the count sentence continuing as "It needs".
    const QMWizardProduct led("Murmelo", "murmelo", std::nullopt, std::string("  Dictate anywhere.\n"));
    EXPECT_EQ(ChecklistScreen::subtitleText(headlined, 3, 1, false),
              "Set up Murmelo. It needs two permissions from macOS, and one more is optional. Here is what each one is for.");
    EXPECT_EQ(ChecklistScreen::subtitleText(plain, 3, 1, false),
              "Murmelo needs two permissions from macOS, and one more is optional. Here is what each one is for.");
    EXPECT_EQ(ChecklistScreen::subtitleText(led, 1, 0, false),
              "Dictate anywhere. It needs one permission from macOS. Here is what it is for.");
    // More optional than permissions: the required count floors at zero.
    EXPECT_EQ(ChecklistScreen::subtitleText(plain, 1, 2, false),
              "Murmelo works better with two optional permissions from macOS. Here is what each one adds.");
    // With steps on, the stepper instruction replaces the count sentence; the headlined and led
    // products keep their opening sentence, and the plain product has no opening.
    EXPECT_EQ(ChecklistScreen::subtitleText(plain, 3, 1, true),
              "Take each step below in order; each one turns Done by itself.");
    EXPECT_EQ(ChecklistScreen::subtitleText(headlined, 3, 1, true),
              "Set up Murmelo. Take each step below in order; each one turns Done by itself.");
    EXPECT_EQ(ChecklistScreen::subtitleText(led, 3, 1, true),
              "Dictate anywhere. Take each step below in order; each one turns Done by itself.");
}

// ---- the checklist's height ----

TEST_F(PermissionsTest, BaseHeightIs84ARowPlus262) {
    // 7 rows give 7 × 84 + 262 = 850; 1, 0 and -4 rows all give 84 + 262 = 346, so the row count
    // is floored at one.
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(7, std::nullopt, {}), 850);
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(1, std::nullopt, {}), 346);
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(0, std::nullopt, {}), 346);
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(-4, std::nullopt, {}), 346);
}

// The subtitle is measured with the real fonts, so an empty or one-line subtitle leaves the height
// unchanged and only wrapped lines beyond the first add to it.
TEST_F(PermissionsTest, SubtitleExtraCountsOnlyLinesBeyondTheFirst) {
    const std::string longSubtitle =
        "Set up Murmelo. It needs two permissions from macOS, and one more is optional. Here is what each one is "
        "for. Every permission below says what it is used for, what it will never do, and what you lose when you "
        "skip it, so nothing here asks for more than dictation needs.";
    // Guards the premise: a subtitle shorter than this might fit one line, and the 25-point bound
    // below would then fail for the wrong reason.
    ASSERT_GE(longSubtitle.size(), 250u);
    const double base = QMPermissionWizardView::checklistHeight(3, std::nullopt, {});
    const double withLong = QMPermissionWizardView::checklistHeight(3, longSubtitle, {});
    // The increase depends on the fonts where the test runs, so it is printed for inspection and
    // only a lower bound is asserted.
    std::printf("measured: %zu-character subtitle adds %.0f pt\n", longSubtitle.size(), withLong - base);
    EXPECT_GE(withLong - base, 25);
    // Equal to its own ceiling means the measured height is rounded up to whole points.
    EXPECT_EQ(withLong, std::ceil(withLong));  // whole points
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(3, std::string("Set up Murmelo."), {}), base);
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(3, std::string(), {}), base);
}

// A benefit of up to two lines adds nothing; a longer one adds its extra lines, and only while row
// growth is on.
TEST_F(PermissionsTest, BenefitExtraCountsLinesBeyondTwoWhileRowsMayGrow) {
    const std::string twoLines = "So the words you say land in the field you are typing in.";
    const std::string longBenefit =
        "So the words you say land in the field you are typing in, in any app you use, with the punctuation and the "
        "names you meant, without copying and pasting anything by hand.";
    ASSERT_GE(longBenefit.size(), 165u);
    const double base = QMPermissionWizardView::checklistHeight(2, std::nullopt, {});
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(2, std::nullopt, {twoLines}), base);
    const double grown = QMPermissionWizardView::checklistHeight(2, std::nullopt, {longBenefit});
    std::printf("measured: %zu-character benefit adds %.0f pt\n", longBenefit.size(), grown - base);
    EXPECT_GE(grown - base, 20);
    // Extras add up row by row.
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(2, std::nullopt, {longBenefit, twoLines, longBenefit}),
              base + 2 * (grown - base));
    // With growth off, even the long benefit leaves the height at the base.
    QMChecklistFit::setGrowRows(false);
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(2, std::nullopt, {longBenefit}), base);
}

// 2000 repetitions of "word " wrap into many lines and must add more than 500 points; the
// 10000-character unbroken run is only held to at least the base height.
TEST_F(PermissionsTest, AVeryLongBenefitGrowsWithoutBound) {
    const std::string huge(10000, 'w');
    std::string words;
    for (int i = 0; i < 2000; ++i) words += "word ";
    const double base = QMPermissionWizardView::checklistHeight(1, std::nullopt, {});
    // An unbroken run is cut at the box's edge; words wrap: both make the row taller, never shorter.
    EXPECT_GT(QMPermissionWizardView::checklistHeight(1, std::nullopt, {words}), base + 500);
    EXPECT_GE(QMPermissionWizardView::checklistHeight(1, std::nullopt, {huge}), base);
}

// ---- drag-capable lists ----

TEST_F(PermissionsTest, OnlyTheFourDragListsTakeADraggedApp) {
    // Builds a permission that differs only in its settings URL; the other arguments are fixed and
    // the probe always reports granted.
    auto make = [](const std::string& url) {
        return QMPermission("p", "P", "b", {"1", "2", "3"}, "never", url, [] { return true; });
    };
    EXPECT_TRUE(QMDragCompanion::isDragCapable(make(Pane::accessibility())));
    EXPECT_TRUE(QMDragCompanion::isDragCapable(make(Pane::fullDisk())));
    EXPECT_TRUE(QMDragCompanion::isDragCapable(make(Pane::inputMonitoring())));
    EXPECT_TRUE(QMDragCompanion::isDragCapable(make(Pane::screenRecording())));
    EXPECT_FALSE(QMDragCompanion::isDragCapable(make(Pane::microphone())));
    EXPECT_FALSE(QMDragCompanion::isDragCapable(make(Pane::loginItems())));
    // A trailing slash makes the URL no longer match the Accessibility pane, so the comparison is
    // against the exact pane URL.
    EXPECT_FALSE(QMDragCompanion::isDragCapable(make(Pane::accessibility() + "/")));
    // Routed to Input Monitoring, the Accessibility entry still takes a dragged app.
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    const QMPermission acc = make(Pane::accessibility());
    ASSERT_EQ(acc.openURL(), Pane::inputMonitoring());
    EXPECT_TRUE(QMDragCompanion::isDragCapable(acc));
}

}  // namespace
