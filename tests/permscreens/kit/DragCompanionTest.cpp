// The drag companion with the real drag helper on the virtual desktop (System Settings in front with
// its window): one permission at a time, the routed pane, the back action, the wizard window's close,
// and the self-test with its decoys.
#include "permscreens/QMDragCompanion.h"
#include "draghelper/QMDragHelperGlass.h"
#include "draghelper/QMDragHelperGlassWidget.h"
#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMDragHelperPanel.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"

#include "core/Brand.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <memory>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
namespace Pane = QMPermissionProbes::Pane;
namespace WL = platform::WindowList;

// The scene is one 1728×1080 screen at scale 2, with System Settings launched, in front, and
// owning a listed window at 400,300 sized 715×640. This is what the helper needs before it will
// show.
class DragCompanionScene : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        WL::Script::reset();
        platform::Privacy::Script::reset();
        platform::Screens::set({{"Built-in", {0, 0, 1728, 1080}, {0, 0, 1728, 1080}, 2}});
        // The back action reaches the wizard's window through the host, connected as configure does.
        QMPermissionWizard::connectScreens();
        // Hides and resets the shared companion before System Settings is launched, so nothing
        // left over from an earlier test is on screen.
        reset();
        platform::RunningApps::Launch how;
        how.bundleIdentifier = Helper::settingsBundleID;
        how.localizedName = "System Settings";
        const pid_t settings = platform::RunningApps::launch(how);
        WL::Entry e;
        e.ownerPID = settings;
        e.ownerName = "System Settings";
        e.bundleIdentifier = Helper::settingsBundleID;
        e.frame = {400, 300, 715, 640};
        WL::Script::add(e);
        platform::Workspace::Script::setFront(settings);
    }
    // Resets the companion and the wizard's configuration before waiting for tasks and draining,
    // then restores every scripted platform service.
    void TearDown() override {
        reset();
        QMPermissionWizard::resetConfiguration();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        WL::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Privacy::Script::reset();
        platform::Screens::reset();
        // The self-test test sets this tolerance to 0 and adds an extra capable pane, so both
        // seams are put back here.
        Helper::Seams::tolerance() = Helper::frameTolerance;
        QMDragCompanion::Seams::extraCapable().clear();
        platform::Clock::useReal();
    }
    // Hides, then resets the shared companion, and drains the main run loop so posted work from
    // the hide has run.
    static void reset() {
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
        platform::RunLoop::main().drainPosted();
    }
    // Each step advances the virtual clock by one follow interval and drains the run loop, so the
    // helper's follow tick runs `n` times.
    static void steps(int n) {
        for (int i = 0; i < n; ++i) {
            platform::Clock::advance(Helper::followInterval);
            platform::RunLoop::main().drainPosted();
        }
    }
    static QMPermission perm(const std::string& id, const std::string& url) {
        return QMPermission(id, "T", "b", {}, "", url, [] { return false; });
    }
    // Always shows in manual-add mode, for the fixed product and the wizard brand.
    static void show(const QMPermission& p) {
        QMDragCompanion::shared().show({"Murmelo", "murmelo"}, Brand::wizard(), p, QMDragCompanion::Mode::manualAdd);
    }
};

TEST_F(DragCompanionScene, TheDragCapableListsAreTheHelpersPanes) {
    std::set<std::string> helper;
    // The capable set must be exactly the settings URLs of the helper's four panes, which are also
    // the probes' four pane URLs.
    for (auto pane : {Helper::Pane::accessibility, Helper::Pane::screenRecording, Helper::Pane::inputMonitoring,
                      Helper::Pane::fullDiskAccess})
        helper.insert(Helper::settingsURL(pane));
    EXPECT_EQ(QMDragCompanion::dragCapablePanes(), helper);
    EXPECT_EQ(QMDragCompanion::dragCapablePanes(),
              (std::set<std::string>{Pane::accessibility(), Pane::screenRecording(), Pane::inputMonitoring(), Pane::fullDisk()}));
    EXPECT_EQ(QMDragCompanion::notInListDelay, 20);
}

TEST_F(DragCompanionScene, OnlyThePermissionItShowsForCanHideOrConfirmIt) {
    auto& c = QMDragCompanion::shared();
    auto& h = Helper::shared();
    show(perm("accessibility", Pane::accessibility()));
    ASSERT_TRUE(c.isShowing());
    EXPECT_EQ(h.pane, Helper::Pane::accessibility);
    EXPECT_EQ(h.model->appName(), "Murmelo");
    EXPECT_EQ(c.permissionID, std::optional<std::string>("accessibility"));
    // Both a different id and an empty id are ignored by hide and confirm alike.
    for (const std::string other : {"other", ""}) {
        c.hide(other);
        c.confirm(other);
        EXPECT_TRUE(c.isShowing()) << "'" << other << "'";
        EXPECT_EQ(c.permissionID, std::optional<std::string>("accessibility"));
    }
    // Confirming the shown id forgets `permissionID` and switches the helper's model to the
    // granted look.
    c.confirm("accessibility");
    EXPECT_EQ(c.permissionID, std::nullopt);
    ASSERT_TRUE(h.model);
    EXPECT_TRUE(h.model->granted()) << "the granted look";
    const auto model = h.model;
    c.confirm("accessibility");  // nothing remembered: nothing happens
    EXPECT_EQ(h.model, model);
    steps(10);  // 1.6 s later the helper hides itself
    EXPECT_FALSE(c.isShowing());
    // `lastShownID` remains after the helper hides itself.
    EXPECT_EQ(c.lastShownID, std::optional<std::string>("accessibility"));
}

