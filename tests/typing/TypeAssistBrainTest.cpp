// The typing-assistance decisions: every path of one tick, what each report does to each record, the
// UTF-16 range before the caret, and the limits at and just past their edge.
#include "format/UnicodeText.h"
#include "typing/TypeAssistBrain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murmelo::TypeAssistBrain {
namespace {

using A = Action;
// The first flag turns on proofreading and the second suggestions: autoOnly only ever yields
// proofread actions, suggestOnly only suggest ones.
const Settings off{false, false};
const Settings autoOnly{true, false};
const Settings suggestOnly{false, true};
const Settings both{true, true};

// Builds n copies of s; zero or a negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A field "f" the person has been typing into: the caret at the end, the record holding what was typed.
State typing(const std::string& typed, double changedAt = 10) {
    // The record matches the text before the caret and edited is set, so pauses are measured from
    // changedAt, by default ten seconds in.
    State s;
    s.field = "f";
    s.before = typed;
    s.run = typed;
    s.edited = true;
    s.changedAt = changedAt;
    return s;
}

Snapshot at(const std::string& before, double when, const std::string& after = "") {
    // A snapshot of field "f" with nothing selected; the message is the text before the caret only
    // when nothing follows the caret, and the whole text is left unknown.
    return {"f", before, after, 0, after.empty() ? before : "", when, std::nullopt};
}

TEST(TypeAssistBrain, FreshStateHasTheStartingValues) {
    const State s;
    // This is far enough in the past that the six-second gap between suggestions is met from the
    // first tick.
    EXPECT_EQ(s.lastSuggestAt, -1'000'000);
    // Tokens count up from zero, so the first action asked for carries token 1.
    EXPECT_EQ(s.token, 0);
    EXPECT_FALSE(s.text || s.proofing || s.suggestedFor || s.cardFor);
    EXPECT_TRUE(s.run.empty() && s.done.empty() && !s.edited && !s.cut && !s.suggesting);
    EXPECT_EQ(s.changedAt, 0);
    EXPECT_EQ(s.quietUntil, 0);
}

// ---- Leaving a field ----

struct LeaveCase {
    const char* name;
    std::optional<Snapshot> n;
    bool cardShown;
    std::vector<Action> want;
};

TEST(TypeAssistBrain, NoFieldOrAnotherFieldStartsAfreshKeepingTheToken) {
    // The whole text differs from before + after, so the snapshot's own text is kept as given.
    const Snapshot other{"g", "new", " text", 0, "", 50, std::string("new text")};
    const std::vector<LeaveCase> cases = {
        {"no field, no card", std::nullopt, false, {}},
        {"no field, card", std::nullopt, true, {A::hideCard()}},
        {"another field, no card", other, false, {}},
        {"another field, card", other, true, {A::hideCard()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = typing("Some words typed here.");
        s.token = 7;
        s.done = {"a.", "b."};
        s.proofing = "a.";
        s.suggesting = true;
        s.suggestedFor = "x";
        s.lastSuggestAt = 40;
        s.quietUntil = 60;
        s.cut = true;
        if (c.cardShown) s.cardFor = "Some words typed here.";
        // Leaving, or moving to another field, only ever hides a card that is shown; it asks for
        // nothing else.
        EXPECT_EQ(step(s, c.n, both), c.want);
        // Everything except the token goes back to its starting value, and a new field's halves,
        // text and time are adopted.
        State want;
        want.token = 7;
        if (c.n) {
            want.field = "g";
            want.before = "new";
            want.after = " text";
            want.text = "new text";
            want.changedAt = 50;
        }
        // State equality compares every member, so any record the reset missed fails here.
        EXPECT_EQ(s, want);
    }
}

// Although both pauses are long past, a field just entered has edited false, so neither a
// proofread nor a suggestion is asked for.
TEST(TypeAssistBrain, EnteringAFieldDecidesNothingElseThatTick) {
    State s;
    // A finished sentence and a long message are in the field already, both past every pause.
    const std::string draft = "They had gone home. We will see them on Monday morning then";
    EXPECT_TRUE(step(s, Snapshot{"f", draft, "", 0, draft, 100, std::nullopt}, both).empty());
    EXPECT_FALSE(s.edited);
    EXPECT_EQ(s.changedAt, 100);
}

// ---- Selections, caret moves and edits ----

TEST(TypeAssistBrain, SelectionEmptiesTheRecordAndAsksNothing) {
    // With a selection, the record and cut are always cleared, and edited and changedAt move only
    // when the whole text was known before and has changed.
    struct Case {
        const char* name;
        std::optional<std::string> was, now;
        bool edited;
    };
    for (const auto& c : std::vector<Case>{{"text changed", "abc def", "abc xyz", true},
                                          {"text same", "abc def", "abc def", false},
                                          {"text unknown", std::nullopt, "abc def", false}}) {
        SCOPED_TRACE(c.name);
        State s = typing("Their going to the store.", 10);
        s.edited = false;
        s.cut = true;
        s.text = c.was;
        s.cardFor = "something else";  // a selection does not even hide a card that no longer fits
        // The fourth value of 4 marks the selection; the snapshot's message is empty.
        const auto got = step(s, Snapshot{"f", "Their going", " home", 4, "", 30, c.now}, both);
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(s.run.empty());
        EXPECT_FALSE(s.cut);
        EXPECT_EQ(s.edited, c.edited);
        EXPECT_EQ(s.changedAt, c.edited ? 30 : 10);
        EXPECT_EQ(s.before, "Their going");
        EXPECT_EQ(s.after, " home");
        EXPECT_EQ(s.text, c.now);
        EXPECT_EQ(s.cardFor, "something else");
    }
}

// One tick of typing, pasting or moving the caret, with the record and halves it should leave.
struct EditCase {
    const char* name;
    std::string run;         // the record before the tick (the field's text before the caret is the same)
    std::string afterWas;    // text after the caret before the tick
    Snapshot n;
    std::optional<std::string> textWas;
    std::string wantRun;
    bool wantEdited;         // false: a caret move, `changedAt` untouched
    std::string beforeWas = {};  // the text before the caret, when it holds more than the record
};

// The limits: up to 12 characters added or 30 removed still count as typing, while more empties
// the record; any change after the caret also empties it.
TEST(TypeAssistBrain, EachChangeIsTypingAPasteOrACaretMove) {
    // Twelve characters on top of "Hi" stays typing; one more makes it a paste.
    const std::string twelve = "abcdefghijkl";
    const std::string thirty = repeat("x", 30);
    const std::vector<EditCase> cases = {
        {"typing adds to the record", "Hello", "", at("Hello wo", 20), {}, "Hello wo", true},
        {"12 added still typing", "Hi", "", at("Hi" + twelve, 20), {}, "Hi" + twelve, true},
        {"13 added is a paste", "Hi", "", at("Hi" + twelve + "m", 20), {}, "", true},
        {"30 removed still typing", "ab" + thirty, "", at("ab", 20), {}, "ab", true},
        {"31 removed empties", "a" + thirty, "", at("", 20), {}, "", true},
        {"deleting behind the record's start", "lo", "", at("He", 20), {}, "", true, "Hello"},
        {"autocorrect in place patches", "see teh", "", at("see the ", 20), {}, "see the ", true},
        {"a change after the caret", "Hello", " there", at("Hello!", 20, " here"), {}, "", true},
        {"caret moved left, text unknown", "Hello there", "", at("Hello", 20, " there"), {}, "", false},
        {"caret moved, whole text same", "Hello there", "", Snapshot{"f", "Hello", " there", 0, "", 20, "Hello there"},
         std::string("Hello there"), "", false},
        // The whole text says it changed, so a split that looks like a move is an edit after all.
        {"looks like a move, whole text changed", "Hello there", "",
         Snapshot{"f", "Hello", " there", 0, "", 20, "Hello there!"}, std::string("Hello there"), "", true},
        {"undetermined and the halves differ", "Hello", "", at("Hello!", 20, "x"), {}, "", true},
        // Canonically equal texts are no change at all: a decomposed é after a precomposed one.
        {"same text in another normal form", "caf\u00e9", "", at("cafe\u0301", 20), {}, "caf\u00e9", false},
        {"typing after a non-BMP emoji", "ok \U0001F44D\U0001F3FD", "", at("ok \U0001F44D\U0001F3FD no", 20), {},
         "ok \U0001F44D\U0001F3FD no", true},
    };
    // Settings off keep every case to record keeping only, with no actions asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = typing(c.run, 10);
        // Set when the field holds text before the record's start, as in deleting into "Hel" of
        // "Hello" while the record is only "lo".
        if (!c.beforeWas.empty()) s.before = c.beforeWas;
        s.edited = false;
        s.after = c.afterWas;
        s.text = c.textWas;
        step(s, c.n, off);
        EXPECT_EQ(s.run, c.wantRun);
        EXPECT_EQ(s.edited, c.wantEdited);
        // Only a real edit moves changedAt, from 10 to the snapshot's 20; a caret move leaves the
        // pause running.
        EXPECT_EQ(s.changedAt, c.wantEdited ? 20 : 10);
        // The stored half may come back in another normal form, so it is compared canonically.
        EXPECT_TRUE(unicode_text::canonicallyEqual(s.before, c.n.before));
        EXPECT_EQ(s.after, c.n.after);
    }
}

// The record holds at most 800 characters, counted as graphemes, dropping the oldest ones and
// setting cut when it overflows.
TEST(TypeAssistBrain, RecordKeepsItsLast800CharactersAndStaysCut) {
    // Characters, not bytes: each "é" and emoji counts once.
    const std::string unit = "\u00e9\U0001F600 ";
    // Each unit is three characters, "é", the emoji and a space, so 266 units plus "ab" make 800.
    State s = typing(repeat(unit, 266) + "ab");  // 800 characters
    // Adding "c" makes 801, so one character is dropped from the front.
    step(s, at(s.before + "c", 20), off);
    ASSERT_EQ(unicode_text::graphemeCount(unicode_text::u16(s.run)), 800);
    EXPECT_TRUE(s.cut);
    EXPECT_EQ(s.run.substr(s.run.size() - 3), "abc");
    // The first four bytes are the emoji, showing the leading "é" was dropped.
    EXPECT_EQ(s.run.substr(0, 4), std::string("\U0001F600"));  // the oldest "é" went
    // Short again after a deletion, it stays marked cut until something empties it.
    const std::string shorter = s.before.substr(0, s.before.size() - 3);
    step(s, at(shorter, 21), off);
    EXPECT_TRUE(s.cut);
    // Thirteen characters at once is a paste, which empties the record and only then clears cut.
    step(s, at(shorter + repeat("z", 13), 22), off);
    EXPECT_FALSE(s.cut);
}

// A sentence at the record's start is proofread only when the record is not cut, since a cut
// record's first character may be mid-sentence.
TEST(TypeAssistBrain, ACutRecordNoLongerProofreadsASentenceStartingAtItsFirstCharacter) {
    // The record was cut and later shortened by deletions: its first character is no longer known to
    // be where the person began typing.
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        State s = typing("I went home. ", 0);
        // The newline before the record ends what came earlier, so an uncut record's sentence
        // qualifies.
        s.before = "\nI went home. ";
        s.cut = cut;
        const auto got = step(s, at(s.before, 5), autoOnly);
        EXPECT_EQ(got, cut ? std::vector<A>{} : std::vector<A>{A::proofread("I went home.", 1)});
    }
}

// ---- The card ----

TEST(TypeAssistBrain, CardStaysWhileItFitsAndLeavesWithTheMessage) {
    // The card is compared with the trimmed message canonically: a fitting card holds back any
    // suggestion, a changed message hides it and asks again, and an emptied message only hides it.
    const std::string msg = "can you send me the caf\u00e9 deck when you get a chance";
    struct Case {
        const char* name;
        std::string cardFor, message;
        std::vector<Action> want;
    };
    for (const auto& c : std::vector<Case>{
             {"fits (blank edges ignored)", msg, "  " + msg + "\n", {}},
             {"fits in another normal form", "can you send me the cafe\u0301 deck when you get a chance", msg, {}},
             {"message changed", msg, msg + " thanks", {A::hideCard(), A::suggest(msg + " thanks", 1)}},
             {"message emptied", msg, "", {A::hideCard()}}}) {
        SCOPED_TRACE(c.name);
        // Past every pause: only a card that still fits holds back a suggestion.
        State s = typing(msg, 0);
        s.cardFor = c.cardFor;
        Snapshot n = at(msg, 30);
        n.message = c.message;
        EXPECT_EQ(step(s, n, suggestOnly), c.want);
        // The card stays exactly in the cases that ask for nothing.
        EXPECT_EQ(s.cardFor.has_value(), c.want.empty());
    }
}

// Before quietUntil the record is not filled, but the halves still follow the field and a card
// that no longer fits is still hidden.
TEST(TypeAssistBrain, QuietTimeEmptiesTheRecordButStillHidesAChangedCard) {
    State s = typing("Their going to the store.", 0);
    s.quietUntil = 40;
    s.cardFor = "an old message";
    EXPECT_EQ(step(s, at("Their going to the store. A", 39.9), both), std::vector<A>{A::hideCard()});
    EXPECT_TRUE(s.run.empty());
    EXPECT_EQ(s.before, "Their going to the store. A");
    // At the end of the quiet time typing counts again, measured against the text it followed.
    step(s, at("Their going to the store. And", 40), off);
    EXPECT_EQ(s.run, "nd");
}

// ---- The proofread gate ----

TEST(TypeAssistBrain, ProofreadGates) {
    // A proofread needs a pause of at least 1.2 seconds, auto on, none outstanding, the sentence
    // not already handled even in another normal form, and no quiet time; each request takes the
    // next token.
    const std::string done = "See you their.";
    struct Case {
        const char* name;
        std::function<void(State&)> setup;
        double when;
        Settings settings;
        std::vector<Action> want;
    };
    const std::vector<Case> cases = {
        {"pause of exactly 1.2 s", [](State&) {}, 1.2, autoOnly, {A::proofread(done, 1)}},
        {"just below 1.2 s", [](State&) {}, 1.19, autoOnly, {}},
        {"auto off", [](State&) {}, 5, suggestOnly, {}},
        {"one outstanding", [](State& s) { s.proofing = "Other one."; }, 5, autoOnly, {}},
        {"already handled", [&](State& s) { s.done = {done}; }, 5, autoOnly, {}},
        {"handled in another normal form",
         [](State& s) {
             s.run = s.before = "Cafe\u0301 is open.";
             s.done = {"Caf\u00e9 is open."};
         },
         5, autoOnly, {}},
        {"in quiet time", [](State& s) { s.quietUntil = 5.5; }, 5, autoOnly, {}},
        {"the token counts on", [](State& s) { s.token = 41; }, 5, autoOnly, {A::proofread(done, 42)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = typing(done, 0);
        c.setup(s);
        EXPECT_EQ(step(s, at(s.before, c.when), c.settings), c.want);
        // Asking marks the sentence both as outstanding and as handled, so it is never asked
        // twice.
        if (!c.want.empty()) {
            EXPECT_EQ(s.proofing, done);
            EXPECT_TRUE(s.done.count(done));
        }
    }
}

// The search looks back past any run of spaces to what ends the earlier text: "Done." or nothing
// before the sentence lets it be proofread, a bare word does not.
TEST(TypeAssistBrain, ASentenceStartingTheRecordLooksPastAnyRunOfSpacesBeforeIt) {
    // Only the end of a long field is searched; what stands before the sentence still decides.
    const std::string spaces = repeat(" ", 300);
    struct Case {
        std::string lead;
        bool asks;
    };
    // Some 7,500 characters of words and 300 spaces stand before the sentence, yet the period
    // before the spaces is still found.
    for (const auto& c : std::vector<Case>{{repeat("word ", 1500) + "Done." + spaces, true},
                                          {repeat("word ", 1500) + "done" + spaces, false},
                                          {spaces, true},
                                          {"\n", true},
                                          {"", true}}) {
        // Labels each case by the eight characters just before the trailing spaces.
        SCOPED_TRACE(c.lead.substr(c.lead.size() > 310 ? c.lead.size() - 310 : 0, 8));
        State s = typing("See you their.", 0);
        s.before = c.lead + "See you their.";
        EXPECT_EQ(step(s, at(s.before, 5), autoOnly).size(), c.asks ? 1u : 0u);
    }
}

// The handled set keeps up to 80 sentences plus the new one; above 80 it is emptied before the new
// sentence is added.
TEST(TypeAssistBrain, HandledSentencesAreForgottenPast80) {
    for (int held : {80, 81}) {
        SCOPED_TRACE(held);
        State s = typing("See you their.", 0);
        for (int i = 0; i < held; ++i) s.done.insert("Sentence number " + std::to_string(i) + ".");
        ASSERT_EQ(step(s, at(s.before, 5), autoOnly).size(), 1u);
        // With 80 held the set grows to 81; with 81 it falls to just the new sentence.
        EXPECT_EQ(s.done.size(), held == 80 ? 81u : 1u);
        EXPECT_TRUE(s.done.count("See you their."));
    }
}

// ---- The suggestion gate ----

TEST(TypeAssistBrain, SuggestionGatesAtAndJustPastEachLimit) {
    // A suggestion needs a pause of at least 1.6 seconds, at least six words, at most 2,500
    // characters, six seconds since the last one, suggest on, an edit, nothing outstanding, a
    // message not already asked about and no quiet time.
    const std::string six = "hey can you send the deck";  // 6 words
    const std::string five = "hey can you send it";
    // "a b c d e f " is 12 characters, so the x run brings the message to exactly 2,500.
    const std::string at2500 = "a b c d e f " + repeat("x", 2500 - 12);
    const std::string at2501 = at2500 + "y";
    struct Case {
        const char* name;
        std::string message;
        std::function<void(State&)> setup;
        double when;  // the last edit was at 0
        Settings settings;
        bool asks;
    };
    const auto none = [](State&) {};
    const std::vector<Case> cases = {
        {"pause of exactly 1.6 s", six, none, 1.6, suggestOnly, true},
        {"just below 1.6 s", six, none, 1.59, suggestOnly, false},
        {"6 words", six, none, 5, suggestOnly, true},
        {"5 words", five, none, 5, suggestOnly, false},
        {"2500 characters", at2500, none, 5, suggestOnly, true},
        {"2501 characters", at2501, none, 5, suggestOnly, false},
        {"gap of exactly 6 s", six, [](State& s) { s.lastSuggestAt = -1; }, 5, suggestOnly, true},
        {"gap just below 6 s", six, [](State& s) { s.lastSuggestAt = -0.99; }, 5, suggestOnly, false},
        {"suggest off", six, none, 5, autoOnly, false},
        {"not edited", six, [](State& s) { s.edited = false; }, 5, suggestOnly, false},
        {"one outstanding", six, [](State& s) { s.suggesting = true; }, 5, suggestOnly, false},
        {"a proofread outstanding", six, [](State& s) { s.proofing = "A b."; }, 5, suggestOnly, false},
        {"already asked", six, [&](State& s) { s.suggestedFor = six; }, 5, suggestOnly, false},
        {"asked in another normal form", "caf\u00e9 can you send the deck", [](State& s) {
             s.suggestedFor = "cafe\u0301 can you send the deck"; }, 5, suggestOnly, false},
        {"only white space", "   \n\t ", none, 5, suggestOnly, false},
        {"only punctuation", "... !!! ??? --- ,,, ;;;", none, 5, suggestOnly, false},
        {"in quiet time", six, [](State& s) { s.quietUntil = 6; }, 5, suggestOnly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = typing(c.message, 0);
        c.setup(s);
        Snapshot n = at(c.message, c.when);
        n.message = "\n " + c.message + " ";  // the message is trimmed before it is asked about
        const auto got = step(s, n, c.settings);
        if (c.asks) {
            EXPECT_EQ(got, std::vector<A>{A::suggest(c.message, 1)});
            EXPECT_TRUE(s.suggesting);
            EXPECT_EQ(s.suggestedFor, c.message);
            // Asking records the tick's time as the start of the next six-second gap.
            EXPECT_EQ(s.lastSuggestAt, c.when);
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
}

// A card that no longer fits is hidden before the proofread, and a tick that asks for a proofread
// asks for no suggestion.
TEST(TypeAssistBrain, NoSuggestionOnTheTickThatAskedAProofreadAndActionsComeInOrder) {
    const std::string text = "Their going to the store tomorrow. And then we can see";
    State s = typing(text, 0);
    s.cardFor = "old";
    const auto got = step(s, at(text, 5), both);
    EXPECT_EQ(got, (std::vector<A>{A::hideCard(), A::proofread("Their going to the store tomorrow.", 1)}));
    // Once the proofread reports back, the next tick suggests with token 2, the second request.
    proofFinished(s, "Their going to the store tomorrow.", std::nullopt, std::nullopt);
    EXPECT_EQ(step(s, at(text, 5.3), both), std::vector<A>{A::suggest(text, 2)});
}

// A field of 10,000 characters is handled without error and asks nothing.
TEST(TypeAssistBrain, TenThousandCharacterFieldAnswers) {
    const std::string big = repeat("word ", 2000);
    State s = typing("", 0);
    // Going from empty to 10,000 characters is a paste, so the record stays empty.
    EXPECT_TRUE(step(s, at(big, 1), both).empty());  // a paste
    // The message is over 2,500 characters and the record holds no sentence, so neither gate
    // opens.
    EXPECT_TRUE(step(s, at(big, 9), both).empty());  // too long to improve, no sentence typed
    EXPECT_TRUE(s.run.empty());
}

// ---- Reports ----

TEST(TypeAssistBrain, EachReportChangesOnlyItsRecords) {
    // Each report is applied to a copy of one busy state, and its expected change is applied to a
    // second copy, so any other record the report touches fails the comparison.
    struct Case {
        const char* name;
        std::function<void(State&)> report;
        std::function<void(State&)> want;  // applied to a copy of the starting state
    };
    const std::vector<Case> cases = {
        {"proofFinished without a fix", [](State& s) { proofFinished(s, "A b c.", std::nullopt, std::nullopt); },
         [](State& s) { s.proofing.reset(); }},
        {"proofFinished with only a correction",
         [](State& s) { proofFinished(s, "A b c.", std::string("A B c."), std::nullopt); },
         [](State& s) { s.proofing.reset(); }},
        {"proofFinished with a fix",
         [](State& s) { proofFinished(s, "A b c.", std::string("A B c."), std::string("x A B c. next")); },
         [](State& s) {
             s.proofing.reset();
             s.done.insert("A B c.");
             s.run = "A B c. next";
             s.before = "x A B c. next";
         }},
        {"proofFinished, sentence gone from the record",
         [](State& s) { proofFinished(s, "Gone one.", std::string("Gone on."), std::string("x")); },
         [](State& s) {
             s.proofing.reset();
             s.done.insert("Gone on.");
             s.run.clear();  // cut keeps its value
             s.before = "x";
         }},
        {"suggestFinished shown", [](State& s) { suggestFinished(s, std::string("m")); },
         [](State& s) {
             s.suggesting = false;
             s.cardFor = "m";
         }},
        {"suggestFinished dropped", [](State& s) { suggestFinished(s, std::nullopt); },
         [](State& s) {
             s.suggesting = false;
             s.cardFor.reset();
         }},
        {"cardDismissed", [](State& s) { cardDismissed(s); }, [](State& s) { s.cardFor.reset(); }},
        {"replaced", [](State& s) { replaced(s, "Hey, you?", "", "  Hey, you?\n", 50); },
         [](State& s) {
             s.before = "Hey, you?";
             s.after = "";
             s.run.clear();
             s.cut = false;
             s.cardFor.reset();
             s.suggestedFor = "Hey, you?";
             s.quietUntil = 50 + offerQuiet;
         }},
        {"injected", [](State& s) { injected(s, 50); },
         [](State& s) {
             s.run.clear();
             s.cut = false;
             s.proofing.reset();
             s.quietUntil = 50 + dictationQuiet;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = typing("A b c. next", 10);
        s.after = "tail";
        s.text = "A b c. nexttail";
        s.cut = true;
        s.done = {"Old one."};
        s.proofing = "A b c.";
        s.suggesting = true;
        s.suggestedFor = "asked";
        s.cardFor = "shown";
        s.lastSuggestAt = 9;
        s.token = 3;
        s.quietUntil = 1;
        State want = s;
        c.report(s);
        c.want(want);
        EXPECT_EQ(s, want);
    }
}

// Of the two "Go now." sentences, the one patched is the last.
TEST(TypeAssistBrain, AFixIsPatchedIntoTheRecordAtItsLastOccurrence) {
    State s = typing("Go now. Go now. And", 0);
    s.proofing = "Go now.";
    proofFinished(s, "Go now.", std::string("Go, now."), std::string("Go now. Go, now. And"));
    EXPECT_EQ(s.run, "Go now. Go, now. And");
    // A decomposed sentence is found in a composed record.
    State t = typing("Caf\u00e9 is open. And", 0);
    // The decomposed sentence matches the composed record, and the fix replaces it in place.
    proofFinished(t, "Cafe\u0301 is open.", std::string("The caf\u00e9 is open."), std::string("x"));
    EXPECT_EQ(t.run, "The caf\u00e9 is open. And");
}

// ---- Helpers ----

TEST(TypeAssistBrain, RangeBeforeCursor) {
    // rangeBeforeCursor gives the UTF-16 location and length of the last few characters before the
    // caret, or nothing when the count or caret does not fit the text.
    const std::string emoji = "\U0001F44D\U0001F3FD ok. Their going.";  // the emoji is 4 UTF-16 units
    const std::string decomposed = "cafe\u0301 ok";                        // é as two code points
    struct Case {
        std::string before;
        int64_t characters, cursor;
        std::optional<Range> want;
    };
    const std::vector<Case> cases = {
        {emoji, 12, 21, Range{9, 12}},
        {emoji, 18, 21, Range{0, 21}},
        {emoji, 17, 21, Range{4, 17}},   // all but the emoji
        {emoji, 19, 21, std::nullopt},   // more characters than there are
        {emoji, -1, 21, std::nullopt},
        {emoji, 12, 5, std::nullopt},    // the caret does not match the text
        {emoji, 12, 22, std::nullopt},
        {emoji, 0, 21, Range{21, 0}},
        {decomposed, 4, 8, Range{3, 5}},
        {"", 0, 0, Range{0, 0}},
        {"", 0, -1, std::nullopt},
        {"a\r\nb", 2, 4, Range{1, 3}},   // CR LF is one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " " + std::to_string(c.characters) + " " + std::to_string(c.cursor));
        EXPECT_EQ(rangeBeforeCursor(c.before, c.characters, c.cursor), c.want);
    }
}

TEST(TypeAssistBrain, WordsTidyAndCommonPrefix) {
    // The hyphen splits "test-case" and quotes do not count, giving six words.
    EXPECT_EQ(words("it\u2019s a 'quoted' test-case, 42!"), 6);
    EXPECT_EQ(words("... --- !!!"), 0);
    // Tidying trims line and paragraph separators and no-break spaces as well as ordinary white
    // space.
    EXPECT_EQ(tidy("\r\n\t hi there \u2028\u00a0"), "hi there");
    EXPECT_EQ(tidy(" \n "), "");
    // The prefix is counted in characters and compared canonically: "café " is 5 in common.
    EXPECT_EQ(commonPrefix("caf\u00e9 x", "cafe\u0301 y"), 5);
    EXPECT_EQ(commonPrefix("\U0001F44D\U0001F3FD a", "\U0001F44D b"), 0);  // a skin tone makes another character
    // A ZWJ family is one character, so with the space two are shared.
    EXPECT_EQ(commonPrefix("\U0001F468\u200D\U0001F469 a", "\U0001F468\u200D\U0001F469 b"), 2);
    EXPECT_EQ(commonPrefix("", "abc"), 0);
}

// Actions compare canonically but differ by kind and token; snapshots also compare canonically,
// and an unknown whole text differs from an empty one.
TEST(TypeAssistBrain, ValuesCompareByCanonicalEquivalence) {
    EXPECT_EQ(A::suggest("caf\u00e9", 2), A::suggest("cafe\u0301", 2));
    EXPECT_NE(A::suggest("cafe", 2), A::proofread("cafe", 2));
    EXPECT_NE(A::suggest("cafe", 2), A::suggest("cafe", 3));
    Snapshot a = at("caf\u00e9", 1), b = at("cafe\u0301", 1);
    EXPECT_EQ(a, b);
    b.text = "";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace murmelo::TypeAssistBrain
