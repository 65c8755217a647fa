// The swap against the virtual desktop: each outcome word, only the differing stretch rewritten, the
// person's input after the anchor, and the polish undo.
#include "delivery/InstantText.h"

#include "tests/delivery/fields/FieldDesk.h"

#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <unicode/unistr.h>

namespace InstantText = murmelo::InstantText;
using namespace platform;

namespace {

using fielddesk::S;
using fielddesk::U;

class SwapTest : public testing::Test {
public:
    void SetUp() override {
        // fielddesk::reset returns the virtual desktop to its starting state; the mail field gives
        // another app a field before each test builds its own.
        fielddesk::reset();
        notes = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
        mail = RunningApps::launch({.bundleIdentifier = "com.apple.mail", .localizedName = "Mail"});
        AX::Script::focusField(mail, "");
    }
    void TearDown() override {
        // Secure input goes off first, then the scripted parts are reset, and the stats queue is
        // drained so that outcomes recorded by a swap land before the next test starts.
        EventsScript::setSecureInput(false);
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        FieldEffects::reset();
        murmelo::Stats::waitForQueue();
    }
    // A field holding `before` + `typed` + `after` with the caret right after `typed`, and its anchor.
    murmelo::InstantAnchor anchored(const std::string& before, const std::string& typed, const std::string& after = "",
                                    bool web = false) {
        // Each call focuses a new field, so every case has its own element and the writes read
        // later belong to this anchor only.
        field = AX::Script::focusField(notes, before + typed + after);
        const auto b = U(before), t = U(typed);
        // Offsets come from the UTF-16 form made by U, not from bytes, so an emoji in before or
        // typed counts as two units.
        AX::Script::setSelection(field, {static_cast<int64_t>(b.size() + t.size()), 0});
        murmelo::InstantAnchor a;
        a.element = field;
        a.pid = notes;
        a.bundle = "com.apple.Notes";
        a.value = U(before + typed + after);
        a.range = {static_cast<int64_t>(b.size()), static_cast<int64_t>(t.size())};
        // A web-like field is one the swap only types into: such a swap answers swapped-typed and
        // never writes AXSelectedText.
        a.typed = web;
        a.anchoredAt = Clock::now();
        // The clock moves on after anchoredAt, so any input a test notes afterwards falls strictly
        // after the anchor.
        Clock::advance(0.1);
        return a;
    }
    std::string swap(const murmelo::InstantAnchor& a, const std::string& final, bool byPerson = false) {
        std::optional<std::string> word;
        InstantText::swap(a, U(final), byPerson, [&](std::string w) { word = w; });
        // The swap answers asynchronously, so the main run loop runs until the word arrives or 5 s
        // pass; once it has answered, no swap may still be in progress.
        RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
        EXPECT_FALSE(InstantText::swapping());
        // A swap that never answers fails the word check with "<no answer>" instead of throwing.
        return word.value_or("<no answer>");
    }
    std::string now() const { return S(AX::Script::textNow(field)); }
    // {-1, -1} stands for a selection that could not be read.
    AX::Range caret() const { return AX::Script::selectionNow(field).value_or(AX::Range{-1, -1}); }

