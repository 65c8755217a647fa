/*
 * Checks the pure helpers around the dictation key. isDown reads a modifier-flag word to decide
 * whether the chosen key is down, and keyCodes lists the physical codes it watches. instruction
 * and title build the text shown for a trigger mode, and Prefs reads stored raw strings back,
 * falling back to defaults for anything that is not an exact raw value.
 */
#include "core/Prefs.h"
#include "input/HoldKey.h"
#include "platform/Defaults.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

using namespace murmelo;
namespace F = platform::EventFlag;

// For rightOption the generic option flag decides: rightOption alone reads as up.
// rightCommandOption needs both right-side flags, and generic or left-side flags are not enough.
// fn looks only at secondaryFn.
TEST(HoldKey, IsDown) {
    struct Case {
        HoldKey key;
        uint64_t flags;
        bool down;
    };
    const std::vector<Case> cases{
        {HoldKey::rightOption, F::option, true},
        {HoldKey::rightOption, F::option | F::leftOption, true},  // the mask decides
        {HoldKey::rightOption, F::rightOption, false},
        {HoldKey::rightCommand, F::command | F::leftCommand, true},
        {HoldKey::rightCommand, F::option, false},
        {HoldKey::fn, F::secondaryFn, true},
        {HoldKey::fn, F::option | F::command | F::shift, false},
        {HoldKey::rightCommandOption, F::command | F::option | F::rightCommand, false},
        {HoldKey::rightCommandOption, F::command | F::option | F::rightOption, false},
        {HoldKey::rightCommandOption, F::rightCommand | F::rightOption, true},
        {HoldKey::rightCommandOption, F::command | F::option | F::leftCommand | F::leftOption, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDown(c.key, c.flags), c.down) << rawValue(c.key) << " " << c.flags;
    EXPECT_EQ(keyCodes(HoldKey::rightCommandOption), (std::set<uint16_t>{54, 61}));
    EXPECT_EQ(keyCodes(HoldKey::fn), std::set<uint16_t>{63});
}

TEST(HoldKey, TitlesAndInstructions) {
    EXPECT_EQ(instruction(TriggerMode::hold, HoldKey::rightOption), "Hold Right Option (\u2325) and speak");
    EXPECT_EQ(instruction(TriggerMode::autoMode, HoldKey::fn), "Tap Fn / Globe (\U0001F310) and speak, or hold it");
    EXPECT_EQ(instruction(TriggerMode::toggle, HoldKey::rightCommandOption),
              "Press Right Command + Right Option (\u2318\u2325), speak, press it again");
    EXPECT_EQ(title(TriggerMode::autoMode), "Tap to keep going, hold to talk");
    EXPECT_EQ(rawValue(HoldKey::rightCommandOption), "rightCommandOption");
    EXPECT_EQ(triggerModeFromRaw("auto"), TriggerMode::autoMode);
}

// Wrong case, a misspelling and the empty string each read back as rightOption and hold.
TEST(HoldKey, StoredTextThatIsNotARawValueReadsAsDefault) {
    for (const char* stored : {"RightCommand", "rightComand", ""}) {
        platform::Defaults::standard().setString("holdKey", stored);
        platform::Defaults::standard().setString("triggerMode", stored);
        EXPECT_EQ(Prefs::holdKey(), HoldKey::rightOption) << stored;
        EXPECT_EQ(Prefs::triggerMode(), TriggerMode::hold) << stored;
    }
}
