/*
 * Tests the shortcut catalog: how a ShortcutSpec turns its modifier mask and key into key caps and
 * a flat string, the fixed order and text of the catalog's rows, and the self-test that guards the
 * table. The catalog exposes replaceable function members, panes and bindingOf. The tests swap
 * these for broken versions and restore them, which shows the self-test failing on a pane clash, a
 * repeated label and a weakened collision check. A last test shows the hold-key row following
 * Prefs' trigger mode and hold key.
 */
#include "core/Prefs.h"
#include "input/HoldKey.h"
#include "input/ShortcutCatalog.h"

#include <gtest/gtest.h>

using namespace murmelo;
using G = ShortcutSpec::Group;

TEST(ShortcutSpec, Caps) {
    struct Case {
        std::string key;
        uint64_t mods;
        std::vector<std::string> caps;
    };
    // all sets every modifier bit, and the expected caps show the rendered order: control, option,
    // shift, command, then the key.
    const uint64_t all = ShortcutSpec::command | ShortcutSpec::shift | ShortcutSpec::option | ShortcutSpec::control;
    // An empty key gives no caps even with a modifier set. Single letters are upper-cased ("k"
    // becomes "K"), while names and symbols such as "Return" and "," pass through as written.
    const std::vector<Case> cases{
        {"", ShortcutSpec::command, {}},
        {"k", all, {"\u2303", "\u2325", "\u21E7", "\u2318", "K"}},
        {"Return", ShortcutSpec::shift, {"\u21E7", "Return"}},
        {"\u2191", ShortcutSpec::command | ShortcutSpec::shift, {"\u21E7", "\u2318", "\u2191"}},
        {",", ShortcutSpec::command, {"\u2318", ","}},
        {"d", 0, {"D"}},
    };
    for (const auto& c : cases) {
        ShortcutSpec s{"x", c.key, c.mods, G::window};
        EXPECT_EQ(s.caps(), c.caps) << c.key;
    }
    // flat joins the caps, so an empty key gives an empty string rather than a lone command sign.
    EXPECT_EQ((ShortcutSpec{"x", "", ShortcutSpec::command, G::window}.flat()), "");
}

TEST(ShortcutCatalog, TheTable) {
    const auto rows = ShortcutCatalog::all();
    // Eighteen rows are compared position by position below, so any insertion or reordering fails.
    ASSERT_EQ(rows.size(), 18u);
    const std::vector<std::pair<std::string, std::string>> expect{
        {"Start or stop dictating", "\u2318D"}, {"Open the window", "\u2318O"}, {"Dictations", "\u23181"},
        {"Insights", "\u23182"}, {"Dictionary", "\u23183"}, {"Snippets", "\u23184"}, {"Style", "\u23185"},
        {"Transforms", "\u23186"}, {"Settings", "\u23187"}, {"Previous section", "\u21E7\u2318\u2191"},
        {"Next section", "\u21E7\u2318\u2193"}, {"Find in dictations", "\u2318F"}, {"Reload from disk", "\u2318R"},
        {"Open Settings", "\u2318,"}, {"Close the window", "\u2318W"}, {"Minimise", "\u2318M"},
        {"Hide Murmelo", "\u2318H"}, {"Quit Murmelo", "\u2318Q"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expect[i].first);
        EXPECT_EQ(rows[i].flat(), expect[i].second);
    }
    // inGroup keeps catalog order: the nine pane rows run from Dictations through Settings, then
    // the two section moves.
    const auto panes = ShortcutCatalog::inGroup(G::panes);
    ASSERT_EQ(panes.size(), 9u);
    EXPECT_EQ(panes[0].label, "Dictations");
    EXPECT_EQ(panes[8].label, "Next section");
    EXPECT_EQ(ShortcutSpec::groupFromText("Going to a pane"), G::panes);
    // groupFromText matches the group's display text case-sensitively and gives nullopt when
    // nothing matches.
    EXPECT_EQ(ShortcutSpec::groupFromText("going to a pane"), std::nullopt);
}

TEST(ShortcutCatalog, SelftestCatchesACollision) {
    testing::internal::CaptureStdout();
    // The summary line must match exactly, counts included.
    EXPECT_TRUE(ShortcutCatalog::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "shortcuts selftest OK (18 bindings, all unique, 7 panes generated, 2 decoys caught)\n");
    // A pane list whose number clashes with another and whose title repeats a fixed row's label.
    auto saved = ShortcutCatalog::panes;
    ShortcutCatalog::panes = [] {
        // Both entries use number 1, and "Minimise" repeats a fixed row's label, so two separate
        // failures are expected.
        return std::vector<ShortcutCatalog::PaneEntry>{{"Dictations", 1}, {"Minimise", 1}};
    };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ShortcutCatalog::selftest());
    const auto out = testing::internal::GetCapturedStdout();
    ShortcutCatalog::panes = saved;
    EXPECT_NE(out.find("FAIL shortcuts/no-collision/\u23181: \"Dictations\" and \"Minimise\" share \u23181"), std::string::npos) << out;
    EXPECT_NE(out.find("FAIL shortcuts/no-duplicate-label/Minimise: 2 rows are both called \"Minimise\""), std::string::npos) << out;
    // Once any check fails, the OK summary must not be printed at all.
    EXPECT_EQ(out.find("selftest OK"), std::string::npos);
}

TEST(ShortcutCatalog, HoldKeyRowFollowsTheSettings) {
    // These first two checks read whatever Prefs holds when the test starts; Prefs is not restored
    // afterwards.
    EXPECT_EQ(ShortcutCatalog::holdKeyRow().label, "Hold to dictate");
    EXPECT_EQ(ShortcutCatalog::holdKeyRow().caps, std::vector<std::string>{"Right Option (\u2325)"});
    Prefs::setTriggerMode(TriggerMode::autoMode);
    Prefs::setHoldKey(HoldKey::fn);
    // After autoMode the label reads Press and the caps follow the new hold key; under toggle the
    // label stays Press.
    EXPECT_EQ(ShortcutCatalog::holdKeyRow().label, "Press to dictate");
    EXPECT_EQ(ShortcutCatalog::holdKeyRow().caps, std::vector<std::string>{"Fn / Globe (\U0001F310)"});
    Prefs::setTriggerMode(TriggerMode::toggle);
    EXPECT_EQ(ShortcutCatalog::holdKeyRow().label, "Press to dictate");
}

// A collision check weakened through its seam (rows told apart by label as well) lets the broken
// decoy table through, and the self-test says so.
TEST(ShortcutCatalog, WeakenedCollisionCheckIsCaughtByItsDecoy) {
    auto saved = ShortcutCatalog::bindingOf;
    // bindingOf is the key the collision check groups rows by. Adding the label makes rows with
    // the same keys but different labels look distinct, which the self-test's own decoy table has
    // to expose.
    ShortcutCatalog::bindingOf = [](const ShortcutSpec& r) { return r.label + "|" + r.flat(); };
    testing::internal::CaptureStdout();
    const bool ok = ShortcutCatalog::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    ShortcutCatalog::bindingOf = saved;
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL shortcuts/collision-check-can-fail: two identical bindings were not detected, so the real "
                       "check proves nothing"),
              std::string::npos)
        << out;
}

TEST(ShortcutCatalog, TableChecksCatchAMissingPane) {
    const auto rows = ShortcutCatalog::all();
    // checkTable takes the rows and the pane list separately, so a pane with no row is reported
    // under every-pane-has-a-shortcut.
    auto failures = ShortcutCatalog::checkTable(rows, {{"A pane with no shortcut", 0}});
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front().name, "every-pane-has-a-shortcut");
}
