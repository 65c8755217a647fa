// The checklist's model: row states and footer over the edge cases, the screen's words, row symbols,
// which rows need their own screen, the extra heights and the fit record, items and row frames, the
// style in force, and the checklist self-test with its decoys.
#include "permscreens/ChecklistRow.h"
#include "permscreens/ChecklistScreen.h"
#include "permscreens/QMChecklistFit.h"
#include "permscreens/QMChecklistModel.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permwizard/QMWizardPlacement.h"
#include "permissions/QMWizardStyle.h"
#include "core/Brand.h"
#include "platform/Defaults.h"
#include "platform/Privacy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace murmelo {
namespace {

namespace Pane = QMPermissionProbes::Pane;
using State = ChecklistRowState;
using Footer = ChecklistScreen::Footer;

// Builds a permission titled "Title <id>" whose probe always returns false, by default on the
// microphone pane with a fixed benefit; `optional` is passed last.
QMPermission perm(const std::string& id, bool optional = false, const std::string& url = Pane::microphone(),
                  const std::string& benefit = "So it hears you.") {
    return QMPermission(id, "Title " + id, benefit, {}, "", url, [] { return false; }, std::nullopt, std::nullopt, optional);
}

// Builds a checklist screen for the App product. `granted` and `dead` are keyed by id, and
// `inSettings` names the id currently being handled in System Settings.
ChecklistScreen screen(std::vector<QMPermission> ps, std::map<std::string, bool> granted,
                       std::map<std::string, bool> dead = {}, std::optional<std::string> inSettings = std::nullopt,
                       std::vector<QMChecklistStep> steps = {}, QMWizardProduct product = {"App", "app"}) {
    return ChecklistScreen(QMResolvedBrand(Brand::wizard(), false), std::move(product), std::move(ps), std::move(steps),
                           std::move(granted), std::move(dead), std::move(inSettings), {}, {}, {});
}

// TearDown puts back every global the tests change, so a failing test leaves nothing set for the
// next. These are row growth, the cut-row record, both self-test seams, the app's style
// preference, the environment variable, the stored default and the scripted privacy state.
class ChecklistModel : public testing::Test {
protected:
    void TearDown() override {
        QMChecklistFit::setGrowRows(true);
        QMChecklistFit::clearCutRows();
        QMWizardPlacement::Seams::overlapTest() = true;
        ChecklistScreen::Seams::optionalOnlyWording() = true;
        QMWizardStyles::setAppPreference(std::nullopt);
        ::unsetenv(QMWizardStyles::environmentVariable);
        platform::Defaults::standard().remove(QMWizardStyles::defaultsKey);
        platform::Privacy::Script::reset();
    }
};

// Rules the table pins down. The first row that is neither done nor in settings is next, and later
// ones wait; a dead, ungranted row shows repair in that slot. A false entry counts as missing, and
// unknown ids are ignored. The footer offers the skip link while a required row is missing. It
// turns quietly done when only optional rows remain or something is in settings, and filled only
// when everything is granted and nothing is in settings.
TEST_F(ChecklistModel, RowStatesAndFooterOverTheEdgeCases) {
    const std::vector<QMPermission> abc = {perm("A"), perm("B"), perm("C", true)};
    struct Case {
        const char* label;
        std::vector<QMPermission> ps;
        std::map<std::string, bool> granted, dead;
        std::optional<std::string> inSettings;
        std::vector<State> want;
        Footer footer;
    };
    // For example, in "B in settings" A is done and B shows inSettings, so C takes the next slot;
    // B is still a missing required row, so the footer keeps the skip link.
    const Case cases[] = {
        {"nothing granted", abc, {}, {}, {}, {State::next, State::waiting, State::waiting}, Footer::skipLink},
        {"A granted", abc, {{"A", true}}, {}, {}, {State::done, State::next, State::waiting}, Footer::skipLink},
        {"A and B granted", abc, {{"A", true}, {"B", true}}, {}, {}, {State::done, State::done, State::next}, Footer::doneQuiet},
        {"everything", abc, {{"A", true}, {"B", true}, {"C", true}}, {}, {}, {State::done, State::done, State::done}, Footer::doneFilled},
        {"only optional", {perm("X", true), perm("Y", true)}, {}, {}, {}, {State::next, State::waiting}, Footer::doneQuiet},
        {"B in settings", abc, {{"A", true}}, {}, "B", {State::done, State::inSettings, State::next}, Footer::skipLink},
        {"C in settings", abc, {{"A", true}, {"B", true}}, {}, "C", {State::done, State::done, State::inSettings}, Footer::doneQuiet},
        {"C in settings, granted", abc, {{"A", true}, {"B", true}, {"C", true}}, {}, "C", {State::done, State::done, State::done}, Footer::doneQuiet},
        {"A dead", abc, {}, {{"A", true}}, {}, {State::repair, State::waiting, State::waiting}, Footer::skipLink},
        {"dead but granted", abc, {{"A", true}}, {{"A", true}}, {}, {State::done, State::next, State::waiting}, Footer::skipLink},
        {"false entries count as missing", abc, {{"A", false}}, {{"A", false}}, {}, {State::next, State::waiting, State::waiting}, Footer::skipLink},
        {"unknown ids", abc, {{"Z", true}}, {{"Q", true}}, "nobody", {State::next, State::waiting, State::waiting}, Footer::skipLink},
        {"nothing at all", {}, {}, {}, {}, {}, Footer::doneFilled},
        {"nothing, something in settings", {}, {}, {}, "A", {}, Footer::doneQuiet},
    };
    for (const auto& c : cases) {
        const auto s = screen(c.ps, c.granted, c.dead, c.inSettings);
        EXPECT_EQ(s.rowStates(), c.want) << c.label;
        EXPECT_EQ(s.footer(), c.footer) << c.label;
    }
}

// A step given only five arguments defaults to the outline "FINISH IN SYSTEM SETTINGS" and is not
// optional. Items list the permissions first and then the steps. An accessibility-pane permission
// shows the pane's own title, symbol and "Allow", but keeps its permission title as its
// accessibility name.
TEST_F(ChecklistModel, StepsFollowThePermissionsAndShareTheirIds) {
    bool started = false;
    const QMChecklistStep step("clean", "Clean up", "Removes the old helper.", "minus.circle", "Open",
                               "FINISH IN SYSTEM SETTINGS", false, [] { return false; }, [&] { started = true; });
    const QMChecklistStep defaulted("x", "X", "b", "s", "Go");
    EXPECT_EQ(defaulted.outline, "FINISH IN SYSTEM SETTINGS");
    EXPECT_FALSE(defaulted.isOptional);
    // A step whose id repeats a permission's shares its reading: both rows read the same entry.
    auto s = screen({perm("A", false, Pane::accessibility()), perm("B", true)}, {{"clean", true}}, {}, std::nullopt,
                    {step, QMChecklistStep("A", "Again", "b", "s", "Go")});
    const auto items = s.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Accessibility");
    EXPECT_EQ(items[0].symbol, "accessibility");
    EXPECT_EQ(items[0].buttonLabel, "Allow");
    EXPECT_EQ(items[0].outline, "COMPLETE IN SYSTEM SETTINGS");
    EXPECT_EQ(items[0].accessibilityName, "Title A");
    EXPECT_EQ(items[2].id, "clean");
    EXPECT_EQ(items[2].symbol, "minus.circle");
    EXPECT_EQ(items[2].buttonLabel, "Open");
    EXPECT_EQ(items[2].accessibilityName, "Clean up");
    // The clean step is done from its granted entry and B waits. The last row is the step sharing
    // A's id, so it reads A's missing grant and is next as well.
    EXPECT_EQ(s.rowStates(), (std::vector<State>{State::next, State::waiting, State::done, State::next}));
    EXPECT_EQ(s.subtitle(), "Take each step below in order; each one turns Done by itself.");
    step.start();
    EXPECT_TRUE(started);
}

// The plain product titles itself "Set up App". A headline replaces the title and moves the set-up
// sentence to the start of the subtitle. The third product argument names the place in the footer
// note, the fourth leads the subtitle and the fifth is the title. Any step switches the subtitle
// to the step wording.
TEST_F(ChecklistModel, TitleSubtitleAndFooterNote) {
    const QMWizardProduct plain("App", "app");
    const QMWizardProduct headlined("App", "app", std::nullopt, std::nullopt, "Type as easy as you speak.");
    const QMWizardProduct led("App", "app", "the menu bar", "App does X.", "Line.");
    const std::vector<QMPermission> two = {perm("A"), perm("B")};
    struct Case {
        QMWizardProduct product;
        std::vector<QMChecklistStep> steps;
        std::string title, subtitle, note;
    };
    // The shared ending of the subtitle when two permissions are asked for.
    const std::string ask = "needs two permissions from macOS. Here is what each one is for.";
    const Case cases[] = {
        {plain, {}, "Set up App", "App " + ask, "You can change any of these later in System Settings, or from App Settings."},
        {headlined, {}, "Type as easy as you speak.", "Set up App. It " + ask,
         "You can change any of these later in System Settings, or from App Settings."},
        {led, {}, "Line.", "App does X. It " + ask, "You can change any of these later in System Settings, or from the menu bar."},
        {headlined, {QMChecklistStep("s", "S", "b", "x", "Go")}, "Type as easy as you speak.",
         "Set up App. Take each step below in order; each one turns Done by itself.",
         "You can change any of these later in System Settings, or from App Settings."},
    };
    for (const auto& c : cases) {
        const auto s = screen(two, {}, {}, std::nullopt, c.steps, c.product);
        EXPECT_EQ(s.title(), c.title);
        EXPECT_EQ(s.subtitle(), c.subtitle);
        EXPECT_EQ(s.footerNote(), c.note);
    }
}

// The pane decides first, so "calendar" on the Login Items pane still gets power. Without a known
// pane the id's fragment decides; "bluetoothNotifications" gets the bell rather than the radio
// waves. Anything else falls back to lock.shield.
TEST_F(ChecklistModel, RowSymbolsByPaneThenIdFragment) {
    struct Case {
        std::string id, url, symbol;
    };
    const Case cases[] = {
        {"whatever", Pane::accessibility(), "accessibility"},
        {"x", Pane::screenRecording(), "camera.viewfinder"},
        {"x", Pane::inputMonitoring(), "keyboard"},
        {"x", Pane::fullDisk(), "internaldrive"},
        {"x", Pane::microphone(), "mic"},
        {"x", Pane::camera(), "video"},
        {"x", Pane::automation(), "gearshape.2"},
        {"calendar", Pane::loginItems(), "power"},
        {"myCalendar", "x-apple.systempreferences:other", "calendar"},
        {"PhotoLibrary", "", "photo"},
        {"bluetoothNotifications", "", "bell.badge"},
        {"location", "", "location"},
        {"bluetooth", "", "dot.radiowaves.left.and.right"},
        {"contacts", "", "person.crop.circle"},
        {"extensions", "", "puzzlepiece.extension"},
        {"finderSync", "", "folder"},
        {"speech", "unknown", "lock.shield"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChecklistRow::symbol(perm(c.id, false, c.url)), c.symbol) << c.id << " " << c.url;
}

// Only the Login Items pane, and only with false as the second argument, needs its own screen.
// Drag-capable panes, the microphone pane, an empty string and a non-URL do not.
TEST_F(ChecklistModel, WhichRowsNeedTheirOwnScreen) {
    const std::string loginItems = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
    EXPECT_TRUE(QMPermissionWizard::checklistNeedsOwnScreen(loginItems, false));
    EXPECT_FALSE(QMPermissionWizard::checklistNeedsOwnScreen(loginItems, true));
    for (const auto& drag : QMDragCompanion::dragCapablePanes())
        EXPECT_FALSE(QMPermissionWizard::checklistNeedsOwnScreen(drag, false)) << drag;
    EXPECT_FALSE(QMPermissionWizard::checklistNeedsOwnScreen(Pane::microphone(), false));
    EXPECT_FALSE(QMPermissionWizard::checklistNeedsOwnScreen("", false));
    EXPECT_FALSE(QMPermissionWizard::checklistNeedsOwnScreen("not a url", false));
}

// A short subtitle or benefit adds no height, and a benefit of two lines still fits; a third line
// adds height. A row is 70 plus its benefit's extra, and the window height for two rows adds the
// same extra on top of 430. With growth off, the extra is 0, the row stays 70 and its column gets
// 62 points.
TEST_F(ChecklistModel, ExtraHeightsForSubtitlesAndBenefits) {
    std::string sentence =
        "It listens only while you hold the key, turns what you say into text right here on this Mac, and types "
        "it wherever your cursor sits, so you never have to copy and paste again.";
    EXPECT_EQ(QMPermissionWizardView::checklistSubtitleExtra(""), 0);
    EXPECT_EQ(QMPermissionWizardView::checklistSubtitleExtra("One short line."), 0);
    EXPECT_GE(QMPermissionWizardView::checklistSubtitleExtra(sentence + " " + sentence + " " + sentence), 25);
    EXPECT_GT(QMPermissionWizardView::checklistSubtitleExtra("one\ntwo"), 0) << "a line break makes a second line";
    EXPECT_EQ(ChecklistRow::benefitExtra(""), 0);
    EXPECT_EQ(ChecklistRow::benefitExtra("Short."), 0);
    EXPECT_EQ(ChecklistRow::benefitExtra("So I can read the two lists macOS keeps about this Mac."), 0);
    EXPECT_EQ(ChecklistRow::benefitExtra("one\ntwo"), 0);
    EXPECT_GT(ChecklistRow::benefitExtra("one\ntwo\nthree"), 0);
    const double twice = ChecklistRow::benefitExtra(sentence + " " + sentence);
    EXPECT_GE(twice, 20);
    EXPECT_EQ(ChecklistRow::height(sentence + " " + sentence), 70 + twice);
    const std::string long600(600, 'w');
    EXPECT_GE(ChecklistRow::benefitExtra(long600), 0);
    // The window height adds the same extras.
    EXPECT_EQ(QMPermissionWizardView::checklistHeight(2, std::nullopt, {"a", sentence + " " + sentence}), 430 + twice);
    QMChecklistFit::setGrowRows(false);
    EXPECT_EQ(ChecklistRow::benefitExtra(sentence + " " + sentence), 0);
    EXPECT_EQ(ChecklistRow::height(sentence + " " + sentence), 70);
    EXPECT_EQ(ChecklistRow::columnRoom(sentence + " " + sentence), 62);
}

// A report of true records a row as cut and a later false removes it, so "a" drops out while "b"
// stays.
TEST_F(ChecklistModel, TheFitRecordKeepsOnlyRowsThatAreCut) {
    QMChecklistFit::report("a", false);
    EXPECT_TRUE(QMChecklistFit::cutRows().empty());
    QMChecklistFit::report("a", true);
    QMChecklistFit::report("b", true);
    QMChecklistFit::report("a", false);
    EXPECT_EQ(QMChecklistFit::cutRows(), (std::set<std::string>{"b"}));
    // The row's own check: a column taller than 62 points is cut while rows may not grow.
    QMChecklistFit::setGrowRows(false);
    ChecklistRow::fitCheck("c", "x", 62);
    EXPECT_EQ(QMChecklistFit::cutRows().count("c"), 0u);
    ChecklistRow::fitCheck("c", "x", 62.5);
    EXPECT_EQ(QMChecklistFit::cutRows().count("c"), 1u);
}

// Frames merge key by key: keys in the next value overwrite or add, and keys only in the current
// value stay.
TEST_F(ChecklistModel, RowFramesMergeWithTheNextValueWinning) {
    QMChecklistRowFrames::Value v{{"a", {0, 0, 1, 1}}, {"b", {0, 10, 1, 1}}};
    QMChecklistRowFrames::reduce(v, {{"b", {5, 5, 5, 5}}, {"c", {1, 2, 3, 4}}});
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v["b"].x, 5);
    EXPECT_EQ(v["c"].height, 4);
    EXPECT_EQ(v["a"].y, 0);
}

// The table shows the order: the environment variable, then the stored string default, then the
// app preference, then the checklist default. Values must match exactly, so "Checklist", "stepper
// " and "" fall through to the next source, and a stored number is ignored.
TEST_F(ChecklistModel, TheStyleInForce) {
    auto& defaults = platform::Defaults::standard();
    EXPECT_EQ(QMWizardStyles::current(), QMWizardStyles::drovemarkDefault);
    EXPECT_EQ(QMWizardStyles::drovemarkDefault, QMWizardStyle::checklist);
    struct Case {
        const char* env;
        std::optional<std::string> stored;
        bool storeNumber;
        std::optional<QMWizardStyle> preference;
        QMWizardStyle want;
    };
    const Case cases[] = {
        {"stepper", "checklist", false, QMWizardStyle::checklist, QMWizardStyle::stepper},
        {"Checklist", "stepper", false, std::nullopt, QMWizardStyle::stepper},
        {"stepper ", std::nullopt, false, std::nullopt, QMWizardStyle::checklist},
        {"", "stepper ", false, QMWizardStyle::stepper, QMWizardStyle::stepper},
        {nullptr, "", false, std::nullopt, QMWizardStyle::checklist},
        {nullptr, std::nullopt, true, QMWizardStyle::stepper, QMWizardStyle::stepper},
        {nullptr, "checklist", false, QMWizardStyle::stepper, QMWizardStyle::checklist},
    };
    for (const auto& c : cases) {
        // Every case sets all three sources afresh, so no case inherits the one before it.
        if (c.env) ::setenv(QMWizardStyles::environmentVariable, c.env, 1);
        else ::unsetenv(QMWizardStyles::environmentVariable);
        defaults.remove(QMWizardStyles::defaultsKey);
        if (c.stored) defaults.setString(QMWizardStyles::defaultsKey, *c.stored);
        if (c.storeNumber) defaults.setInteger(QMWizardStyles::defaultsKey, 1);
        QMWizardStyles::setAppPreference(c.preference);
        EXPECT_EQ(QMWizardStyles::current(), c.want) << (c.env ? c.env : "(unset)");
    }
}

// The self-test returns true and prints exactly one line, compared byte for byte including its
// newline.
TEST_F(ChecklistModel, SelftestPassesWithItsExactLine) {
    testing::internal::CaptureStdout();
    const bool ok = QMPermissionWizard::checklistSelftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "checklist selftest OK (placement 4, style 1, height 3, steps 1, names 5, rows 3, ask 4)\n");
}

// Each decoy makes the self-test fail with its own label. The overlap seam is restored before the
// second run, so that run can fail only on the ask wording.
TEST_F(ChecklistModel, SelftestDecoysFailWithTheirLabels) {
    QMWizardPlacement::Seams::overlapTest() = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QMPermissionWizard::checklistSelftest());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "checklist selftest FAILED: no-overlap decoy moved\n");
    QMWizardPlacement::Seams::overlapTest() = true;

    ChecklistScreen::Seams::optionalOnlyWording() = false;
    // With the wording seam off, the ask line for the arguments 0 and 1 contains "needs", which
    // confirms the decoy is active before the self-test is run.
    EXPECT_NE(ChecklistScreen::askLine(0, 1).find("needs"), std::string::npos) << "the decoy really says needs";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QMPermissionWizard::checklistSelftest());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "checklist selftest FAILED: ask wording\n");
}

}  // namespace
}  // namespace murmelo
