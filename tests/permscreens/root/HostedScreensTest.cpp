// The stepper's real screens inside the root view's widget: which screen widget each step shows, the
// screens' own buttons moving the wizard, one permission screen kept across refreshes so a grant read
// by the ticker reaches it as an arriving grant while its waiting carries over, and a step change
// taking the old screen out of the window.
#include "RootViewFixture.h"

#include "permscreens/ChecklistScreenWidget.h"
#include "permscreens/DoneScreenWidget.h"
#include "permscreens/PermissionScreenWidget.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permscreens/SummaryScreenWidget.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace murmelo::test {
namespace {

using Content = View::Content;

class HostedScreens : public RootViewTest {
protected:
    void TearDown() override {
        widget.reset();
        RootViewTest::TearDown();
    }

    // Three screen-recording permissions (a drag-capable list, so the drag companion shows for them)
    // hosted in a shown root widget.
    QMPermissionWizardViewWidget& host(QMWizardStyle style, std::optional<int> step) {
        const std::vector<QMPermission> list = {perm("p0"), perm("p1"), perm("p2")};
        W::configure({"App", "app"}, Brand::wizard(), list, false);
        widget = std::make_unique<QMPermissionWizardViewWidget>(
            std::make_unique<View>(Brand::wizard(), QMWizardProduct("App", "app"), list, [this] { ++closes; }, step,
                                   std::nullopt, false, std::nullopt, false, false, false, style),
            false);
        widget->show();
        settle();
        return *widget;
    }

    // Posted work and deferred deletes run, as the event loop would between clicks.
    void settle() const {
        platform::RunLoop::main().drainPosted();
        QApplication::sendPostedEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (widget && widget->layout()) widget->layout()->activate();
    }

    // How many live widgets of type T sit under the root (a replaced screen must be gone).
    template <class T>
    int count() const {
        int n = 0;
        for (QObject* o : widget->findChildren<QObject*>())
            if (dynamic_cast<T*>(o)) ++n;
        return n;
    }

