/*
 * Checks the pure InstantText rules that need no live field. These cover the guard that decides
 * whether a swap may write, the shared start and end of two texts, range replacement, whether the
 * final text landed, whether the spoken words changed, whether the person acted after the anchor,
 * how outcome words map to stats counters, and the built-in self test. Most tests are tables whose
 * rows carry a name, so a failing row reports itself. Only the input-timing, record and selftest
 * tests touch shared state: the virtual clock, scripted events, the stats queue and the fault
 * switches.
 */
#include "delivery/InstantText.h"

#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace InstantText = murmelo::InstantText;
using platform::AX::Range;

namespace {

// One row of the guard table: the value and caret read now, whether the process and element still
// match the anchor, and whether secure input is on.
struct Guard {
    const char* name;
    std::optional<std::u16string> now;
    std::optional<Range> caret;
    bool samePid, sameElement, secure;
    bool expected;
};

TEST(InstantSwap, GuardTable) {
    const Guard cases[] = {
        {"control", u"Hi there", Range{8, 0}, true, true, false, true},
        {"another process", u"Hi there", Range{8, 0}, false, true, false, false},
        {"another field", u"Hi there", Range{8, 0}, true, false, false, false},
        {"secure input", u"Hi there", Range{8, 0}, true, true, true, false},
        {"unreadable value", std::nullopt, Range{8, 0}, true, true, false, false},
        {"one character added", u"Hi there!", Range{8, 0}, true, true, false, false},
        {"case changed", u"Hi There", Range{8, 0}, true, true, false, false},
        {"a lone trailing break added", u"Hi there\n", Range{8, 0}, true, true, false, false},
        {"caret moved", u"Hi there", Range{7, 0}, true, true, false, false},
        {"caret at the very start", u"Hi there", Range{0, 0}, true, true, false, false},
        {"words selected", u"Hi there", Range{3, 5}, true, true, false, false},
        {"selection unreadable", u"Hi there", std::nullopt, true, true, false, false},
    };
    // Every row is judged against a field left holding "Hi there" with the words at {3, 5}. The
    // only passing caret is therefore {8, 0}, collapsed right after the words. Any other
    // difference, even one added break or a change of case, refuses the swap.
    for (const auto& c : cases)
        EXPECT_EQ(InstantText::canSwap(u"Hi there", {3, 5}, c.now, c.caret, c.samePid, c.sameElement, c.secure), c.expected)
            << c.name;
    // Canonically equal text is not the text we left.
    EXPECT_FALSE(InstantText::canSwap(u"caf\u00e9 x", {0, 6}, u"cafe\u0301 x", Range{6, 0}, true, true, false));
}

// One row for sharedEnds: the expected pair is the length of the shared start, then the length of
// the shared end.
struct Ends {
    const char* name;
    std::u16string a, b;
    std::pair<int64_t, int64_t> expected;
};

TEST(InstantSwap, SharedEndsNeverSplitACharacter) {
    // Eight UTF-16 units: three people of two units each, joined by two one-unit joiners.
    const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 8 units, one character
    const std::u16string familyBoy = u"\U0001F468\u200D\U0001F469\u200D\U0001F466";
    const std::u16string thumbDark = u"\U0001F44D\U0001F3FF", thumbLight = u"\U0001F44D\U0001F3FB";
    const std::u16string flagFR = u"\U0001F1EB\U0001F1F7", flagFI = u"\U0001F1EB\U0001F1EE";
    // In "a comma" the shared start is "hi there" (8 units) and the shared end is " friend" (7
    // units). The two never overlap, so "aaa" against "aa" gives {2, 0}. A match stops before any
    // character that matches only in part, as the thumbs, families, skin tones and flags show.
    const Ends cases[] = {
        {"one capital", u"see you in november.", u"See you in November.", {0, 8}},
        {"a comma", u"hi there friend", u"hi there, friend", {8, 7}},
        {"identical", u"same", u"same", {4, 0}},
        {"repeated letters never overlap", u"aaa", u"aa", {2, 0}},
        {"empty typed words", u"", u"new", {0, 0}},
        {"emoji kept whole", u"ok \U0001F44D yes", u"ok \U0001F44D no", {6, 0}},
        {"thumbs up to down shares no half", u"a \U0001F44D", u"a \U0001F44E", {2, 0}},
        {"family sequences differ only in the last person", u"x " + family, u"x " + familyBoy, {2, 0}},
        {"skin tones differ in the modifier", thumbDark + u" ok", thumbLight + u" ok", {0, 3}},
        {"flags share their first regional letter", u"go " + flagFR, u"go " + flagFI, {3, 0}},
        {"same sequence at both ends", family + u" hi " + family, family + u" yo " + family, {9, 9}},
        {"canonically equal characters match", u"caf\u00e9!", u"cafe\u0301?", {4, 0}},
    };
    // In the last row the shared start is 4, the units of "café" with a composed é in the first
    // text, although the second text spells it with 5.
    for (const auto& c : cases) EXPECT_EQ(InstantText::sharedEnds(c.a, c.b), c.expected) << c.name;
}

TEST(InstantSwap, ReplacedCountsUnits) {
    // replaced counts UTF-16 units: in the second call the emoji fills units 0 and 1 and the space
    // unit 2, so {3, 2} is exactly "go".
    EXPECT_EQ(InstantText::replaced(u"Hi there", {3, 5}, u"their"), u"Hi their");
    EXPECT_EQ(InstantText::replaced(u"\U0001F600 go", {3, 2}, u"went"), u"\U0001F600 went");
    EXPECT_EQ(InstantText::replaced(u"abc", {1, 0}, u"X"), u"aXbc");
    // A range running past the end is cut at the text's end, so {2, 10} covers only "c".
    EXPECT_EQ(InstantText::replaced(u"abc", {2, 10}, u"X"), u"abX");   // clamped to the text
    // {-4, 1} ends at -3, before the text, so nothing is removed and the new text goes at the
    // start.
    EXPECT_EQ(InstantText::replaced(u"abc", {-4, 1}, u"X"), u"Xabc");  // wholly before the text
}

struct Land {
    const char* name;
    std::optional<std::u16string> now;
    std::u16string final;
    bool landed, same;
};

TEST(InstantSwap, LandedAndSameText) {
    // landed accepts a change of case made by the app, while sameText does not. Both accept one
    // trailing LF or CR LF, curly quotes and canonical equivalence. Neither accepts two breaks or
    // an unread value.
    const Land cases[] = {
        {"the app's own capital", u"Kilo lima, mike November.", u"Kilo lima, mike november.", true, false},
        {"exact", u"Kilo lima.", u"Kilo lima.", true, true},
        {"a changed word", u"Kilo lima, mike december.", u"Kilo lima, mike november.", false, false},
        {"an extra word", u"Kilo lima, mike november now.", u"Kilo lima, mike november.", false, false},
        {"one trailing break", u"Kilo lima.\n", u"Kilo lima.", true, true},
        {"a trailing CR LF", u"Kilo lima.\r\n", u"Kilo lima.", true, true},
        {"two trailing breaks", u"Kilo lima.\n\n", u"Kilo lima.", false, false},
        {"smart quotes", u"don\u2019t", u"don't", true, true},
        {"nothing read", std::nullopt, u"", false, false},
        {"canonically equal", u"cafe\u0301", u"caf\u00e9", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstantText::landed(c.now, c.final), c.landed) << c.name;
        EXPECT_EQ(InstantText::sameText(c.now, c.final), c.same) << c.name;
    }
}

TEST(InstantSwap, WordsChanged) {
    // Words are compared after dropping case, punctuation and extra spaces. A filler, an expanded
    // contraction or a different number still counts as a change.
    EXPECT_TRUE(InstantText::wordsChanged("um so I think we should go", "I think we should go."));
    EXPECT_TRUE(InstantText::wordsChanged("don't go", "do not go"));
    EXPECT_FALSE(InstantText::wordsChanged("hi there friend", "Hi there, friend."));
    EXPECT_FALSE(InstantText::wordsChanged("", "  ...  "));
    EXPECT_FALSE(InstantText::wordsChanged("déjà vu", "DÉJÀ   VU!"));
    EXPECT_TRUE(InstantText::wordsChanged("room 4", "room 5"));
}

TEST(InstantSwap, PersonsInputSinceTheAnchor) {
    // True only when the first age is strictly below the second; equal ages of 1.0 and 1.0 count
    // as no action.
    EXPECT_TRUE(InstantText::personActed(0.2, 1.0));
    EXPECT_FALSE(InstantText::personActed(1.0, 1.0));
    EXPECT_FALSE(InstantText::personActed(3.0, 1.0));
    platform::Clock::useVirtual();
    platform::EventsScript::reset();
    // A long idle time is set first, so the only input seen is the scripted click.
    platform::EventsScript::setIdle(100);
    platform::Clock::advance(1.0);
    // A click of an extra mouse button counts as the person's input, 0.25 s before the read.
    platform::EventsScript::click(platform::Events::MouseButton::other);
    platform::Clock::advance(0.25);
    EXPECT_NEAR(InstantText::secondsSincePersonInput(), 0.25, 1e-6);
    platform::EventsScript::noteInput(platform::Events::InputKind::keyDown);
    EXPECT_NEAR(InstantText::secondsSincePersonInput(), 0.0, 1e-6);
}

struct Outcome {
    const char* word;
    std::vector<std::string> ids;
};

TEST(InstantSwap, RecordCountsEachOutcome) {
    const Outcome cases[] = {
        {"same", {"instant.same"}},
        {"moved-on", {"instant.moved"}},
        {"touched", {"instant.touched"}},
        {"unseen", {"instant.unseen"}},
        {"untracked", {"instant.untracked"}},
        {"untouched", {"instant.untouched"}},
        {"swapped-selected-text", {"instant.swapped", "instant.swapped.set"}},
        {"swapped-typed", {"instant.swapped", "instant.swapped.typed"}},
        {"swapped-whole-value", {"instant.swapped"}},
        {"unknown", {"instant.unknown"}},
        {"", {"instant.unknown"}},
        {"swapped", {"instant.unknown"}},
    };
    for (const auto& c : cases) EXPECT_EQ(InstantText::recordedIds(c.word), c.ids) << c.word;
    // Every counter a word maps to must be known to Stats, so no outcome can write an unknown id.
    for (const auto& c : cases)
        for (const auto& id : c.ids) EXPECT_TRUE(murmelo::Stats::known().count(id)) << id;

    InstantText::record("swapped-whole-value");
    InstantText::record("swapped-typed");
    InstantText::record("unknown");
    // record goes through the stats queue, so the queue is drained before the file is read.
    // "swapped-whole-value" and "swapped-typed" both add to instant.swapped, giving 2.
    murmelo::Stats::waitForQueue();
    std::ifstream in(murmelo::Stats::currentFile());
    std::stringstream text;
    text << in.rdbuf();
    const auto store = murmelo::Stats::decode(text.str());
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->counts.at("instant.swapped"), 2);
    EXPECT_EQ(store->counts.at("instant.swapped.typed"), 1);
    EXPECT_EQ(store->counts.at("instant.unknown"), 1);
}

TEST(InstantTextSelftest, PassesWithItsLine) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InstantText::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS instant-text: 58 checks (where our words landed, the swap guard, where it runs)\n");
}

TEST(InstantTextSelftest, CatchesEachOldRule) {
    // Each fault switch must make the self test fail with one FAIL line per broken check. The
    // switches are reset before the next run, and before the last assertion, so a failure cannot
    // leave them set for other tests.
    InstantText::faults().guardTolerant = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(InstantText::selftest());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "FAIL instant-text/swap-decoy-normalized\nFAIL instant-text/decoy swap: the app changed case\n");
    InstantText::faults() = {};
    InstantText::faults().splitGraphemes = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(InstantText::selftest());
    out = testing::internal::GetCapturedStdout();
    InstantText::faults() = {};
    EXPECT_EQ(out, "FAIL instant-text/decoy edit: an emoji half-matched\n");
}

}  // namespace
