// Type-as-you-speak against the virtual desktop: a growing piece list, a rewritten ending, a field that
// changed under it, finish, settled and retract, and when a take does not start it at all.
#include "delivery/LiveTyping.h"

#include "tests/delivery/fields/FieldDesk.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "delivery/InstantText.h"
#include "delivery/LiveWords.h"
#include "format/FormatterConfig.h"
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

using murmelo::LiveTyping;
using namespace platform;

namespace {

using fielddesk::S;
using fielddesk::U;

// Each test types into Notes, where the focused field starts as "Log: " (5 UTF-16 units), with
// live words forced on.
class LiveRun : public testing::Test {
public:
    void SetUp() override {
        fielddesk::reset();
        murmelo::LiveWords::setForced(true);
        notes = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
        field = AX::Script::focusField(notes, "Log: ");
    }
    void TearDown() override {
        murmelo::LiveWords::setForced(std::nullopt);
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        FieldEffects::reset();
        murmelo::Stats::waitForQueue();
    }
    // begin(false) must give a start. If it fails, the EXPECT records the failure and an empty
    // InstantStart keeps the test running.
    murmelo::InstantStart start() {
        auto s = murmelo::InstantText::begin(false);
        EXPECT_TRUE(s.has_value());
        return s.value_or(murmelo::InstantStart{});
    }
    // Pieces joined; with `rewrite`, two pieces read with the first period turned into a comma.
    static LiveTyping::Format joined(bool rewrite = false) {
        return [rewrite](const std::vector<std::string>& pieces) {
            // This text first differs from the plain join "Kilo lima. Mike november." at unit 9,
            // where the period becomes a comma.
            if (rewrite && pieces.size() == 2) return U("Kilo lima, mike november.");
            std::string all;
            for (const auto& p : pieces) all += p;
            return U(all);
        };
    }
    // The main run loop is run until the typing job ends, with a limit of 5.
    static void settle(const std::shared_ptr<LiveTyping>& live) {
        RunLoop::main().runUntil([&] { return !live->running(); }, 5);
    }
    // The field's current text as UTF-8, read through the scripted accessibility layer.
    std::string now() const { return S(AX::Script::textNow(field)); }

