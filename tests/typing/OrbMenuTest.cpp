// The orb menu: its four rows for 0 and 3 saved suggestions, a disabled row that does nothing and
// keeps the menu open, a chosen row that closes the menu before it acts, the hover rule, the screen it
// is kept on, and what closes it: presses in other apps, presses in our other windows (which still go
// on to them), never a press inside it; a right press on the orb opens a fresh one.
#include "typing/OrbMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/LocalEvents.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "polishview/PolishPanel.h"
#include "typing/MurmeloOrb.h"
#include "typing/OrbDragView.h"
#include "typing/OrbMenuView.h"

using namespace murmelo;

namespace {

platform::Screen screen(platform::Rect r) {
    platform::Screen s;
    s.frame = s.visibleFrame = r;
    return s;
}

class OrbMenuTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Workspace::Script::reset();
        platform::Screens::set({screen({0, 0, 1440, 900})});
    }
    void TearDown() override {
        OrbMenu::shared().close();
        MurmeloOrb::shared().improveSelection = nullptr;
        platform::RunLoop::main().drainPosted();
        platform::LocalEvents::reset();
        platform::Screens::reset();
        platform::Workspace::Script::reset();
        OrbPrefs::setOrigin(std::nullopt);
        platform::Defaults::standard().remove(OrbPrefs::shownKey);
    }
    static bool open() {
        const PolishPanel* p = OrbMenu::shared().panel();
        return p && p->visible() && OrbMenu::shared().monitorCount() == 2;
    }
    static void openWith(int64_t saved, std::vector<std::string>* calls) {
        OrbMenu::shared().show({1380, 120, 34, 34}, saved, [calls] { calls->push_back("recall"); },
                               [calls] { calls->push_back("open"); }, [calls] { calls->push_back("hide"); });
    }
    static platform::MouseEvent press(platform::AppEventType type, int window) {
        platform::MouseEvent e;
        e.type = type;
        e.windowNumber = window;
        return e;
    }
};

}  // namespace

TEST_F(OrbMenuTest, FourRowsWithTheSavedCountAndTheImproveShortcut) {
    struct Case {
        int64_t saved;
        std::string recallDetail;
        bool recallEnabled;
    };
    for (const Case& c : {Case{0, "Nothing suggested yet", false}, Case{3, "3 saved, step back with the arrows", true}}) {
        std::vector<std::string> calls;
        openWith(c.saved, &calls);
        ASSERT_TRUE(open());
        const auto& rows = OrbMenu::shared().view()->rows();
        ASSERT_EQ(rows.size(), 4u);
        const std::vector<std::vector<std::string>> want = {
            {"wand.and.stars", "Improve the selected text", "Or press ⌃⌥⌘P in any app"},
            {"arrow.uturn.backward.circle", "Bring back the last suggestion", c.recallDetail},
            {"text.bubble", "Open Murmelo", "Dictations, dictionary and settings"},
            {"eye.slash", "Hide this button", "Bring it back in Transforms, under As you type"},
        };
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((std::vector<std::string>{rows[i].symbol, rows[i].title, rows[i].detail}), want[i]) << i;
            EXPECT_EQ(OrbMenu::shared().view()->rowButton(i)->accessibleName().toStdString(), rows[i].title);
            EXPECT_EQ(rows[i].divided, i == 3) << i;
        }
        EXPECT_EQ(rows[1].enabled, c.recallEnabled);
        EXPECT_NE(rows[0].id, rows[1].id);
        const PolishPanel* p = OrbMenu::shared().panel();
        EXPECT_EQ(p->frame().width, 280);
        EXPECT_EQ(p->record()->level(), 101);
        EXPECT_EQ(p->settings().collectionBehavior, 0x109u);
        EXPECT_FALSE(p->canBecomeKey());
        EXPECT_EQ(p->frame().x + p->frame().width, 1414) << "right-aligned with the orb";
        EXPECT_EQ(p->frame().y, 160) << "6 points above it";

        // A click on the recall row: with none saved nothing happens and the menu stays.
        ASSERT_TRUE(OrbMenu::shared().panel()->click(OrbMenu::shared().view()->rowButton(1)->geometry().center()));
        platform::RunLoop::main().drainPosted();
        if (c.recallEnabled) {
            EXPECT_FALSE(open());
            EXPECT_EQ(calls, std::vector<std::string>{"recall"});
        } else {
            EXPECT_TRUE(open());
            EXPECT_TRUE(calls.empty());
        }
        OrbMenu::shared().close();
    }
}

