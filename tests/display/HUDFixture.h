#pragma once
// A display controller under test: virtual clock, live words shown, the default screen and pointer,
// neighbours in their quiet faces, and every static switch put back afterwards.
#include <gtest/gtest.h>

#include "core/Prefs.h"
#include "delivery/LiveWords.h"
#include "display/HUD.h"
#include "display/HUDHistoryView.h"
#include "display/HUDNeighbours.h"
#include "display/HUDPanel.h"
#include "platform/Clock.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"

namespace murmelo::test {

class HUDTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Screens::reset();
        platform::Pointer::moveTo({5, 5});  // far from every spot the display takes
        LiveWords::setForced(true);
        HUDNeighbours::reset();
        HUD::offscreen = false;
        caption(HUDSize::medium);
    }
    void TearDown() override {
        HUD::offscreen = false;
        HUDHistoryView::fixture.reset();
        LiveWords::setForced(std::nullopt);
        HUDNeighbours::reset();
        platform::Screens::reset();
        platform::Pointer::reset();
    }
    static void caption(HUDSize size, bool text = true, bool meter = true) {
        Prefs::setHudStyle(HUDStyle::caption);
        Prefs::setHudSize(size);
        Prefs::setHudShowsText(text);
        Prefs::setHudShowsMeter(meter);
    }
    static Size sizeOf(const HUD& h) { return {h.panel->frame().width, h.panel->frame().height}; }
};

}  // namespace murmelo::test