    pid_t notes = 0;
    AX::Element field;
};

TEST_F(LiveRun, EachNewPieceAddsOnlyItsWords) {
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo lima."});
    settle(live);
    EXPECT_EQ(now(), "Log: Kilo lima.");
    // The posted keystrokes are cleared so that only the second advance's key-downs are collected
    // below.
    EventsScript::clearPosted();
    live->advance({"Kilo lima.", " Mike november."});
    settle(live);
    EXPECT_EQ(now(), "Log: Kilo lima. Mike november.");
    EXPECT_EQ(live->typed, U("Kilo lima. Mike november."));
    std::u16string sent;
    for (const auto& p : EventsScript::posted())
        if (p.event.keyDown) sent += p.event.unicode;
    // Only the new piece went out as key-downs; "Kilo lima." was not typed again.
    EXPECT_EQ(sent, U(" Mike november."));
    EXPECT_FALSE(live->stopped);
}

TEST_F(LiveRun, AListNoLongerThanBeforeTypesNothingEvenWithChangedWords) {
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo lima."});
    settle(live);
    // The list still holds one piece, so nothing is typed and the "!" is ignored.
    live->advance({"Kilo lima!"});
    settle(live);
    EXPECT_EQ(now(), "Log: Kilo lima.");
    EXPECT_EQ(live->typed, U("Kilo lima."));
}

TEST_F(LiveRun, AChangedEndingIsReplacedFromWhereItDiffers) {
    auto live = LiveTyping::make(start(), std::nullopt, joined(true));
    live->advance({"Kilo lima."});
    settle(live);
    // The first advance's writes are read and dropped, so the list read below starts with the
    // writes of the second advance.
    AX::Script::writes(field);
    live->advance({"Kilo lima.", " Mike november."});
    settle(live);
    EXPECT_EQ(now(), "Log: Kilo lima, mike november.");
    EXPECT_EQ(live->typed, U("Kilo lima, mike november."));
    EXPECT_FALSE(live->stopped);
    // Only what follows "Kilo lima" is touched; the swap keeps the shared final period too, so the
    // comma and the new words go in at 14 without rewriting a single typed unit.
    const auto writes = AX::Script::writes(field);
    ASSERT_GE(writes.size(), 2u);
    // 14 is the 5 units of "Log: " plus the 9 units of "Kilo lima" that the typed and formatted
    // text share.
    EXPECT_EQ(writes[0], "AXSelectedTextRange 14,0");
    EXPECT_EQ(writes[1], "AXSelectedText , mike november");
}

TEST_F(LiveRun, AFieldThatChangedStopsItAndKeepsWhatWasTyped) {
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo lima."});
    settle(live);
    AX::Script::setValue(field, "Log: Kilo lima. and mine");  // the person typed behind our words
    live->advance({"Kilo lima.", " Mike november."});
    settle(live);
    // The field no longer matches what was typed, so typing stops. The person's words stay, and
    // typed keeps only what was really put in.
    EXPECT_TRUE(live->stopped);
    EXPECT_EQ(now(), "Log: Kilo lima. and mine");
    EXPECT_EQ(live->typed, U("Kilo lima."));
    live->advance({"Kilo lima.", " Mike november.", " Oscar."});
    // Once stopped, a later advance starts no job.
    EXPECT_FALSE(live->running());
}

TEST_F(LiveRun, FocusMovedBeforeTheFirstWordsTypesNothing) {
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    // Focus moves to another field before anything is typed. The first advance notices this and
    // stops, and the original field is left as it was.
    AX::Script::focus(AX::Script::makeField(notes, "other"));
    live->advance({"Kilo lima."});
    settle(live);
    EXPECT_TRUE(live->stopped);
    EXPECT_TRUE(live->typed.empty());
    EXPECT_EQ(now(), "Log: ");
}

TEST_F(LiveRun, ASlowFieldIsWaitedForUpToOneSecond) {
    // A 0.6-second delay falls within the one-second wait, so typing goes on; Clock::advance(1)
    // lets the delayed text show before the field is checked.
    FieldEffects::set(notes, {.typingDelay = 0.6});
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo."});
    settle(live);
    live->advance({"Kilo.", " Lima."});
    settle(live);
    Clock::advance(1);
    EXPECT_FALSE(live->stopped);
    EXPECT_EQ(now(), "Log: Kilo. Lima.");

    // A 1.5-second delay is longer than the wait. " Mike." is still sent and counted in typed, and
    // the next advance finds it missing and stops.
    FieldEffects::set(notes, {.typingDelay = 1.5});
    live->advance({"Kilo.", " Lima.", " Mike."});
    settle(live);
    EXPECT_FALSE(live->stopped);
    live->advance({"Kilo.", " Lima.", " Mike.", " Oscar."});
    settle(live);
    EXPECT_TRUE(live->stopped);  // " Mike." did not show within a second
    EXPECT_EQ(live->typed, U("Kilo. Lima. Mike."));
}

TEST_F(LiveRun, FinishWaitsForTheJobAndThenIgnoresNewPieces) {
    // A 0.3-second delay keeps the job running when finish is called; finish calls back only after
    // both pieces are in.
    FieldEffects::set(notes, {.typingDelay = 0.3});
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo."});
    live->advance({"Kilo.", " Lima."});
    bool finished = false;
    live->finish([&] { finished = true; });
    RunLoop::main().runUntil([&] { return finished; }, 5);
    ASSERT_TRUE(finished);
    EXPECT_EQ(live->typed, U("Kilo. Lima."));
    EXPECT_TRUE(live->stopped);
    // After finish a new piece is ignored: no job runs, and even a second later the field shows
    // only the first two pieces.
    live->advance({"Kilo.", " Lima.", " Mike."});
    EXPECT_FALSE(live->running());
    Clock::advance(1);
    EXPECT_EQ(now(), "Log: Kilo. Lima.");
}

TEST_F(LiveRun, SettledAnswersWhetherTheFieldShowsTheTypedWords) {
    auto quiet = LiveTyping::make(start(), std::nullopt, joined());
    std::optional<bool> answer;
    // With nothing typed, settled answers true at once.
    quiet->settled([&](bool b) { answer = b; });
    RunLoop::main().runUntil([&] { return answer.has_value(); }, 2);
    EXPECT_EQ(answer, true);  // nothing typed, field untouched

    FieldEffects::set(notes, {.typingDelay = 0.5});
    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo."});
    settle(live);
    answer.reset();
    // With a 0.5-second field delay, settled still answers true within a second of being asked.
    const double asked = Clock::monotonic();
    live->settled([&](bool b) { answer = b; });
    RunLoop::main().runUntil([&] { return answer.has_value(); }, 2);
    EXPECT_EQ(answer, true);
    EXPECT_LE(Clock::monotonic() - asked, 1.0);

    // The field text no longer holds the typed words, so settled answers false.
    AX::Script::setValue(field, "changed");
    answer.reset();
    live->settled([&](bool b) { answer = b; });
    RunLoop::main().runUntil([&] { return answer.has_value(); }, 3);
    EXPECT_EQ(answer, false);
}

TEST_F(LiveRun, RetractTakesTheWordsBackOrSaysWhy) {
    // Retracting with nothing typed reports "nothing".
    auto none = LiveTyping::make(start(), std::nullopt, joined());
    std::optional<std::string> word;
    none->retract([&](std::string w) { word = w; });
    RunLoop::main().runUntil([&] { return word.has_value(); }, 2);
    EXPECT_EQ(word, "nothing");

    auto live = LiveTyping::make(start(), std::nullopt, joined());
    live->advance({"Kilo lima."});
    settle(live);
    word.reset();
    live->retract([&](std::string w) { word = w; });
    RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
    // The words are taken back by swapping the selected text. The field returns to "Log: ", typing
    // stops and typed is emptied.
    EXPECT_EQ(word, "swapped-selected-text");
    EXPECT_EQ(now(), "Log: ");
    EXPECT_TRUE(live->stopped);
    EXPECT_TRUE(live->typed.empty()) << "nothing of the take stands in the field any more";

    auto lost = LiveTyping::make(start(), std::nullopt, joined());
    lost->advance({"Kilo."});
    settle(lost);
    // Text was added after the typed words, so retract leaves the field alone and reports
    // "moved-on".
    AX::Script::setValue(field, "Log: Kilo. more");
    word.reset();
    lost->retract([&](std::string w) { word = w; });
    RunLoop::main().runUntil([&] { return word.has_value(); }, 5);
    EXPECT_EQ(word, "moved-on");
    EXPECT_EQ(now(), "Log: Kilo. more");
}

TEST_F(LiveRun, BeginNeedsTheSettingAndAnEmptySelection) {
    murmelo::FormatterConfig config;
    auto level = [] { return murmelo::CleanupLevel::none; };
    // begin returns null while the setting is off, and also with a three-unit selection; an empty
    // selection at unit 5, the end of "Log: ", lets it start.
    murmelo::Prefs::setTypeAsYouSpeak(false);
    EXPECT_EQ(LiveTyping::begin(config, level), nullptr);
    murmelo::Prefs::setTypeAsYouSpeak(true);
    AX::Script::setSelection(field, {0, 3});
    EXPECT_EQ(LiveTyping::begin(config, level), nullptr);
    AX::Script::setSelection(field, {5, 0});
    auto live = LiveTyping::begin(config, level);
    ASSERT_NE(live, nullptr);
    // before() gives the field text as it was at the start.
    EXPECT_EQ(live->before(), std::optional<std::u16string>(U("Log: ")));
    live->advance({"kilo lima"});
    settle(live);
    // Only that something followed "Log: " is checked, because the exact words depend on the
    // formatter.
    EXPECT_NE(now(), "Log: ");
    EXPECT_EQ(now().rfind("Log: ", 0), 0u);
    // TearDown does not touch Prefs, so the setting is turned off again here.
    murmelo::Prefs::setTypeAsYouSpeak(false);
}

}  // namespace