TEST_F(DragCompanionScene, PanesTheHelperDoesNotServeShowNothing) {
    auto& c = QMDragCompanion::shared();
    // An empty URL, an unknown URL, the microphone pane and login items are all outside the
    // capable set. Show then does nothing, and `lastShownID` stays empty.
    for (const std::string& url : {std::string(), std::string("x-apple.systempreferences:unknown"), Pane::microphone(),
                                  Pane::loginItems()}) {
        show(perm("p", url));
        EXPECT_FALSE(c.isShowing()) << url;
        EXPECT_EQ(c.permissionID, std::nullopt);
        EXPECT_EQ(c.lastShownID, std::nullopt);
    }
    // Before configuration the wizard shows nothing; after it, with the configured product.
    QMDragCompanion::showConfigured(perm("fullDisk", Pane::fullDisk()), QMDragCompanion::Mode::notInList);
    EXPECT_FALSE(c.isShowing());
    // After configure, showConfigured uses the configured product and brand and passes its mode
    // through to the helper's model.
    QMPermissionWizard::configure({"Murmelo", "murmelo"}, Brand::wizard(), {}, false);
    QMDragCompanion::showConfigured(perm("fullDisk", Pane::fullDisk()), QMDragCompanion::Mode::notInList);
    ASSERT_TRUE(c.isShowing());
    EXPECT_EQ(Helper::shared().pane, Helper::Pane::fullDiskAccess);
    EXPECT_EQ(Helper::shared().model->mode(), Helper::Mode::notInList);
    c.hide();
    EXPECT_FALSE(c.isShowing());
    EXPECT_EQ(c.lastShownID, std::optional<std::string>("fullDisk")) << "survives a hide";
}

TEST_F(DragCompanionScene, AccessibilityRoutedToInputMonitoringShowsThatPane) {
    // With Accessibility granted but Input Monitoring denied, an Accessibility request is routed
    // to the Input Monitoring pane. Once Input Monitoring is granted too, the Accessibility pane
    // is shown.
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    show(perm("accessibility", Pane::accessibility()));
    ASSERT_TRUE(QMDragCompanion::shared().isShowing());
    EXPECT_EQ(Helper::shared().pane, Helper::Pane::inputMonitoring);
    QMDragCompanion::shared().hide();
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    show(perm("accessibility", Pane::accessibility()));
    EXPECT_EQ(Helper::shared().pane, Helper::Pane::accessibility);
}

TEST_F(DragCompanionScene, TheBackActionBringsTheWizardForwardOnlyWhileItExists) {
    auto window = std::make_unique<platform::AppWindow>(platform::Rect{100, 100, 580, 460}, platform::WindowStyle::titled);
    QMPermissionWizard::window = window.get();
    show(perm("accessibility", Pane::accessibility()));
    // The back action is copied out of the glass widget inside the helper panel's host, so it can
    // be called directly.
    auto* glass = Helper::shared().panel->host()->findChild<QMDragHelperGlassWidget*>();
    ASSERT_NE(glass, nullptr);
    auto back = glass->glass().onBack;
    back();
    EXPECT_TRUE(window->isKey());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QMDragCompanion::shared().isShowing()) << "going back hides the helper";

    show(perm("accessibility", Pane::accessibility()));
    // Taken again from the glass of the second showing, then called after the window it refers to
    // is destroyed.
    back = Helper::shared().panel->host()->findChild<QMDragHelperGlassWidget*>()->glass().onBack;
    window.reset();  // the window is gone, the pointer left behind
    back();          // must not touch it
    SUCCEED();
    // Cleared so that no later test finds a pointer to the destroyed window.
    QMPermissionWizard::window = nullptr;
}

TEST_F(DragCompanionScene, ClosingTheWizardWindowHidesThePanel) {
    auto window = std::make_unique<platform::AppWindow>(platform::Rect{100, 100, 580, 460}, platform::WindowStyle::titled);
    QMPermissionWizard::window = window.get();
    show(perm("accessibility", Pane::accessibility()));
    ASSERT_TRUE(QMDragCompanion::shared().isShowing());
    // Closing the wizard window hides the helper and forgets the permission it showed for.
    QMPermissionWizard::windowDidClose();
    EXPECT_FALSE(QMDragCompanion::shared().isShowing());
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::nullopt);
}

TEST_F(DragCompanionScene, SelftestPrintsTheHelpersLineThenItsOwn) {
    Helper::setRemoteDesktopBundleIDs({"com.example.remote", "com.example.remote.beta"});
    testing::internal::CaptureStdout();
    const bool ok = QMDragCompanion::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // The output is exactly the helper's own OK line followed by the adapter's line with its
    // counts.
    EXPECT_EQ(out, std::string(Helper::selftestOKLine) + "\n" +
                       "drag-companion adapter selftest OK (2 capable, 2 decoys; headline 5)\n");

    // Declaring the microphone pane capable makes the microphone decoy check fail.
    QMDragCompanion::Seams::extraCapable().insert(Pane::microphone());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QMDragCompanion::selftest());
    std::string decoy = testing::internal::GetCapturedStdout();
    EXPECT_NE(decoy.find("\ndrag-companion adapter selftest FAILED: Microphone decoy\n"), std::string::npos) << decoy;
    QMDragCompanion::Seams::extraCapable().clear();

    // With a tolerance of 0 the helper's self-test fails, yet the adapter still prints its own OK
    // line.
    Helper::Seams::tolerance() = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QMDragCompanion::selftest()) << "a failing drag-helper self-test fails the answer";
    decoy = testing::internal::GetCapturedStdout();
    EXPECT_NE(decoy.find("drag-companion adapter selftest OK"), std::string::npos) << "its own checks still pass";
    Helper::setRemoteDesktopBundleIDs({});
}

}  // namespace
}  // namespace murmelo
