/*
 * Pins the rule that decides whether text may still go where a take started. At key-up, `keyUp()`
 * records a claim holding the take number, the front app's pid, a press count and, when asked, the
 * focused field. Later, `check()` compares a fresh moment with that claim through `refuses()`,
 * which answers the first difference in the order newer take, app, typed, field. Every test starts
 * from reset scripts, a virtual clock, granted accessibility and Notes and Mail launched.
 * `presses()`, `cleanupLeft()`, the refusal log words and `selftest()` with each `Faults` flag are
 * pinned as well.
 */
#include "delivery/InsertOwner.h"

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <cmath>

using murmelo::InsertOwner;
using Refusal = murmelo::InsertOwner::Refusal;
using namespace platform;

namespace {

class InsertOwnerTest : public testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual();
        AX::Script::reset();
        Workspace::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
        // Brings the take count back to 0, which `TakeCountsKeyDowns` relies on.
        InsertOwner::resetForTests();
        InsertOwner::faults() = {};
        notes = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
        mail = RunningApps::launch({.bundleIdentifier = "com.apple.mail", .localizedName = "Mail"});
    }
    // Clears the faults again so a decoy cannot stay on for other suites.
    void TearDown() override {
        InsertOwner::faults() = {};
        AX::Script::reset();
        Workspace::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
    }
    pid_t notes = 0, mail = 0;
};

// Every combination of the four differences: the first in the rule's order answers.
TEST_F(InsertOwnerTest, RefusalOrderOverEveryCombination) {
    // Bit 0 is a newer take, bit 1 another app, bit 2 more presses and bit 3 another field. For
    // example, mask 12 changes both presses and field and must answer `typed`, because presses
    // come first.
    for (int mask = 0; mask < 16; ++mask) {
        const bool take = mask & 1, app = mask & 2, keys = mask & 4, field = mask & 8;
        // A `Moment` holds take, pid and presses, in that order.
        const InsertOwner::Moment claim{4, 501, 10};
        const InsertOwner::Moment now{take ? 5 : 4, app ? 502 : 501, keys ? 11u : 10u};
        std::optional<Refusal> expected;
        if (take) expected = Refusal::newerTake;
        else if (app) expected = Refusal::app;
        else if (keys) expected = Refusal::typed;
        else if (field) expected = Refusal::field;
        // The third argument says whether the field is still the same one.
        EXPECT_EQ(InsertOwner::refuses(claim, now, !field), expected) << "mask " << mask;
        // Without a field to compare, the field never refuses.
        const auto noField = InsertOwner::refuses(claim, now, std::nullopt);
        EXPECT_EQ(noField, expected == Refusal::field ? std::nullopt : expected) << "mask " << mask;
    }
}

struct Apps {
    const char* name;
    std::optional<int32_t> claimed, now;
    std::optional<Refusal> expected;
};

// A missing front app at both moments counts as the same app, but missing at only one of them is a
// change.
TEST_F(InsertOwnerTest, MissingFrontApps) {
    const Apps cases[] = {
        {"none at both moments", std::nullopt, std::nullopt, std::nullopt},
        {"one at key-up, none now", 501, std::nullopt, Refusal::app},
        {"none at key-up, one now", std::nullopt, 501, Refusal::app},
        {"two different", 501, 502, Refusal::app},
    };
    // Take and presses are equal, so only the app can refuse.
    for (const auto& c : cases)
        EXPECT_EQ(InsertOwner::refuses({1, c.claimed, 3}, {1, c.now, 3}, std::nullopt), c.expected) << c.name;
}

// Words are matched exactly, so a change of case, camel-case spelling or a trailing space makes
// `refusalFromRaw` return nothing.
TEST_F(InsertOwnerTest, LogWords) {
    EXPECT_EQ(murmelo::rawValue(Refusal::newerTake), "newer-take");
    EXPECT_EQ(murmelo::rawValue(Refusal::app), "app");
    EXPECT_EQ(murmelo::rawValue(Refusal::field), "field");
    EXPECT_EQ(murmelo::rawValue(Refusal::typed), "typed");
    EXPECT_EQ(murmelo::refusalFromRaw("field"), Refusal::field);
    for (const char* w : {"", "Field", "newerTake", "typed "}) EXPECT_FALSE(murmelo::refusalFromRaw(w)) << w;
}

