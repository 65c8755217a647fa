// The status menu's rows: shortening, key caps, geometry, the hover plate's rules, clicks that close
// the menu before the action runs, and the app mark kept per appearance.
#include "app/MenuRows.h"

#include "MenuFixture.h"

#include <QVariant>

namespace murmelo {
namespace {

using namespace MenuBarMenu;
using test::MenuTest;

// fit returns a title unchanged when it fits the width at the given point size. Otherwise it cuts
// the title, trims trailing spaces and appends "…", and the result still fits.
TEST(MenuRows, FitShortensOnlyWhatDoesNotFit) {
    EXPECT_EQ(fit("Open Murmelo", 300, 13), "Open Murmelo");
    // "…" takes three bytes in UTF-8. So the suffix check reads the last three bytes, and the
    // character before the ellipsis sits at size() - 4.
    const std::string cut = fit("The quarterly numbers are in the shared folder", 120, 12.5);
    // Guards the substr and the size() - 4 index below against a result shorter than the ellipsis.
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    EXPECT_NE(cut[cut.size() - 4], ' ') << "trailing spaces of the cut text are trimmed: " << cut;
    // The width is measured with the ellipsis included, at the same point size used for the cut.
    EXPECT_LE(textWidth(cut, 12.5), 120);
    // Too narrow for anything: the first character with "…" all the same.
    EXPECT_EQ(fit("WM", 2, 13), "W…");
    // A character of several code points is never split.
    EXPECT_EQ(fit("🌐🌐🌐🌐🌐🌐🌐🌐", 1, 13), "🌐…");
}

// split gives each modifier symbol its own cap. A run of other characters such as "F12" stays one
// cap, even between modifiers, and an empty chord gives no caps.
TEST(MenuRows, SplitMakesACapPerModifier) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"⌘D", {"⌘", "D"}},
        {"⌥⇧W", {"⌥", "⇧", "W"}},
        {"F12", {"F12"}},
        {"⌃F1⌘", {"⌃", "F1", "⌘"}},
        {"", {}},
    };
    // Streaming the chord names the failing case in the message.
    for (const auto& [chord, caps] : cases) EXPECT_EQ(split(chord), caps) << chord;
}

// A one-letter label is widened to the 17-point floor; a long label such as "Return" grows past
// it.
TEST(MenuRows, OneLetterCapsAreAtLeastSeventeenWide) {
    EXPECT_EQ(capWidth("I"), 17);
    EXPECT_GT(capWidth("Return"), 17);
}

// Every builder lays its row out 300 wide at a fixed height. An action row with a shortcut and a
// detail line is 42 tall, and with only a title it is 30.
TEST(MenuRows, EveryBuilderHasItsHeightAndWidth) {
    const std::vector<std::pair<std::shared_ptr<MenuRowView>, double>> rows = {
        {header("x"), 58},          {troubleRow("a", "b"), 46},       {actionRow("a", "⌘D", std::string("d")), 42},
        {actionRow("a"), 30},       {sectionLabel("Recent"), 26},     {noteRow("n"), 24},
        {dictationRow("4:12 PM", "t", true), 28}, {choiceRow("Menu bar", false), 28}, {emptyInvite("e"), 26},
    };
    for (const auto& [row, h] : rows) {
        EXPECT_EQ(row->sizeHint(), QSize(300, int(h)));
        EXPECT_EQ(row->width(), 300);
    }
    // Headers, section labels and empty invites are built inert; an action row is built live.
    EXPECT_TRUE(header("x")->inert);
    EXPECT_TRUE(sectionLabel("x")->inert);
    EXPECT_TRUE(emptyInvite("x")->inert);
    EXPECT_FALSE(actionRow("x")->inert);
}

// The accessible name gets ", chosen" appended only for the chosen row. The role is exposed
// through the "accessibilityRole" property.
TEST(MenuRows, AChosenChoiceSaysSoToAccessibility) {
    EXPECT_EQ(choiceRow("Menu bar", true)->accessibleName().toStdString(), "Menu bar, chosen");
    EXPECT_EQ(choiceRow("Dock only", false)->accessibleName().toStdString(), "Dock only");
    EXPECT_EQ(choiceRow("Dock only", false)->property("accessibilityRole").toString().toStdString(), "menuItem");
}

// The "menuDump" property shows an empty time as "--" and turns the line feed into a space.
TEST(MenuRows, LineFeedsOfADictationAreDrawnAsSpaces) {
    EXPECT_EQ(dictationRow("", "one\ntwo", true)->property("menuDump").toString().toStdString(),
              "dictation: -- | one two");
}

