// The launched app's day questions: both hooks are set at launch (the chips take the status menu's
// accent), and the status menu's "Ask your day" row opens the one day-questions panel.
#include "tests/app/launch/LaunchFixture.h"

#include "app/MenuInk.h"
#include "app/MenuNeighbours.h"
#include "meetings/AskDayWindow.h"
#include "platform/Menu.h"
#include "platform/System.h"

namespace murmelo::test {
namespace {

TEST_F(Launch, AskYourDayHooksAreSetAndTheMenuRowOpensThePanel) {
    platform::System::setOSVersion({26, 0, 0});
    grantAll();
    launch();
    ASSERT_TRUE(MenuNeighbours::askDayShow);
    ASSERT_TRUE(AskDayView::accent);
    EXPECT_EQ(AskDayView::accent().light, MenuInk::accent().light);
    EXPECT_EQ(AskDayView::accent().dark, MenuInk::accent().dark);

    std::shared_ptr<platform::MenuItem> row;
    for (const auto& item : app->statusItem()->menu()->items())
        if (item->action == "openAskDay") row = item;
    ASSERT_TRUE(row) << app->statusItem()->menu()->dump();
    EXPECT_EQ(row->keyEquivalent, "a");
    ASSERT_TRUE(app->perform(row->action, *row));
    auto& window = AskDayWindow::shared();
    ASSERT_TRUE(window.panel());
    EXPECT_TRUE(window.panel()->isVisible());
    EXPECT_EQ(window.panel()->title(), "Ask your day");
    EXPECT_TRUE(window.timer());
    platform::RunLoop::main().cancel(*window.timer());
    window.panel()->close();
}

}  // namespace
}  // namespace murmelo::test
