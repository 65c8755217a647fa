/*
 * Tests how a spoken remark about selected text becomes a SelectionIntent, and when a quick tap
 * should polish. The judge works in layers: rules(spoken) may decide alone (by "rule"). When rules
 * returns nullopt and a usable LocalModel exists, the model is asked under a time limit and
 * readAnswer turns its one word into an intent (by "model"). Otherwise, or when that fails,
 * fallback(spoken) decides (by "fallback"). JudgeModelTest resets the scripted LanguageModel and
 * System state around each test and waits for background tasks, so no request or outcome carries
 * over into the next test.
 */
#include "delivery/QuickPolish.h"
#include "delivery/SelectionIntent.h"
#include "delivery/SelectionIntentJudge.h"

#include "core/LocalModel.h"
#include "platform/Clock.h"
#include "platform/LanguageModel.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

using murmelo::SelectionIntent;
namespace Judge = murmelo::SelectionIntentJudge;
namespace QuickPolish = murmelo::QuickPolish;
using platform::LanguageModel;

namespace {

// Shared expected values for the tables below: the bare improve intent with no instruction, and
// replace.
const SelectionIntent improve = SelectionIntent::improve();
const SelectionIntent replace = SelectionIntent::replace();

TEST(SelectionIntent, CodesAndEquality) {
    EXPECT_EQ(improve.code(), "improve");
    // Any instruction, even an empty one, gives the "improve-instructed" code, and equality also
    // compares the instruction text, so improve("a") differs from both improve("b") and the bare
    // improve.
    EXPECT_EQ(SelectionIntent::improve("anything at all").code(), "improve-instructed");
    EXPECT_EQ(SelectionIntent::improve("").code(), "improve-instructed");
    EXPECT_EQ(replace.code(), "replace");
    EXPECT_EQ(SelectionIntent::improve("a"), SelectionIntent::improve("a"));
    EXPECT_NE(SelectionIntent::improve("a"), SelectionIntent::improve("b"));
    EXPECT_NE(SelectionIntent::improve("a"), improve);
    EXPECT_NE(improve, replace);
}

// Pins the table sizes and the exact prompt length, so an edit to any word list or to the
// instructions shows up here first.
TEST(SelectionIntentJudge, TablesAndInstructionsAsGiven) {
    EXPECT_EQ(Judge::fillers().size(), 20u);
    EXPECT_EQ(Judge::plainAsks().size(), 18u);
    EXPECT_EQ(Judge::instructionStarts().size(), 57u);
    EXPECT_EQ(QuickPolish::sounds().size(), 9u);
    EXPECT_EQ(Judge::instructions().size(), 451u);
    EXPECT_EQ(Judge::instructions().back(), '.');
    EXPECT_EQ(std::count(Judge::instructions().begin(), Judge::instructions().end(), '\n'), 4);
    // rfind returning the total length minus the reply line's length proves the reply line is the
    // exact suffix of the instructions, with nothing after it.
    EXPECT_EQ(Judge::instructions().rfind("Reply with exactly one word: REPLACE, EDIT or POLISH."),
              451u - std::string("Reply with exactly one word: REPLACE, EDIT or POLISH.").size());
    for (const char* w : {"okay", "yes", "please", "alright"}) EXPECT_TRUE(Judge::fillers().count(w)) << w;
    // "okay" and "yes" are fillers to the judge but not sounds to QuickPolish; the
    // QuickPolish::Wants table depends on this difference.
    for (const char* w : {"okay", "yes"}) EXPECT_FALSE(QuickPolish::sounds().count(w)) << w;
}

// One tokenizer case: the input text and the lowercase words expected from it.
struct Split {
    const char* text;
    std::vector<std::string> words;
};

TEST(SelectionIntentJudge, Tokens) {
    // tokens lowercases accented capitals too and turns a curly apostrophe into a straight one. It
    // keeps apostrophes inside words, splits on hyphens, punctuation and white space, and keeps
    // digits. A decomposed accent is not composed: the combining mark stays part of its word.
    const Split cases[] = {
        {"", {}},
        {"  ...!? ", {}},
        {"I'll be there.", {"i'll", "be", "there"}},
        {"I\u2019ll be there", {"i'll", "be", "there"}},
        {"well-known", {"well", "known"}},
        {"Room 42, 9am", {"room", "42", "9am"}},
        {"ÉCOLE d\u00e9j\u00e0", {"école", "déjà"}},
        {"cafe\u0301 ok", {"cafe\u0301", "ok"}},
        {"line\nbreak\ttab", {"line", "break", "tab"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Judge::tokens(c.text), c.words) << c.text;
}

// One rules/fallback case: the spoken text, what rules() returns (nullopt means the rules leave it
// to the model) and what fallback() returns.
struct Rule {
    const char* name;
    std::string spoken;
    std::optional<SelectionIntent> rules;
    SelectionIntent fallback;
};

// Builds n space-separated tokens, the first being `first`; for example words(3) is "thanks word
// word".
std::string words(int n, const char* first = "thanks") {
    std::string s = first;
    for (int i = 1; i < n; ++i) s += " word";
    return s;
}

TEST(SelectionIntentJudge, RulesAndFallbackTable) {
    const std::string longNote =
        "Make it warmer and a bit shorter, keep the part about the deck, and add that I will bring the printed "
        "copies to the board meeting on Thursday morning myself.";
    // Silence, blanks, punctuation and fillers give bare improve in both layers. A plain ask gets
    // bare improve from the rules, but the fallback keeps the spoken text as the instruction. A
    // short note that opens with a steering word gives improve with the trimmed note, even after a
    // leading filler. Undecided text falls back by token count: words(9) gives improve and
    // words(10) gives replace, and nine "so" plus "thanks" also reaches 10. The rules alone choose
    // replace from 25 tokens on.
    const Rule cases[] = {
        {"nothing said", "", improve, improve},
        {"white space only", " \n\t ", improve, improve},
        {"punctuation only", "?!…", improve, improve},
        {"fillers", "Um, okay.", improve, improve},
        {"plain ask", "Polish this please.", improve, SelectionIntent::improve("Polish this please.")},
        {"plain ask lower case", "clean it up", improve, SelectionIntent::improve("clean it up")},
        {"short note steers, trimmed", "  Make it shorter and warmer.\n", SelectionIntent::improve("Make it shorter and warmer."),
         SelectionIntent::improve("Make it shorter and warmer.")},
        {"add a point", "Add that I'll bring the slides.", SelectionIntent::improve("Add that I'll bring the slides."),
         SelectionIntent::improve("Add that I'll bring the slides.")},
        {"filler never opens the note", "Um, make it shorter.", SelectionIntent::improve("Um, make it shorter."),
         SelectionIntent::improve("Um, make it shorter.")},
        {"middle is unclear", "Thanks, I'll be there at five tomorrow.", std::nullopt, improve},
        {"short middle", "See you there tomorrow.", std::nullopt, improve},
        {"longer middle", "Thanks for the note, I'll be there at five tomorrow with the slides.", std::nullopt, replace},
        {"24 plain words undecided", words(24), std::nullopt, replace},
        {"25 plain words are in-depth", words(25), replace, replace},
        {"9 plain words fall back to improve", words(9), std::nullopt, improve},
        {"10 plain words fall back to replace", words(10), std::nullopt, replace},
        {"fillers count towards the total", "so so so so so so so so so thanks", std::nullopt, replace},
        {"long feedback goes to the model", longNote, std::nullopt, SelectionIntent::improve(longNote)},
        {"long text opening with make", words(32, "make"), std::nullopt, SelectionIntent::improve(words(32, "make"))},
    };
    // Both layers are checked on every case, because an undecided rules() result still needs a
    // defined fallback.
    for (const auto& c : cases) {
        EXPECT_EQ(Judge::rules(c.spoken), c.rules) << c.name;
        EXPECT_EQ(Judge::fallback(c.spoken), c.fallback) << c.name;
    }
}

// 80000 tokens still give replace from the rules alone, so the in-depth threshold holds for any
// size above 25.
TEST(SelectionIntentJudge, VeryLongDictationReplaces) {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "thanks for the deck ";
    EXPECT_EQ(Judge::rules(s), replace);
}

// One model answer and the intent readAnswer should make of it (nullopt sends the judge to the
// fallback).
struct Answer {
    const char* answer;
    std::optional<SelectionIntent> intent;
};

TEST(SelectionIntentJudge, ReadingTheModelsAnswer) {
    const Answer cases[] = {
        {"REPLACE", replace},
        {"Edit.", SelectionIntent::improve("Make it warmer.")},
        {"edit", SelectionIntent::improve("Make it warmer.")},
        {"polish", improve},
        {"EDIT or REPLACE", replace},
        {"I think EDIT", SelectionIntent::improve("Make it warmer.")},
        {"", std::nullopt},
        {"Sure!", std::nullopt},
        {"replacement", replace},
    };
    // Matching ignores case and surrounding punctuation, and finds a keyword after other words or
    // inside a longer word ("replacement"). When both REPLACE and EDIT appear, replace wins. EDIT
    // becomes improve with the spoken text trimmed as its instruction (" Make it warmer. " gives
    // "Make it warmer."), while POLISH is bare improve. Empty text or text without a keyword gives
    // nullopt.
    for (const auto& c : cases) EXPECT_EQ(Judge::readAnswer(c.answer, " Make it warmer. "), c.intent) << c.answer;
}

class JudgeModelTest : public testing::Test {
protected:
    void SetUp() override {
        LanguageModel::reset();
        platform::System::resetToDefaults();
    }
    void TearDown() override {
        LanguageModel::reset();
        platform::System::resetToDefaults();
        // Waiting here lets a cancelled request from a timed-out case finish before the next test
        // resets the model.
        platform::Task::waitAll();
    }
    // Every request made while this responder is installed gets the same script.
    static void answer(LanguageModel::Script s) {
        LanguageModel::installResponder([s](const LanguageModel::Request&) { return s; });
    }
    // Seven tokens the rules leave undecided and the fallback maps to improve (see the rules
    // table), so this text reaches the model whenever one is available.
    const std::string middle = "Thanks, I'll be there at five tomorrow.";
};

TEST_F(JudgeModelTest, UnavailableModelGoesToTheFallbackWithoutAsking) {
    // In the reset state, with no responder installed, the local model reports unavailable, so
    // judge must not send even one request.
    EXPECT_FALSE(murmelo::LocalModel::isAvailable());
    EXPECT_EQ(LanguageModel::availability().reason, LanguageModel::unavailableReason);
    const auto j = Judge::judge(middle, "Selected words", 1.5);
    EXPECT_EQ(j.by, "fallback");
    EXPECT_EQ(j.intent, improve);
    EXPECT_TRUE(LanguageModel::requests().empty());
}

TEST_F(JudgeModelTest, OlderSystemNeverAsksTheModel) {
    answer(LanguageModel::Script::answering("REPLACE"));
    // Setting the OS version to 15.5.0 makes the model unavailable even though a responder is
    // installed.
    platform::System::setOSVersion({15, 5, 0});
    EXPECT_FALSE(murmelo::LocalModel::isAvailable());
    EXPECT_EQ(Judge::judge(middle, "sel", 1.5).by, "fallback");
    EXPECT_TRUE(LanguageModel::requests().empty());
}

TEST_F(JudgeModelTest, ModelIsAskedForOneGreedyWord) {
    answer(LanguageModel::Script::answering("REPLACE"));
    const auto j = Judge::judge(middle, "See you at four.", 1.5);
    EXPECT_EQ(j.by, "model");
    EXPECT_EQ(j.intent, replace);
    const auto reqs = LanguageModel::requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].instructions, Judge::instructions());
    // The prompt puts the selection first, then the spoken words, each under its own heading and
    // separated by blank lines, and ends with "Answer:" so the model replies with the word alone.
    EXPECT_EQ(reqs[0].prompt,
              "Selected text:\nSee you at four.\n\nWhat they said:\nThanks, I'll be there at five tomorrow.\n\nAnswer:");
    EXPECT_TRUE(reqs[0].options.greedy);
    EXPECT_FALSE(reqs[0].options.temperature.has_value());
    // Greedy decoding with no temperature and a six-token cap, which is enough for the one
    // expected word.
    EXPECT_EQ(reqs[0].options.maxTokens, 6);
}

TEST_F(JudgeModelTest, RulesDecideWithoutTheModel) {
    answer(LanguageModel::Script::answering("REPLACE"));
    // The rules decide this note, so the installed REPLACE responder is never consulted.
    const auto j = Judge::judge("Make it shorter.", "sel", 1.5);
    EXPECT_EQ(j.by, "rule");
    EXPECT_EQ(j.intent, SelectionIntent::improve("Make it shorter."));
    EXPECT_TRUE(LanguageModel::requests().empty());
}

// A timing case: the scripted model behaviour, the time limit, the expected source and intent, and
// the outcome recorded for the request (nullptr means no request may be made).
struct ModelCase {
    const char* name;
    LanguageModel::Script script;
    double timeout;
    const char* by;
    SelectionIntent intent;
    const char* outcome;
};

TEST_F(JudgeModelTest, ModelAnswersRacingTheLimit) {
    // An answer inside the limit is used. A late or silent model is cancelled, and an error is
    // recorded as failed; both lead to the fallback. An answer with no keyword is recorded as
    // answered but still falls back. A zero, negative or NaN limit skips the model entirely.
    const ModelCase cases[] = {
        {"in time", LanguageModel::Script::answering("EDIT", 0.5), 1.5, "model", SelectionIntent::improve("Thanks, I'll be there at five tomorrow."),
         "answered"},
        {"past the limit", LanguageModel::Script::answering("REPLACE", 3.0), 1.5, "fallback", improve, "cancelled"},
        {"never answers", LanguageModel::Script::thinkingForever(), 1.5, "fallback", improve, "cancelled"},
        {"an error", LanguageModel::Script::failing("model busy", 0.1), 1.5, "fallback", improve, "failed"},
        {"none of the three words", LanguageModel::Script::answering("Maybe?", 0.1), 1.5, "fallback", improve, "answered"},
        {"no time at all", LanguageModel::Script::answering("REPLACE"), 0, "fallback", improve, nullptr},
        {"negative time", LanguageModel::Script::answering("REPLACE"), -2, "fallback", improve, nullptr},
        {"time that is not a number", LanguageModel::Script::answering("REPLACE"), std::nan(""), "fallback", improve, nullptr},
    };
    for (const auto& c : cases) {
        // The virtual clock lets three-second and endless scripts run without real waiting, and
        // makes `took` exact.
        platform::Clock::useVirtual();
        // Reset per case, so requests and outcomes hold only this case's single call.
        LanguageModel::reset();
        answer(c.script);
        const double began = platform::Clock::monotonic();
        const auto j = Judge::judge(middle, "sel", c.timeout);
        const double took = platform::Clock::monotonic() - began;
        EXPECT_EQ(j.by, c.by) << c.name;
        EXPECT_EQ(j.intent, c.intent) << c.name;
        // The judge never waits past the limit plus 0.05 s; a limit of 1.5 allows 1.55 s, and a
        // NaN or negative limit allows 0.05 s.
        EXPECT_LE(took, std::max(0.0, std::isfinite(c.timeout) ? c.timeout : 0.0) + 0.05) << c.name;
        platform::Task::waitAll();  // the called-off request has ended
        const auto outcomes = LanguageModel::outcomes();
        if (c.outcome) {
            ASSERT_EQ(outcomes.size(), 1u) << c.name;
            EXPECT_EQ(outcomes[0], c.outcome) << c.name;
        } else {
            EXPECT_TRUE(outcomes.empty()) << c.name;
        }
        // Return to the real clock so later tests do not inherit virtual time.
        platform::Clock::useReal();
    }
}

// The callback form judges in a background task and posts the result to the main run loop. The
// callback has not run until the tasks end and the posted work is drained on this thread, which is
// why it runs on the test thread.
TEST_F(JudgeModelTest, CallbackFormAnswersOnTheMainLoop) {
    answer(LanguageModel::Script::answering("POLISH"));
    std::optional<Judge::Judgement> got;
    std::thread::id on;
    Judge::judge(middle, "sel", 1.5, [&](Judge::Judgement j) {
        got = j;
        on = std::this_thread::get_id();
    });
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->by, "model");
    EXPECT_EQ(got->intent, improve);
    EXPECT_EQ(on, std::this_thread::get_id());
}

