// Canceling with Undo, the draft window's steps, the engine start failure, the empty endings and the
// history row's follow-ups.
#include "tests/session/SessionDesk.h"

#include "format/UnicodeText.h"
#include "input/DictationError.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {
// Lowering the field's text lets a lowercase phrase match even after formatting capitalizes it or
// adds punctuation. For example, "Second thoughts." lowers to "second thoughts." and contains
// "second thoughts".
bool landed(const std::string& field, const std::string& words) {
    return unicode_text::lower(field).find(words) != std::string::npos;
}
}  // namespace

// Fixture whose helper leaves a take still recording, so each test chooses how that take ends:
// Escape, cancel, or a draft step.
class Canceling : public SessionDesk {
protected:
    // Sets the engine's final text and its only piece to the same words, begins the take and lets
    // 1.5 virtual seconds pass. It never ends the take. The settle before the clock moves lets the
    // start land first.
    void record(const std::string& words) {
        engine->finalText = words;
        engine->pieces = {words};
        session->beginDictation();
        settle();
        platform::Clock::advance(1.5);
        settle();
    }
};

// Escape keeps the heard words as an undelivered row and types nothing. Undo then types them
// through the normal finish and adds a second row.
TEST_F(Canceling, UndoTypesTheCanceledWordsThroughTheFinish) {
    const auto field = frontField("com.apple.TextEdit");
    record("second thoughts");
    session->onEscape();
    finish();
    EXPECT_TRUE(event("dictation.cancelled.escape"));
    EXPECT_TRUE(event("dictation.cancelled"));
    EXPECT_TRUE(display.saw("canceled"));
    EXPECT_EQ(text(field), "");
    auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].delivered);
    EXPECT_EQ(rows[0].text, "second thoughts");
    ASSERT_TRUE(display.undo);
    display.undo();
    finish();
    EXPECT_TRUE(event("hud.cancel.undone"));
    EXPECT_TRUE(landed(text(field), "second thoughts")) << text(field);
    rows = Transcript::all();
    ASSERT_EQ(rows.size(), 2u);
    // Either row may be the delivered one, so the check does not depend on the order of the rows.
    EXPECT_TRUE(rows[1].delivered || rows[0].delivered);
    EXPECT_EQ(releases, 2) << "the stop task and the Undo delivery each lower their hold";
}

// Both cases cancel a recorded take and then press Undo. Undo is refused either because a second
// take is recording or because the take heard nothing, and each refusal shows its own line.
TEST_F(Canceling, UndoIsRefusedWhileANewTakeRecordsOrWhenNothingWasHeard) {
    struct Case {
        const char* name;
        std::string words;
        bool newTake;
        std::string line;
        size_t rows;
    };
    const std::vector<Case> cases = {
        {"a new take records", "typed later", true, "Finish this dictation first.", 1},
        {"nothing was heard", "", false, "Nothing was heard to type.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling TearDown and then SetUp by hand gives each case a fresh desk. The first call
        // tears down the fixture gtest built, and gtest's own TearDown closes the last one.
        TearDown();
        SetUp();
        const auto field = frontField("com.apple.TextEdit");
        // The engine's samples are emptied for each case before the take records.
        engine->samples.clear();
        record(c.words);
        session->cancelDictation();
        finish();
        EXPECT_EQ(Transcript::all().size(), c.rows) << "a blank cancel keeps no row";
        // In the new-take case, a second take is begun before Undo, which triggers the "Finish
        // this dictation first." refusal. That take is canceled afterwards so the desk is left
        // with nothing recording.
        if (c.newTake) session->beginDictation();
        display.undo();
        settle();
        EXPECT_TRUE(display.saw("update:" + c.line));
        EXPECT_EQ(text(field), "");
        if (c.newTake) {
            session->cancelDictation();
            finish();
        }
    }
}

// A silent take with a source never shows the display. Escape only hides it, with no "canceled"
// line, and the kept row carries no recording.
TEST_F(Canceling, EscapeDuringASilentTakeKeepsTheDisplayHiddenAndTheRow) {
    frontField("com.apple.TextEdit");
    // Both are set before record so they apply to the take it begins.
    session->nextSilent = true;
    session->nextSource = "link";
    record("silent words");
    EXPECT_FALSE(display.saw("show"));
    session->onEscape();
    finish();
    EXPECT_TRUE(display.saw("hide"));
    EXPECT_FALSE(display.saw("canceled"));
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].audio.has_value()) << "no recording kept for a take with a source";
}