// After `resetForTests` the take is 0 and each `keyDown` adds one. `keyUp` reports the current
// take without changing it.
TEST_F(InsertOwnerTest, TakeCountsKeyDowns) {
    EXPECT_EQ(InsertOwner::take(), 0);
    InsertOwner::keyDown();
    InsertOwner::keyDown();
    EXPECT_EQ(InsertOwner::take(), 2);
    EXPECT_EQ(InsertOwner::keyUp(false).take, 2);
}

TEST_F(InsertOwnerTest, ClaimWithAndWithoutAField) {
    // `focusField` puts Notes in front with this field focused, so the claim names both.
    const auto field = AX::Script::focusField(notes, "Dear team,");
    InsertOwner::keyDown();
    const auto with = InsertOwner::keyUp(true);
    EXPECT_EQ(with.take, 1);
    EXPECT_EQ(with.pid, notes);
    EXPECT_EQ(with.field, field);
    // The claim keeps the press count as `presses()` gives it at key-up.
    EXPECT_EQ(with.keys, InsertOwner::presses());
    const auto without = InsertOwner::keyUp(false);
    EXPECT_FALSE(without.field);
    // Without a field the app is still recorded.
    EXPECT_EQ(without.pid, notes);
    // The focused-element read is bounded by 0.05 s.
    bool sawRead = false;
    for (const auto& c : AX::calls())
        if (c.attribute == "AXFocusedUIElement") {
            sawRead = true;
            EXPECT_DOUBLE_EQ(c.timeout, 0.05);
        }
    EXPECT_TRUE(sawRead);
}

// Each of these leaves the claim without a field: accessibility denied, a read slower than the
// 0.05 s timeout, or no focused element. With no front app there is no pid either.
TEST_F(InsertOwnerTest, NoFieldWhenUntrustedHungOrUnfocused) {
    AX::Script::focusField(notes, "x");
    Privacy::Script::set(Privacy::accessibility, Privacy::State::denied);
    EXPECT_FALSE(InsertOwner::keyUp(true).field);
    Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
    AX::Script::setLatency(notes, 0.2);  // slower than the 0.05 s timeout
    EXPECT_FALSE(InsertOwner::keyUp(true).field);
    AX::Script::setLatency(notes, 0);
    AX::Script::clearFocus();
    EXPECT_FALSE(InsertOwner::keyUp(true).field);
    Workspace::Script::clearFront();
    const auto claim = InsertOwner::keyUp(true);
    EXPECT_FALSE(claim.pid);
    EXPECT_FALSE(claim.field);
    // `focused()` with no pid answers nothing.
    EXPECT_FALSE(InsertOwner::focused(std::nullopt));
}

// Each step starts from the same state: Notes readable, fast, trusted, with its first field
// focused. It then takes a fresh claim, makes one change and checks it, so each step sees only its
// own change.
TEST_F(InsertOwnerTest, CheckOnTheVirtualDesktop) {
    const auto field = AX::Script::focusField(notes, "Dear team,");
    const auto other = AX::Script::makeField(notes, "Subject");
    // Focusing Mail's field brings Mail to the front; each step refocuses the Notes field before
    // its claim.
    const auto mailField = AX::Script::focusField(mail, "");

    struct Step {
        const char* name;
        std::function<void()> change;
        bool withField;
        std::optional<Refusal> expected;
    };
    // Clicks of either main button count as `typed`. A field that becomes unreadable, slow or
    // untrusted counts as a field change. When the claim has no field, another field never
    // refuses.
    const Step steps[] = {
        {"nothing changed", [] {}, true, std::nullopt},
        {"another take began", [] { InsertOwner::keyDown(); }, true, Refusal::newerTake},
        {"another app in front", [&] { AX::Script::focus(mailField); }, true, Refusal::app},
        {"a key pressed", [] { EventsScript::noteInput(Events::InputKind::keyDown); }, true, Refusal::typed},
        {"a left click", [] { EventsScript::click(Events::MouseButton::left); }, true, Refusal::typed},
        {"a right click", [] { EventsScript::click(Events::MouseButton::right); }, true, Refusal::typed},
        {"another field of the same app", [&] { AX::Script::focus(other); }, true, Refusal::field},
        {"another field, claim without one", [&] { AX::Script::focus(other); }, false, std::nullopt},
        {"the field unreadable now", [&] { AX::Script::refuse(notes, AX::errCannotComplete); }, true, Refusal::field},
        {"the app hangs past the timeout", [&] { AX::Script::setLatency(notes, 1.0); }, true, Refusal::field},
        {"accessibility withdrawn", [] { Privacy::Script::set(Privacy::accessibility, Privacy::State::denied); }, true,
         Refusal::field},
        {"no front app now", [] { Workspace::Script::clearFront(); }, true, Refusal::app},
        // Last: the field cannot come back.
        {"the field is gone", [&] { AX::Script::removeElement(field); AX::Script::clearFocus(); }, true, Refusal::field},
    };
    for (const auto& s : steps) {
        // A 0 here takes back any refusal an earlier step scripted for Notes.
        AX::Script::refuse(notes, 0);
        AX::Script::setLatency(notes, 0);
        Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
        AX::Script::focus(field);
        const auto claim = InsertOwner::keyUp(s.withField);
        // Guards the table: the claim must hold a field exactly when the step asks for one.
        ASSERT_EQ(claim.field.has_value(), s.withField) << s.name;
        s.change();
        EXPECT_EQ(InsertOwner::check(claim), s.expected) << s.name;
    }
}

