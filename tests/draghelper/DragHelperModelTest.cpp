// The drag helper's model: every sentence the panel shows or speaks, the granted switch that both
// skins follow, and the item that is dragged.
#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/Bundle.h"
#include "platform/InstalledApps.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using Mode = Helper::Mode;
using platform::Color;

// Builds a model with the standard skin and an accent of white 1 in dark and white 0 in light. The
// item defaults to an app path so most tests have something to drag; passing std::nullopt instead
// lets the model choose the item itself, as the bundle test below relies on.
QMDragHelperModel make(const std::string& app, const std::string& pane, Mode mode,
                       std::optional<std::string> item = "/Applications/Example.app") {
    return QMDragHelperModel(app, pane, mode, std::move(item), Helper::Skin::standard,
                             [](bool dark) { return dark ? Color::white(1) : Color::white(0); });
}

// Both modes are checked in both grant states. Once granted, the mode no longer matters: the two
// granted rows expect identical texts, and their spoken line equals the headline.
TEST(DragHelperModel, TheTextsForExampleAndAccessibilityReadAsWritten) {
    struct Row {
        Mode mode;
        bool granted;
        const char* headline;
        const char* glass;
        const char* spoken;
    };
    // Both waiting rows share one spoken line that also describes the plus button route, which the
    // visible headline and glass line leave out.
    const char* waiting =
        "Allow Accessibility for Example. Drag the Example tile up into the list, or press the plus button under "
        "the list and select Example.";
    const Row rows[] = {
        {Mode::add, false, "Drag Example to the list above to allow Accessibility", "Drag up to allow Accessibility",
         waiting},
        {Mode::notInList, false, "Not listed? Drag Example up to allow Accessibility",
         "Not listed? Drag up to allow Accessibility", waiting},
        {Mode::add, true, "Example can now use Accessibility", "Can now use Accessibility",
         "Example can now use Accessibility"},
        {Mode::notInList, true, "Example can now use Accessibility", "Can now use Accessibility",
         "Example can now use Accessibility"},
    };
    for (const Row& r : rows) {
        auto model = make("Example", "Accessibility", r.mode);
        // A fresh model reports granted() false, so the false rows run on the untouched state and
        // the true rows on the turned state.
        model.setGranted(r.granted);
        EXPECT_EQ(model.headline(), r.headline);
        EXPECT_EQ(model.glassLine(), r.glass);
        EXPECT_EQ(model.accessibilityHeadline(), r.spoken);
    }
}

// Sweeps every pane title for majors 26 and 27 across every mode and grant state, checking rules
// instead of exact wording. The headline names both the app and the pane. The glass line names the
// pane but never the app. No text holds an em dash (U+2014).
TEST(DragHelperModel, EveryPaneModeAndStateNamesAppAndPaneWithoutAnEmDash) {
    for (int major : {26, 27})
        for (Helper::Pane pane : allCases<Helper::Pane>())
            for (Mode mode : allCases<Mode>())
                for (bool granted : {false, true}) {
                    // Titles are looked up per major, so whatever each major calls a pane goes
                    // through the same checks.
                    const std::string title = Helper::title(pane, major);
                    auto model = make("Example", title, mode);
                    model.setGranted(granted);
                    // Labels each failure with its title, mode and state, so a failing combination
                    // can be told apart from the other loop iterations.
                    const std::string where = title + " " + rawValue(mode) + (granted ? " granted" : "");
                    EXPECT_NE(model.headline().find("Example"), std::string::npos) << where;
                    EXPECT_NE(model.headline().find(title), std::string::npos) << where;
                    EXPECT_NE(model.glassLine().find(title), std::string::npos) << where;
                    EXPECT_EQ(model.glassLine().find("Example"), std::string::npos) << where;
                    for (const auto& text : {model.headline(), model.glassLine(), model.accessibilityHeadline()})
                        EXPECT_EQ(text.find("\u2014"), std::string::npos) << where;
                    // Comparing the found flag with !granted checks both directions: the plus
                    // button must be mentioned while waiting and absent once granted.
                    EXPECT_EQ(model.accessibilityHeadline().find("plus button") != std::string::npos, !granted) << where;
                }
}

// The not-listed headline for a 20-character name and this pane title is 17 + 20 + 13 + 30 = 80
// characters: "Not listed? Drag ", the name, " up to allow " and the title. That is within the 92
// this test takes as the two-line card limit.
TEST(DragHelperModel, TheLongestNotListedHeadlineFitsTwoCardLines) {
    const std::string name = "Twenty Character App";
    // Pins the name length, so that if the name is edited the bound still measures what the test
    // name claims.
    ASSERT_EQ(name.size(), 20u);
    auto model = make(name, "Device Control and Data Access", Mode::notInList);
    EXPECT_LE(model.headline().size(), 92u);
    EXPECT_EQ(model.headline(), "Not listed? Drag Twenty Character App up to allow Device Control and Data Access");
}