    std::unique_ptr<QMPermissionWizardViewWidget> widget;
};

struct KindCase {
    const char* name;
    QMWizardStyle style;
    std::optional<int> step;
    Content kind;
};

class HostedKinds : public HostedScreens, public testing::WithParamInterface<KindCase> {};

TEST_P(HostedKinds, EachStepShowsItsOwnScreenWidgetAndNoOther) {
    const KindCase& c = GetParam();
    auto& w = host(c.style, c.step);
    ASSERT_EQ(w.contentKind(), c.kind);
    QWidget* shown = w.content();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(dynamic_cast<ChecklistScreenWidget*>(shown) != nullptr, c.kind == Content::checklist);
    EXPECT_EQ(dynamic_cast<SummaryScreenWidget*>(shown) != nullptr, c.kind == Content::summary);
    EXPECT_EQ(dynamic_cast<PermissionScreenWidget*>(shown) != nullptr, c.kind == Content::permission);
    EXPECT_EQ(dynamic_cast<DoneScreenWidget*>(shown) != nullptr, c.kind == Content::done);
    EXPECT_EQ(count<ChecklistScreenWidget>() + count<SummaryScreenWidget>() + count<PermissionScreenWidget>() +
                  count<DoneScreenWidget>(),
              1);
    EXPECT_TRUE(shown->isVisibleTo(&w));
    if (auto* screen = w.permissionScreen()) {
        EXPECT_EQ(screen->screen().permission.id, "p1");
        EXPECT_EQ(screen->stepLabel()->text().toStdString(), "Step 2 of 3");
    }
}

INSTANTIATE_TEST_SUITE_P(
    RootView, HostedKinds,
    testing::Values(KindCase{"Summary", QMWizardStyle::stepper, std::nullopt, Content::summary},
                    KindCase{"Permission", QMWizardStyle::stepper, 1, Content::permission},
                    KindCase{"Done", QMWizardStyle::stepper, 3, Content::done},
                    KindCase{"PermissionFromTheChecklist", QMWizardStyle::checklist, 1, Content::permission},
                    KindCase{"Checklist", QMWizardStyle::checklist, std::nullopt, Content::checklist}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

enum class Press { start, notNow, skip, primary, done, back };

struct PressCase {
    const char* name;
    std::optional<int> step;
    std::set<std::string> granted;
    Press press;
    int expectedStep;
    Content shows;
    int closes;
};

class HostedPresses : public HostedScreens, public testing::WithParamInterface<PressCase> {};

TEST_P(HostedPresses, AScreensOwnButtonMovesTheWizard) {
    const PressCase& c = GetParam();
    for (const auto& id : c.granted) machine.grants[id] = true;
    auto& w = host(QMWizardStyle::stepper, c.step);
    std::shared_ptr<PermissionScreen::ViewState> leaving;
    if (auto* screen = w.permissionScreen()) leaving = screen->screen().state;
    switch (c.press) {
        case Press::start: ASSERT_NE(w.summary(), nullptr); w.summary()->startButton()->click(); break;
        case Press::notNow: ASSERT_NE(w.summary(), nullptr); w.summary()->notNowButton()->click(); break;
        case Press::skip:
            ASSERT_NE(w.permissionScreen(), nullptr);
            ASSERT_NE(w.permissionScreen()->skipButton(), nullptr);
            w.permissionScreen()->skipButton()->click();
            break;
        case Press::primary: ASSERT_NE(w.permissionScreen(), nullptr); w.permissionScreen()->primaryButton()->click(); break;
        case Press::done: ASSERT_NE(w.done(), nullptr); w.done()->doneButton()->click(); break;
        case Press::back: w.backButton()->click(); break;
    }
    settle();
    EXPECT_EQ(w.model().step(), c.expectedStep);
    EXPECT_EQ(w.contentKind(), c.shows);
    EXPECT_EQ(closes, c.closes);
    if (c.shows == Content::permission) {
        ASSERT_NE(w.permissionScreen(), nullptr);
        EXPECT_EQ(w.permissionScreen()->screen().permission.id, "p" + std::to_string(c.expectedStep));
    }
    EXPECT_EQ(count<PermissionScreenWidget>(), c.shows == Content::permission ? 1 : 0);
    // A permission screen the step moved away from has left the window: its ticker is stopped.
    if (leaving && c.expectedStep != *c.step) {
        EXPECT_TRUE(leaving->left);
        EXPECT_FALSE(leaving->waitTicker.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    RootView, HostedPresses,
    testing::Values(
        PressCase{"StartGoesToTheFirstOutstanding", std::nullopt, {"p0"}, Press::start, 1, Content::permission, 0},
        PressCase{"NotNowCloses", std::nullopt, {}, Press::notNow, -1, Content::summary, 1},
        PressCase{"SkipOnTheLastReachesDone", 2, {}, Press::skip, 3, Content::done, 0},
        PressCase{"SkipInTheMiddleGoesOn", 0, {}, Press::skip, 1, Content::permission, 0},
        PressCase{"ContinueOnceGranted", 0, {"p0"}, Press::primary, 1, Content::permission, 0},
        PressCase{"DoneCloses", 3, {}, Press::done, 3, Content::done, 1},
        PressCase{"BackFromDoneToTheLast", 3, {}, Press::back, 2, Content::permission, 0}),
    [](const testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

TEST_F(HostedScreens, SkipFromTheScreenMarksItsOwnPermission) {
    auto& w = host(QMWizardStyle::stepper, 1);
    w.permissionScreen()->skipButton()->click();
    settle();
    EXPECT_EQ(W::skippedIDs(), std::set<std::string>{"p1"});
}

TEST_F(HostedScreens, AGrantReadByTheTickerReachesTheKeptScreenOnce) {
    auto& w = host(QMWizardStyle::stepper, 0);
    PermissionScreenWidget* screen = w.permissionScreen();
    ASSERT_NE(screen, nullptr);
    screen->primaryButton()->click();  // asks: the list opens and the drag companion shows for p0
    settle();
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p0"));
    ASSERT_TRUE(screen->screen().state->didAsk);
    advance(4);
    // Another permission's reading changes: the model redraws, the shown screen is kept and refreshed.
    machine.grants["p2"] = true;
    advance(1);
    settle();
    ASSERT_EQ(w.permissionScreen(), screen) << "the same widget while the same permission shows";
    EXPECT_TRUE(screen->screen().state->didAsk) << "asking carries over";
    const int waited = screen->screen().state->waitedSeconds;
    EXPECT_GE(waited, 4);
    EXPECT_TRUE(screen->screen().state->waitTicker.has_value()) << "the wait goes on";
    EXPECT_EQ(screen->primaryButton()->text().toStdString(), "Waiting for macOS");
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p0"));

    // The grant arrives: the screen says so and confirms its drag helper.
    machine.grants["p0"] = true;
    advance(1);
    settle();
    ASSERT_EQ(w.permissionScreen(), screen);
    ASSERT_NE(screen->badge(), nullptr);
    bool saysGranted = false;
    for (auto* label : screen->badge()->findChildren<QLabel*>()) saysGranted |= label->text() == "Granted";
    EXPECT_TRUE(saysGranted);
    EXPECT_EQ(screen->primaryButton()->text().toStdString(), "Continue");
    EXPECT_FALSE(QMDragCompanion::shared().permissionID) << "the arriving grant confirmed the helper";

    // Only an arriving grant confirms: a later redraw with the grant still on leaves a helper alone.
    QMDragCompanion::shared().show(w.model().product, w.model().brand, w.model().permissions[0],
                                   QMDragCompanion::Mode::manualAdd);
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p0"));
    machine.grants["p1"] = true;
    advance(1);
    settle();
    ASSERT_EQ(w.permissionScreen(), screen);
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p0"));
}

}  // namespace
}  // namespace murmelo::test