TEST(SelectionIntentJudge, SelftestPassesAndCatchesTheOldRule) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Judge::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS selection-intent: silence and filler improve, a short note steers, in-depth dictation replaces, "
              "long feedback and the middle go to the model\n");
    // With longNotesReplace set, the judge answers replace for the two long-note cases. selftest
    // then prints FAIL, naming each case and what it got, separated by "; ". Assigning {}
    // afterwards restores normal behaviour for the tests that follow.
    Judge::faults().longNotesReplace = true;
    testing::internal::CaptureStdout();
    const bool ok = Judge::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    Judge::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              "FAIL selection-intent: long-feedback-goes-to-the-model: got replace; "
              "long-text-opening-with-make-goes-to-the-model: got replace\n");
}

// One tap: its length in seconds, the transcript, whether the take was silent or came from a
// source, and the expected wants() result.
struct Tap {
    const char* name;
    double seconds;
    const char* heard;
    bool silent, fromSource, expected;
};

// wants is true only for a length in [0, 1) (0.999 yes, 1.0 no, negative or NaN no), a transcript
// that is empty, punctuation or only QuickPolish sounds, and neither flag set; "Yes." and "Okay"
// count as real words.
TEST(QuickPolish, Wants) {
    const Tap cases[] = {
        {"quick and empty", 0.45, "", false, false, true},
        {"zero length", 0.0, "", false, false, true},
        {"a filler sound", 0.8, "Um.", false, false, true},
        {"several sounds", 0.9, "uh, hmm… mm", false, false, true},
        {"punctuation only", 0.5, "?!", false, false, true},
        {"a real word", 0.8, "Yes.", false, false, false},
        {"okay is no sound here", 0.7, "Okay", false, false, false},
        {"just under a second", 0.999, "", false, false, true},
        {"a full second", 1.0, "", false, false, false},
        {"longer", 4.0, "um", false, false, false},
        {"silent link", 0.45, "", true, false, false},
        {"link with a source", 0.45, "", false, true, false},
        {"negative length", -0.5, "", false, false, false},
        {"length not a number", std::nan(""), "", false, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(QuickPolish::wants(c.seconds, c.heard, c.silent, c.fromSource), c.expected) << c.name;
}

TEST(QuickPolish, SelftestPassesAndCatchesTheOldRule) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(QuickPolish::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS quick-polish: under a second with nothing said polishes; a word, a full second, a replay or a "
              "remote take does not\n");
    // With anyFillerCounts set, judge fillers count as sounds, so the quick "Yes." and "Okay" taps
    // would polish. The FAIL line names exactly those two cases, as printed.
    QuickPolish::faults().anyFillerCounts = true;
    testing::internal::CaptureStdout();
    const bool ok = QuickPolish::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    QuickPolish::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "FAIL quick-polish: DECOY quick-real-word-types; DECOY quick-okay-types\n");
}

}  // namespace
