/*
 * Drives the anchor that waits for dictated words to appear in the focused field, and the holds,
 * untouched and fieldValue checks, against a scripted accessibility tree and a virtual clock. Each
 * test starts from a snapshot of a field that read "Hi " with the caret right after it. The anchor
 * then looks again as the clock is advanced and answers once through its callback with anchored,
 * untracked or movedOn. Scripted changes stand for the person or another app acting between the
 * snapshot and the look.
 */
#include "delivery/InstantText.h"

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace InstantText = murmelo::InstantText;
using Kind = murmelo::InstantText::Found::Kind;
using namespace platform;

namespace {

class InstantFieldTest : public testing::Test {
public:
    void SetUp() override {
        // The virtual clock is chosen first, so every timed look inside anchor runs only when a
        // test advances the clock.
        Clock::useVirtual();
        AX::Script::reset();
        Workspace::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        // Accessibility is granted so the scripted field can be read at all.
        Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
        notes = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
        mail = RunningApps::launch({.bundleIdentifier = "com.apple.mail", .localizedName = "Mail"});
        mailField = AX::Script::focusField(mail, "");
        // The notes field is focused after the mail field, so it is the focused element the anchor
        // finds; the empty mail field exists for cases that move focus away.
        field = AX::Script::focusField(notes, "Hi ");
        start.element = field;
        start.pid = notes;
        start.bundle = "com.apple.Notes";
        start.value = u"Hi ";
        // The caret at {3, 0} sits right after the three units of "Hi ", which is where the words
        // are expected to begin.
        start.selection = {3, 0};
    }
    void TearDown() override {
        // Secure input is switched off before the resets, so a case that turned it on cannot leak
        // into the next test.
        EventsScript::setSecureInput(false);
        AX::Script::reset();
        Workspace::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
    }
    // Start anchoring "there" and advance the clock by `seconds`.
    std::optional<InstantText::Found> anchorFor(double seconds) {
        std::optional<InstantText::Found> got;
        int calls = 0;
        InstantText::anchor(start, u"there", [&](InstantText::Found f) {
            got = f;
            ++calls;
        });
        Clock::advance(seconds);
        // Whatever the elapsed time, the callback may fire at most once.
        EXPECT_LE(calls, 1);
        return got;
    }
    pid_t notes = 0, mail = 0;
    AX::Element field, mailField;
    murmelo::InstantStart start;
};

TEST_F(InstantFieldTest, AnchorFindsTheWordsWhenTheyArrive) {
    // The value becomes the full words 0.3 s into the test, so any look before that mark still
    // sees only "Hi ".
    AX::Script::setValueAt(field, Clock::monotonic() + 0.3, "Hi there");
    const double began = Clock::monotonic();
    std::optional<InstantText::Found> got;
    InstantText::anchor(start, u"there", [&](InstantText::Found f) { got = f; });
    Clock::advance(0.29);
    EXPECT_FALSE(got.has_value());
    Clock::advance(0.1);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->kind, Kind::anchored);
    // {3, 5}: the words start where the caret stood and span the five units of "there".
    EXPECT_EQ(got->anchor->range, (AX::Range{3, 5}));
    EXPECT_EQ(got->anchor->value, u"Hi there");
    EXPECT_EQ(got->anchor->pid, notes);
    EXPECT_EQ(got->anchor->element, field);
    // The elapsed time is only the two advances, 0.29 + 0.1, so anchor moved no virtual time of
    // its own.
    EXPECT_NEAR(Clock::monotonic() - began, 0.39, 1e-6);
    // Every look is bounded by the 0.25 s messaging timeout.
    for (const auto& c : AX::calls()) EXPECT_DOUBLE_EQ(c.timeout, 0.25) << c.attribute;
}

TEST_F(InstantFieldTest, AnchorGivesUpAfterItsSettleTime) {
    std::optional<InstantText::Found> got;
    InstantText::anchor(start, u"there", [&](InstantText::Found f) { got = f; });
    Clock::advance(1.45);
    EXPECT_FALSE(got.has_value());
    // At 1.45 s there is still no answer; by 1.65 s the anchor has stopped waiting and reports
    // untracked, because the words never came.
    Clock::advance(0.2);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, Kind::untracked);
}