    pid_t notes = 0, mail = 0;
    AX::Element field;
};

struct Outcome {
    const char* name;
    AX::WritePolicy writes;
    FieldEffects::Policy typing;
    bool web;
    std::string before, typed, final;
    std::string word, field;
};

TEST_F(SwapTest, OutcomeWords) {
    using M = AX::WritePolicy::Mode;
    // A refused write leaves the field as it was and gives untouched. A half-landed write gives
    // unknown. A write reported as failed still counts when its text is there. Typing that shows
    // only after the check is untouched. A capital added by the app is accepted as landed.
    const Outcome cases[] = {
        {"nothing differs", {}, {}, false, "Hi ", "there", "there", "same", "Hi there"},
        {"selected text", {}, {}, false, "Hi ", "there", "their", "swapped-selected-text", "Hi their"},
        {"whole value when the selected text cannot be set", {.selectedTextSettable = false}, {}, false, "", "hi there",
         "Hi there.", "swapped-whole-value", "Hi there."},
        {"typed when neither write is allowed", {.selectedTextSettable = false}, {}, false, "Hi ", "there", "their",
         "swapped-typed", "Hi their"},
        {"typed in a web-like field", {}, {}, true, "Hi ", "there", "their", "swapped-typed", "Hi their"},
        {"an app that refuses every write", {.mode = M::refuses}, {}, false, "Hi ", "there", "their", "untouched",
         "Hi there"},
        {"a write that lands half", {.mode = M::partly}, {}, false, "Hi ", "see you", "see them", "unknown",
         "Hi see th"},
        {"a write that lands but reports failure", {.reportsFailure = true}, {}, false, "Hi ", "there", "their",
         "swapped-selected-text", "Hi their"},
        // The typing lands only after the write stopped looking: judged untouched, though it shows later.
        {"typing that shows too late to judge", {.selectedTextSettable = false}, {.typingDelay = 3}, false, "Hi ",
         "there", "their", "untouched", "Hi their"},
        {"an app that capitalises what it is given", {}, {.autocapitalize = true}, false, "", "ok", "ok. then",
         "swapped-selected-text", "ok. Then"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AX::Script::setWritePolicy(notes, c.writes);
        FieldEffects::set(notes, c.typing);
        const auto a = anchored(c.before, c.typed, "", c.web);
        EXPECT_EQ(swap(a, c.final), c.word);
        // Five more seconds let any delayed typing land, so the field check sees the final state
        // rather than the moment the swap judged.
        Clock::advance(5);  // anything late has landed
        EXPECT_EQ(now(), c.field);
        if (c.web) {
            // rfind at position 0 tests for the prefix: a web-like field must receive no
            // AXSelectedText write at all.
            for (const auto& w : AX::Script::writes(field)) EXPECT_EQ(w.rfind("AXSelectedText ", 0), std::string::npos) << w;
        }
    }
}

TEST_F(SwapTest, OnlyTheDifferingStretchIsRewrittenAndTheCaretEndsAfterTheWords) {
    const auto a = anchored("", "see you in november.", " PS");
    EXPECT_EQ(swap(a, "See you in November."), "swapped-selected-text");
    EXPECT_EQ(now(), "See you in November. PS");
    const auto writes = AX::Script::writes(field);
    // The range write has to come first, so that the text write replaces exactly that range.
    ASSERT_GE(writes.size(), 2u);
    // The first 12 units are rewritten ("see you in n" -> "See you in N"); the last 8 stay.
    EXPECT_EQ(writes[0], "AXSelectedTextRange 0,12");
    EXPECT_EQ(writes[1], "AXSelectedText See you in N");
    // The caret ends at 20, right after the words, not after the " PS" that followed them.
    EXPECT_EQ(caret(), (AX::Range{20, 0}));
}

TEST_F(SwapTest, AnEmojiIsReplacedWholeOrKeptWhole) {
    const auto a = anchored("", "ok \U0001F44D yes");
    EXPECT_EQ(swap(a, "ok \U0001F44D no"), "swapped-selected-text");
    // The shared start "ok 👍 " is 6 units and nothing is shared at the end, so units 6 to 8
    // ("yes") are rewritten and the emoji is left alone.
    EXPECT_EQ(AX::Script::writes(field).front(), "AXSelectedTextRange 6,3");
    const auto b = anchored("", "a \U0001F44D");
    EXPECT_EQ(swap(b, "a \U0001F44E"), "swapped-selected-text");
    // The two thumbs share their first unit, but the match stops before that character, so both of
    // its units, 2 and 3, are replaced.
    EXPECT_EQ(AX::Script::writes(field).front(), "AXSelectedTextRange 2,2");
    EXPECT_EQ(now(), "a \U0001F44E");
}

TEST_F(SwapTest, AFieldThatAlreadyShowsTheFinalTextIsLeftAloneWithTheCaretAfterIt) {
    const auto a = anchored("", "See you November");
    // The caret is set to 16, the end of the value, where the anchored words end.
    AX::Script::setSelection(field, {16, 0});
    EXPECT_EQ(swap(a, "See you November"), "same");
    // A field that already reads the final text gives same, and no write is made.
    EXPECT_TRUE(AX::Script::writes(field).empty());
    EXPECT_EQ(now(), "See you November");
}

TEST_F(SwapTest, ThePersonsKeyPressOrClickAfterTheAnchorStopsAnAutomaticSwapOnly) {
    for (auto kind : {Events::InputKind::keyDown, Events::InputKind::leftMouseDown, Events::InputKind::otherMouseDown}) {
        const auto a = anchored("Hi ", "there");
        // The input is noted after the anchor, which was taken 0.1 s earlier, so it counts as the
        // person acting.
        EventsScript::noteInput(kind);
        Clock::advance(0.05);
        // An automatic swap stops with touched and leaves the field alone; the same swap asked for
        // by the person still goes through.
        EXPECT_EQ(swap(a, "their"), "touched");
        EXPECT_EQ(now(), "Hi there");
        EXPECT_EQ(swap(a, "their", true), "swapped-selected-text");
        // The last input is pushed far into the past, so the next kind is judged only on its own
        // input.
        EventsScript::setIdle(1000);
    }
}

TEST_F(SwapTest, AFieldThatMovedOnIsNeverWritten) {
    struct Case {
        const char* name;
        std::function<void(SwapTest&)> change;
    };
    const Case cases[] = {
        {"caret moved", [](SwapTest& t) { AX::Script::setSelection(t.field, {2, 0}); }},
        {"words selected", [](SwapTest& t) { AX::Script::setSelection(t.field, {3, 5}); }},
        {"one character added", [](SwapTest& t) { AX::Script::setValue(t.field, "Hi there!"); }},
        {"another app in front", [](SwapTest& t) { Workspace::Script::setFront(t.mail); }},
        {"another field focused", [](SwapTest& t) { AX::Script::focus(AX::Script::makeField(t.notes, "Hi there")); }},
        {"no focused element", [](SwapTest&) { AX::Script::clearFocus(); }},
        {"secure input", [](SwapTest&) { EventsScript::setSecureInput(true); }},
        {"the field is gone (the app quit)", [](SwapTest& t) { AX::Script::removeElement(t.field); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = anchored("Hi ", "there");
        c.change(*this);
        // The swap is asked for by the person, so the input check cannot be what stops it; each
        // change must give moved-on with no write.
        EXPECT_EQ(swap(a, "their", true), "moved-on");
        EXPECT_TRUE(AX::Script::writes(field).empty());
        // Secure input is switched off by hand, because TearDown runs only after all the cases.
        EventsScript::setSecureInput(false);
    }
}

TEST_F(SwapTest, PolishUndoPutsTheWordsAsSaidBackOnceAndThenMovesOn) {
    // The polish put "Alpha, bravo and Charlie." where "alpha bravo charlie" was typed.
    auto a = anchored("Note: ", "alpha bravo charlie");
    ASSERT_EQ(swap(a, "Alpha, bravo and Charlie."), "swapped-selected-text");
    std::optional<std::string> word;
    // undoPolish takes the anchor, the polished text now in the field, and the words as they were
    // said.
    InstantText::undoPolish(a, U("Alpha, bravo and Charlie."), U("alpha bravo charlie"), [&](std::string w) { word = w; });
    RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
    EXPECT_EQ(word, "swapped-selected-text");
    EXPECT_EQ(now(), "Note: alpha bravo charlie");
    word.reset();
    // The field no longer shows the polished text, so the second undo finds nothing to take back.
    InstantText::undoPolish(a, U("Alpha, bravo and Charlie."), U("alpha bravo charlie"), [&](std::string w) { word = w; });
    RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
    EXPECT_EQ(word, "moved-on");
    EXPECT_EQ(now(), "Note: alpha bravo charlie");
}

TEST_F(SwapTest, PolishUndoRefusesWhenTheCaretLeftThePolishedWords) {
    auto a = anchored("", "alpha bravo");
    ASSERT_EQ(swap(a, "Alpha, bravo."), "swapped-selected-text");
    // The caret moves to the start, away from the end of the polished words.
    AX::Script::setSelection(field, {0, 0});
    std::optional<std::string> word;
    InstantText::undoPolish(a, U("Alpha, bravo."), U("alpha bravo"), [&](std::string w) { word = w; });
    RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
    EXPECT_EQ(word, "moved-on");
    EXPECT_EQ(now(), "Alpha, bravo.");
}

TEST_F(SwapTest, SwappingIsSetWhileATypedWriteWaitsAndNoStartIsTakenMeanwhile) {
    const auto a = anchored("Hi ", "there", "", true);
    std::optional<std::string> word;
    InstantText::swap(a, U("their"), false, [&](std::string w) { word = w; });
    // While the typed write waits, the swap is in progress, and begin(true) takes no new start
    // until the swap answers.
    EXPECT_TRUE(InstantText::swapping());
    EXPECT_FALSE(InstantText::begin(true).has_value());
    RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
    EXPECT_EQ(word, "swapped-typed");
    EXPECT_FALSE(InstantText::swapping());
}

}  // namespace

namespace {

// An anchor whose range does not fit its own value (outside it, or cutting a character made of two
// units) says nothing safe about what to replace: the swap and the undo refuse and write nothing.
TEST_F(SwapTest, AnAnchorThatDoesNotFitItsValueIsRefusedAndNothingIsWritten) {
    const struct {
        const char* name;
        AX::Range range;
    } cases[] = {
        {"past the end", {6, 20}},
        {"negative start", {-3, 4}},
        {"negative length", {4, -1}},
        {"start cuts the emoji", {4, 4}},
        {"end cuts the emoji", {0, 4}},
    };
    for (const auto& c : cases) {
        auto a = anchored("Hi \U0001F600 ", "go");  // "Hi " + 2 units + " " + "go"
        // Only the range is overwritten and the value is kept. In "Hi 😀 go" the emoji fills units
        // 3 and 4, so offset 4 falls inside it.
        a.range = c.range;
        EXPECT_EQ(swap(a, "went"), "unknown") << c.name;
        EXPECT_EQ(now(), "Hi \U0001F600 go") << c.name;
        EXPECT_TRUE(AX::Script::writes(field).empty()) << c.name;
        std::optional<std::string> word;
        InstantText::undoPolish(a, U("go"), U("went"), [&](std::string w) { word = w; });
        RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
        EXPECT_EQ(word, std::optional<std::string>("unknown")) << c.name;
        EXPECT_EQ(now(), "Hi \U0001F600 go") << c.name;
    }
    // {3, 2} holds the emoji whole; {2, 0} is an empty range at the very end of "go" and still
    // fits; {3, 0} starts past the end.
    EXPECT_TRUE(InstantText::validRange(u"Hi \U0001F600 go", {3, 2}));
    EXPECT_TRUE(InstantText::validRange(u"go", {2, 0}));
    EXPECT_FALSE(InstantText::validRange(u"go", {3, 0}));
}

}  // namespace
