// The orb notice: placed beside the orb or, while the orb is not shown, beside the stand-in square at
// the lower right; clamped into the main screen; replaced by a new notice that gets its own 30
// seconds; its buttons close it (the action after the close); a long detail makes it taller, never
// wider; the launch hands the credit alert to it.
#include "typing/OrbNotice.h"

#include <gtest/gtest.h>

#include <QPointF>

#include <string>
#include <vector>

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "polishview/PolishPanel.h"
#include "typing/MurmeloOrb.h"
#include "typing/OrbNoticeView.h"

using namespace murmelo;

namespace {

platform::Screen screen(platform::Rect r) {
    platform::Screen s;
    s.frame = s.visibleFrame = r;
    return s;
}

class OrbNoticeTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Screens::set({screen({0, 0, 1440, 900})});
    }
    void TearDown() override {
        OrbNotice::shared().close();
        if (MurmeloOrb::shared().panel()) MurmeloOrb::shared().panel()->orderOut();
        OrbPrefs::setOrigin(std::nullopt);
        platform::RunLoop::main().drainPosted();
        platform::Screens::reset();
    }
    static void advance(double s) {
        platform::Clock::advance(s);
        platform::RunLoop::main().drainPosted();
    }
    static platform::Rect frame() { return OrbNotice::shared().panel()->frame(); }
    static bool shown() {
        const PolishPanel* p = OrbNotice::shared().panel();
        return p && p->visible();
    }
    // Shows the shared orb with its origin at `at`.
    static void orbAt(platform::Point at) {
        OrbPrefs::setOrigin(at);
        OrbPrefs::setShown(true);
        MurmeloOrb::shared().refresh();
        ASSERT_TRUE(MurmeloOrb::shared().frame());
    }
};

}  // namespace

TEST_F(OrbNoticeTest, WithTheOrbHiddenItOpensAboveTheStandInSquareAtTheLowerRight) {
    OrbNotice::shared().show("Cloud credit is low", "Add credit to keep using cloud transcription.", "Add credits", [] {});
    ASSERT_TRUE(shown());
    const platform::Rect f = frame();
    EXPECT_EQ(f.x + f.width, 1440 - 20);
    EXPECT_EQ(f.y, 60);  // the square's top at 54, then the 6-point gap
    EXPECT_EQ(f.width, 300);
    const PolishPanel* p = OrbNotice::shared().panel();
    EXPECT_EQ(p->settings().collectionBehavior, 0x109u);
    EXPECT_EQ(p->record()->level(), 3);
    EXPECT_FALSE(p->canBecomeKey());
    EXPECT_FALSE(p->canBecomeMain());
}

TEST_F(OrbNoticeTest, BesideTheOrbBelowItNearTheTopPulledInAtTheSidesAndAlwaysOnTheMainScreen) {
    struct Case {
        const char* what;
        std::vector<platform::Rect> screens;
        platform::Point orb;
        double left, right;        // expected edges (-1: not checked)
        bool below;                // under the orb rather than above it
    };
    const std::vector<Case> cases = {
        {"above, right-aligned", {{0, 0, 1440, 900}}, {1000, 300}, 1034 - 300, 1034, false},
        {"near the top: below", {{0, 0, 1440, 900}}, {1000, 850}, 734, 1034, true},
        {"near the left edge: pulled in", {{0, 0, 1440, 900}}, {10, 300}, 4, 304, false},
        // The orb on the second screen: the notice is clamped into the main one.
        {"orb on another screen", {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}, {2500, 300}, 1440 - 4 - 300, 1436, false},
    };
    for (const Case& c : cases) {
        std::vector<platform::Screen> set;
        for (const platform::Rect& r : c.screens) set.push_back(screen(r));
        platform::Screens::set(set);
        platform::RunLoop::main().drainPosted();
        orbAt(c.orb);
        const platform::Rect o = *MurmeloOrb::shared().frame();
        OrbNotice::shared().show("Title", "Detail.", "Act", [] {});
        const platform::Rect f = frame();
        EXPECT_EQ(f.x, c.left) << c.what;
        EXPECT_EQ(f.x + f.width, c.right) << c.what;
        if (c.below) {
            EXPECT_EQ(f.y + f.height, o.y - 6) << c.what;
        } else if (c.screens.size() == 1) {
            EXPECT_EQ(f.y, o.y + o.height + 6) << c.what;
        }
        EXPECT_GE(f.x, 4) << c.what;
        EXPECT_LE(f.x + f.width, 1436) << c.what;
    }
}

TEST_F(OrbNoticeTest, ANewNoticeReplacesTheOldOneAndGetsItsOwnThirtySeconds) {
    OrbNotice::shared().show("First", "One.", "Act", [] {});
    PolishPanel* first = OrbNotice::shared().panel();
    advance(20);
    ASSERT_TRUE(shown());
    OrbNotice::shared().show("Second", "Two.", "Act", [] {});
    EXPECT_NE(OrbNotice::shared().panel(), first);
    EXPECT_EQ(OrbNotice::shared().view()->title(), "Second");
    advance(15);  // 35 s after the first: the first's timer must not close the second
    EXPECT_TRUE(shown());
    advance(14.9);
    EXPECT_TRUE(shown());
    advance(0.2);
    EXPECT_FALSE(shown());
    OrbNotice::shared().close();  // safe when nothing is shown
    EXPECT_FALSE(shown());
}

TEST_F(OrbNoticeTest, TheButtonsCloseItTheActionRunsAfterTheClose) {
    struct Case {
        const char* what;
        bool action;
    };
    for (const Case c : {Case{"close button", false}, Case{"action button", true}}) {
        std::vector<std::string> calls;
        OrbNotice::shared().show("Title", "Detail.", "Add credits", [&] {
            calls.push_back(shown() ? "ran while shown" : "ran after close");
        });
        OrbNoticeView* v = OrbNotice::shared().view();
        ASSERT_TRUE(v);
        EXPECT_EQ(v->closeButton()->accessibleName().toStdString(), "Close");
        QWidget* b = c.action ? v->actionButton() : v->closeButton();
        const QPointF centre = b->geometry().center();
        ASSERT_TRUE(OrbNotice::shared().panel()->click(centre)) << c.what;
        platform::RunLoop::main().drainPosted();
        EXPECT_FALSE(shown()) << c.what;
        EXPECT_EQ(calls, c.action ? std::vector<std::string>{"ran after close"} : std::vector<std::string>{}) << c.what;
        // The closed notice's timer is gone with it.
        advance(31);
        EXPECT_FALSE(shown());
    }
}

TEST_F(OrbNoticeTest, ALongDetailMakesItTallerNeverWiderAndWithoutAScreenTheStandInScreenServes) {
    OrbNotice::shared().show("Title", "Short.", "Act", [] {});
    const platform::Rect shortFrame = frame();
    std::string longDetail;
    for (int i = 0; i < 60; ++i) longDetail += "Your cloud credit has run out. ";
    OrbNotice::shared().show("Title", longDetail, "Act", [] {});
    const platform::Rect longFrame = frame();
    EXPECT_EQ(longFrame.width, 300);
    EXPECT_GT(longFrame.height, shortFrame.height + 100);
    EXPECT_EQ(OrbNotice::shared().view()->detail(), longDetail) << "nothing of it is cut";

    platform::Screens::set({});
    OrbNotice::shared().show("Title", "Short.", "Act", [] {});
    EXPECT_EQ(frame().x + frame().width, 1420) << "the 1440 x 900 stand-in";
}
