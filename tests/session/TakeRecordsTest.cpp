// A take's records and its type-as-you-speak writer as the session drives them: the levels of a
// canceled take stay out of the next timing line, a draft closed while a take finishes into it leaves
// one history row, the typing-assistance lines of a quick tap and of speech over a selection, and the
// writer started at key-down, fed by the partial words, taken back by a cancel, handed on at key-up.
#include "tests/session/InstantDesk.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "platform/Files.h"
#include "delivery/LiveTyping.h"

#include <nlohmann/json.hpp>

using namespace murmelo;
using namespace murmelo::test;

namespace {

// One typing-assistance line as the hook reports it; the defaulted == lets EXPECT_EQ compare whole
// vectors of them field by field, and the operator<< below prints them when a comparison fails.
struct LogLine {
    std::string kind, code;
    std::optional<std::string> app;
    int64_t characters = 0;
    bool operator==(const LogLine&) const = default;
};

// How many times a usage event was counted so far.
int64_t statCount(const std::string& id) {
    // Waits for the stats queue first, so counts written by the take that just finished are on
    // disk before the file is read.
    Stats::waitForQueue();
    // Parses with exceptions off, so an unreadable file gives a discarded value instead of
    // throwing; a missing file reads as "{}".
    const auto j = nlohmann::json::parse(platform::Files::read(Stats::currentFile()).value_or("{}"), nullptr, false);
    // Any shape other than {"counts": {id: n}} reads as zero, so an event never counted gives 0
    // instead of failing on a missing key.
    if (j.is_discarded() || !j.is_object() || !j.contains("counts") || !j["counts"].contains(id)) return 0;
    return j["counts"][id].get<int64_t>();
}

std::ostream& operator<<(std::ostream& o, const LogLine& l) {
    // A line with no app prints "(none)" in its place, so it cannot be confused with an empty app
    // string.
    return o << l.kind << " " << l.code << " " << l.app.value_or("(none)") << " " << l.characters;
}

// Base fixture for these tests: it collects every typing-assistance line and every improve-now
// request the session makes, for the cases to compare.
class TakeRecords : public InstantDesk {
protected:
    void SetUp() override {
        InstantDesk::SetUp();
        // Lines are kept in the order the session writes them; each case clears the list before
        // its take.
        TakeHooks::typeAssistLog = [this](const std::string& kind, const std::string& code,
                                          const std::optional<std::string>& app, int64_t characters) {
            logged.push_back({kind, code, app, characters});
        };
        TakeHooks::improveNow = [this](const std::string& via, const std::optional<std::string>& instruction) {
            // Each request is kept as "via|instruction", with "-" for no instruction, e.g.
            // "double-tap|-".
            improved.push_back(via + "|" + instruction.value_or("-"));
        };
    }
    void TearDown() override {
        // Turns off the settings these tests switch on before the base teardown, so the next test
        // starts with type-as-you-speak off and no draft first.
        Prefs::setTypeAsYouSpeak(false);
        setBool("draftFirst", false);
        InstantDesk::TearDown();
    }
    // An app in front (as the workspace reports it) with a focused field.
    platform::AX::Element front(const std::string& bundle, const std::string& initial = "") {
        // Launches the app by bundle identifier, tells the scripted workspace it is in front, and
        // returns its focused field, which already holds `initial`.
        platform::RunningApps::Launch how;
        how.bundleIdentifier = bundle;
        const pid_t pid = platform::RunningApps::launch(how);
        platform::Workspace::FrontApplication app;
        app.pid = pid;
        app.bundleIdentifier = bundle;
        platform::Workspace::Script::setFront(app);
        return platform::AX::Script::focusField(pid, initial);
    }
    // The history rows holding `words` (lower case) in their text or raw words, in any case.
    std::vector<TranscriptEntry> rowsWith(const std::string& words) {
        // Lower-cases byte by byte through tolower on unsigned char, which changes only ASCII
        // letters; callers pass their words already in lower case.
        const auto lower = [](std::string t) {
            for (auto& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return t;
        };
        std::vector<TranscriptEntry> out;
        // A row matches on its text or on its raw words, and it is added once even when both
        // match.
        for (const auto& r : Transcript::all())
            if (lower(r.text).find(words) != std::string::npos || lower(r.raw.value_or("")).find(words) != std::string::npos)
                out.push_back(r);
        return out;
    }

    std::vector<LogLine> logged;
    std::vector<std::string> improved;
};

TEST_F(TakeRecords, TheLevelsOfACanceledTakeStayOutOfTheNextTimingLine) {
    front("com.apple.TextEdit");
    session->beginDictation();
    settle();
    // Take one sends forty loud levels and is canceled. If any of them reached take two's line,
    // its p90 would read 0.900 instead of 0.100.
    for (int i = 0; i < 40; ++i) engine->onLevel(0.9f);
    session->cancelDictation();
    finish();

    engine->finalText = "quiet words";
    engine->pieces = {"quiet words"};
    session->beginDictation();
    settle();
    for (int i = 0; i < 10; ++i) engine->onLevel(0.1f);
    // Holds the key for two virtual seconds before key-up.
    platform::Clock::advance(2);
    session->endDictation();
    finish();
    const auto lines = timingLines();
    // Exactly one timing line: the canceled take writes none, and the line present belongs to the
    // quiet take.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "level_p10=0.100")) << lines[0];
    EXPECT_TRUE(has(lines[0], "level_p90=0.100")) << lines[0];
}

TEST_F(TakeRecords, ADraftClosedWhileATakeFinishesIntoItLeavesOneUndeliveredRow) {
    struct Case {
        const char* name;
        std::function<void(DictationSession&)> close;
    };
    const Case cases[] = {
        {"the draft canceled", [](DictationSession& s) { s.cancelDraft(); }},
        {"a new take in the draft canceled",
         [](DictationSession& s) {
             s.beginDictation();
             s.cancelDictation();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty history file, so rowsWith counts only the rows of this
        // case.
        std::remove(Transcript::url().c_str());
        display.draft.reset();
        const auto field = front("com.apple.TextEdit");
        setBool("draftFirst", true);
        // With the refiner ready, key-down arms early refine. Its answer is scripted 1.0 s out, so
        // the finish is still waiting on it when the draft is closed.
        SessionHooks::refinerReady = [] { return true; };
        fakes->set("early", Script::answer("late words", 1.0));
        engine->finalText = "late words";
        engine->pieces = {"late words"};
        session->beginDictation();
        settle();
        // Two seconds held, then 0.3 s after key-up, which leaves early refine about 0.7 s from
        // answering.
        platform::Clock::advance(2.0);
        session->endDictation();
        settle();
        platform::Clock::advance(0.3);
        settle();
        // Makes sure the close lands while the finish is still under way, which is the race this
        // test is about.
        ASSERT_EQ(session->delivering, 1) << "the take still finishes";
        c.close(*session);
        finish();
        // With draft first on, the words go to the draft and never to the field, even after it is
        // closed.
        EXPECT_EQ(text(field), "");
        const auto rows = rowsWith("late words");
        ASSERT_EQ(rows.size(), 1u) << "one row for the words, not one per step that saw them";
        EXPECT_FALSE(rows[0].delivered);
        // Puts the hook and the setting back so the next case arms early refine fresh.
        SessionHooks::refinerReady = [] { return false; };
        setBool("draftFirst", false);
    }
}

TEST_F(TakeRecords, AQuickTapWritesItsTypingAssistanceLine) {
    struct Case {
        const char* name;
        double hold;
        std::optional<std::string> source;
        std::vector<LogLine> lines;
        std::vector<std::string> improves;
    };
    // A tap of 0.8 s or 0.35 s with no source writes quick-tap-<ms>ms and asks for an improve by
    // double-tap. The same tap with a source, or a 1.5 s hold, writes nothing.
    const Case cases[] = {
        {"a tap of 0.8 s", 0.8, std::nullopt, {{"dictation-key", "quick-tap-800ms", "com.apple.Notes", 0}},
         {"double-tap|-"}},
        {"a tap of 0.35 s", 0.35, std::nullopt, {{"dictation-key", "quick-tap-350ms", "com.apple.Notes", 0}},
         {"double-tap|-"}},
        {"the same tap from a source is a take", 0.8, "shortcut", {}, {}},
        {"held too long for a tap", 1.5, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        improved.clear();
        front("com.apple.Notes");
        // A source such as "shortcut" makes the same short hold count as a take instead of a tap.
        session->nextSource = c.source;
        // No words are heard; the key is held for the case's time.
        take("", c.hold);
        EXPECT_EQ(logged, c.lines);
        EXPECT_EQ(improved, c.improves);
    }
}

TEST_F(TakeRecords, SpeechOverASelectionWritesItsJudgementLine) {
    struct Case {
        const char* name;
        std::string said;
        std::string code;
        int64_t characters;  // user-perceived characters of what was said
        std::vector<std::string> improves;
    };
    std::string long25;
    // Twenty-five "word"s joined by single spaces: 25 × 4 + 24 = 124 characters, the count the
    // replace case expects.
    for (int i = 0; i < 25; ++i) long25 += (i ? " " : "") + std::string("word");
    // The instruction's 18 is its count of user-perceived characters, which is fewer than its 20
    // bytes, so the line does not count bytes.
    const Case cases[] = {
        {"a plain ask", "fix it", "improve-by-rule", 6, {"dictation-key|-"}},
        {"an instruction", "make it cafe\xCC\x81 style", "improve-instructed-by-rule", 18,
         {"dictation-key|make it cafe\xCC\x81 style"}},
        {"new words for the selection", long25, "replace-by-rule", 124, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        improved.clear();
        front("com.apple.Mail", "Dear team");
        // Reports "Dear team" as selected, so the take is speech over a selection.
        TakeHooks::selectionSpot = [] { return std::optional<TakeHooks::SelectionSpot>(TakeHooks::SelectionSpot{"Dear team"}); };
        take(c.said, 2.0);
        // Each take over a selection writes exactly one line.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], (LogLine{"dictation-key", c.code, "com.apple.Mail", c.characters}));
        EXPECT_EQ(improved, c.improves);
    }
}

// ---- type-as-you-speak ----

class LiveTake : public TakeRecords {
protected:
    void SetUp() override {
        TakeRecords::SetUp();
        // Runs after the base setup; the base teardown turns the setting off again.
        Prefs::setTypeAsYouSpeak(true);
    }
    // The engine heard `pieces` so far; its partial words reach the session.
    void hear(std::vector<std::string> pieces, const std::string& partial) {
        // The pieces are set before the partial, so the session reads them when it handles it.
        engine->pieces = std::move(pieces);
        engine->onPartial(partial);
        // Moves the virtual clock until the writer is gone or idle, so whatever this partial typed
        // has landed before the test reads the field.
        drive([this] { return !session->liveTyping || !session->liveTyping->running(); });
    }
};

TEST_F(LiveTake, WordsAreTypedWhileHeldAndTheFinishCompletesThem) {
    const auto field = front("com.apple.TextEdit", "Notes: ");
    session->beginDictation();
    settle();
    // Only key-down is needed for this: no words have been heard yet.
    ASSERT_TRUE(session->liveTyping) << "key-down starts the writer on the field in front";
    hear({"send the memo to"}, "send the memo to the");
    // Only the finished piece is typed, capitalised and closed with a period. The partial's
    // trailing "the" is not yet part of any piece.
    EXPECT_EQ(text(field), "Notes: Send the memo to.");
    // The next piece changes the ending: it is replaced from where it differs.
    hear({"send the memo to", " the team"}, "send the memo to the team this");
    // The earlier text already in the field stays where it was.
    EXPECT_EQ(text(field), "Notes: Send the memo to the team.");
    // The final words the engine gives at key-up, and the pieces that make them up.
    engine->finalText = "send the memo to the team this week";
    engine->pieces = {"send the memo to", " the team this week"};
    platform::Clock::advance(1);
    session->endDictation();
    // Right after key-up, and before the finish runs, the session no longer holds the writer.
    EXPECT_FALSE(session->liveTyping) << "key-up hands the writer to the finish";
    finish();
    EXPECT_EQ(text(field), "Notes: Send the memo to the team this week.");
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[0].text, "Send the memo to the team this week.");
    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u);
    // The timing line marks the take as written live.
    EXPECT_TRUE(has(lines[0], "live=typed")) << lines[0];
}

TEST_F(LiveTake, ACancelTakesBackExactlyTheWordsTheRunTyped) {
    struct Case {
        const char* name;
        bool hearFirst;                                       // words typed before the cancel
        std::function<void(const platform::AX::Element&)> person;  // before the cancel
        std::string fieldAtEnd;
        int64_t typings;  // times the writer typed into the field
    };
    const Case cases[] = {
        {"typed words go, the person's text stays", true, nullptr, "Log: ", 1},
        {"a cancel during the first word types nothing", false, nullptr, "Log: ", 0},
        {"words the person changed are not touched", true,
         [](const platform::AX::Element& f) { platform::AX::Script::setValue(f, "Log: Send the memo!"); },
         "Log: Send the memo!", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = front("com.apple.Notes", "Log: ");
        // Read before the take, because the stats file keeps counting across cases; only the
        // difference belongs to this case.
        const int64_t typedBefore = statCount("live.typed");
        session->beginDictation();
        settle();
        ASSERT_TRUE(session->liveTyping);
        if (c.hearFirst) {
            hear({"send the memo to"}, "send the memo to the");
            ASSERT_EQ(text(field), "Log: Send the memo to.");
        } else {
            // The first piece is heard and the cancel comes before its job has run.
            engine->pieces = {"send the memo to"};
            // The partial is sent without driving the clock, so the writer's job for it has not
            // run when the cancel arrives.
            engine->onPartial("send the memo to the");
        }
        // The person edits the field before the cancel; the writer must leave that edited text
        // alone.
        if (c.person) c.person(field);
        engine->finalText = "send the memo to";
        session->cancelDictation();
        // The cancel drops the writer at once.
        EXPECT_FALSE(session->liveTyping);
        finish();
        // Two more virtual seconds after the finish give any late writer job its chance to act.
        // The field check then shows none did.
        platform::Clock::advance(2);
        settle();
        EXPECT_EQ(text(field), c.fieldAtEnd);
        EXPECT_EQ(statCount("live.typed") - typedBefore, c.typings) << "nothing typed only to be taken back";
        // The canceled words are kept once, for Undo and the history.
        const auto rows = rowsWith("send the memo to");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].delivered);
        // Clears the history so the next case's rowsWith sees only its own row.
        std::remove(Transcript::url().c_str());
    }
}

TEST_F(LiveTake, AFieldThatStopsAnsweringMidRunGetsNothingTwiceAndTheWordsGoToTheCardOnce) {
    const auto field = front("com.apple.Notes", "Log: ");
    session->beginDictation();
    settle();
    ASSERT_TRUE(session->liveTyping);
    hear({"send the memo to"}, "send the memo to the");
    ASSERT_EQ(text(field), "Log: Send the memo to.");
    // The app stops answering: the writer cannot see its words any more and types nothing further.
    platform::AX::Script::refuse(platform::Workspace::frontmostApplication()->pid, -25204);
    // The field now refuses to answer, so the writer cannot read its own words back, and this
    // partial types nothing.
    hear({"send the memo to", " the team"}, "send the memo to the team this");
    engine->finalText = "send the memo to the team this week";
    engine->pieces = {"send the memo to", " the team this week"};
    // One more second held before key-up.
    platform::Clock::advance(1);
    session->endDictation();
    finish();
    // Lifts the refusal so the test can read the field for the check that follows.
    platform::AX::Script::refuse(platform::Workspace::frontmostApplication()->pid, 0);
    EXPECT_EQ(text(field), "Log: Send the memo to.") << "nothing typed twice";
    // The whole final text appears once on a card, since the field could not take it.
    EXPECT_EQ(display.cards, std::vector<std::string>{"Send the memo to the team this week."});
    // One row: what stands in the field, with every word heard kept as its raw words.
    const auto rows = rowsWith("send the memo to");
    ASSERT_EQ(rows.size(), 1u);
    // The row's text is what actually stands in the field; its raw words are the full final text.
    EXPECT_EQ(rows[0].text, "Send the memo to.");
    EXPECT_EQ(rows[0].raw, std::optional<std::string>("send the memo to the team this week"));
}

TEST_F(LiveTake, NoWriterForASilentTakeADraftASelectionOrWithTheSettingOff) {
    struct Case {
        const char* name;
        std::function<void(DictationSession&)> arrange;
    };
    const Case cases[] = {
        {"the setting off", [](DictationSession&) { Prefs::setTypeAsYouSpeak(false); }},
        {"a silent take",
         [](DictationSession& s) {
             // An automation source marked silent.
             s.nextSource = "automation";
             s.nextSilent = true;
         }},
        {"a draft first", [](DictationSession&) { platform::Defaults::standard().setBool("draftFirst", true); }},
        {"text selected",
         [](DictationSession&) {
             TakeHooks::selectionSpot = [] { return std::optional<TakeHooks::SelectionSpot>(TakeHooks::SelectionSpot{"Log"}); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = front("com.apple.Notes", "Log: ");
        // Set again in every case, because the first case turns it off.
        Prefs::setTypeAsYouSpeak(true);
        c.arrange(*session);
        session->beginDictation();
        settle();
        EXPECT_FALSE(session->liveTyping);
        engine->pieces = {"kilo lima"};
        // A partial reaches the session while the key is held; with no writer, it must type
        // nothing.
        engine->onPartial("kilo lima mi");
        settle();
        EXPECT_EQ(text(field), "Log: ") << "nothing typed while held";
        session->cancelDictation();
        finish();
        // Clears the draft, the selection and draft first before the next case.
        display.draft.reset();
        TakeHooks::selectionSpot = [] { return std::optional<TakeHooks::SelectionSpot>(); };
        setBool("draftFirst", false);
    }
}

}  // namespace
