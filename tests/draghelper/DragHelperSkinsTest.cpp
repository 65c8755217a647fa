// The card and glass skins as their models work them out: the granted turn, reduce motion, the accent
// guard on each ground, the emphasised names, the always-dark host skin and the context menus.
#include "draghelper/QMDragHelperCard.h"
#include "draghelper/QMDragHelperContrast.h"
#include "draghelper/QMDragHelperGlass.h"
#include "draghelper/QMDragHelperModel.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using platform::Color;

// Builds a shared model in add mode for one app and pane. The accent lambda captures both colours
// by value, so callers can pass temporaries.
std::shared_ptr<QMDragHelperModel> model(const std::string& app = "Example", const std::string& pane = "Accessibility",
                                         Helper::Skin skin = Helper::Skin::standard,
                                         Color accentLight = Color::sRGB(0.04, 0.37, 0.75),
                                         Color accentDark = Color::sRGB(0.49, 0.77, 1.0)) {
    return std::make_shared<QMDragHelperModel>(app, pane, Helper::Mode::add, "/Applications/Example.app", skin,
                                               [=](bool dark) { return dark ? accentDark : accentLight; });
}

// With bob and hover on, a waiting card shows a repeating 26-point up arrow that lifts at phase
// 0.45, shows the grip and grows the tile to 1.015. After the grant it shows a 24-point check in a
// green that depends on the appearance, with no lift, repeat, grip or growth.
TEST(DragHelperCard, GrantedTurnsTheArrowGreenDropsTheGripAndTheGrowth) {
    for (bool dark : {false, true}) {
        QMDragHelperCard card(model(), [] {});
        card.dark = dark;
        card.bob = true;
        card.hovering = true;
        EXPECT_EQ(card.arrow(0.45).symbol, "arrow.up");
        EXPECT_EQ(card.arrow().pointSize, 26);
        EXPECT_TRUE(card.arrow().repeats);
        EXPECT_GT(card.arrow(0.45).lift, 0);
        EXPECT_TRUE(card.showsGrip());
        EXPECT_DOUBLE_EQ(card.tileScale(), 1.015);
        card.model->setGranted(true);
        const auto arrow = card.arrow(0.45);
        EXPECT_EQ(arrow.symbol, "checkmark.circle.fill");
        EXPECT_EQ(arrow.pointSize, 24);
        EXPECT_EQ(arrow.ink, dark ? Color::sRGB(0.19, 0.82, 0.35) : Color::sRGB(0.1, 0.47, 0.2));
        EXPECT_EQ(arrow.lift, 0);
        EXPECT_FALSE(arrow.repeats);
        EXPECT_FALSE(card.showsGrip());
        EXPECT_DOUBLE_EQ(card.tileScale(), 1.0);
        // The hovered border keeps its 1.5 width after the grant.
        EXPECT_EQ(card.tileBorder().width, 1.5) << "the hovered border does not depend on the grant";
    }
}

// Reduce motion stops shown() from ever turning bob on. Even with bob forced on, the arrow neither
// lifts nor repeats and the tile does not grow. Hover still draws a 1.5-wide border in the accent
// at alpha 0.7.
TEST(DragHelperCard, ReduceMotionNeverBobsOrGrowsButTheHoveredBorderIsStillAccent) {
    QMDragHelperCard card(model(), [] {});
    card.reduceMotion = true;
    card.shown();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(card.bob);
    card.bob = true;  // even if it were on
    EXPECT_EQ(card.arrow(0.45).lift, 0);
    EXPECT_FALSE(card.arrow().repeats);
    card.hovering = true;
    EXPECT_DOUBLE_EQ(card.tileScale(), 1.0);
    // The accent is read in its light form because this card's expected border ink is the light
    // sRGB value with alpha replaced by 0.7.
    const auto a = *card.accent().srgb(false);
    EXPECT_EQ(card.tileBorder().ink, Color::sRGB(a.r, a.g, a.b, 0.7));
    EXPECT_EQ(card.tileBorder().width, 1.5);
}

// shown() only posts the start of the bob, so bob stays false until the main run loop drains its
// posted work. The lift then rises from 0 at phase 0 to 4 at 0.9 and back to 0 at 1.8, with 2 at
// 0.45.
TEST(DragHelperCard, TheBobStartsOneTurnAfterShowingAndRunsUpAndBack) {
    QMDragHelperCard card(model(), [] {});
    card.shown();
    EXPECT_FALSE(card.bob);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(card.bob);
    EXPECT_EQ(card.arrow(0).lift, 0);
    EXPECT_NEAR(card.arrow(0.9).lift, 4, 1e-9);
    EXPECT_NEAR(card.arrow(1.8).lift, 0, 1e-9);
    EXPECT_NEAR(card.arrow(0.45).lift, 2, 1e-9);
}