// The draft-first setting is on for every Drafts test. It is turned off again before the base
// TearDown so later suites start without it.
class Drafts : public Canceling {
protected:
    void SetUp() override {
        Canceling::SetUp();
        setBool("draftFirst", true);
    }
    void TearDown() override {
        setBool("draftFirst", false);
        Canceling::TearDown();
    }
    // One complete take: begin, let `seconds` of virtual time pass, end, and finish. The default
    // of 1.5 s matches record.
    void dictate(const std::string& words, double seconds = 1.5) {
        engine->finalText = words;
        engine->pieces = {words};
        session->beginDictation();
        settle();
        platform::Clock::advance(seconds);
        session->endDictation();
        finish();
    }
};

// Two takes of 1.0 s and 2.0 s wait in one draft. Their raw words are joined with a space and
// their seconds are summed. A single confirm then types the draft's text after a 0.15 s delay.
TEST_F(Drafts, TwoTakesWaitInTheDraftAndOneSubmitTypesThem) {
    const auto field = frontField("com.apple.TextEdit");
    dictate("first part", 1.0);
    ASSERT_TRUE(display.draft);
    EXPECT_TRUE(display.waiting);
    EXPECT_EQ(text(field), "") << "nothing is typed while the draft holds the words";
    EXPECT_TRUE(timingLines().empty()) << "a take handed to the draft writes no timing line";
    dictate("second part", 2.0);
    ASSERT_TRUE(session->pendingDraft);
    EXPECT_EQ(session->pendingDraft->raw, "first part second part");
    // 1.0 + 2.0 = 3.0 s, allowed to differ by 0.1.
    EXPECT_NEAR(session->pendingDraft->seconds, 3.0, 0.1);
    const std::string draftText = display.draft->text();
    session->onConfirm();
    EXPECT_TRUE(event("draft.typed"));
    // After 0.1 s, which is under the 0.15 s delay, the field is still empty. After a further 0.06
    // s, 0.16 s in total, the text is there.
    platform::Clock::advance(0.1);
    settle();
    EXPECT_EQ(text(field), "") << "typing waits 0.15 s";
    platform::Clock::advance(0.06);
    settle();
    EXPECT_EQ(text(field), draftText);
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[0].raw, "first part second part");
    EXPECT_TRUE(event("dictation.completed"));
}

// Submitting while the take records ends the take at once, so busy is already false. The words are
// typed once the take lands, and the wait-to-submit flag is cleared.
TEST_F(Drafts, SubmitWhileRecordingEndsTheTakeAndSubmitsWhenItLands) {
    const auto field = frontField("com.apple.TextEdit");
    engine->finalText = "said and sent";
    engine->pieces = {"said and sent"};
    session->beginDictation();
    settle();
    session->submitDraft();
    EXPECT_FALSE(session->busy);
    finish();
    // 0.2 s covers the 0.15 s typing delay.
    platform::Clock::advance(0.2);
    settle();
    EXPECT_TRUE(landed(text(field), "said and sent")) << text(field);
    EXPECT_FALSE(session->submitWhenReady);
}

// Canceling a new take while a draft is open closes the draft and bumps its generation by exactly
// one. Undo reopens the earlier draft, waiting, with its old text.
TEST_F(Drafts, CancelWithADraftOpenAndUndoPutsItBackWaiting) {
    frontField("com.apple.TextEdit");
    dictate("keep this draft");
    const std::string before = display.draft->text();
    engine->finalText = "more";
    session->beginDictation();
    settle();
    // Captured before the cancel so the check can prove that exactly one generation step happened.
    const int generation = session->draftGeneration;
    session->cancelDictation();
    finish();
    EXPECT_FALSE(display.draft) << "the draft closes";
    EXPECT_EQ(session->draftGeneration, generation + 1);
    display.undo();
    settle();
    ASSERT_TRUE(display.draft);
    EXPECT_TRUE(display.waiting);
    EXPECT_EQ(display.draft->text(), before);
    ASSERT_TRUE(session->pendingDraft);
    EXPECT_EQ(session->pendingDraft->raw, before);
}

