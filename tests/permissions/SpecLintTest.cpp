// The copy rules: each rule's finding and exact detail, their order, the bundle's picture lookup,
// and the self-test with a rule switched off.
#include "PermissionsFixture.h"

#include "permissions/QMPermissionProbes.h"
#include "tests/support/CaseName.h"

#include <sstream>

using namespace murmelo;
using murmelo::test::PermissionsTest;
namespace Pane = murmelo::QMPermissionProbes::Pane;
namespace Lint = murmelo::QMPermissionSpecLint;

namespace {

// A spec that passes every rule: three non-blank bullets, a boundary with "only" and "never", a
// benefit, a pane link, and no dialog image; each rule test changes one field of it.
QMPermissionSpec good(std::string id = "screen") {
    QMPermissionSpec s;
    s.id = std::move(id);
    s.title = "Screen Recording";
    s.benefit = "So it can see the window you point at.";
    s.bullets = {"Read the front window", "Capture a region you pick", "Skip what you did not open"};
    s.boundary = "Only captures while you use it, never in the background.";
    s.settingsURL = Pane::screenRecording();
    return s;
}

// Picture lookups that ignore the name: with noImages any set dialogImageName fails, with
// allImages only a blank name can still draw the dialog-image finding.
bool noImages(const std::string&, bool) { return false; }
bool allImages(const std::string&, bool) { return true; }

// Reduces findings to their rule names, keeping their order.
std::vector<std::string> rules(const std::vector<QMPermissionLintFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.rule);
    return out;
}

TEST_F(PermissionsTest, AGoodSpecAndAnEmptyListDrawNothing) {
    EXPECT_TRUE(Lint::check(std::vector<QMPermissionSpec>{good()}, noImages).empty());
    EXPECT_TRUE(Lint::check(std::vector<QMPermissionSpec>{}, noImages).empty());
    // The QMPermission overload takes no lookup; the test at the end of this file shows it behaves
    // as checking the converted specs with the bundle lookup.
    EXPECT_TRUE(Lint::check(std::vector<QMPermission>{}).empty());
}

// The benefit line is not blank, so the benefit rule stays quiet; the boundary draws two
// privacy-boundary findings (no limit word, and marketing), giving six findings under five rules,
// listed in rule order.
TEST_F(PermissionsTest, TheDecoyDrawsSixFindingsUnderFiveRulesInOrder) {
    QMPermissionSpec decoy;
    decoy.id = "decoy.screen";
    decoy.title = "Screen Recording";
    decoy.benefit = "So it can see your screen.";
    decoy.bullets = {"It works better"};
    decoy.boundary = "We take your privacy seriously.";
    decoy.settingsURL = "https://example.com/privacy";
    decoy.isOptional = true;
    decoy.dialogImageName = "qm-permission-wizard-decoy-not-a-real-resource";
    const auto findings = Lint::check(std::vector<QMPermissionSpec>{decoy}, noImages);
    std::vector<std::string> texts;
    for (const auto& f : findings) texts.push_back(f.description());
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "[decoy.screen] three-bullets: needs exactly 3 concrete bullets, has 1. One benefit line is not "
                  "enough; three specifics is what converts.",
                  "[decoy.screen] privacy-boundary: boundary does not state a limit. A boundary names what is NOT done "
                  "('only…, never…'), it does not describe the feature.",
                  "[decoy.screen] privacy-boundary: boundary is marketing, not a checkable commitment: 'We take your "
                  "privacy seriously.'",
                  "[decoy.screen] cost-of-skipping: optional permission does not say what declining costs. A flow that "
                  "lets someone say no, and says what no costs, earns trust.",
                  "[decoy.screen] deep-link: settingsURL is not an x-apple.systempreferences: pane link "
                  "('https://example.com/privacy'). 'Open Settings and find it' is the failure this replaces.",
                  "[decoy.screen] dialog-image: dialogImageName 'qm-permission-wizard-decoy-not-a-real-resource' does "
                  "not resolve for both themes in this bundle, so the wizard will silently show no dialog picture in at "
                  "least one appearance. Ship 'qm-permission-wizard-decoy-not-a-real-resource-dark' and "
                  "'qm-permission-wizard-decoy-not-a-real-resource-light', or a single "
                  "'qm-permission-wizard-decoy-not-a-real-resource' that suits both."}));
}

TEST_F(PermissionsTest, EveryLaterHolderOfAnIdIsFlagged) {
    // The first holder of "a" is not flagged; the second and fourth are, and the unique "b" adds
    // nothing, so exactly two findings come out.
    const auto findings = Lint::check(std::vector<QMPermissionSpec>{good("a"), good("a"), good("b"), good("a")}, noImages);
    ASSERT_EQ(findings.size(), 2u);
    for (const auto& f : findings) {
        EXPECT_EQ(f.permissionID, "a");
        EXPECT_EQ(f.description(), "[a] duplicate-id: two permissions share the id 'a'");
    }
}