struct Away {
    const char* name;
    std::function<void(InstantFieldTest&)> change;
    Kind expected;
};

TEST_F(InstantFieldTest, AnchorAnswersEachCase) {
    // Focus or secure-input changes give movedOn. A value that is not the snapshot plus the words,
    // or cannot be read as text, gives untracked. A change of case alone still counts as anchored.
    const Away cases[] = {
        {"another app in front", [](InstantFieldTest& t) { AX::Script::focus(t.mailField); }, Kind::movedOn},
        {"another field of the app",
         [](InstantFieldTest& t) { AX::Script::focus(AX::Script::makeField(t.notes, "Subject")); }, Kind::movedOn},
        {"no front app", [](InstantFieldTest&) { Workspace::Script::clearFront(); }, Kind::movedOn},
        {"secure input on", [](InstantFieldTest&) { EventsScript::setSecureInput(true); }, Kind::movedOn},
        {"no focused element", [](InstantFieldTest&) { AX::Script::clearFocus(); }, Kind::movedOn},
        {"the person typed after our words", [](InstantFieldTest& t) { AX::Script::setValue(t.field, "Hi there!"); },
         Kind::untracked},
        {"the value unreadable", [](InstantFieldTest& t) { AX::Script::setValueNotText(t.field); }, Kind::untracked},
        {"the app normalised our words", [](InstantFieldTest& t) { AX::Script::setValue(t.field, "Hi There"); },
         Kind::anchored},
    };
    for (const auto& c : cases) {
        // SetUp and TearDown are called by hand around each case, so every case starts from a
        // fresh field and clock within this one test.
        SetUp();
        c.change(*this);
        // Two seconds is past the settle time, so every case must have an answer by then.
        const auto got = anchorFor(2.0);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->kind, c.expected) << c.name;
        TearDown();
    }
}

TEST_F(InstantFieldTest, HoldsAndUntouched) {
    // Before anything arrives the field equals the snapshot exactly: it is untouched, but it does
    // not hold the words.
    EXPECT_TRUE(InstantText::untouched(start));
    EXPECT_FALSE(InstantText::holds(start, u"there"));
    AX::Script::setValue(field, "Hi there");
    EXPECT_FALSE(InstantText::untouched(start));
    // holds needs the value to read the snapshot plus the words, with the caret collapsed at 8,
    // right after them.
    EXPECT_TRUE(InstantText::holds(start, u"there"));
    EXPECT_EQ(InstantText::fieldValue(notes), u"Hi there");
    AX::Script::setSelection(field, {2, 0});
    EXPECT_FALSE(InstantText::holds(start, u"there")) << "the caret moved";
    AX::Script::setSelection(field, {8, 0});
    // Secure input makes holds fail even when the value and caret are right; switching it off
    // brings the answer back.
    EventsScript::setSecureInput(true);
    EXPECT_FALSE(InstantText::holds(start, u"there"));
    EventsScript::setSecureInput(false);
    EXPECT_TRUE(InstantText::holds(start, u"there"));
    // With focus in another app's field, neither check sees the original field any more.
    AX::Script::focus(mailField);
    EXPECT_FALSE(InstantText::holds(start, u"there"));
    EXPECT_FALSE(InstantText::untouched(start));
}

TEST_F(InstantFieldTest, UntouchedIsExactAndReadsTheSelection) {
    AX::Script::setValue(field, "Hi ");
    AX::Script::setSelection(field, {1, 0});
    // untouched compares the selection as well as the value: the text is unchanged, but the caret
    // is at 1 instead of 3.
    EXPECT_FALSE(InstantText::untouched(start)) << "selection moved";
    AX::Script::setSelection(field, {3, 0});
    EXPECT_TRUE(InstantText::untouched(start));
    // A selection that cannot be read as a range makes the field count as touched.
    AX::Script::setSelectionNotRange(field);
    EXPECT_FALSE(InstantText::untouched(start));
    // Canonically equal but not the same units.
    start.value = u"caf\u00e9";
    start.selection = {4, 0};
    AX::Script::setValue(field, "cafe\u0301");
    AX::Script::setSelection(field, {4, 0});
    // untouched compares units, and the composed and decomposed forms differ in units, so this is
    // false.
    EXPECT_FALSE(InstantText::untouched(start));
}

}  // namespace