// A pale yellow light accent and a dark navy dark accent sit too close to their grounds, so the
// card replaces each with a colour at least 3:1 against the ground. The default blues already
// contrast and are returned unchanged.
TEST(DragHelperCard, AnAccentTooCloseToTheGroundIsBlendedOneThatContrastsIsKept) {
    auto m = model("Example", "Accessibility", Helper::Skin::standard, Color::sRGB(1.0, 0.96, 0.62),
                   Color::sRGB(0.1, 0.1, 0.3));
    for (bool dark : {false, true}) {
        QMDragHelperCard card(m, [] {});
        card.dark = dark;
        EXPECT_GE(QMDragHelperContrast::ratio(card.accent(), card.ground()), 3);
        EXPECT_NE(card.accent(), m->accent()(dark));
        QMDragHelperCard fine(model(), [] {});
        fine.dark = dark;
        EXPECT_EQ(fine.accent(), fine.model->accent()(dark));
    }
}

// The headline is split into runs, and only the last occurrence of the app name and of the pane
// title is strong. For "Access", that last occurrence is inside "Full Disk Access", so the earlier
// "Access" stays plain text. An empty name yields no strong run for the app.
TEST(DragHelperCard, OnlyTheLastOccurrenceOfANameIsEmphasised) {
    struct Row {
        std::string app, pane;
        std::vector<std::pair<std::string, bool>> runs;
    };
    const Row rows[] = {
        {"Example", "Accessibility",
         {{"Drag ", false}, {"Example", true}, {" to the list above to allow ", false}, {"Accessibility", true}}},
        // The name's last occurrence lies inside the pane title: the first one stays plain.
        {"Access", "Full Disk Access", {{"Drag Access to the list above to allow ", false}, {"Full Disk Access", true}}},
        {"Drag", "Screen Recording", {{"Drag ", false}, {"Drag", true}, {" to the list above to allow ", false},
                                      {"Screen Recording", true}}},
        {"Disk", "Input Monitoring", {{"Drag ", false}, {"Disk", true}, {" to the list above to allow ", false},
                                      {"Input Monitoring", true}}},
        {"", "Input Monitoring", {{"Drag  to the list above to allow ", false}, {"Input Monitoring", true}}},
    };
    for (const Row& r : rows) {
        QMDragHelperCard card(model(r.app, r.pane), [] {});
        std::vector<std::pair<std::string, bool>> got;
        for (const auto& run : card.attributedHeadline()) got.emplace_back(run.text, run.strong);
        EXPECT_EQ(got, r.runs) << r.app;
    }
}

// Every label names the app. showInFinder passes the item path to the URL opener exactly once, as
// a single one-path reveal.
TEST(DragHelperCard, TextsNameTheAppAndTheMenuRevealsTheItem) {
    platform::URLOpener::reset();
    QMDragHelperCard card(model(), [] {});
    EXPECT_EQ(card.backLabel(), "Back to Example");
    EXPECT_EQ(card.showInFinderTitle(), "Show Example in Finder");
    EXPECT_EQ(card.tileSpokenLabel(), "Example app");
    EXPECT_EQ(card.tileSpokenHint(),
              "Drag into the Accessibility list in System Settings, or press the plus button under that list and "
              "select Example.");
    card.showInFinder();
    EXPECT_EQ(platform::URLOpener::revealed(), (std::vector<std::vector<std::string>>{{"/Applications/Example.app"}}));
    platform::URLOpener::reset();
}

// With a light system appearance, this skin still reports dark, uses white 0.96 ink and forces a
// dark material. It draws two layers: the material fill, then its ground from the skin colour at
// alpha 0.86. Its corner radius is 14, against 20 for the plain skin.
TEST(DragHelperGlass, AnAlwaysDarkSkinDrawsDarkWithItsGroundAt86Percent) {
    QMDragHelperGlass glass(model("Example", "Accessibility", Helper::Skin::ternwick), [] {});
    glass.scheme = false;  // a light system appearance
    EXPECT_TRUE(glass.dark());
    EXPECT_EQ(glass.ink(), Color::white(0.96));
    EXPECT_TRUE(glass.material().forceDark);
    const auto layers = glass.background();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].fill, glass.material().fill(false));
    EXPECT_EQ(layers[1].fill, Color::sRGB(0x15 / 255.0, 0x17 / 255.0, 0x1F / 255.0, 0.86));
    EXPECT_DOUBLE_EQ(glass.cornerRadiusNow(), 14);
    // A skin that is not always dark never shows a ground, even with one given.
    QMDragHelperGlass plain(model("Example", "Accessibility", Helper::Skin{1.0, false, 0x15171Fu}), [] {});
    // The plain skin has no brand ground, so only the material layer is drawn.
    EXPECT_FALSE(plain.brandGround());
    EXPECT_EQ(plain.background().size(), 1u);
    EXPECT_DOUBLE_EQ(plain.cornerRadiusNow(), 20);
    // Bits above the low 24 are not part of the colour.
    QMDragHelperGlass high(model("Example", "Accessibility", Helper::Skin{0.7, true, 0xFF15171Fu}), [] {});
    // Only the low 24 bits of the skin colour are used, so the top byte of 0xFF15171F is dropped.
    EXPECT_EQ(high.brandGround(), Color::sRGB(0x15 / 255.0, 0x17 / 255.0, 0x1F / 255.0));
}