// One table row: a name, a single change applied to good(), and the expected "rule: detail" lines.
struct RuleRow {
    std::string name;
    std::function<void(QMPermissionSpec&)> change;
    std::vector<std::string> details;  // the findings' details, in order
};
class Rule : public testing::TestWithParam<RuleRow> {};

// Findings are joined as rule plus detail, without the "[id] " prefix that description() adds;
// allImages keeps the picture rule out of every row but the blank-name one.
TEST_P(Rule, DrawsExactlyItsFindings) {
    QMPermissionSpec s = good();
    GetParam().change(s);
    std::vector<std::string> details;
    for (const auto& f : Lint::check(std::vector<QMPermissionSpec>{s}, allImages)) details.push_back(f.rule + ": " + f.detail);
    EXPECT_EQ(details, GetParam().details);
}

// Messages shared by several rows; the count in the three-bullets text is the number of bullets
// given.
const std::string kCount0 =
    "three-bullets: needs exactly 3 concrete bullets, has 0. One benefit line is not enough; three specifics is what "
    "converts.";
const std::string kCount4 =
    "three-bullets: needs exactly 3 concrete bullets, has 4. One benefit line is not enough; three specifics is what "
    "converts.";
const std::string kLimit =
    "privacy-boundary: boundary does not state a limit. A boundary names what is NOT done ('only…, never…'), it does "
    "not describe the feature.";

// Notable rows: two blank bullets still draw one "a bullet is blank" finding after the count
// finding; the scheme check is case-sensitive so capitals fail, while a link to a pane outside the
// Pane table passes because only the scheme is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rule,
    testing::Values(
        RuleRow{"no_bullets", [](QMPermissionSpec& s) { s.bullets.clear(); }, {kCount0}},
        RuleRow{"four_bullets_two_blank",
                [](QMPermissionSpec& s) { s.bullets = {"a", " \t\n", "b", "\n"}; },
                {kCount4, "three-bullets: a bullet is blank"}},
        RuleRow{"blank_bullet_of_tabs", [](QMPermissionSpec& s) { s.bullets[1] = "\t\t"; },
                {"three-bullets: a bullet is blank"}},
        RuleRow{"blank_boundary", [](QMPermissionSpec& s) { s.boundary = "   \n"; },
                {"privacy-boundary: no boundary sentence. This is the highest-value element in the flow: say what the "
                 "app will NOT do."}},
        RuleRow{"boundary_never_but_marketing",
                [](QMPermissionSpec& s) { s.boundary = "We never sell your data. Your privacy matters."; },
                {"privacy-boundary: boundary is marketing, not a checkable commitment: 'We never sell your data. Your "
                 "privacy matters.'"}},
        // Capitals count once lowered: "NO SELLING" holds "no ".
        RuleRow{"boundary_in_capitals", [](QMPermissionSpec& s) { s.boundary = "NO SELLING"; }, {}},
        RuleRow{"boundary_describes_feature", [](QMPermissionSpec& s) { s.boundary = "  It records the screen.  "; },
                {kLimit}},
        RuleRow{"marketing_quoted_trimmed", [](QMPermissionSpec& s) { s.boundary = "\n Bank-level care, only for you. "; },
                {"privacy-boundary: boundary is marketing, not a checkable commitment: 'Bank-level care, only for "
                 "you.'"}},
        RuleRow{"blank_benefit", [](QMPermissionSpec& s) { s.benefit = " \t"; },
                {"benefit: no one-line benefit tied to the outcome"}},
        RuleRow{"optional_without_cost", [](QMPermissionSpec& s) { s.isOptional = true; s.costOfSkipping = "  "; },
                {"cost-of-skipping: optional permission does not say what declining costs. A flow that lets someone say "
                 "no, and says what no costs, earns trust."}},
        RuleRow{"required_without_cost", [](QMPermissionSpec& s) { s.isOptional = false; }, {}},
        RuleRow{"optional_with_cost", [](QMPermissionSpec& s) { s.isOptional = true; s.costOfSkipping = "No slides."; },
                {}},
        RuleRow{"link_without_scheme", [](QMPermissionSpec& s) { s.settingsURL = "Privacy_ScreenCapture"; },
                {"deep-link: settingsURL is not an x-apple.systempreferences: pane link ('Privacy_ScreenCapture'). "
                 "'Open Settings and find it' is the failure this replaces."}},
        RuleRow{"link_scheme_in_capitals",
                [](QMPermissionSpec& s) { s.settingsURL = "X-Apple.SystemPreferences:com.apple.preference.security"; },
                {"deep-link: settingsURL is not an x-apple.systempreferences: pane link "
                 "('X-Apple.SystemPreferences:com.apple.preference.security'). 'Open Settings and find it' is the "
                 "failure this replaces."}},
        RuleRow{"link_outside_the_pane_table",
                [](QMPermissionSpec& s) {
                    s.settingsURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition";
                },
                {}},
        RuleRow{"drag_without_rows", [](QMPermissionSpec& s) { s.requiresManualDrag = true; },
                {"rows-to-tick: a drag-in permission must name the exact row(s) to add, or the animation teaches a "
                 "gesture with no target."}},
        RuleRow{"drag_with_rows", [](QMPermissionSpec& s) { s.requiresManualDrag = true; s.rowsToTick = {"Murmelo"}; },
                {}},
        RuleRow{"blank_image_name", [](QMPermissionSpec& s) { s.dialogImageName = " \n"; },
                {"dialog-image: dialogImageName is set but empty."}}),
    murmelo::test::ByName());

