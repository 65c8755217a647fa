// The use-offer shortcut recorder: key names, the Carbon mask, what a recorded chord stores, the hint
// for chords it refuses, Escape, Reset, and the monitor that takes every key only while recording.
#include "typing/TypeAssistShortcutField.h"

#include <gtest/gtest.h>

#include "delivery/TypeAssistPrefs.h"
#include "platform/Defaults.h"
#include "platform/LocalEvents.h"
#include "platform/Pointer.h"

using namespace murmelo;
using platform::AppKeyEvent;
namespace MF = platform::ModifierFlag;

namespace {

// Builds an event with only the key code, the unmodified characters and the modifier flags set;
// every other field keeps its default.
AppKeyEvent key(uint16_t code, std::optional<std::string> chars, uint64_t flags = 0) {
    AppKeyEvent e;
    e.keyCode = code;
    e.charactersIgnoringModifiers = std::move(chars);
    e.modifierFlags = flags;
    return e;
}

// Resetting LocalEvents on both sides keeps a monitor left by one test from swallowing keys in the
// next.
class RecorderTest : public testing::Test {
protected:
    void SetUp() override { platform::LocalEvents::reset(); }
    void TearDown() override { platform::LocalEvents::reset(); }
    // Asks whether the key code default is present at all, which tells a stored chord apart from
    // the built-in default that the getters return.
    static bool stored() { return platform::Defaults::standard().object(TypeAssistPrefs::useKeyCodeKey).has_value(); }
};

}  // namespace

// Names come from the characters, upper-cased (ä gives Ä), with special names for return, tab,
// space and delete. Function-key characters, control characters, empty or missing characters and
// two separate characters give no name. A letter with a combining mark counts as one character and
// keeps its mark.
TEST(RecorderNames, KeyNamesByCodeAndCharacter) {
    struct Case {
        uint16_t code;
        std::optional<std::string> chars;
        std::optional<std::string> name;
    } cases[] = {
        {36, "\r", "↩"},  {76, "\x03", "↩"},       {48, "\t", "⇥"},          {49, " ", "␣"},
        {51, "\x7f", "⌫"}, {40, "k", "K"},          {18, "1", "1"},           {39, "ä", "Ä"},
        {123, "\xef\x9c\x82", std::nullopt},  // Left Arrow, U+F702
        {122, "\xef\x9c\x84", std::nullopt},  // F1, U+F704
        {53, "\x1b", std::nullopt},           // a control character
        {0, "", std::nullopt},                {0, std::nullopt, std::nullopt},
        {0, "ab", std::nullopt},              {0, "e\xcc\x81", "E\xcc\x81"},  // e + combining acute: one character
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeAssistShortcutField::name(key(c.code, c.chars)), c.name) << c.code << " " << c.chars.value_or("-");
}

TEST(RecorderNames, CarbonMaskFromModifierFlags) {
    EXPECT_EQ(TypeAssistShortcutField::carbon(0), 0);
    EXPECT_EQ(TypeAssistShortcutField::carbon(MF::shift), 512);
    EXPECT_EQ(TypeAssistShortcutField::carbon(MF::option), 2048);
    EXPECT_EQ(TypeAssistShortcutField::carbon(MF::command), 256);
    EXPECT_EQ(TypeAssistShortcutField::carbon(MF::control), 4096);
    // Caps Lock, Fn and device bits are ignored.
    EXPECT_EQ(TypeAssistShortcutField::carbon(MF::command | MF::shift | (1ull << 16) | (1ull << 23) | 0x8), 768);
}