// In dark, the badge glyph is white 0.06 with a black ring at alpha 0.55 and width 2. In light,
// the glyph is white with a white ring at alpha 0.95 and width 1.5. Hovering adds an accent tint
// layer. Granting swaps in the check and the granted fill, stops the lift, hides the grip, drops
// the tint and sets the border ink to edge(), while keeping the 1.5 hover width.
TEST(DragHelperGlass, TheBadgeFollowsTheAppearanceAndTheGrant) {
    struct Row {
        bool dark;
        Color glyph;
        Color ring;
        double ringWidth;
    };
    for (const Row& r : {Row{true, Color::white(0.06), Color::white(0, 0.55), 2},
                         Row{false, Color::white(1), Color::white(1, 0.95), 1.5}}) {
        QMDragHelperGlass glass(model(), [] {});
        glass.scheme = r.dark;
        glass.bob = true;
        glass.hovering = true;
        auto badge = glass.badge(0.9);
        EXPECT_EQ(badge.symbol, "arrow.up");
        EXPECT_EQ(badge.glyph, r.glyph);
        EXPECT_EQ(badge.ring.ink, r.ring);
        EXPECT_EQ(badge.ring.width, r.ringWidth);
        EXPECT_EQ(badge.fill, glass.accent());
        EXPECT_NEAR(badge.lift, 4, 1e-9);
        EXPECT_EQ(glass.background().size(), 2u) << "the accent tint while hovering";
        EXPECT_EQ(glass.border().width, 1.5);
        glass.model->setGranted(true);
        badge = glass.badge(0.9);
        EXPECT_EQ(badge.symbol, "checkmark");
        EXPECT_EQ(badge.fill, glass.granted());
        EXPECT_EQ(badge.lift, 0);
        EXPECT_FALSE(glass.showsGrip());
        EXPECT_EQ(glass.background().size(), 1u) << "no tint once granted";
        EXPECT_EQ(glass.border().ink, glass.edge());
        EXPECT_EQ(glass.border().width, 1.5) << "the border still widens on hover";
        EXPECT_EQ(glass.model->glassLine(), "Can now use Accessibility");
    }
}

// The menu offers going back and revealing the item. chooseMenu runs the matching action and
// returns true, and returns false for an unknown title. The spoken label gives the plus-button
// instruction while waiting and the granted sentence afterwards.
TEST(DragHelperGlass, TheMenuGoesBackOrRevealsAndTheSpokenLabelIsTheInstruction) {
    platform::URLOpener::reset();
    int back = 0;
    QMDragHelperGlass glass(model(), [&back] { ++back; });
    EXPECT_EQ(glass.menuTitles(), (std::vector<std::string>{"Back to Example", "Show Example in Finder"}));
    EXPECT_TRUE(glass.chooseMenu("Back to Example"));
    EXPECT_EQ(back, 1);
    EXPECT_TRUE(glass.chooseMenu("Show Example in Finder"));
    EXPECT_EQ(platform::URLOpener::revealed().size(), 1u);
    EXPECT_FALSE(glass.chooseMenu("Quit"));
    EXPECT_NE(glass.spokenLabel().find("plus button"), std::string::npos);
    glass.model->setGranted(true);
    EXPECT_EQ(glass.spokenLabel(), "Example can now use Accessibility");
    platform::URLOpener::reset();
}

// As on the card, reduce motion keeps bob off after shown(). Even with bob forced on, the badge
// neither lifts nor repeats.
TEST(DragHelperGlass, ReduceMotionLeavesTheBadgeStill) {
    QMDragHelperGlass glass(model(), [] {});
    glass.reduceMotion = true;
    glass.shown();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(glass.bob);
    glass.bob = true;
    EXPECT_EQ(glass.badge(0.9).lift, 0);
    EXPECT_FALSE(glass.badge().repeats);
}

}  // namespace
}  // namespace murmelo
