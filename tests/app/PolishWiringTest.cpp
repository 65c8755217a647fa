#include <gtest/gtest.h>

#include "app/DisplayWiring.h"
#include "display/HUD.h"
#include "display/HUDNeighbours.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "polishview/PolishDisplay.h"
#include "session/SessionHooks.h"

namespace murmelo {
namespace {

// The session's chip and what-changed calls reach the display's one chip and one panel, and the
// display's own chip calls (its note lines, its dismiss on show) reach the same chip.
TEST(PolishWiring, TheSessionsChipAndPanelCallsReachTheDisplaysChipAndPanel) {
    platform::Clock::useVirtual();
    HUD::offscreen = true;
    wireDisplay({});
    int undone = 0, kept = 0;
    SessionHooks::ChipShow chip;
    chip.words = "Murmelo polished this";
    chip.undo = [&] { ++undone; };
    chip.changes = [] {};
    chip.seconds = 6;
    SessionHooks::polishChipShow(chip);
    EXPECT_TRUE(PolishDisplay::chip().showing());
    EXPECT_EQ(PolishDisplay::chip().panel()->frame().x, -30000);
    EXPECT_EQ(SessionHooks::polishChipGeneration(), 1);
    EXPECT_EQ(HUDNeighbours::chipGeneration(), 1u);
    PolishDisplay::chip().view()->undo()->action();
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(PolishDisplay::chip().showing());

    SessionHooks::ChangesShow changes{"meet Tuesday", "meet Thursday", "What Murmelo polished", [&] { ++kept; }, [] {}};
    SessionHooks::polishChangesShow(changes);
    ASSERT_TRUE(PolishDisplay::changes().showing());
    HUDNeighbours::changesDismiss();  // as the display does when it shows itself
    EXPECT_FALSE(PolishDisplay::changes().showing());
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(HUDNeighbours::chipRender);

    platform::RunLoop::main().drainPosted();
    unwireDisplay();
    EXPECT_FALSE(HUDNeighbours::chipShow);
    HUD::offscreen = false;
}

}  // namespace
}  // namespace murmelo
