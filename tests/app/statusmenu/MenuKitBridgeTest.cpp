// The bridge onto the menu and dialog kit: the legibility self-test and its sabotage, the colour
// rules behind the themes, the dialogs answered through the kit's cards, the dialog renders and
// the app's picker.
#include "app/MenuKitBridge.h"

#include "MenuFixture.h"

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>

#include "QMMenuKit/DialogPresentation.h"
#include "QMMenuKit/MurmeloPicker.h"
#include "tests/QMMenuKit/KitFixture.h"
#include "update/QMUpdate.h"
#include "core/Brand.h"
#include "platform/AppWindow.h"
#include "tests/support/TestHome.h"
#include "window/MurmeloRootView.h"

namespace murmelo {
namespace {

using test::MenuTest;

// Clean themes give code 0 and a one-line summary of themes, pairings, failures and the control's
// ratio.
TEST(MenuKitBridge, BothThemesClearEveryFloor) {
    const auto r = MenuKitBridge::selftest(false);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.report, "selftest-menu-kit: 2 themes, 14 pairings, 0 under the bar; control 2.85:1 correctly fails");
}

// Sabotage drops the muted pairing in each theme to 1.00:1, giving code 1 and one FAIL line per
// theme after the summary.
TEST(MenuKitBridge, SabotageFailsTheMutedPairingInBothThemes) {
    const auto r = MenuKitBridge::selftest(true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.report,
              "selftest-menu-kit: 2 themes, 14 pairings, 2 under the bar; control 2.85:1 correctly fails\n"
              "FAIL light: muted text on panel 1.00:1 < 4.5\n"
              "FAIL dark: muted text on panel 1.00:1 < 4.5");
}

// The battery's card self-test: clean, it passes with one line; each fault put in is caught by name.
TEST(MenuKitBridge, TheCardSelftestPassesCleanAndCatchesEachFault) {
    // One injected fault set: whether the card self-test should pass, and lines its printed output
    // must contain.
    struct Case {
        const char* name;
        MenuKitBridge::CardFaults faults;
        bool passes;
        std::vector<std::string> mustSay;
    };
    const Case cases[] = {
        {"clean", {}, true, {"PASS menu-kit-cards: 18 cards laid out and drawn in light and dark"}},
        {"blank cards", {.blankCards = true}, false,
         {"FAIL menu-kit-cards/forget-every-dictation-light: the card drew nothing",
          "FAIL menu-kit-cards/update-confirm-dark: the card drew nothing"}},
        {"muted ink on the panel itself", {.panelOnItself = true}, false,
         {"FAIL menu-kit-cards/legibility: selftest-menu-kit: 2 themes, 14 pairings, 2 under the bar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        // The card self-test prints to std::cout, so its buffer is swapped for a string stream and
        // restored straight after the call, before any expectation runs.
        auto* old = std::cout.rdbuf(out.rdbuf());
        const bool ok = MenuKitBridge::cardSelftest(c.faults);
        std::cout.rdbuf(old);
        EXPECT_EQ(ok, c.passes);
        for (const auto& line : c.mustSay) EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
        // A PASS line appears exactly when the case passes.
        EXPECT_EQ(out.str().find("PASS ") != std::string::npos, c.passes) << out.str();
    }
}

// For each appearance, the theme's panel and ink come from the brand colours, the background from
// the sidebar ground, and the accent ink equals the ink.
TEST(MenuKitBridge, ThemesFillEverySlotFromTheBrand) {
    for (const bool dark : {false, true}) {
        const QMMenuTheme t = MenuKitBridge::theme(dark);
        const BrandColor g = Brand::ground(dark), ink = Brand::ink(dark);
        EXPECT_EQ(t.panel, (QMColor{g.r, g.g, g.b, g.a}));
        EXPECT_EQ(t.ink, (QMColor{ink.r, ink.g, ink.b, ink.a}));
        EXPECT_EQ(t.accentInk, t.ink);
        EXPECT_EQ(t.bg, MurmeloRootView::sidebarGround(dark));
        // The soft accent is stronger on dark, 0.22 opacity against 0.14 on light.
        EXPECT_DOUBLE_EQ(t.accentSoft.opacity, dark ? 0.22 : 0.14);
        EXPECT_EQ(t.onDanger, (QMColor{1, 1, 1, 1}));
        EXPECT_EQ(t.radius, 10);
    }
    EXPECT_EQ(MurmeloRootView::sidebarGround(true), (QMColor{0.106, 0.122, 0.145, 1}));
    EXPECT_EQ(MurmeloRootView::sidebarGround(false), (QMColor{0.945, 0.945, 0.945, 1}));
    // The style names the brand and uses the solid material.
    const QMMenuStyle s = MenuKitBridge::style();
    EXPECT_EQ(s.brand, std::optional<std::string>("Murmelo"));
    EXPECT_EQ(s.material, QMMenuMaterial::solid);
}

// The candidate muted ink is kept when it reads well enough on the panel and replaced by the main
// ink otherwise.
TEST(MenuKitBridge, MutedInkFallsBackToTheInkUnderTheBar) {
    const QMColor panel{1, 1, 1, 1}, ink{0.1, 0.1, 0.1, 1};
    EXPECT_EQ(MenuKitBridge::mutedInk({0.3, 0.3, 0.3, 1}, ink, panel), (QMColor{0.3, 0.3, 0.3, 1}));
    // A light grey on white falls under the bar and gives way to the ink.
    EXPECT_EQ(MenuKitBridge::mutedInk({0.7, 0.7, 0.7, 1}, ink, panel), ink);
    // Judged by its own alpha over the panel.
    EXPECT_EQ(MenuKitBridge::mutedInk({0.3, 0.3, 0.3, 0.3}, ink, panel), ink);
}

// An accent that already reads is returned unchanged; one under 4.5 against both near-black and
// white is darkened, keeping its hue, until it reaches 4.5 against one of them.
TEST(MenuKitBridge, LegibleAccentDarkensOnlyWhatNeedsIt) {
    const QMColor legible{0.031, 0.353, 0.694, 1};
    EXPECT_EQ(MenuKitBridge::legibleAccent(legible), legible);
    const QMColor mid{0.3, 0.48, 0.72, 1};  // under 4.5 against both near-black and white
    const QMColor near{0.07, 0.07, 0.08, 1}, white{1, 1, 1, 1};
    ASSERT_LT(std::max(MenuKitBridge::contrast(near, mid), MenuKitBridge::contrast(white, mid)), 4.5);
    const QMColor out = MenuKitBridge::legibleAccent(mid);
    EXPECT_GE(std::max(MenuKitBridge::contrast(near, out), MenuKitBridge::contrast(white, out)), 4.5);
    EXPECT_LT(out.blue, mid.blue);
    // The bound of 0.97 to the 41st power checks the darkening took at most 40 steps.
    EXPECT_GT(out.blue, mid.blue * std::pow(0.97, 41)) << "at most 40 steps";
    // The same hue: the channels keep their order and rough proportion.
    EXPECT_NEAR(out.red / out.blue, mid.red / mid.blue, 0.02);
    EXPECT_NEAR(out.green / out.blue, mid.green / mid.blue, 0.02);
}

// A black ground gets white ink and a white ground gets near-black ink.
TEST(MenuKitBridge, BetterInkPrefersNearBlackOnATie) {
    EXPECT_EQ(MenuKitBridge::betterInk({0, 0, 0, 1}), (QMColor{1, 1, 1, 1}));
    EXPECT_EQ(MenuKitBridge::betterInk({1, 1, 1, 1}), (QMColor{0.07, 0.07, 0.08, 1}));
}

// The app's modal window as a popup panel, or null when there is none or it is another kind.
QMPopupPanel* modalPanel() { return dynamic_cast<QMPopupPanel*>(platform::AppWindows::modalWindow()); }

// Answers the next modal card with `act` once it is on screen, recording what it showed.
void answerNext(std::function<void(QMDialogCard&)> act, std::optional<QMDialogContent>* shown = nullptr) {
    // Posted to the main run loop so it runs only once the blocking dialog call has put up its
    // card and is pumping the loop; it must be queued before that call, since the call does not
    // return until the card is answered.
    platform::RunLoop::main().post([act, shown] {
        QMPopupPanel* panel = modalPanel();
        ASSERT_TRUE(panel);
        QMDialogCard* card = QMDialogWindows::cardOf(*panel);
        ASSERT_TRUE(card);
        // The card's content is copied before acting, while the card still exists.
        if (shown) *shown = card->content();
        act(*card);
    });
}

// A confirm shows a Cancel button and is neither destructive nor cautious by default; pressing
// confirm returns true, and escape returns false even with a custom cancel title.
TEST_F(MenuTest, ConfirmDefaultsAndAnswers) {
    std::optional<QMDialogContent> shown;
    answerNext([](QMDialogCard& c) { c.pressButton(QMDialogCard::Slot::confirm); }, &shown);
    EXPECT_TRUE(MenuKitBridge::confirm("Forget?", "It cannot be undone.", "Forget"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->cancel, std::optional<std::string>("Cancel"));
    EXPECT_FALSE(shown->destructive);
    EXPECT_FALSE(shown->cautious);
    EXPECT_EQ(shown->confirm, "Forget");
    answerNext([](QMDialogCard& c) { c.escape(); });
    EXPECT_FALSE(MenuKitBridge::confirm("Forget?", "", "Forget", "Keep", true));
}

// Confirming an untouched field returns an empty string, not nothing; return in the field gives
// the typed text, and escape gives nothing.
TEST_F(MenuTest, PromptGivesTheTextEvenWhenEmptyAndNothingWhenCanceled) {
    std::optional<QMDialogContent> shown;
    answerNext([](QMDialogCard& c) { c.pressButton(QMDialogCard::Slot::confirm); }, &shown);
    EXPECT_EQ(MenuKitBridge::prompt("Search", "", "Search", "a word"), std::optional<std::string>(""));
    ASSERT_TRUE(shown && shown->field);
    EXPECT_EQ(shown->field->placeholder, "a word");
    EXPECT_EQ(shown->field->initial, "");
    answerNext([](QMDialogCard& c) {
        c.setText("quarterly");
        c.returnInField();
    });
    EXPECT_EQ(MenuKitBridge::prompt("Search", "", "Search", "a word"), std::optional<std::string>("quarterly"));
    answerNext([](QMDialogCard& c) { c.escape(); });
    EXPECT_EQ(MenuKitBridge::prompt("Search", "", "Search", "a word"), std::nullopt);
}

// A notice has only an OK button; installing the updater dialogs fills both hooks, which are reset
// before and after so no other test sees them.
TEST_F(MenuTest, NoticeHasOneButtonAndTheUpdaterGetsBothDialogs) {
    std::optional<QMDialogContent> shown;
    answerNext([](QMDialogCard& c) { c.returnKey(); }, &shown);
    MenuKitBridge::notice("Saved", "All done.");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->cancelTitle(), std::nullopt);
    EXPECT_EQ(shown->confirm, "OK");

    QMUpdate::presentNotice.reset();
    QMUpdate::presentConfirm.reset();
    MenuKitBridge::installUpdaterDialogs();
    ASSERT_TRUE(QMUpdate::presentNotice.get() && QMUpdate::presentConfirm.get());
    answerNext([](QMDialogCard& c) { c.pressButton(QMDialogCard::Slot::confirm); }, &shown);
    // The updater's confirm goes through the kit's card with its own cancel title and no
    // destructive or cautious styling.
    EXPECT_TRUE(QMUpdate::presentConfirm("Murmelo 0.3.3 is available", "Install?", "Install and Relaunch", "Later"));
    EXPECT_EQ(shown->cancel, std::optional<std::string>("Later"));
    EXPECT_FALSE(shown->destructive || shown->cautious);
    QMUpdate::presentNotice.reset();
    QMUpdate::presentConfirm.reset();
}

// Each dialog is written light then dark at 1040 px wide into a folder that is created as needed;
// the scheme's ground shows at the corners, and more than 1000 sampled pixels inside an 80 px
// inset differ from it.
TEST(MenuKitBridge, WriteShotsRendersEachDialogInBothSchemesAtScaleTwo) {
    const std::string dir = test::home() + "/kit/deeper";
    const std::vector<std::pair<std::string, QMDialogContent>> dialogs = {
        {"one", QMDialogContent("Forget every dictation?", "It cannot be undone.", std::string("Forget"))},
        {"two", QMDialogContent("Search", "", std::string("Search"), std::nullopt, false, false,
                                QMDialogContent::Field("a word", ""))},
    };
    const auto written = MenuKitBridge::writeShots(dir, dialogs);
    const std::vector<std::string> expected = {dir + "/one-light.png", dir + "/one-dark.png", dir + "/two-light.png",
                                               dir + "/two-dark.png"};
    ASSERT_EQ(written, expected);
    const QImage light(QString::fromStdString(expected[0])), dark(QString::fromStdString(expected[1]));
    EXPECT_EQ(light.width(), 1040);
    EXPECT_EQ(dark.width(), 1040);
    // The ground of each scheme shows in the corners; the card is drawn inside the inset.
    const BrandColor gl = Brand::ground(false), gd = Brand::ground(true);
    EXPECT_NEAR(light.pixelColor(4, 4).redF(), gl.r, 0.01);
    EXPECT_NEAR(dark.pixelColor(4, 4).redF(), gd.r, 0.01);
    int inked = 0;
    // Samples every other pixel in each direction, so the count covers a quarter of the inner
    // area.
    for (int y = 80; y < light.height() - 80; y += 2)
        for (int x = 80; x < 960; x += 2) inked += light.pixelColor(x, y) != light.pixelColor(4, 4);
    EXPECT_GT(inked, 1000);
}

// The render lays the card out at 440 points: its height is 2 × (height for 440 + 80), and 2 ×
// (440 + 80) gives the 1040 px width.
TEST(MenuKitBridge, ARenderedCardIsAsTallAsItsContentAtTheRenderWidth) {
    const std::string dir = test::home() + "/fit";
    const QMDialogContent content("Search your dictation history", "482 dictations are stored on this Mac.",
                                  std::string("Search"), std::optional<std::string>("Cancel"));
    const auto written = MenuKitBridge::writeShots(dir, {{"card", content}});
    ASSERT_EQ(written.size(), 2u);
    // A card built here with the same style stands in for the rendered one, so its layout can be
    // asked directly.
    QMDialogCard card(content, [](const QMDialogResult&) {});
    QMEnvironment env;
    env.qmMenuStyle = MenuKitBridge::style();
    QMEnvironment::set(&card, env);
    const QSize hint = card.sizeHint();
    // The card's own size hint is consistent with its height for that width.
    EXPECT_EQ(card.heightForWidth(hint.width()), hint.height());
    // Wider, the title wraps less: the card at 440 is no taller than at its own narrower width.
    EXPECT_LE(card.heightForWidth(440), hint.height());
    EXPECT_EQ(QImage(QString::fromStdString(written[0])).height(), 2 * (card.heightForWidth(440) + 80));
}

// A folder that cannot be made gives an empty result for the full review set.
TEST(MenuKitBridge, WriteShotsIntoAFolderThatCannotBeMadeWritesNothing) {
    const std::string blocker = test::home() + "/plain";
    std::ofstream(blocker) << "x";
    EXPECT_TRUE(MenuKitBridge::writeShots(blocker + "/x", MenuKitBridge::reviewDialogs()).empty());
}

// Nine review dialogs in a fixed order: the first is destructive, the fifth has no cancel button,
// the last offers Later, and none is cautious or has an alternate button.
TEST(MenuKitBridge, ReviewDialogsAreTheNineInOrder) {
    const auto d = MenuKitBridge::reviewDialogs();
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(d[0].first, "forget-every-dictation");
    EXPECT_TRUE(d[0].second.destructive);
    EXPECT_EQ(d[3].second.message,
              "Oct 2, 2026 at 4:12 PM\n\nThe quarterly numbers are in the shared folder, and I will send the summary tonight.");
    EXPECT_EQ(d[4].second.title, "Nothing matching \u201Cquarterly\u201D");
    EXPECT_EQ(d[4].second.cancelTitle(), std::nullopt);
    EXPECT_EQ(d[8].second.cancel, std::optional<std::string>("Later"));
    for (const auto& [id, c] : d) EXPECT_FALSE(c.cautious || c.alternate) << id;
}

// Uses the kit's fixture, which supplies the parent window from openParent().
class PickerTest : public test::KitTest {};

// The picker's search threshold is 12: opening it with 12 options shows no search field and with
// 13 it does. A given width is kept as fixed, and without one the minimum width stays 0.
TEST_F(PickerTest, ThePickerSearchesAboveTwelveOptionsAndKeepsItsWidth) {
    QWidget* host = openParent();
    for (const int count : {12, 13}) {
        std::vector<QMMenuOption<int>> options;
        for (int i = 0; i < count; ++i) options.push_back(QMMenuOption<int>("Option " + std::to_string(i), i));
        int chosen = 0;
        auto* picker = new MurmeloPicker<int>("Language", {[&] { return chosen; }, [&](const int& v) { chosen = v; }},
                                              options, std::nullopt, host);
        picker->setGeometry(20, 20, 200, 44);
        picker->show();
        EXPECT_EQ(picker->searchThreshold(), 12);
        picker->activate();
        ASSERT_TRUE(picker->isOpen());
        ASSERT_NE(picker->list(), nullptr);
        EXPECT_EQ(picker->list()->searchField() != nullptr, count == 13) << count;
        // Closed before deletion so the open list is not left behind.
        picker->setOpen(false);
        delete picker;
    }
    // Both later pickers read and write this one value, which stays at 0 since neither is
    // activated.
    int chosen = 0;
    auto* fixed = new MurmeloPicker<int>("Language", {[&] { return chosen; }, [&](const int& v) { chosen = v; }},
                                         {QMMenuOption<int>("Zero", 0)}, 180.0, host);
    EXPECT_EQ(fixed->fixedWidth(), std::optional<double>(180.0));
    EXPECT_EQ(fixed->width(), 180);
    auto* free = new MurmeloPicker<int>("Language", {[&] { return chosen; }, [&](const int& v) { chosen = v; }},
                                        {QMMenuOption<int>("Zero", 0)}, std::nullopt, host);
    EXPECT_EQ(free->fixedWidth(), std::nullopt);
    EXPECT_EQ(free->minimumWidth(), 0) << "without a width the picker sizes itself";
}

}  // namespace
}  // namespace murmelo