// setGranted must run every observer, and the texts must already be updated when an observer reads
// them.
TEST(DragHelperModel, SettingGrantedTellsEachObserverOnceAndTurnsAllThreeTexts) {
    auto model = make("Example", "Screen Recording", Mode::add);
    EXPECT_FALSE(model.granted());
    int first = 0, second = 0;
    std::vector<std::string> seen;
    // This observer reads the headline from inside the callback, which shows the new state is
    // stored before observers fire.
    model.observe([&] {
        ++first;
        seen.push_back(model.headline());
    });
    // Only the second observer keeps its token. The first is never removed, so it keeps counting
    // until the end.
    const uint64_t token = model.observe([&] { ++second; });
    const std::string before[] = {model.headline(), model.glassLine(), model.accessibilityHeadline()};
    model.setGranted(true);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"Example can now use Screen Recording"}) << "observers read the new texts";
    EXPECT_NE(model.headline(), before[0]);
    EXPECT_EQ(model.glassLine(), "Can now use Screen Recording");
    EXPECT_NE(model.glassLine(), before[1]);
    // Once granted, the spoken line is the same sentence as the headline.
    EXPECT_EQ(model.accessibilityHeadline(), model.headline());
    EXPECT_NE(model.accessibilityHeadline(), before[2]);
    // After stopObserving, setGranted(true) repeats a value already set, yet the first observer
    // still reaches 2. So notification happens even without a change, and only the removed
    // observer stays at 1.
    model.stopObserving(token);
    model.setGranted(true);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

// App and pane names are spliced in as given, with no trimming, escaping, shortening or collapsing
// of spaces. An empty name leaves a double space. Names that repeat template words, such as "Drag"
// or "Access", do not shift the text.
TEST(DragHelperModel, NamesAreInsertedVerbatim) {
    struct Row {
        std::string app, pane, headline;
    };
    const std::string long200(200, 'x');
    const Row rows[] = {
        {"", "Accessibility", "Drag  to the list above to allow Accessibility"},
        {"Access", "Accessibility", "Drag Access to the list above to allow Accessibility"},
        {"Drag", "Full Disk Access", "Drag Drag to the list above to allow Full Disk Access"},
        {" Spaced ", "Drag Me", "Drag  Spaced  to the list above to allow Drag Me"},
        {"<b>&amp;", "Input Monitoring", "Drag <b>&amp; to the list above to allow Input Monitoring"},
        {long200, "Input Monitoring", "Drag " + long200 + " to the list above to allow Input Monitoring"},
    };
    for (const Row& r : rows) EXPECT_EQ(make(r.app, r.pane, Mode::add).headline(), r.headline);
}

// With no item given, the model drags the running app's bundle path. The icon lookup happens
// exactly once, even after a grant and repeated reads of the headline and icon.
TEST(DragHelperModel, WithoutAnItemTheRunningAppsBundleIsDraggedAndItsIconFetchedOnce) {
    platform::Bundle::resetToDefaults();
    // Points the bundle at an app path and installs an entry there with known PNG bytes, so the
    // icon lookup finds a real icon and reports it as not generic.
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    const std::string png = "\x89PNG-murmelo";
    platform::InstalledApps::install("com.norvane.murmelo.test", "Murmelo", std::string("/Applications/Murmelo.app"), png);
    // The calls log is shared process-wide, so its length is recorded and only calls made after
    // this point are compared.
    const size_t before = platform::InstalledApps::calls().size();
    auto model = make("Murmelo", "Accessibility", Mode::add, std::nullopt);
    EXPECT_EQ(model.itemURL(), "/Applications/Murmelo.app");
    EXPECT_FALSE(model.icon().generic);
    EXPECT_EQ(model.icon().png, png);
    model.setGranted(true);
    (void)model.headline();
    (void)model.icon();
    auto calls = platform::InstalledApps::calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    EXPECT_EQ(calls, std::vector<std::string>{"icon /Applications/Murmelo.app"});
    // Removes the installed entry and restores bundle defaults, so later tests see the default
    // environment.
    platform::InstalledApps::uninstall("com.norvane.murmelo.test");
    platform::Bundle::resetToDefaults();
}

// A bare executable path, not an .app, is kept exactly as given and gets a generic icon. Skin,
// mode and the accent function come back as passed; the accent is checked by calling it for both
// appearances.
TEST(DragHelperModel, AGivenItemIsDraggedAsIsAndKeepsItsFields) {
    const std::string exe = "/Users/x/.local/share/named-procs/QM Capture/bin/QM Capture";
    const Helper::Skin skin = Helper::Skin::ternwick;
    QMDragHelperModel model("QM Capture", "Screen Recording", Mode::notInList, exe, skin,
                            [](bool dark) { return dark ? Color::white(0.9) : Color::white(0.1); });
    EXPECT_EQ(model.itemURL(), exe);
    EXPECT_TRUE(model.icon().generic);
    EXPECT_EQ(model.skin(), skin);
    EXPECT_EQ(model.mode(), Mode::notInList);
    EXPECT_EQ(model.accent()(true), Color::white(0.9));
    EXPECT_EQ(model.accent()(false), Color::white(0.1));
}

}  // namespace
}  // namespace murmelo
