// The one wizard window: its record, its size for each style on different screens, one window however
// often it is presented, focus only when asked, the close upkeep done once, and a new window after a
// close. The loss notice's click and a restart given up on open it too.
#include "tests/permwizard/launch/WizardLaunchFixture.h"

#include "permscreens/ChecklistScreen.h"
#include "permscreens/QMChecklistFit.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permissions/QMWizardStyle.h"
#include "platform/WidgetWindows.h"
#include "platform/UserNotifications.h"

#include <QWidget>

namespace murmelo::test {
namespace {

class WizardWindow : public WizardScenario {
protected:
    void SetUp() override {
        WizardScenario::SetUp();
        QMChecklistFit::setGrowRows(false);  // three rows: 3 × 84 + 262 points, nothing grown
    }
    static void useStyle(QMWizardStyle style) { QMWizardStyles::setAppPreference(style); }
    static void screenOfUsableHeight(double height) {
        platform::Screen s = platform::Screens::builtIn();
        s.visibleFrame.height = height;
        s.frame.height = height + 108;
        platform::Screens::set({s});
    }
};

TEST_F(WizardWindow, TheRecordIsATitledClosableFullSizeWindowNamedAfterTheProductHostingTheRootView) {
    W::present(true);
    ASSERT_NE(W::window, nullptr);
    const auto& w = *W::window;
    using namespace platform::WindowStyle;
    EXPECT_EQ(w.styleMask(), titled | closable | fullSizeContentView);
    EXPECT_EQ(w.title(), "Murmelo Permissions");
    EXPECT_TRUE(w.titlebarAppearsTransparent);
    EXPECT_EQ(w.titleVisibility, platform::AppWindow::TitleVisibility::hidden);
    EXPECT_TRUE(w.movableByWindowBackground);
    EXPECT_FALSE(w.isReleasedWhenClosed());
    EXPECT_FALSE(w.isPanel());
    // Centred on the main screen's visible frame.
    const auto visible = platform::Screens::main()->visibleFrame;
    EXPECT_EQ(w.frame().x, std::round(visible.x + (visible.width - w.frame().width) / 2));
    // The content is one widget filling the window.
    QWidget* content = platform::WidgetWindows::widgetOf(W::window);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->width(), int(w.frame().width));
    EXPECT_EQ(content->height(), int(w.frame().height));
    EXPECT_EQ(W::contentWidget(), content);
    // It is the root view of the configured wizard: its product and list, the style in force,
    // nothing forced, and its close action closing this window.
    auto* root = dynamic_cast<QMPermissionWizardViewWidget*>(content);
    ASSERT_NE(root, nullptr);
    const QMPermissionWizardView& model = root->model();
    EXPECT_EQ(model.product.name, W::product().name);
    ASSERT_EQ(model.permissions.size(), W::configuredPermissions().size());
    for (size_t i = 0; i < model.permissions.size(); ++i)
        EXPECT_EQ(model.permissions[i].id, W::configuredPermissions()[i].id);
    EXPECT_EQ(model.style, QMWizardStyles::current());
    EXPECT_FALSE(model.forcedGrants.has_value());
    EXPECT_FALSE(model.forcedInSettings.has_value());
    EXPECT_TRUE(model.appeared()) << "shown with the window: its refresh and ticker run";
    model.onClose();
    EXPECT_EQ(W::window, nullptr);
}

TEST_F(WizardWindow, EachStyleIsSizedForTheUsableHeightOfTheMainScreen) {
    struct Row {
        const char* name;
        QMWizardStyle style;
        std::optional<double> usable;  // none: no screen at all
        double width, height;
    };
    // What the three configured rows need: 84 points a row and 262 more, and whatever the subtitle
    // for three permissions (one optional) needs beyond one line.
    const double rowsNeed = 3 * 84 + 262 + QMPermissionWizardView::checklistSubtitleExtra(
                                               ChecklistScreen::subtitleText(W::product(), 3, 1, false));
    ASSERT_LT(rowsNeed, 874 - 24);
    ASSERT_GT(rowsNeed, 500 - 24);
    const std::vector<Row> rows = {
        {"checklist, roomy screen", QMWizardStyle::checklist, 874, 580, rowsNeed},
        {"checklist, short screen", QMWizardStyle::checklist, 500, 580, 476},
        {"checklist, tiny screen", QMWizardStyle::checklist, 300, 580, 276},
        {"checklist, no screen", QMWizardStyle::checklist, std::nullopt, 580, rowsNeed},
        {"stepper, roomy screen", QMWizardStyle::stepper, 874, 660, 700},
        {"stepper, short screen", QMWizardStyle::stepper, 500, 660, 560},
        {"stepper, tiny screen", QMWizardStyle::stepper, 300, 660, 560},
        {"stepper, no screen", QMWizardStyle::stepper, std::nullopt, 660, 676},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        useStyle(r.style);
        if (r.usable) screenOfUsableHeight(*r.usable);
        else platform::Screens::set({});
        W::present(false);
        ASSERT_NE(W::window, nullptr);
        EXPECT_EQ(W::window->frame().width, r.width);
        EXPECT_EQ(W::window->frame().height, r.height);
        W::close();
        platform::RunLoop::main().drainPosted();
    }
}

TEST_F(WizardWindow, PresentingAgainBringsTheOneWindowForwardAndFocusIsTakenOnlyWhenAsked) {
    W::present(false);
    ASSERT_EQ(wizardWindows().size(), 1u);
    platform::AppWindow* first = W::window;
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isKey());
    EXPECT_FALSE(appActive());
    W::present(false);
    EXPECT_EQ(wizardWindows().size(), 1u);
    EXPECT_EQ(W::window, first);
    EXPECT_FALSE(first->isKey());
    EXPECT_FALSE(appActive());
    EXPECT_EQ(first->effects, (std::vector<std::string>{"orderFront", "orderFront"}));

