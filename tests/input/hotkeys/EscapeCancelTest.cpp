/*
 * Checks that EscapeCancel holds the Escape hot key only while armed and hands presses to onEscape
 * through the main loop, never from inside the handler. The scripted hot-key layer records each
 * registration and plays presses, and it is reset around every test.
 */
#include "input/EscapeCancel.h"
#include "platform/HotKeys.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

using murmelo::EscapeCancel;
namespace HK = platform::HotKeys;

namespace {
// The script is reset before the object is built and again after it is destroyed, so each test
// sees only its own registrations and held keys.
class EscapeTest : public testing::Test {
protected:
    void SetUp() override {
        HK::Script::reset();
        esc = std::make_unique<EscapeCancel>();
        esc->onEscape = [this] { ++fired; };
    }
    void TearDown() override {
        esc.reset();
        HK::Script::reset();
    }
    std::unique_ptr<EscapeCancel> esc;
    int fired = 0;
};
}  // namespace

// Two arms leave one registration and two disarms leave none, so repeated calls do nothing. The
// registration is key code 53 with no modifiers, under the class's own signature and id 1.
TEST_F(EscapeTest, ArmsOnceAndReleases) {
    esc->arm();
    esc->arm();
    EXPECT_TRUE(esc->isArmed());
    ASSERT_EQ(HK::Script::registrations().size(), 1u);
    const auto r = HK::Script::registrations()[0];
    EXPECT_EQ(r.keyCode, 53u);
    EXPECT_EQ(r.modifiers, 0u);
    EXPECT_EQ(r.id.signature, 0x6D657363u);  // "mesc"
    EXPECT_EQ(r.id.id, 1u);
    esc->disarm();
    esc->disarm();
    EXPECT_FALSE(esc->isArmed());
    EXPECT_TRUE(HK::Script::registrations().empty());
    EXPECT_EQ(HK::Script::press(53, 0), HK::Script::Outcome::frontApp) << "Escape belongs to the front app again";
    EXPECT_EQ(HK::Script::handlerCount(), 1u) << "the handler is installed once and stays";
}

// The press is answered as handled at once, but onEscape is posted to the main run loop, so fired
// goes from 0 to 1 only after drainPosted.
TEST_F(EscapeTest, EscapeWhileArmedFiresOnceAfterTheHandlerAnswered) {
    esc->arm();
    EXPECT_EQ(HK::Script::press(53, 0), HK::Script::Outcome::handled);
    EXPECT_EQ(fired, 0) << "never inside the handler";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(fired, 1);
}

// A second handler claims the mlvt signature. Its hot key is still handled, so Escape's handler
// passes foreign signatures on. Calling handle directly shows that an event with no id is refused
// and that any id under Escape's signature (7 here) is accepted.
TEST_F(EscapeTest, OtherSignaturesAndUnreadableEventsPassOn) {
    esc->arm();
    int transformHandled = 0;
    HK::installApplicationHandler(HK::kEventClassKeyboard, HK::kEventHotKeyPressed, [&](const HK::HotKeyEvent& e) {
        if (e.id && e.id->signature == HK::fourCharCode("mlvt")) return ++transformHandled, HK::noErr;
        return HK::eventNotHandledErr;
    });
    HK::HotKeyRef ref = 0;
    ASSERT_EQ(HK::registerHotKey(18, HK::optionKey, {HK::fourCharCode("mlvt"), 1}, 0, &ref), HK::noErr);
    EXPECT_EQ(HK::Script::press(18, HK::optionKey), HK::Script::Outcome::handled);
    EXPECT_EQ(transformHandled, 1) << "the transform key reached its own handler through Escape's";
    HK::HotKeyEvent unreadable;
    EXPECT_EQ(esc->handle(unreadable), HK::eventNotHandledErr);
    EXPECT_EQ(esc->handle(HK::HotKeyEvent{HK::kEventClassKeyboard, HK::kEventHotKeyPressed, HK::HotKeyID{EscapeCancel::signature, 7}}),
              HK::noErr) << "the number is not compared";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(fired, 1);
}

// While code 53 is held elsewhere, arm fails quietly and selftest adds a note to its PASS line.
// Once the hold ends, the next arm succeeds, so a refusal is not remembered.
TEST_F(EscapeTest, RefusedWhileHeldElsewhereAndTriedAgainNextTime) {
    HK::Script::holdElsewhere(53, 0);
    esc->arm();
    EXPECT_FALSE(esc->isArmed());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(EscapeCancel::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS escape-cancel: released after use, own signature (Escape held elsewhere right now)\n");
    HK::Script::holdElsewhere(53, 0, false);
    esc->arm();
    EXPECT_TRUE(esc->isArmed());
}

// Selftest prints exactly one line and leaves no registration behind.
TEST_F(EscapeTest, SelftestLine) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(EscapeCancel::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PASS escape-cancel: released after use, own signature\n");
    EXPECT_TRUE(HK::Script::registrations().empty());
}