TEST_F(InsertOwnerTest, PressesWrapAround) {
    // The expected values match a 32-bit sum of key-downs and left and right mouse-downs.
    // 0xFFFFFFFF + 2 wraps to 1, so `before` is key-downs + 1; after the left counter wraps to 0,
    // the sum is key-downs + 2.
    EventsScript::setMouseDownCount(Events::MouseButton::left, 0xFFFFFFFFu);
    EventsScript::setMouseDownCount(Events::MouseButton::right, 2);
    const uint32_t before = InsertOwner::presses();
    EXPECT_EQ(before, static_cast<uint32_t>(Events::keyDownCount()) + 1u);
    EventsScript::click(Events::MouseButton::left);  // the left counter wraps to 0
    EXPECT_EQ(InsertOwner::presses(), before + 1u);
    // A click of the other button is no press.
    EventsScript::click(Events::MouseButton::other);
    EXPECT_EQ(InsertOwner::presses(), before + 1u);
}

// One `cleanupLeft` row: when the answer is due, the time now, and the seconds expected.
struct Left {
    std::optional<double> answerAt;
    double now;
    double expected;
};

TEST_F(InsertOwnerTest, CleanupLeftAtAndPastItsDueTime) {
    // The rows fit max(0, due + 0.15 - now). With due 1.0, now 0.9 leaves 0.25, now 1.1 leaves
    // 0.05, and from 1.15 on nothing is left. No due time leaves the full 0.15, and a NaN due time
    // leaves 0.
    const Left cases[] = {
        {std::nullopt, 5.0, 0.15}, {1.0, 0.9, 0.25}, {1.0, 1.0, 0.15}, {1.0, 1.1, 0.05},
        {1.0, 1.15, 0.0},          {1.0, 1.2, 0.0},  {1.0, 50.0, 0.0}, {std::nan(""), 1.0, 0.0},
    };
    for (const auto& c : cases) {
        const double got = InsertOwner::cleanupLeft(c.answerAt, c.now);
        EXPECT_NEAR(got, c.expected, 1e-9) << c.now;
        // Never negative, whatever the row.
        EXPECT_GE(got, 0.0);
    }
}

TEST_F(InsertOwnerTest, SelftestPassesWithItsLine) {
    // A clean run prints only this one PASS line.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InsertOwner::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS insert-owner: same app, same field, no key pressed, no newer take, or nothing is typed\n");
}

// One decoy: a flag in `Faults` and the single line the selftest must print with it set.
struct Decoy {
    bool InsertOwner::Faults::*fault;
    const char* line;
};

TEST_F(InsertOwnerTest, SelftestCatchesEachOldRule) {
    // Each decoy breaks one rule: the field checked before presses, a missing app taken as the
    // same app, or a negative time left allowed.
    const Decoy cases[] = {
        {&InsertOwner::Faults::fieldBeforeTyped,
         "FAIL insert-owner: same app, more presses and another field is typed\n"},
        {&InsertOwner::Faults::missingAppIsSame, "FAIL insert-owner: an app at key-up and none now is the app\n"},
        {&InsertOwner::Faults::negativeLeftAllowed,
         "FAIL insert-owner: 0.2 s past due leaves nothing, never less\n"},
    };
    for (const auto& c : cases) {
        InsertOwner::faults() = {};
        InsertOwner::faults().*c.fault = true;
        testing::internal::CaptureStdout();
        const bool ok = InsertOwner::selftest();
        const std::string out = testing::internal::GetCapturedStdout();
        InsertOwner::faults() = {};
        EXPECT_FALSE(ok) << c.line;
        // A failing run prints only its own FAIL line, with no PASS line and no summary.
        EXPECT_EQ(out, c.line);
    }
}

}  // namespace
