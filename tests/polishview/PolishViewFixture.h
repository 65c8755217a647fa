#pragma once
// The polish display under test: virtual clock, the built-in screen, the pointer far from every
// panel, and the first-mouse answers put back afterwards.
#include <gtest/gtest.h>

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Pointer.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "polishview/RenderBitmap.h"

namespace murmelo::test {

class PolishViewTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Screens::reset();
        away();
    }
    void TearDown() override {
        RenderBitmap::replacement = nullptr;
        platform::RunLoop::main().drainPosted();
        platform::ViewClasses::reset();
        platform::Screens::reset();
        platform::Pointer::reset();
    }
    static void away() { platform::Pointer::moveTo({1500, 975}); }
    static void over(const platform::Rect& r) { platform::Pointer::moveTo({r.x + r.width / 2, r.y + r.height / 2}); }
    static void advance(double s) { platform::Clock::advance(s); }
};

}  // namespace murmelo::test
