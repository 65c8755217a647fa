// One round trip on the virtual desktop, with the root view's widget in the wizard window: the
// Accessibility row pressed opens its list in System Settings, the window steps aside when System
// Settings comes up, the drag helper docks for the row and the row's picture flies into it; the grant
// switched on in the privacy table brings the row home within a fast read, and the record is
// written once.
#include "RootViewFixture.h"

#include "permscreens/ChecklistRowWidget.h"
#include "permscreens/ChecklistScreenWidget.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "platform/AppWindow.h"
#include "platform/WidgetWindows.h"

#include <QPushButton>

namespace murmelo::test {
namespace {

namespace Privacy = platform::Privacy;

// Adds a real window with the root view's widget attached to it. The teardown order matters: the
// widget is detached and the global window pointer cleared before the window is destroyed. Only
// after that does the base teardown drain the tasks, the posted work and the deferred deletes.
class Scene : public RootViewTest {
protected:
    void TearDown() override {
        if (widget) platform::WidgetWindows::detach(widget.get());
        // The test stores the raw window pointer in W::window, so it must be cleared before
        // window.reset() frees the window it points at.
        W::window = nullptr;
        widget.reset();
        window.reset();
        RootViewTest::TearDown();
    }
    std::unique_ptr<platform::AppWindow> window;
    std::unique_ptr<QMPermissionWizardViewWidget> widget;
};

// The row's grant probe calls the real accessibility probe rather than the scripted Machine. Its
// reading therefore changes only when Privacy::Script is set, as happens partway through the test.
QMPermission accessibilityRow() {
    return QMPermission("accessibility", "Accessibility", "So it can type where you are.",
                        {"It types for you.", "It never reads your screen.", "It stays on this Mac."},
                        "It never reads what you type elsewhere.", Pane::accessibility(),
                        [] { return QMPermissionProbes::accessibility(); });
}

TEST_F(Scene, TheAccessibilityRowGoesToSystemSettingsAndComesHomeWhenGranted) {
    const std::vector<QMPermission> list = {accessibilityRow()};
    // The kit is configured with the same list before the view exists, so the record and skips
    // refer to these rows. The View is built by hand, not through make(), which leaves the
    // fixture's view empty and its close count untouched.
    W::configure({"App", "app"}, Brand::wizard(), list, false);
    const platform::Rect start{420, 240, 580, 520};
    window = std::make_unique<platform::AppWindow>(start, platform::WindowStyle::titled | platform::WindowStyle::closable |
                                                              platform::WindowStyle::fullSizeContentView);
    widget = std::make_unique<QMPermissionWizardViewWidget>(
        std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"), list, [] {}, std::nullopt, std::nullopt,
                               false, std::nullopt, false, false, false, QMWizardStyle::checklist),
        false);
    widget->resize(580, 520);
    platform::WidgetWindows::attach(widget.get(), window.get());
    W::window = window.get();
    widget->show();
    View& v = widget->model();
    ASSERT_TRUE(v.appeared());
    ASSERT_EQ(v.rowFrames().count("accessibility"), 1u) << "the rows reported where they are";
    // Showing the widget made the view appear, and appearing wrote the record. Deleting it here
    // lets the later check see a new write caused by the grant alone.
    ASSERT_TRUE(recordWritten());
    forgetRecord();

    auto* row = widget->checklist()->rows().at(0);
    ASSERT_NE(row->trailingButton(), nullptr);
    // Pressing the row's trailing button opens the Accessibility pane URL. It also marks the row
    // as the one in System Settings and points the drag companion at it.
    row->trailingButton()->click();
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Pane::accessibility()});
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("accessibility"));
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("accessibility"));

    // System Settings comes up where the wizard stands.
    settingsComesUp({400, 200, 715, 640});
    size_t flights = 0;
    // Polls in 10 ms steps, at most 300 of them (3 s of virtual time), and stops at the first step
    // that has a live flight.
    for (int i = 0; i < 300 && flights == 0; ++i) {
        advance(0.01);
        flights = QMChecklistFlight::liveCount();
    }
    EXPECT_EQ(flights, 1u) << "the row's picture flies into the docked helper";
    // One more virtual second gives the window time to move aside and the flight time to land.
    advance(1);
    const platform::Rect aside = window->frame();
    // Only requires that the origin moved, not any particular place.
    EXPECT_TRUE(aside.x != start.x || aside.y != start.y) << "the window stepped aside";
    EXPECT_EQ(QMChecklistFlight::liveCount(), 0u) << "the flight landed";
    ASSERT_TRUE(QMPermissionDragHelper::shared().isShowing());
    EXPECT_EQ(v.inSettingsID(), std::optional<std::string>("accessibility"));

    // The person switches it on.
    Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
    // 0.25 s is 25 steps of 10 ms, within which the changed probe reading must reach the row.
    advance(0.25);
    EXPECT_EQ(v.granted().at("accessibility"), true);
    EXPECT_EQ(v.inSettingsID(), std::nullopt);
    EXPECT_EQ(widget->checklist()->rows().at(0)->state(), ChecklistRowState::done);
    EXPECT_EQ(QMChecklistFlight::liveCount(), 1u) << "the helper's picture flies home";
    EXPECT_FALSE(QMPermissionDragHelper::shared().isShowing());
    EXPECT_TRUE(recordWritten());
    // With the file removed, two more seconds with no new file proves the grant wrote the record
    // once rather than on every read.
    forgetRecord();
    advance(2);
    EXPECT_FALSE(recordWritten()) << "written once";
}

TEST_F(Scene, AStepChangeRefitsTheChecklistWindowButTheFirstAppearanceDoesNot) {
    // "b" reads ticked while its grant stays false (the map's default), which makes its row a dead
    // tick.
    machine.ticks["b"] = true;
    const std::vector<QMPermission> list = {perm("a"), perm("b")};
    W::configure({"App", "app"}, Brand::wizard(), list, false);
    window = std::make_unique<platform::AppWindow>(platform::Rect{100, 100, 580, 600},
                                                   platform::WindowStyle::titled | platform::WindowStyle::fullSizeContentView);
    widget = std::make_unique<QMPermissionWizardViewWidget>(
        std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"), list, [] {}, 0), false);
    platform::WidgetWindows::attach(widget.get(), window.get());
    W::window = window.get();
    widget->show();
    advance(1);
    // 580 is the width the window was created with, left untouched on first appearance.
    EXPECT_EQ(window->frame().width, 580) << "opening on a permission's screen does not refit";
    // Back from step 0 goes to step -1, the checklist, and that step change resizes the window to
    // the checklist width.
    widget->backButton()->click();
    advance(1);
    EXPECT_EQ(widget->model().step(), -1);
    EXPECT_EQ(window->frame().width, W::checklistWidth);
    ASSERT_NE(widget->checklist(), nullptr);
    widget->checklist()->rows().at(1)->trailingButton()->click();  // a dead tick: its own screen
    // Runs the deferred deletions queued by the click before the clock moves, as the fixture's
    // teardown does.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    advance(1);
    EXPECT_EQ(widget->model().step(), 1);
    // Opening the dead-tick row moved to step 1, and the window refit to the stepper width with
    // the footer and Back visible.
    EXPECT_EQ(window->frame().width, W::stepperWidth);
    EXPECT_TRUE(widget->footerBar()->isVisibleTo(widget.get()));
    EXPECT_TRUE(widget->backButton()->isVisibleTo(widget.get()));
}

}  // namespace
}  // namespace murmelo::test
