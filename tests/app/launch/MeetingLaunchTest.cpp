// The launched app's meeting notes: every meeting hook is set at launch and reaches the one controller
// the delegate owns; through the status menu's actions "Start meeting notes" becomes "Stop meeting
// notes", the icon turns to the meeting icon and back as the controller reports, and "Show the meeting
// window" brings the window forward.
#include "tests/app/launch/LaunchFixture.h"

#include "app/MenuKitBridge.h"
#include "app/MenuNeighbours.h"
#include "meetings/MeetingView.h"
#include "meetings/MeetingWindowController.h"
#include "platform/AudioHardware.h"
#include "platform/Menu.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"

#include <QAbstractButton>

namespace murmelo::test {
namespace {

TEST_F(Launch, EveryMeetingHookIsSetAndTheStatusMenuDrivesTheOneController) {
    platform::System::setOSVersion({26, 0, 0});
    platform::AudioHardware::Script::loadDefaultMachine();
    platform::Speech::Scripted::install();
    grantAll();
    launch();
    const auto controller = app->meetingWindow();
    ASSERT_TRUE(controller);
    for (const auto* hook : {&MenuNeighbours::meetingStart, &MenuNeighbours::meetingStop, &MenuNeighbours::meetingShow})
        EXPECT_TRUE(*hook);
    ASSERT_TRUE(MenuNeighbours::meetingOnChange);
    ASSERT_TRUE(LaunchNeighbours::meetingRunning);
    ASSERT_TRUE(MeetingWindowController::menuStyle);
    EXPECT_EQ(MeetingWindowController::menuStyle().brand, MenuKitBridge::style().brand);

    const auto menu = [&] { return app->statusItem()->menu()->dump(); };
    EXPECT_NE(menu().find("Start meeting notes"), std::string::npos);
    app->toggleMeeting();
    EXPECT_TRUE(controller->isRunning);
    ASSERT_TRUE(controller->session);
    EXPECT_NE(menu().find("Stop meeting notes"), std::string::npos);
    EXPECT_NE(menu().find("Show the meeting window"), std::string::npos);
    EXPECT_EQ(app->statusItem()->image()->symbolName, "record.circle");
    ASSERT_TRUE(controller->onChange) << "the status menu handed over its refresh";
    EXPECT_EQ(QMEnvironment::of(controller->view()).qmMenuStyle.brand, MenuKitBridge::style().brand)
        << "the meeting view has the app's menu style";

    controller->window()->orderOut();
    app->showMeeting();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->window()->isKey());

    // The meeting stops from its own window: only the controller's report brings the icon back.
    static_cast<QAbstractButton*>(controller->view()->controlButton("Stop meeting"))->click();
    EXPECT_EQ(app->statusItem()->image()->symbolName, "waveform");
    EXPECT_NE(menu().find("Start meeting notes"), std::string::npos);
    ASSERT_TRUE(advanceUntil([&] { return !controller->session->isRunning(); }, 60));
}

}  // namespace
}  // namespace murmelo::test
