// A checklist row's round trip through System Settings, end to end in the wizard's own window: the
// row pressed on the real checklist flies its picture from where the row stands on screen into the
// docked drag helper, which is revealed once the flight lands; a landing run again for the same flight
// finds nothing; the grant flies the helper's picture back onto the row and the row turns done.
#include "FlowsFixture.h"

#include "draghelper/QMDragHelperPanel.h"
#include "platform/AppWindow.h"
#include "platform/WidgetWindows.h"

namespace murmelo::test {
namespace {

using Flight = QMChecklistFlight;

class RowFlight : public FlowsTest {
protected:
    void TearDown() override {
        W::window = nullptr;
        if (widget) platform::WidgetWindows::detach(widget.get());
        widget.reset();
        record.reset();
        FlowsTest::TearDown();
    }
    // The checklist of p0..p2 (or `list`) as the content of the wizard's window.
    void open(std::optional<std::vector<QMPermission>> list = std::nullopt) {
        if (list)
            host(*list, QMWizardStyle::checklist);
        else
            hostThree(QMWizardStyle::checklist);
        record = std::make_unique<platform::AppWindow>(platform::Rect{20, 200, 580, 600}, platform::WindowStyle::titled);
        widget->resize(580, 600);
        platform::WidgetWindows::attach(widget.get(), record.get());
        record->orderFront();
        W::window = record.get();
        settle();
    }
    // Short steps until a flight is in the air (the helper docks, then hands over on a later turn).
    void untilFlying() const {
        for (int i = 0; i < 3000 && Flight::liveCount() == 0; ++i) {
            platform::Clock::advance(0.001);
            platform::RunLoop::main().drainPosted();
        }
    }
    std::unique_ptr<platform::AppWindow> record;
};

TEST_F(RowFlight, TheRowFliesIntoTheHelperAndItsPictureComesHomeWithTheGrant) {
    open();
    ASSERT_EQ(widget->model().rowFrames().count("p0"), 1u) << "the checklist reported where its rows are";
    pressRow("p0");
    ASSERT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Pane::screenRecording()});
    settingsComesUp();  // System Settings opens at the list
    untilFlying();
    ASSERT_EQ(Flight::liveCount(), 1u);
    const int out = Flight::liveIDs().front();
    auto& helper = QMPermissionDragHelper::shared();
    ASSERT_TRUE(helper.isShowing());
    // It starts over the row as the row stands on screen now (the window moved aside for System Settings).
    const auto rowOnScreen = W::screenRect(widget->model().rowFrames().at("p0"));
    ASSERT_TRUE(rowOnScreen);
    const platform::Rect start = Flight::panel(out)->frame();
    EXPECT_NEAR(start.x, rowOnScreen->x, 2);
    EXPECT_NEAR(start.y, rowOnScreen->y, 2);
    EXPECT_NEAR(start.width, rowOnScreen->width, 2);
    EXPECT_FALSE(Flight::panel(out)->startPicture().isNull()) << "the row's own picture flies";
    EXPECT_TRUE(Flight::panel(out)->endPicture().has_value()) << "into the helper's picture";
    EXPECT_EQ(helper.panel->alphaValue(), 0) << "hidden until the row arrives";

    run(0.4);
    EXPECT_EQ(Flight::liveCount(), 0u) << "landed";
    EXPECT_EQ(Flight::panel(out), nullptr);
    run(0.2);
    EXPECT_EQ(helper.panel->alphaValue(), 1) << "revealed once the row arrived";
    // The same landing again: the flight is gone, so nothing closes or runs twice.
    Flight::land(out);
    settle();
    EXPECT_EQ(Flight::liveCount(), 0u);
    EXPECT_TRUE(helper.isShowing());
    EXPECT_EQ(row("p0")->state(), ChecklistRowState::inSettings);

    // The grant: the helper's picture flies back onto the row, the helper goes, the row is done.
    machine.grants["p0"] = true;
    run(0.25);
    EXPECT_FALSE(helper.isShowing());
    ASSERT_EQ(Flight::liveCount(), 1u);
    const int home = Flight::liveIDs().front();
    EXPECT_FALSE(Flight::panel(home)->endPicture().has_value());
    EXPECT_EQ(widget->model().inSettingsID(), std::nullopt);
    EXPECT_EQ(row("p0")->state(), ChecklistRowState::done);
    const auto homeRect = W::screenRect(widget->model().rowFrames().at("p0"));
    ASSERT_TRUE(homeRect);
    platform::Rect last{};
    for (int i = 0; i < 100 && Flight::liveCount() > 0; ++i) {
        last = Flight::panel(home)->frame();
        run(0.01);
    }
    EXPECT_EQ(Flight::liveCount(), 0u);
    EXPECT_NEAR(last.x, homeRect->x, 3) << "it ends on the row";
    EXPECT_NEAR(last.y, homeRect->y, 3);
}

struct AsideCase {
    const char* name;
    double settingsAfter;  // seconds after the row was pressed
    bool movedAside;
};

class StepAside : public RowFlight, public testing::WithParamInterface<AsideCase> {};

TEST_P(StepAside, TheWindowMakesRoomForSystemSettingsThatComesUpWithinTwelveTries) {
    const AsideCase& c = GetParam();
    open(std::vector<QMPermission>{perm("p0", Pane::microphone())});
    // A list the helper does not serve: only the wizard window itself moves.
    pressRow("p0");
    const platform::Rect before = record->frame();
    run(c.settingsAfter);
    settingsComesUp();
    run(0.5);
    const platform::Rect after = record->frame();
    EXPECT_EQ(after.x != before.x || after.y != before.y, c.movedAside) << after.x << "," << after.y;
}

// One look at once, then twelve tries 0.1 s apart: the last looks at 1.2 s.
INSTANTIATE_TEST_SUITE_P(Flows, StepAside,
                         testing::Values(AsideCase{"InTimeForTheLastTry", 1.15, true},
                                         AsideCase{"AfterTheLastTry", 1.25, false}),
                         [](const testing::TestParamInfo<AsideCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmelo::test
