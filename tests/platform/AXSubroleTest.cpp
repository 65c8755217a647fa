// The accessibility stand-in's subrole read and the manual-accessibility switch.
#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(AXSubrole, ReadsWhatWasSetAndFailsLikeOtherReads) {
    Clock::useVirtual();
    AX::Script::reset();
    RunningApps::reset();
    const pid_t app = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
    const auto field = AX::Script::focusField(app, "secret");
    // No subrole has been set on the field yet, so the read fails with errNoValue, as other
    // attribute reads do.
    EXPECT_FALSE(AX::subrole(field, 0.25).has_value());
    EXPECT_EQ(AX::lastError(), AX::errNoValue);
    AX::Script::setSubrole(field, "AXSecureTextField");
    EXPECT_EQ(AX::subrole(field, 0.25), "AXSecureTextField");
    // The app's latency of 0.5 exceeds the 0.25 timeout given to subrole, so the read ends with
    // errCannotComplete.
    AX::Script::setLatency(app, 0.5);
    EXPECT_FALSE(AX::subrole(field, 0.25).has_value());
    EXPECT_EQ(AX::lastError(), AX::errCannotComplete);
    AX::Script::setLatency(app, 0);
    // After the element is removed, the read answers errInvalidUIElement, and the call log still
    // records the attribute asked for.
    AX::Script::removeElement(field);
    EXPECT_FALSE(AX::subrole(field, 0.25).has_value());
    EXPECT_EQ(AX::lastError(), AX::errInvalidUIElement);
    EXPECT_EQ(AX::calls().back().attribute, "AXSubrole");

    EXPECT_EQ(AX::setManualAccessibility(app, true), AX::errSuccess);
    AX::Script::refuse(app, AX::errAttributeUnsupported);
    EXPECT_EQ(AX::setManualAccessibility(app, true), AX::errAttributeUnsupported);
    // Both writes are counted, the refused one too; reset then clears the count to 0.
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(app), 2);
    AX::Script::reset();
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(app), 0);
    RunningApps::reset();
}
