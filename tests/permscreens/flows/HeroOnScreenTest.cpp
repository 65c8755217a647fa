// A permission screen's moving diagram inside the root view in a real window record: it runs while the
// window can be seen, rests while the window is covered or minimised and runs again when it is
// restored; notices that repeat the window's state write the canvas's flag once; a minimised window
// keeps the screen (its waiting goes on), and a screen taken away takes its diagram's observation along.
#include "FlowsFixture.h"

#include "permscreens/FlowCanvas.h"
#include "permscreens/QMCapabilityArt.h"
#include "permscreens/QMOnScreenProbe.h"
#include "platform/AppWindow.h"
#include "platform/WidgetWindows.h"

namespace murmelo::test {
namespace {

class HeroOnScreen : public FlowsTest {
protected:
    void TearDown() override {
        if (widget) platform::WidgetWindows::detach(widget.get());
        widget.reset();
        record.reset();
        FlowsTest::TearDown();
    }
    // The stepper on the screen of a permission with a listening diagram, in a window in front.
    void open() {
        QMPermission p = perm("mic", Pane::microphone());
        p.hero = QMPermission::Hero([](bool dark) -> QWidget* {
            return QMCapabilityArt::listening(Qt::blue, Qt::black, Qt::gray, dark).release();
        });
        const std::vector<QMPermission> list = {p, perm("b")};
        W::configure({"App", "app"}, Brand::wizard(), list, false);
        widget = std::make_unique<QMPermissionWizardViewWidget>(
            std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"), list, [this] { ++closes; }, 0,
                                   std::nullopt, false, std::nullopt, false, false, false, QMWizardStyle::stepper),
            false);
        record = std::make_unique<platform::AppWindow>(platform::Rect{100, 100, 660, 700}, platform::WindowStyle::titled);
        platform::WidgetWindows::attach(widget.get(), record.get());
        record->orderFront();
        widget->show();
        settle();
    }
    FlowCanvas* canvas() const {
        const auto all = widgetsOf<FlowCanvas>(widget.get());
        return all.size() == 1 ? all.front() : nullptr;
    }
    static size_t observers() {
        return platform::NotificationCenter::defaultCenter().observerCount(
            platform::AppWindow::didChangeOcclusionStateNotification);
    }
    std::unique_ptr<platform::AppWindow> record;
};

struct HideCase {
    const char* name;
    void (*hide)(platform::AppWindow&);
    void (*restore)(platform::AppWindow&);
};

TEST_F(HeroOnScreen, TheDiagramRestsWhileTheWindowCannotBeSeen) {
    const HideCase cases[] = {
        {"covered by another window", [](platform::AppWindow& w) { w.setOccluded(true); },
         [](platform::AppWindow& w) { w.setOccluded(false); }},
        {"minimised", [](platform::AppWindow& w) { w.miniaturize(); }, [](platform::AppWindow& w) { w.deminiaturize(); }},
    };
    open();
    ASSERT_NE(canvas(), nullptr);
    EXPECT_TRUE(canvas()->onScreen());
    EXPECT_TRUE(canvas()->isTicking());
    auto state = widget->permissionScreen()->screen().state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hide(*record);
        settle();
        ASSERT_NE(canvas(), nullptr);
        EXPECT_FALSE(canvas()->onScreen());
        EXPECT_FALSE(canvas()->isTicking());
        const int frames = canvas()->framesDrawn();
        run(1.0);
        EXPECT_EQ(canvas()->framesDrawn(), frames) << "no frame while nobody can see it";
        EXPECT_FALSE(state->left) << "a hidden window still shows the screen";
        EXPECT_TRUE(state->waitTicker.has_value());
        c.restore(*record);
        settle();
        EXPECT_TRUE(canvas()->onScreen());
        EXPECT_TRUE(canvas()->isTicking());
        run(0.5);
        EXPECT_GT(canvas()->framesDrawn(), frames);
    }
}

TEST_F(HeroOnScreen, RepeatedNoticesWriteOnceAndALeavingScreenTakesItsObservation) {
    const size_t before = observers();
    open();
    FlowCanvas* shown = canvas();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(observers(), before + 1);
    const int writes = shown->onScreenWrites();
    EXPECT_EQ(writes, 1);
    for (int i = 0; i < 3; ++i) record->setOccluded(false);
    settle();
    EXPECT_EQ(shown->onScreenWrites(), writes) << "the same flag again writes nothing";
    record->setOccluded(true);
    record->setOccluded(true);
    settle();
    EXPECT_EQ(shown->onScreenWrites(), writes + 1);

    // Skipped: the screen, its diagram and the diagram's probe go; nothing watches the window for them.
    widget->permissionScreen()->skipButton()->click();
    settle();
    EXPECT_EQ(widget->model().step(), 1);
    EXPECT_EQ(canvas(), nullptr);
    EXPECT_EQ(observers(), before);
    record->setOccluded(false);
    settle();  // a notice for the gone probe reaches nobody
}

}  // namespace
}  // namespace murmelo::test