// The take is dropped by closing the draft while the take is still finishing. Nothing is typed,
// but the raw words survive as an undelivered history row.
TEST_F(Drafts, ADraftClosedMidFinishKeepsTheTakeInTheHistory) {
    const auto field = frontField("com.apple.TextEdit");
    // With the refiner reported ready and the "early" hook answering after 1.0 s, the take is
    // still finishing when the draft is closed 0.3 s after the key goes up.
    SessionHooks::refinerReady = [] { return true; };
    fakes->set("early", Script::answer("late words", 1.0));
    engine->finalText = "late words";
    engine->pieces = {"late words"};
    session->beginDictation();
    settle();
    platform::Clock::advance(2.0);
    session->endDictation();
    settle();
    platform::Clock::advance(0.3);
    settle();
    session->cancelDraft();  // the person closes the draft while the take still finishes
    finish();
    EXPECT_EQ(text(field), "");
    bool kept = false;
    for (const auto& row : Transcript::all())
        if (row.raw == "late words" && !row.delivered) kept = true;
    EXPECT_TRUE(kept) << "the dropped take is an undelivered history row";
}

// A failed start while a draft holds words leaves the session idle. The draft stays open and
// waiting, and the display stays up past the usual 2-second hide.
TEST_F(Drafts, EngineStartFailureKeepsTheDraftsWordsWaiting) {
    frontField("com.apple.TextEdit");
    dictate("words so far");
    // Cleared first, so the check below proves the failure itself sets the draft back to waiting.
    display.waiting = false;
    engine->startThrows = [](int) { throw DictationError(DictationError::Case::micDenied); };
    session->beginDictation();
    settle();
    EXPECT_FALSE(session->busy);
    ASSERT_TRUE(display.draft);
    EXPECT_TRUE(display.waiting);
    EXPECT_TRUE(event("dictation.error"));
    platform::Clock::advance(2.1);
    settle();
    EXPECT_FALSE(display.saw("finishHide")) << "the display stays while a draft is open";
}

// Take one's start waits 1.0 s and then fails, since only call 0 throws. Take two begins before
// that failure lands, and it must keep recording when it does.
TEST_F(Canceling, EngineStartFailureEndsOnlyItsOwnTake) {
    frontField("com.apple.TextEdit");
    engine->startDelay = 1.0;
    engine->startThrows = [](int call) {
        if (call == 0) throw DictationError(DictationError::Case::micUnavailable);
    };
    engine->finalText = "second take";
    session->beginDictation();  // take one: its start fails a second later
    // The engine fails the first start to arrive: take one's must have arrived, and be waiting out its
    // delay, before take two begins.
    ASSERT_TRUE(turnUntil([&] { return engine->starts == 1 && SessionWork::quiet(); }))
        << "waiting for take one's engine start to arrive";
    platform::Clock::advance(0.1);
    session->endDictation();
    session->beginDictation();  // take two records when take one's failure arrives
    drive([&] { return engine->starts >= 2; });
    // Take one's start is now 0.1 + 1.5 = 1.6 s old, past its 1.0 s delay, so its failure has
    // landed.
    platform::Clock::advance(1.5);
    settle();
    EXPECT_TRUE(session->busy) << "take one's late start failure leaves take two recording";
    session->endDictation();
    finish();
}

// A failed start shows the error's own message and arms neither the microphone watch nor the
// runaway watch. It hides within 2.05 s.
TEST_F(Canceling, EngineStartFailureShowsThePlainLineAndHides) {
    frontField("com.apple.TextEdit");
    engine->startThrows = [](int) { throw DictationError(DictationError::Case::micDenied); };
    session->beginDictation();
    settle();
    EXPECT_FALSE(session->busy);
    EXPECT_TRUE(display.saw("update:" + DictationError(DictationError::Case::micDenied).message()));
    EXPECT_FALSE(session->micWatchArmed());
    EXPECT_FALSE(session->runawayArmed());
    platform::Clock::advance(2.05);
    settle();
    EXPECT_TRUE(display.saw("finishHide"));
}

