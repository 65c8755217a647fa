// Global hot keys: registrations, refusal while another app holds the key, and the handler chain.
#include "platform/HotKeys.h"

#include <gtest/gtest.h>

using namespace platform::HotKeys;

namespace {
class HotKeysTest : public testing::Test {
protected:
    // Script::reset runs in both SetUp and TearDown, so held keys, registrations and installed
    // handlers never carry from one test into the next, whatever order the tests run in.
    void SetUp() override { Script::reset(); }
    void TearDown() override { Script::reset(); }
};
}  // namespace

TEST_F(HotKeysTest, RegisterRefusedWhenHeldElsewhere) {
    HotKeyRef ref = 0;
    // Marks key code 53 with no modifiers as taken by another application: registration is refused
    // with eventHotKeyExistsErr and the out-parameter keeps its 0.
    Script::holdElsewhere(53, 0);
    EXPECT_EQ(registerHotKey(53, 0, {fourCharCode("mesc"), 1}, 0, &ref), eventHotKeyExistsErr);
    EXPECT_EQ(ref, 0u);
    Script::holdElsewhere(53, 0, false);
    EXPECT_EQ(registerHotKey(53, 0, {fourCharCode("mesc"), 1}, 0, &ref), noErr);
    EXPECT_NE(ref, 0u);
    HotKeyRef again = 0;
    // The same key and modifiers are refused again even under another signature and id, so what
    // collides is the key combination, not the HotKeyID.
    EXPECT_EQ(registerHotKey(53, 0, {fourCharCode("mlvt"), 2}, 0, &again), eventHotKeyExistsErr);
    EXPECT_EQ(unregisterHotKey(ref), noErr);
    // Unregistering a reference that was already released fails instead of succeeding a second
    // time.
    EXPECT_NE(unregisterHotKey(ref), noErr);
}

TEST_F(HotKeysTest, HandlersInInstallOrderUntilOneHandles) {
    std::vector<std::string> calls;
    installApplicationHandler(kEventClassKeyboard, kEventHotKeyPressed, [&](const HotKeyEvent& e) {
        calls.push_back("first");
        // Only an event whose id carries the "mlvt" signature is handled here, so the press of the
        // "mesc" key falls through to the second handler.
        return e.id && e.id->signature == fourCharCode("mlvt") ? noErr : eventNotHandledErr;
    });
    installApplicationHandler(kEventClassKeyboard, kEventHotKeyPressed, [&](const HotKeyEvent&) {
        calls.push_back("second");
        return noErr;
    });
    HotKeyRef ref = 0;
    ASSERT_EQ(registerHotKey(53, 0, {fourCharCode("mesc"), 1}, 0, &ref), noErr);
    EXPECT_EQ(Script::press(53, 0), Script::Outcome::handled);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    EXPECT_EQ(Script::dispatch(HotKeyEvent{kEventClassKeyboard, kEventHotKeyPressed, HotKeyID{fourCharCode("mlvt"), 3}}), noErr);
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    EXPECT_EQ(Script::press(53, cmdKey), Script::Outcome::frontApp) << "an unregistered key goes to the app";
}

TEST_F(HotKeysTest, UnhandledByEveryHandler) {
    installApplicationHandler(kEventClassKeyboard, kEventHotKeyPressed, [](const HotKeyEvent&) { return eventNotHandledErr; });
    HotKeyRef ref = 0;
    registerHotKey(18, optionKey, {fourCharCode("mlvt"), 1}, 0, &ref);
    // The only handler declines, and because the key is registered the press ends as notHandled
    // rather than going to the front app.
    EXPECT_EQ(Script::press(18, optionKey), Script::Outcome::notHandled);
    // fourCharCode puts the first character in the highest byte, as the expected constant shows.
    EXPECT_EQ(fourCharCode("mesc"), 0x6D657363u);
}