// The lookup is asked for the dark theme first, then light, with the name exactly as given; a
// lookup that only says yes for dark still draws the finding.
TEST_F(PermissionsTest, ThePictureRuleAsksDarkThenLightThroughTheBundle) {
    QMPermissionSpec s = good();
    s.dialogImageName = "Allow Dialog";  // spaces are part of the name, used as given
    std::vector<std::pair<std::string, bool>> asked;
    auto onlyDark = [&](const std::string& name, bool dark) {
        asked.emplace_back(name, dark);
        return dark;
    };
    EXPECT_EQ(rules(Lint::check(std::vector<QMPermissionSpec>{s}, onlyDark)), std::vector<std::string>{"dialog-image"});
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"Allow Dialog", true}, {"Allow Dialog", false}}));

    // Through the bundle: a "-dark" variant alone fails the light lookup; a bare image serves both.
    platform::Bundle::setImageResource("Allow Dialog-dark", std::string("png"));
    // Only the "-dark" resource exists here, so the light lookup fails and dialog-image fires;
    // adding the bare name makes both lookups pass.
    EXPECT_EQ(rules(Lint::check(std::vector<QMPermissionSpec>{s}, Lint::bundleImageExists)),
              std::vector<std::string>{"dialog-image"});
    platform::Bundle::setImageResource("Allow Dialog", std::string("png"));
    EXPECT_TRUE(Lint::check(std::vector<QMPermissionSpec>{s}, Lint::bundleImageExists).empty());
}

// The first entry breaks one rule after another (one bullet, a boundary with no limit, an empty
// benefit, a non-pane link, a drag with no rows, only a light picture), and the second reuses its
// id; the expected list is the first entry's findings in rule order followed by duplicate-id.
TEST_F(PermissionsTest, CheckingPermissionsEqualsCheckingTheirSpecsWithTheBundleLookup) {
    std::vector<QMPermission> list;
    list.emplace_back("screen", "Screen", "", std::vector<std::string>{"one"}, "It sees.", "https://x", [] { return true; },
                      std::nullopt, std::nullopt, true, std::nullopt, std::vector<std::string>{}, std::nullopt, true,
                      std::string("shot"), std::nullopt, true);
    list.emplace_back("screen", "Screen", "b", std::vector<std::string>{"1", "2", "3"}, "never", Pane::screenRecording(),
                      [] { return true; });
    // Only the light variant of "shot" exists, so the first entry's dark lookup fails.
    platform::Bundle::setImageResource("shot-light", std::string("png"));
    std::vector<QMPermissionSpec> specs;
    for (const auto& p : list) specs.push_back(QMPermissionSpec::from(p));
    // Converting a permission to a spec leaves the spec's probe empty, so the lint never sees the
    // permission's reading closure.
    EXPECT_FALSE(specs[0].probe);
    const auto direct = Lint::check(list);
    EXPECT_EQ(direct, Lint::check(specs, Lint::bundleImageExists));
    EXPECT_EQ(rules(direct), (std::vector<std::string>{"three-bullets", "privacy-boundary", "benefit", "cost-of-skipping",
                                                       "deep-link", "rows-to-tick", "dialog-image", "duplicate-id"}));
}

// The selftest reports on out only when the control is clean and all five decoy rules fire; err
// stays empty.
TEST_F(PermissionsTest, SelftestPassesWithEveryRule) {
    std::ostringstream out, err;
    EXPECT_TRUE(Lint::selftest(out, err));
    EXPECT_EQ(out.str(), "permission-lint selftest OK (1 control clean, decoy caught by 5 rules)\n");
    EXPECT_EQ(err.str(), "");
}

class SelftestWithoutRule : public PermissionsTest, public testing::WithParamInterface<std::string> {};

// Switching off any one of the five rules the decoy trips makes the selftest fail and name that
// rule on err.
TEST_P(SelftestWithoutRule, ReportsTheDecoyAsUncaught) {
    Lint::Seams::disableRule(GetParam());
    std::ostringstream out, err;
    EXPECT_FALSE(Lint::selftest(out, err));
    EXPECT_EQ(out.str(), "permission-lint selftest FAILED\n");
    EXPECT_EQ(err.str(), "SELFTEST FAIL: decoy was not caught by rule '" + GetParam() + "'\n");
}

INSTANTIATE_TEST_SUITE_P(Rules, SelftestWithoutRule,
                         testing::Values("three-bullets", "privacy-boundary", "deep-link", "cost-of-skipping",
                                         "dialog-image"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // gtest parameter names allow only letters, digits and underscores,
                             // so the hyphens in rule names become underscores.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