    W::present(true);
    EXPECT_EQ(wizardWindows().size(), 1u);
    EXPECT_EQ(W::window, first);
    EXPECT_TRUE(first->isKey());
    EXPECT_TRUE(appActive());
}

TEST_F(WizardWindow, ClosingTwiceWritesTheRecordOnceAndTheNextPresentBuildsANewWindow) {
    const std::string record = scratch + "/permissions.json";
    W::present(true);
    platform::AppWindow* first = W::window;
    const int firstNumber = first->windowNumber();
    // The root view's first reading, as it appeared, wrote the record; the close must write it again.
    ASSERT_TRUE(platform::Files::remove(record));
    W::close();
    EXPECT_EQ(W::window, nullptr);
    EXPECT_FALSE(W::closeObserver.has_value());
    EXPECT_TRUE(platform::Files::exists(record));
    platform::Files::remove(record);
    W::close();
    EXPECT_FALSE(platform::Files::exists(record)) << "a second close writes nothing";
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(wizardWindows().empty()) << "the closed window's record is let go";

    W::present(true);
    ASSERT_NE(W::window, nullptr);
    EXPECT_NE(W::window->windowNumber(), firstNumber);
    EXPECT_EQ(wizardWindows().size(), 1u);
}

TEST_F(WizardWindow, ThePersonClosingTheWindowRunsTheSameUpkeep) {
    const std::string record = scratch + "/permissions.json";
    W::present(true);
    W::window->performClose();
    EXPECT_EQ(W::window, nullptr);
    EXPECT_TRUE(platform::Files::exists(record));
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(wizardWindows().empty());
    // A window closed while a decision settles: the decision's window is a new one.
    W::setPrior({"accessibility"}, "held last run");
    held["accessibility"] = false;
    platform::Application::shared().becomeActive();
    W::present(true);
    W::presentIfNeeded();
    platform::Clock::advance(W::defaultSettle + 5);
    W::window->performClose();
    platform::Clock::advance(60);
    ASSERT_NE(W::window, nullptr);
    EXPECT_EQ(wizardWindows().size(), 1u);
}

TEST_F(WizardWindow, ANewProductNameOrStyleAppliesToTheNextWindowOnly) {
    useStyle(QMWizardStyle::checklist);
    W::present(true);
    useStyle(QMWizardStyle::stepper);
    W::present(true);
    EXPECT_EQ(W::window->frame().width, 580);
    W::close();
    W::present(true);
    EXPECT_EQ(W::window->frame().width, 660);
}

TEST_F(WizardWindow, BeforeConfigurationPresentDoesNothingAndSaysNothing) {
    W::resetConfiguration();
    W::onDecision = [this](const std::string& line) { timed.emplace_back(0, line); };
    W::present(true);
    EXPECT_EQ(W::window, nullptr);
    EXPECT_TRUE(wizardWindows().empty());
    EXPECT_TRUE(timed.empty());
    EXPECT_FALSE(appActive());
}

TEST_F(WizardWindow, TheLossNoticesClickAndARestartGivenUpOnOpenTheWindowWithFocus) {
    ASSERT_TRUE(QMLossNotice::presentWizard.has_value());
    platform::UserNotifications::Response click;
    click.request.identifier = QMLossNotice::requestID;
    EXPECT_TRUE(QMLossNotice::handle(click));
    EXPECT_TRUE(wizardWindows().empty()) << "opened on the main loop";
    platform::RunLoop::main().drainPosted();
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(W::window->isKey());
    EXPECT_TRUE(appActive());

    W::close();
    platform::RunLoop::main().drainPosted();
    platform::Application::shared().resignActive();
    // No fresh copy to restart into: the wizard is presented instead, taking focus.
    EXPECT_FALSE(W::restartOrPresent({"accessibility"}, std::nullopt, true));
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(W::window->isKey());
    EXPECT_TRUE(appActive());
}

}  // namespace
}  // namespace murmelo::test