TEST_F(RecorderTest, RecordsAChordAndStopsTakingKeys) {
    TypeAssistShortcutField row(false);
    // With no stored chord, the label shows the default Command-Shift-Return.
    EXPECT_EQ(row.label(), "⇧⌘↩");
    EXPECT_EQ(row.accessibilityLabel(), "Shortcut to use the improved message, now Command-Shift-Return. Click to change.");
    // A click starts recording and installs exactly one local key monitor.
    row.clickKeyButton();
    EXPECT_TRUE(row.recording());
    EXPECT_EQ(row.buttonText(), "Press the keys…");
    ASSERT_TRUE(row.monitor());

    // Pressed as Shift then Command; the label keeps the fixed order.
    EXPECT_FALSE(platform::LocalEvents::deliverKey(key(40, "k", MF::shift | MF::command)));
    EXPECT_FALSE(row.recording());
    EXPECT_FALSE(row.monitor());
    EXPECT_EQ(TypeAssistPrefs::useKeyCode(), 40);
    EXPECT_EQ(TypeAssistPrefs::useKeyMods(), 768);
    EXPECT_EQ(TypeAssistPrefs::useKeyName(), "K");
    EXPECT_EQ(row.label(), "⇧⌘K");
    EXPECT_EQ(row.buttonText(), "⇧⌘K");
    EXPECT_EQ(row.accessibilityLabel(), "Shortcut to use the improved message, now Command-Shift-K. Click to change.");
    // No longer recording: keys reach the application again.
    EXPECT_TRUE(platform::LocalEvents::deliverKey(key(40, "k", MF::command)));
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);

    // All four modifiers, in whatever order: ⌃⌥⇧⌘.
    row.start();
    // The modifiers are given in a scrambled order, yet the label always lists them as control,
    // option, shift, command.
    platform::LocalEvents::deliverKey(key(49, " ", MF::command | MF::control | MF::shift | MF::option));
    EXPECT_EQ(row.label(), "⌃⌥⇧⌘␣");
    row.start();
    // Option alone with return is accepted, so Option counts as one of the required modifiers.
    platform::LocalEvents::deliverKey(key(76, "\x03", MF::option));
    EXPECT_EQ(row.label(), "⌥↩");
}

TEST_F(RecorderTest, RefusedChordsShowTheHintAndKeepRecording) {
    // The chords below are refused: no modifier, shift alone, command with an arrow or a function
    // key, and a modifier key with no character. Each is swallowed, keeps recording, sets the hint
    // and stores nothing.
    TypeAssistShortcutField row(true);
    row.start();
    struct Case {
        const char* what;
        AppKeyEvent e;
    } cases[] = {
        {"bare key", key(40, "k")},
        {"shift alone", key(40, "k", MF::shift)},
        {"command and an arrow", key(123, "\xef\x9c\x82", MF::command)},
        {"command and a function key", key(122, "\xef\x9c\x84", MF::command)},
        {"a modifier key alone", key(55, "", MF::command)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(platform::LocalEvents::deliverKey(c.e)) << c.what << ": consumed";
        EXPECT_TRUE(row.recording()) << c.what;
        EXPECT_EQ(row.hint(), "Hold Command, Control or Option with a key.") << c.what;
        EXPECT_FALSE(stored()) << c.what;
    }
    // The hint stays until the next start.
    row.stop();
    EXPECT_FALSE(row.hint().empty());
    row.start();
    EXPECT_TRUE(row.hint().empty());
}

TEST_F(RecorderTest, EscapeGivesUpEvenWithModifiersAndResetRestoresTheDefault) {
    // Stores command-K (256) so the checks can see that Escape leaves a non-default chord
    // untouched.
    TypeAssistPrefs::setUseKey(40, 256, "K");
    TypeAssistShortcutField row(false);
    EXPECT_EQ(row.label(), "⌘K");
    for (uint64_t flags : {uint64_t(0), uint64_t(MF::command | MF::shift)}) {
        row.start();
        // Escape is swallowed and ends recording even with command and shift held, and the stored
        // code and mask stay 40 and 256.
        EXPECT_FALSE(platform::LocalEvents::deliverKey(key(53, "\x1b", flags)));
        EXPECT_FALSE(row.recording());
        EXPECT_EQ(TypeAssistPrefs::useKeyCode(), 40);
        EXPECT_EQ(TypeAssistPrefs::useKeyMods(), 256);
    }

    row.start();
    // Reset during recording stops it, removes the monitor and erases the stored chord, so the
    // label falls back to the default.
    row.clickReset();
    EXPECT_FALSE(row.recording());
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);
    EXPECT_FALSE(stored());
    EXPECT_EQ(row.label(), "⇧⌘↩");

    // A second click on the key button stops recording.
    row.clickKeyButton();
    // The key button toggles: the second click stops the recording the first one started.
    row.clickKeyButton();
    EXPECT_FALSE(row.recording());
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);
}

TEST_F(RecorderTest, HidingTheRowStopsRecording) {
    TypeAssistShortcutField row(false);
    row.show();
    row.start();
    ASSERT_EQ(platform::LocalEvents::monitorCount(), 1u);
    // Hiding the row stops recording and removes its monitor.
    row.hide();
    EXPECT_FALSE(row.recording());
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);
    {
        TypeAssistShortcutField gone(false);
        gone.start();
    }
    // Destroying a row that is still recording also removes its monitor.
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 0u);
}