// Three rows share one action, so only the row's own state decides the plate. They are one live
// row, one inert header and one disabled action row.
TEST_F(MenuTest, HoverPlateOnlyForLiveRowsOfAnOpenMenu) {
    auto menu = std::make_shared<platform::Menu>();
    auto live = actionRow("Dictate now");
    auto inert = header("x");
    auto off = actionRow("Off");
    off->enabled = false;
    std::vector<std::shared_ptr<platform::MenuItem>> items;
    for (auto& v : {live, inert, off}) {
        auto item = platform::MenuItem::make("", "act");
        item->setView(v);
        menu->add(item);
        items.push_back(item);
    }
    // Highlighting is checked on an open menu; the rule needs the menu to be open.
    menu->open();
    for (auto& i : items) {
        menu->highlight(i.get());
        // Each item is highlighted in turn, and only the first, live and enabled row reports a
        // plate.
        EXPECT_EQ(static_cast<MenuRowView*>(i->view())->highlighted(), i.get() == items[0].get());
    }
    // A preview highlight draws even for an inert row outside any menu.
    auto lone = header("x");
    EXPECT_FALSE(lone->highlighted());
    // previewHighlight skips both the open-menu check and the inert check.
    lone->previewHighlight = true;
    EXPECT_TRUE(lone->highlighted());
}

TEST_F(MenuTest, APreviewHighlightPaintsThePlate) {
    auto plain = actionRow("");
    auto lit = actionRow("");
    lit->previewHighlight = true;
    // Both rows have empty titles, so any ink in the probe area below comes from the plate.
    const QImage a = test::paint(*plain), b = test::paint(*lit);
    // The plate's fill sits inside the row, away from the (empty) title; its left edge starts at 5.5.
    EXPECT_EQ(test::inked(a, QRect(20, 10, 100, 30)), 0);
    // The lit row inks more than 2000 pixels where the plain row inks none.
    EXPECT_GT(test::inked(b, QRect(20, 10, 100, 30)), 2000);
    EXPECT_EQ(test::inked(b, QRect(0, 0, 9, 60)), 0) << "nothing left of the plate";
}

// A click first stops the menu's tracking, then posts the action to the main run loop. The target
// watches the menu so it can note whether the menu was still open when the action arrived.
TEST_F(MenuTest, AClickClosesTheMenuThenSendsTheActionWithTheItem) {
    auto target = std::make_shared<test::RecordingTarget>();
    auto menu = std::make_shared<platform::Menu>();
    target->watched = menu;
    auto item = platform::MenuItem::make("", "copyHistoryEntry:");
    item->target = target;
    item->representedObject = std::string("hello");
    auto row = dictationRow("4:12 PM", "hello", true);
    item->setView(row);
    menu->add(item);
    menu->open();
    row->mouseUp();
    EXPECT_FALSE(menu->isTracking());
    // The action is still only posted here, so nothing has been recorded yet.
    EXPECT_TRUE(target->got.empty()) << "the action waits for the next loop turn";
    platform::RunLoop::main().drainPosted();
    ASSERT_EQ(target->got.size(), 1u);
    EXPECT_EQ(target->got[0].action, "copyHistoryEntry:");
    // The object is the item's represented object, handed on as a std::any holding the same
    // string.
    EXPECT_EQ(std::any_cast<std::string>(target->got[0].object), "hello");
    EXPECT_FALSE(target->got[0].menuWasOpen);
}

// One row is inert but enabled, and the other is live but disabled. A click on either must neither
// close the menu nor send anything.
TEST_F(MenuTest, InertAndDisabledRowsIgnoreClicks) {
    auto target = std::make_shared<test::RecordingTarget>();
    auto menu = std::make_shared<platform::Menu>();
    for (bool inert : {true, false}) {
        auto row = actionRow("x");
        row->inert = inert;
        row->enabled = inert;  // the other case: live but disabled
        auto item = platform::MenuItem::make("", "act");
        item->target = target;
        item->setView(row);
        menu->add(item);
    }
    menu->open();
    // Each row is clicked directly, without any highlight first.
    for (auto& i : menu->items()) static_cast<MenuRowView*>(i->view())->mouseUp();
    platform::RunLoop::main().drainPosted();
    // The menu still tracking shows that neither click closed it.
    EXPECT_TRUE(menu->isTracking());
    EXPECT_TRUE(target->got.empty());
}

// An item with an empty action still closes the menu on a click. Nothing is posted, so the action
// log stays empty after the drain.
TEST_F(MenuTest, ARowWithoutAnActionOnlyClosesTheMenu) {
    auto menu = std::make_shared<platform::Menu>();
    auto item = platform::MenuItem::make("", "");
    auto row = actionRow("x");
    item->setView(row);
    menu->add(item);
    menu->open();
    row->mouseUp();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(menu->isTracking());
    EXPECT_TRUE(platform::Actions::log().empty());
}

// The mark cache is keyed "<dark>-<width>". Two light paints at width 24 leave one "false-24"
// entry, and a dark paint adds "true-24".
TEST_F(MenuTest, TheMarkIsRenderedOncePerAppearanceAndWidth) {
    // The cache is shared across rows, so it is emptied to make the counts start from zero.
    markCache().clear();
    auto row = header("x");
    row->setProperty("menuDark", false);
    test::paint(*row);
    test::paint(*row);
    EXPECT_EQ(markCache().size(), 1u);
    EXPECT_TRUE(markCache().count("false-24"));
    row->setProperty("menuDark", true);
    test::paint(*row);
    EXPECT_EQ(markCache().size(), 2u);
    EXPECT_TRUE(markCache().count("true-24"));
}

}  // namespace
}  // namespace murmelo
