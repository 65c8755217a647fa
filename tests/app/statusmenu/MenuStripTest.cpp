// The command strip: its regions, hover that redraws only on change, tool tips, clicks that close
// the menu before the verb is sent, the footer and the drawn gear.
#include "app/MenuStripView.h"

#include "MenuFixture.h"

#include "app/MenuInk.h"
#include "platform/Bundle.h"

namespace murmelo {
namespace {

using namespace MenuBarMenu;
using test::MenuTest;

// Each verb holds a label shown in the strip, the help text used as its tool tip and the action it
// sends.
std::vector<StripVerb> statusVerbs() {
    return {{"Permissions", "Permissions and setup", "openPermissions"},
            {"Updates", "Check for updates now", "checkUpdates"},
            {"Quit", "Quit Murmelo  ⌘Q", "terminate:"}};
}

// Verb rects start at x 10 and are the label width at 11.5 Medium plus 12. Labels sit 18 apart,
// leaving 6 between rects; for example, a 40-wide first label gives a rect from 10 to 62, and the
// next rect starts at 68.
TEST_F(MenuTest, RegionsAreLaidOutFromTheLeftWithTheGearAtTheRight) {
    MenuStripView strip(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    const auto& r = strip.regions();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].rect.x(), 10);
    for (size_t i = 0; i < 3; ++i) {
        const double w = textWidth(r[i].label, 11.5, QFont::Medium);
        // Widths come from font metrics as doubles, so they are compared with a tolerance.
        EXPECT_NEAR(r[i].rect.width(), w + 12, 1e-9);
        EXPECT_EQ(r[i].rect.y(), 23);
        EXPECT_EQ(r[i].rect.height(), 20);
        // The next verb's label starts 18 after this label ends (labels start 6 inside their rects).
        if (i + 1 < 3) {
            EXPECT_NEAR(r[i + 1].rect.x() + 6, r[i].rect.x() + 6 + w + 18, 1e-9);
        }
        EXPECT_FALSE(r[i].isGear);
    }
    // The gear's rect is fixed: 24 wide at x 262, which ends at 286 and leaves 14 points on the
    // right of the 300-wide strip.
    EXPECT_EQ(r[3].rect, QRectF(262, 23, 24, 20));
    EXPECT_TRUE(r[3].isGear);
    EXPECT_EQ(r[3].help, "Settings");
    // Every region, the gear included, gets its own tool-tip rect.
    EXPECT_EQ(strip.toolTipRects().size(), 4u);
    EXPECT_EQ(strip.sizeHint(), QSize(300, 48));
}

// redraws() counts repaints caused by hover. A move inside the same region, or from one empty spot
// to another, adds none.
TEST_F(MenuTest, HoverRedrawsOnlyWhenTheRegionChanges) {
    MenuStripView strip(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    const auto& r = strip.regions();
    strip.mouseMoved(r[0].rect.center());
    strip.mouseMoved(r[0].rect.center() + QPointF(2, 1));
    EXPECT_EQ(strip.redraws(), 1);
    strip.mouseMoved(r[1].rect.center());
    // hovered() is the region's index, so verbs come first and the gear follows.
    EXPECT_EQ(strip.hovered(), 1);
    EXPECT_EQ(strip.redraws(), 2);
    strip.mouseMoved({2, 2});  // outside every region
    strip.mouseMoved({3, 2});
    EXPECT_EQ(strip.hovered(), std::nullopt);
    EXPECT_EQ(strip.redraws(), 3);
    strip.mouseExited();
    // Exiting while nothing is hovered changes nothing and so adds no redraw.
    EXPECT_EQ(strip.redraws(), 3);
}

// previewHover matches a verb by its label, and an unknown label clears the hover. The gear has
// its own call and takes index 3, after the three verbs.
TEST_F(MenuTest, PreviewHoverByNameOrGear) {
    MenuStripView strip(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    strip.previewHover("Quit");
    EXPECT_EQ(strip.hovered(), 2);
    strip.previewHover("Nothing");
    EXPECT_EQ(strip.hovered(), std::nullopt);
    strip.previewHoverGear();
    EXPECT_EQ(strip.hovered(), 3);
}

// toolTip returns the help text of the region under the point and an empty string elsewhere. (274,
// 33) lies inside the gear's rect, and (150, 5) lies above every region.
TEST_F(MenuTest, ToolTipsAnswerTheRegionsHelp) {
    MenuStripView strip(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    EXPECT_EQ(strip.toolTip(QPointF(274, 33)), "Settings");
    EXPECT_EQ(strip.toolTip(strip.regions()[2].rect.center()), "Quit Murmelo  ⌘Q");
    EXPECT_EQ(strip.toolTip(QPointF(150, 5)), "");
}

// Puts a strip built by commandStrip into an item with an empty action, then opens the menu. The
// recording target watches that menu to note whether it was open when an action arrived.
struct StripInMenu {
    std::shared_ptr<test::RecordingTarget> target = std::make_shared<test::RecordingTarget>();
    std::shared_ptr<platform::Menu> menu = std::make_shared<platform::Menu>();
    std::shared_ptr<MenuStripView> strip;
    StripInMenu() {
        strip = commandStrip(statusVerbs(), {"Settings", "openSettings"}, target, std::nullopt);
        auto item = platform::MenuItem::make("", "");
        item->setView(strip);
        menu->add(item);
        target->watched = menu;
        menu->open();
    }
};

TEST_F(MenuTest, AClickBetweenRegionsLeavesTheMenuOpen) {
    StripInMenu s;
    const auto& r = s.strip->regions();
    // Just past the first verb's right edge lies in the 6-point gap before the second verb's rect.
    s.strip->mouseUp(QPointF(r[0].rect.right() + 1, 33));  // the 6-point gap between two verbs
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(s.menu->isTracking());
    EXPECT_TRUE(s.target->got.empty());
}

// The Quit region stops the menu synchronously and posts terminate: to the target. The strip
// itself is recorded as the sending view.
TEST_F(MenuTest, AClickOnQuitClosesTheMenuThenSendsWithTheStripAsSender) {
    StripInMenu s;
    s.strip->mouseUp(s.strip->regions()[2].rect.center());
    EXPECT_FALSE(s.menu->isTracking());
    EXPECT_TRUE(s.target->got.empty());
    platform::RunLoop::main().drainPosted();
    ASSERT_EQ(s.target->got.size(), 1u);
    EXPECT_EQ(s.target->got[0].action, "terminate:");
    EXPECT_EQ(s.target->got[0].view, s.strip.get());
    EXPECT_FALSE(s.target->got[0].menuWasOpen);
}

// The click posts the gear's action, then the target is dropped before the drain. At delivery no
// target is left, so the action reaches the added responder.
TEST_F(MenuTest, AGoneTargetLeavesTheActionToTheResponderChain) {
    StripInMenu s;
    std::string reached;
    const auto token = platform::Actions::addResponder([&](const std::string& a) {
        reached = a;
        return true;
    });
    s.strip->mouseUp(s.strip->regions()[3].rect.center());
    s.target.reset();
    platform::RunLoop::main().drainPosted();
    // The responder is removed so it cannot catch actions in later tests.
    platform::Actions::removeResponder(token);
    EXPECT_EQ(reached, "openSettings");
}

// The right footer shows the maker's name, or the update note when one is given. The left footer
// shows the app name, the short version and the build number in parentheses.
TEST_F(MenuTest, FooterShowsTheMakerOrTheNoteAndShortensTheVersion) {
    platform::Bundle::setInfo("CFBundleShortVersionString", "0.4.1");
    platform::Bundle::setInfo("CFBundleVersion", "77");
    MenuStripView plain(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    EXPECT_EQ(plain.footerRight(), "Norvane Studios");
    EXPECT_EQ(plain.footerLeft(), "Murmelo 0.4.1 (77)");
    // A note takes the maker's place on the right.
    MenuStripView noted(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::string("0.4.2 ready"));
    EXPECT_EQ(noted.footerRight(), "0.4.2 ready");
    // A long note leaves the version line less room, so it is cut.
    MenuStripView crowded(300, statusVerbs(), {"Settings", "openSettings"}, {},
                          std::string("Murmelo 12.40.7 is ready to install now"));
    // The long note on the right leaves the version line too little room, so it ends in "…".
    const std::string left = crowded.footerLeft();
    EXPECT_EQ(left.substr(left.size() - 3), "…");
    platform::Bundle::setInfo("CFBundleShortVersionString", std::nullopt);
    platform::Bundle::setInfo("CFBundleVersion", std::nullopt);
    // With both version keys cleared, the same strip reports "dev" and "0". The footer reads the
    // bundle when it is asked, not when the strip is built.
    EXPECT_EQ(plain.footerLeft(), "Murmelo dev (0)");
    platform::Bundle::resetToDefaults();
}

// Counts pixels within 40 per channel of the light accent in the footer's right end. The painted
// image holds two pixels per point, so point coordinates are doubled.
TEST_F(MenuTest, TheNoteIsDrawnInTheAccentAndTheMakerInTheCaption) {
    const QColor accent = MenuInk::accentLight().qcolor();
    const auto accentPixels = [&](MenuStripView& s) {
        const QImage img = test::paint(s, MenuInk::lightGround().qcolor());
        int n = 0;
        // The footer's right end, below the verbs.
        for (int y = 2 * 28; y < 2 * 44; ++y)
            for (int x = 2 * 180; x < 2 * 290; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
                    std::abs(c.blue() - accent.blue()) < 40)
                    ++n;
            }
        return n;
    };
    MenuStripView plain(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    MenuStripView noted(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::string("0.4.2 ready"));
    // menuDark false selects the light appearance, which matches the light accent and ground used
    // in the count.
    plain.setProperty("menuDark", false);
    noted.setProperty("menuDark", false);
    EXPECT_EQ(accentPixels(plain), 0);
    // Only the note is drawn in the accent, so the plain footer has none of it and the noted one
    // some.
    EXPECT_GT(accentPixels(noted), 20);
}

// hasSymbol is a replaceable hook. Making it return false forces the strip to draw its own gear
// instead of using the symbol.
TEST_F(MenuTest, WithoutTheGearSymbolAGearIsDrawn) {
    const auto gearInk = [](MenuStripView& s) {
        const QImage img = test::paint(s, Qt::white);
        // The gear's region, flipped: x 262...286, y (48 - 43)...(48 - 23).
        return test::inked(img, QRect(2 * 262, 2 * 5, 2 * 24, 2 * 20));
    };
    MenuStripView withSymbol(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    // With the symbol available, the gear's region must still receive ink.
    const int symbolInk = gearInk(withSymbol);
    auto saved = MenuStripView::hasSymbol();
    MenuStripView::hasSymbol() = [](const std::string&) { return false; };
    MenuStripView drawn(300, statusVerbs(), {"Settings", "openSettings"}, {}, std::nullopt);
    const QImage img = test::paint(drawn, Qt::white);
    // The hook is restored before any assertion, so a failing check cannot leave the gear forced
    // on for later tests.
    MenuStripView::hasSymbol() = saved;
    // The band tints every pixel; the gear darkens a ring around the centre (274, 15 from the top).
    const QColor band = img.pixelColor(2 * 250, 2 * 15);
    int ring = 0;
    // The scan covers 264 to 284 by 5 to 25 points around the gear's centre. It counts pixels more
    // than 30 darker than the band.
    for (int y = 2 * 5; y < 2 * 25; ++y)
        for (int x = 2 * 264; x < 2 * 284; ++x)
            if (img.pixelColor(x, y).lightness() < band.lightness() - 30) ++ring;
    EXPECT_GT(ring, 100);
    EXPECT_GT(symbolInk, 0);
}

}  // namespace
}  // namespace murmelo