// A take that hears nothing reports why, chosen by the input level. At 0.3 it counts as unheard
// and at 0.01 as too quiet. Either way it keeps no row, types nothing, writes one timing line with
// outcome=none, and hides at 2.2 s.
TEST_F(Canceling, EmptyTakesSayWhyAndHideLater) {
    struct Case {
        const char* name;
        float level;
        std::string line;
        std::string event;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {"unheard", 0.3f, "Didn't catch that. Try again.", "dictation.empty", "empty=unheard"},
        {"too quiet", 0.01f, "Too quiet to hear", "dictation.tooQuiet", "empty=quiet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto field = frontField("com.apple.TextEdit");
        engine->level = c.level;
        take("");
        // The microphone's name, when one is known, stands between the two halves of the quiet line.
        const bool quiet = c.event == "dictation.tooQuiet";
        const bool shown = std::any_of(display.calls.begin(), display.calls.end(), [&](const std::string& call) {
            // rfind with start position 0 only matches at the front, so this is a starts-with test
            // on the call.
            if (call.rfind("update:" + c.line, 0) != 0) return false;
            return !quiet || call.ends_with(". Move closer, or raise input volume.");
        });
        EXPECT_TRUE(shown) << testing::PrintToString(display.calls);
        EXPECT_TRUE(event(c.event));
        const auto lines = timingLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(has(lines[0], c.tag) && has(lines[0], "outcome=none") && has(lines[0], "mic=")) << lines[0];
        EXPECT_TRUE(Transcript::all().empty());
        EXPECT_FALSE(event("dictation.completed"));
        // 2.1 s is short of the 2.2 s hide. A further 0.15 s, 2.25 s in total, passes it.
        platform::Clock::advance(2.1);
        settle();
        EXPECT_FALSE(display.saw("finishHide")) << "2.2 s, not 2: " << testing::PrintToString(display.calls);
        platform::Clock::advance(0.15);
        settle();
        EXPECT_TRUE(display.saw("finishHide"));
        EXPECT_EQ(text(field), "");
    }
}

// keepRow decides four things from delivery, source and receipt: whether to watch the field for
// edits, which automation hook fires, and whether to queue a later re-hearing and with which local
// flag.
TEST_F(Canceling, HistoryRowFollowUpsByReceiptAndSource) {
    struct Case {
        const char* name;
        bool delivered;
        std::optional<std::string> source;
        HeardReceipt receipt;
        bool watched;
        std::optional<bool> rehearLocalToo;  // none: not queued
    };
    // Outcomes per case: "this Mac's reading" is watched and re-heard locally too. "The accuracy
    // helper" is watched and re-heard without the local flag. "A cloud hearer" is watched but not
    // re-heard. A take with a source is neither watched nor re-heard. An undelivered row is not
    // watched but is still re-heard locally too.
    const std::vector<Case> cases = {
        {"this Mac's reading", true, std::nullopt, {"Apple Speech", true, 0.2}, true, true},
        {"the accuracy helper", true, std::nullopt, {"Whisper", true, 0.4}, true, false},
        {"a cloud hearer", true, std::nullopt, {"Cloud", false, 0.9}, true, std::nullopt},
        {"a take with a source", true, std::string("link"), {"Apple Speech", true, 0.2}, false, std::nullopt},
        {"not delivered", false, std::nullopt, {"Apple Speech", true, 0.2}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters and the job are fresh for each case. The hooks are reassigned each pass, so
        // they capture only this case's locals.
        int watched = 0, returns = 0, disarmed = 0;
        std::optional<TakeHooks::RehearJob> job;
        TakeHooks::editWatch = [&](const std::string&, const std::string&, const std::optional<std::string>&) { ++watched; };
        TakeHooks::rehearLater = [&](const TakeHooks::RehearJob& j) { job = j; };
        TakeHooks::automationDelivered = [&] { ++returns; };
        TakeHooks::automationDisarmReturn = [&] { ++disarmed; };
        session->keepRow("Kept words.", std::string("com.apple.TextEdit"), 2, c.delivered, std::string("kept words"),
                         c.source, c.receipt, std::string("take.m4a"));
        EXPECT_EQ(watched, c.watched ? 1 : 0);
        EXPECT_EQ(returns, c.delivered ? 1 : 0);
        EXPECT_EQ(disarmed, c.delivered ? 0 : 1);
        EXPECT_EQ(job.has_value(), c.rehearLocalToo.has_value());
        if (job && c.rehearLocalToo) {
            EXPECT_EQ(job->localToo, *c.rehearLocalToo);
            EXPECT_TRUE(job->key.has_value());
            EXPECT_EQ(job->raw, "kept words");
        }
    }
}