TEST_F(OrbMenuTest, AChosenRowClosesTheMenuBeforeItActs) {
    struct Case {
        size_t row;
        bool improveSet;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {0, true, {"improve while closed"}},
        {0, false, {}},  // no callback: the menu closes, nothing else happens
        {2, true, {"open while closed"}},
        {3, true, {"hide while closed"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        const auto mark = [&](const char* what) {
            calls.push_back(std::string(what) + (open() ? " while open" : " while closed"));
        };
        MurmeloOrb::shared().improveSelection = nullptr;
        if (c.improveSet) MurmeloOrb::shared().improveSelection = [&] { mark("improve"); return false; };
        OrbMenu::shared().show({1380, 120, 34, 34}, 2, [&] { mark("recall"); }, [&] { mark("open"); },
                               [&] { mark("hide"); });
        OrbMenu::shared().view()->choose(c.row);
        EXPECT_FALSE(open()) << c.row;
        EXPECT_EQ(OrbMenu::shared().monitorCount(), 0u);
        EXPECT_EQ(calls, c.calls) << c.row;
        platform::RunLoop::main().drainPosted();
    }
}

TEST_F(OrbMenuTest, HoverFollowsThePointerAndMovingIntoTheNextRowKeepsIt) {
    std::vector<std::string> calls;
    openWith(1, &calls);
    OrbMenuView* v = OrbMenu::shared().view();
    const std::string a = v->rows()[0].id, b = v->rows()[1].id;
    v->enter(a);
    EXPECT_EQ(v->hover(), a);
    v->enter(b);  // straight into the next row; then the first one's leave arrives
    v->leave(a);
    EXPECT_EQ(v->hover(), b);
    v->leave(b);
    EXPECT_FALSE(v->hover());
}

TEST_F(OrbMenuTest, PressesOutsideCloseItPressesInsideDoNot) {
    std::vector<std::string> calls;
    openWith(1, &calls);
    const int own = OrbMenu::shared().panel()->record()->windowNumber();
    // A press inside the card but on no row leaves it open and goes on.
    EXPECT_TRUE(platform::LocalEvents::deliverMouse(press(platform::AppEventType::leftMouseDown, own)));
    EXPECT_TRUE(open());
    // Another window of ours: closed, and the press still goes on.
    EXPECT_TRUE(platform::LocalEvents::deliverMouse(press(platform::AppEventType::rightMouseDown, own + 1000)));
    EXPECT_FALSE(open());
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);
    // Another app, left or right.
    for (auto type : {platform::AppEventType::leftMouseDown, platform::AppEventType::rightMouseDown}) {
        openWith(1, &calls);
        platform::LocalEvents::deliverElsewhere(press(platform::AppEventType::leftMouseUp, 0));
        EXPECT_TRUE(open()) << "a release is no press";
        platform::LocalEvents::deliverElsewhere(press(type, 0));
        EXPECT_FALSE(open());
        EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);
    }
    EXPECT_TRUE(calls.empty());
    OrbMenu::shared().close();  // safe when nothing is open
}

TEST_F(OrbMenuTest, ARightPressOnTheOrbReplacesTheMenuWithTheCurrentCount) {
    MurmeloOrb orb;
    int64_t saved = 0;
    orb.savedCount = [&] { return saved; };
    orb.start();
    ASSERT_TRUE(orb.frame());
    orb.dragView()->rightDown();
    ASSERT_TRUE(open());
    EXPECT_EQ(OrbMenu::shared().view()->saved(), 0);
    PolishPanel* first = OrbMenu::shared().panel();
    saved = 3;
    // The press reaches the monitors first (the menu closes), then the orb opens a fresh one.
    platform::LocalEvents::deliverMouse(press(platform::AppEventType::rightMouseDown, orb.panel()->record()->windowNumber()));
    EXPECT_FALSE(open());
    orb.dragView()->rightDown();
    ASSERT_TRUE(open());
    EXPECT_NE(OrbMenu::shared().panel(), first);
    EXPECT_EQ(OrbMenu::shared().view()->rows()[1].detail, "3 saved, step back with the arrows");
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 2u) << "the old menu's monitors are gone";
    // Its "Hide this button" turns the orb off.
    OrbMenu::shared().view()->choose(3);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(OrbPrefs::shown());
    EXPECT_FALSE(orb.frame());
}

TEST_F(OrbMenuTest, KeptOnTheScreenThatHoldsTheOrb) {
    platform::Screen second = screen({1440, 0, 1920, 1080});
    second.visibleFrame = {1440, 0, 1920, 1040};
    platform::Screens::set({screen({0, 0, 1440, 900}), second});
    const platform::Rect onSecond = OrbMenu::screenFor({3300, 1000, 34, 34});
    EXPECT_EQ(onSecond.x, 1440);
    EXPECT_EQ(onSecond.height, 1040);
    const platform::Rect nowhere = OrbMenu::screenFor({9000, 9000, 34, 34});
    EXPECT_EQ(nowhere.width, 1440) << "the main screen";
    platform::Screens::set({});
    EXPECT_EQ(OrbMenu::screenFor({0, 0, 34, 34}).height, 900);
    // A card beside an orb near the second screen's top right opens below it, 4 points in.
    std::vector<std::string> calls;
    platform::Screens::set({screen({0, 0, 1440, 900}), second});
    OrbMenu::shared().show({3320, 1000, 34, 34}, 0, [] {}, [] {}, [] {});
    const platform::Rect f = OrbMenu::shared().panel()->frame();
    EXPECT_EQ(f.x + f.width, 3354);
    EXPECT_EQ(f.y + f.height, 994);
}
