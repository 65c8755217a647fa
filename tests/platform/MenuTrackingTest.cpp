// Menus while open: key equivalents answered only by items that may take them, actions sent on the
// next loop turn and never to an item that went away, views that find their item, and the dump.
#include "platform/Menu.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace platform {
namespace {

class MenuTrackingTest : public ::testing::Test {
public:
    // A virtual clock plus a responder that records each action name it receives and claims it by
    // returning true.
    void SetUp() override {
        Clock::useVirtual();
        Actions::reset();
        token = Actions::addResponder([this](const std::string& a) {
            sent.push_back(a);
            return true;
        });
    }
    void TearDown() override {
        Actions::removeResponder(token);
        // Runs any work still posted so that a pending action cannot reach the next test's
        // responder.
        RunLoop::main().drainPosted();
    }
    std::vector<std::string> sent;
    uint64_t token = 0;
};

TEST_F(MenuTrackingTest, OnlyItemsThatMayTakeAKeyAnswerIt) {
    Menu menu;
    auto hidden = MenuItem::make("Hidden", "hiddenAction", "h");
    hidden->hidden = true;
    auto allowed = MenuItem::make("Allowed", "allowedAction", "a");
    allowed->hidden = true;
    allowed->allowsKeyEquivalentWhenHidden = true;
    auto off = MenuItem::make("Off", "offAction", "o");
    off->enabled = false;
    auto shifted = MenuItem::make("Shifted", "shiftedAction", "s");
    shifted->keyEquivalentModifierMask = KeyMask::command | KeyMask::shift;
    // Each item breaks one rule: hidden without permission, hidden with permission, disabled, or
    // needing shift as well as command.
    for (auto& i : {hidden, allowed, off, shifted}) menu.add(i);
    menu.open();
    EXPECT_FALSE(menu.performKeyEquivalent("h"));
    EXPECT_FALSE(menu.performKeyEquivalent("o"));
    // Without a mask argument, "s" does not match the item that asks for command and shift.
    EXPECT_FALSE(menu.performKeyEquivalent("s"));
    // Keys that no item answers leave the menu open.
    EXPECT_TRUE(menu.isTracking());
    EXPECT_TRUE(menu.performKeyEquivalent("s", KeyMask::command | KeyMask::shift));
    // An answered key ends tracking.
    EXPECT_FALSE(menu.isTracking());
    EXPECT_TRUE(sent.empty()) << "sent on the next turn, not at once";
    RunLoop::main().drainPosted();
    menu.open();
    // A hidden item answers only because allowsKeyEquivalentWhenHidden is set.
    EXPECT_TRUE(menu.performKeyEquivalent("a"));
    RunLoop::main().drainPosted();
    EXPECT_EQ(sent, (std::vector<std::string>{"shiftedAction", "allowedAction"}));
    // Each answered key cancelled tracking once, which makes two.
    EXPECT_EQ(menu.trackingCancels(), 2);
}

TEST_F(MenuTrackingTest, AnItemGoneBeforeTheNextTurnSendsNothing) {
    auto item = MenuItem::make("Gone", "goneAction");
    // sendLater posts the send to the next loop turn; the item is released before that turn runs,
    // so nothing is sent.
    Actions::sendLater(item);
    item.reset();
    RunLoop::main().drainPosted();
    EXPECT_TRUE(sent.empty());
}

TEST_F(MenuTrackingTest, ViewsFindTheirItemAndItsMenu) {
    auto view = std::make_shared<QWidget>();
    EXPECT_EQ(enclosingMenuItem(view.get()), nullptr);
    auto item = MenuItem::make("", "act");
    item->setView(view);
    // setView links the view to its item, and that link is what enclosingMenuItem follows.
    EXPECT_EQ(enclosingMenuItem(view.get()), item.get());
    {
        Menu menu;
        menu.add(item);
        // add sets the item's back-pointer, and the menu going out of scope at the end of the
        // block clears it.
        EXPECT_EQ(item->menu, &menu);
        menu.open();
        menu.highlight(item.get());
        EXPECT_EQ(menu.highlightedItem(), item.get());
        menu.cancelTracking();
        EXPECT_EQ(menu.highlightedItem(), nullptr) << "a closed menu highlights nothing";
    }
    EXPECT_EQ(item->menu, nullptr) << "the menu that went away is forgotten";
    item.reset();
    // Once the item is destroyed, the view no longer finds it.
    EXPECT_EQ(enclosingMenuItem(view.get()), nullptr);
}

TEST_F(MenuTrackingTest, TheDumpNamesEverythingAnItemCarries) {
    Menu menu;
    auto view = std::make_shared<QWidget>();
    // The view's menuDump property stands in brackets in the dump, in place of the title.
    view->setProperty("menuDump", "row: Copy me");
    auto row = MenuItem::make("", "copy:");
    row->setView(view);
    row->representedObject = std::string("text");
    row->toolTip = "Click to copy";
    auto choice = MenuItem::make("Choice", "pick:");
    choice->representedObject = 1;
    choice->enabled = false;
    menu.add(row);
    menu.add(choice);
    menu.add(MenuItem::separatorItem());
    // Each line gives the title or the bracketed view text, then the action with its ->chain
    // target, string objects quoted and integer objects bare, the tool tip, and a disabled flag; a
    // separator prints as four hyphens.
    EXPECT_EQ(menu.dump(),
              "[row: Copy me] action=copy: ->chain object=\"text\" tip=\"Click to copy\"\n"
              "Choice action=pick: ->chain object=1 disabled\n"
              "----\n");
}

}  // namespace
}  // namespace platform
