// Day questions on the virtual clock with a scripted on-device model: the modes and the prompt, the
// status line, asking from the window's model (mode over text, blank questions, trimming, a new
// question while an answer streams, each failure, and a stale task that fails after it was replaced)
// and the command line's printing and exit codes, the 120-second limit included.
#include "tests/meetings/askday/AskDayFixture.h"

#include "app/Verbs.h"
#include "meetings/AskDay.h"
#include "platform/Log.h"
#include "tests/support/MainLoopWait.h"

#include <sstream>

namespace murmelo::test {
namespace {

using LM = platform::LanguageModel;

// Collects a scripted reply from snapshots, a final answer and a delay. In the tests, the number
// in each snapshot is the virtual second at which its partial text shows, so one step of 1 second
// yields "A1".
LM::Script streaming(std::vector<LM::Snapshot> snaps, std::string answer, double delay) {
    LM::Script s;
    s.snapshots = std::move(snaps);
    s.answer = std::move(answer);
    s.delay = delay;
    return s;
}

class AskDayTest : public DayFixture {
protected:
    void SetUp() override {
        DayFixture::SetUp();
        platform::Log::startCapture();
        model = AskDayModel::make();
        // The observer records an answer only when it differs from the last one recorded, so seen
        // is the history of answer changes; the replacement test ends with "", "A1", "", "B1", "B1
        // B2".
        model->observers.push_back([this] {
            if (seen.empty() || seen.back() != model->answer()) seen.push_back(model->answer());
        });
    }
    void TearDown() override {
        // Scripts that think forever would otherwise keep a task running into the fixture's
        // TearDown, which waits for all tasks.
        if (model && model->task()) model->task()->cancel.cancel();
        platform::Log::stopCapture();
        DayFixture::TearDown();
    }
    // Waits until `n` workers sleep on the virtual clock, so the next step of time reaches them.
    static void parked(int n = 1) {
        // drainUntil runs the main loop until the condition holds or the limit of 20 passes, and
        // returns false on timeout.
        ASSERT_TRUE(drainUntil([n] { return platform::Clock::parkedCount() >= n; }, 20)) << "no worker waits";
    }
    // Advancing wakes the parked workers, and draining then runs the main-loop work they post, so
    // results reach the model before the next check.
    void step(double seconds) {
        platform::Clock::advance(seconds);
        platform::RunLoop::main().drainPosted();
    }
    // Same limit as parked(), for any condition.
    bool until(const std::function<bool()>& f) { return drainUntil(f, 20); }
    static std::string lastPrompt() {
        // Gives an empty string when no request has been made yet.
        const auto r = LM::requests();
        return r.empty() ? std::string() : r.back().prompt;
    }

    std::shared_ptr<AskDayModel> model;
    std::vector<std::string> seen;
};

TEST(AskPromptTest, ModesInstructionsAndPromptLayout) {
    // Pins the instruction text's exact length, so any edit to it shows up here.
    EXPECT_EQ(std::string(AskPrompt::instructions).size(), 426u);
    EXPECT_NE(std::string(AskPrompt::instructions).find("(\"You\" is the listener)"), std::string::npos);
    std::vector<std::string> labels;
    for (const AskMode m : allCases<AskMode>()) {
        labels.push_back(label(m));
        // Each label maps back to its own mode.
        EXPECT_EQ(askModeFromRaw(label(m)), m);
        EXPECT_FALSE(instruction(m).empty());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"What did I miss?", "What should I say?", "A Kestrin question",
                                                "My notes", "Ideas"}));
    // Matching is exact: another case, a trailing space or an empty string gives nothing.
    for (const char* other : {"what did i miss?", "Ideas ", "", "ideas"}) EXPECT_FALSE(askModeFromRaw(other)) << other;

    struct Case {
        std::string remember, transcript, out;
    };
    // Each empty part gets its own placeholder, "(nothing yet)" for the remembered items and
    // "(nothing heard yet)" for the transcript, and the task text always comes last after "Task:
    // ".
    const std::vector<Case> cases = {
        {"todo: a", "[3pm] x", "Noted today:\ntodo: a\n\nLive transcript (newest last):\n[3pm] x\n\nTask: T"},
        {"", "[3pm] x", "Noted today:\n(nothing yet)\n\nLive transcript (newest last):\n[3pm] x\n\nTask: T"},
        {"todo: a", "", "Noted today:\ntodo: a\n\nLive transcript (newest last):\n(nothing heard yet)\n\nTask: T"},
        {"", "", "Noted today:\n(nothing yet)\n\nLive transcript (newest last):\n(nothing heard yet)\n\nTask: T"},
    };
    for (const auto& c : cases) EXPECT_EQ(AskPrompt::prompt(c.remember, c.transcript, "T"), c.out);
}

TEST_F(AskDayTest, TheStatusLineSaysWhereAndHowFresh) {
    struct Case {
        double age;
        const char* tail;
    };
    // Ages under a minute show whole seconds rounded down (59.9 gives 59s), and from 60 seconds
    // they show whole minutes rounded down (119 gives 1 min).
    for (const Case c : {Case{0, "0s ago"}, Case{59.9, "59s ago"}, Case{60, "1 min ago"}, Case{119, "1 min ago"},
                         Case{120, "2 min ago"}, Case{89 * 60, "89 min ago"}}) {
        transcript(row(now() - c.age, "x"));
        model->refreshStatus();
        EXPECT_EQ(model->status(), std::string("From Hollomir, listening all day · last line ") + c.tail) << c.age;
    }
    // With the recordings folder gone, the status falls back to the meeting note. It reports 100
    // minutes although the read window is 90, so the age comes from the note's time and not from
    // the window.
    platform::Files::removeTree(dir);
    note("m", "line\n", now() - 100 * 60);
    model->refreshStatus();
    EXPECT_EQ(model->status(), "From your Murmelo meeting notes · last line 100 min ago");
    platform::Files::removeTree(MeetingNote::root());
    // With notes removed too, no source is left and the status becomes the fixed nothingHeard
    // text.
    model->refreshStatus();
    EXPECT_EQ(model->status(), AskDay::nothingHeard);
}

TEST_F(AskDayTest, AModeAsksItsInstructionOverTheTypedTextAndKeepsTheField) {
    // The scripted answer "ok" arrives after 1 virtual second.
    LM::installResponder([](const LM::Request&) { return LM::Script::answering("ok", 1); });
    transcript(row(now() - 5, "We ship Friday", "Voice A"));
    put(rememberPath(), "{\"kind\":\"todo\",\"text\":\"call Ana\"}\n");
    // The typed text is set only to show that a mode ignores it and leaves it untouched.
    model->question = "ignored text";
    model->ask(AskMode::missed);
    // busy and the cleared answer are set within ask itself, before any worker runs.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->answer(), "");
    ASSERT_TRUE(until([] { return !LM::requests().empty(); }));
    const auto request = LM::requests().back();
    EXPECT_EQ(request.instructions, AskPrompt::instructions);
    EXPECT_EQ(request.prompt, AskPrompt::prompt("todo: call Ana", "[3:29pm] Voice A: We ship Friday", instruction(AskMode::missed)));
    EXPECT_EQ(model->question, "ignored text");
    // The worker has to be parked on the virtual clock before the step, or the 1-second advance
    // would pass before it waits.
    parked();
    step(1);
    ASSERT_TRUE(until([&] { return !model->busy(); }));
    EXPECT_EQ(model->answer(), "ok");
}

TEST_F(AskDayTest, BlankQuestionsStartNothingAndTypedOnesAreTrimmed) {
    LM::installResponder([](const LM::Request&) { return LM::Script::thinkingForever(); });
    // The last case holds a no-break space and a line separator, so trimming treats Unicode
    // whitespace as blank too.
    for (const char* blank : {"", "   ", "\n\t \r\n", "\u00a0\u2028"}) {
        model->question = blank;
        model->ask(std::nullopt);
        EXPECT_FALSE(model->busy()) << blank;
        // No task is created for a blank question, and the model is never asked.
        EXPECT_FALSE(model->task()) << blank;
    }
    EXPECT_TRUE(LM::requests().empty());

    model->question = " \n what did Ana promise?\t\n";
    model->ask(std::nullopt);
    ASSERT_TRUE(until([] { return !LM::requests().empty(); }));
    // The prompt carries the question trimmed at both ends, while the field keeps it as typed.
    EXPECT_TRUE(lastPrompt().ends_with("\n\nTask: Answer the listener's question: what did Ana promise?"));
    EXPECT_EQ(model->question, " \n what did Ana promise?\t\n") << "asking never clears the field";

    // A blank question while an answer is under way calls that answer off where it stands.
    const auto running = model->task();
    model->question = "  ";
    model->ask(std::nullopt);
    // The running task is only marked cancelled; it stays the model's task.
    EXPECT_TRUE(running->cancel.cancelled());
    EXPECT_EQ(model->task(), running);
    EXPECT_TRUE(model->busy()) << "a called-off answer leaves busy as it was";
}

TEST_F(AskDayTest, ANewQuestionWhileAnAnswerStreamsReplacesItAndTheOldTaskWritesNoMore) {
    // The responder picks a script by the prompt. The first question streams snapshots at 1, 2 and
    // 3 seconds and finishes at 4; the second shows "B1" at 1 and finishes at 2.
    LM::installResponder([](const LM::Request& r) {
        if (r.prompt.find("first") != std::string::npos)
            return streaming({{1, "A1"}, {2, "A1 A2"}, {3, "A1 A2 A3"}}, "A1 A2 A3", 4);
        return streaming({{1, "B1"}}, "B1 B2", 2);
    });
    model->question = "first";
    model->ask(std::nullopt);
    parked();
    step(1);
    ASSERT_TRUE(until([&] { return model->answer() == "A1"; }));
    EXPECT_TRUE(model->busy());
    parked();
    // Half a second more leaves the first stream between its first and second snapshots, so it is
    // replaced with only "A1" shown.
    step(0.5);

    model->question = "second";
    model->ask(std::nullopt);
    // The answer is cleared within ask, before the old task has wound down.
    EXPECT_EQ(model->answer(), "") << "the new question clears the answer";
    EXPECT_TRUE(model->busy());
    // Waits until the old session reports its outcome and only the new worker is parked, so the
    // next step reaches the new stream alone.
    ASSERT_TRUE(until([] { return LM::outcomes().size() == 1 && platform::Clock::parkedCount() == 1; }));
    EXPECT_EQ(LM::outcomes().front(), "cancelled");
    step(1);
    ASSERT_TRUE(until([&] { return model->answer() == "B1"; }));
    parked();
    step(1);
    ASSERT_TRUE(until([&] { return !model->busy(); }));
    EXPECT_EQ(model->answer(), "B1 B2");
    // No "A1 A2" appears: the replaced task writes nothing after the new question, and the empty
    // string is recorded once for each question.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "A1", "", "B1", "B1 B2"}));
    // Each question opens its own session, so two questions make two requests.
    EXPECT_EQ(LM::requests().size(), 2u) << "a new session per question";
}

TEST_F(AskDayTest, EachFailureShowsItsFixedSentence) {
    // The model is off: the turn-it-on sentence, busy untouched, nothing asked.
    model->question = "hi";
    // After the fixture's reset no responder is installed, which the model treats as the model
    // being off.
    model->ask(std::nullopt);
    EXPECT_EQ(model->answer(), AskDay::modelOff);
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(LM::requests().empty());

    // An older system.
    platform::System::setOSVersion({15, 4, 0});
    // Asking with a mode checks the OS version first, just as a typed question does.
    model->ask(AskMode::ideas);
    EXPECT_EQ(model->answer(), AskDay::needsMacOS26);
    platform::System::setOSVersion({26, 0, 0});

    // The stream fails after one snapshot: one log line, the fixed sentence, busy back to false.
    LM::installResponder([](const LM::Request&) {
        // With an empty answer and a failure after the first snapshot, the stream shows "partial"
        // and then fails; no final answer comes.
        auto s = streaming({{1, "partial"}}, "", 0);
        s.failAfterSnapshots = 1;
        s.error = "The model's context window was exceeded.";
        s.errorCode = 2;
        return s;
    });
    model->ask(std::nullopt);
    parked();
    step(1);
    ASSERT_TRUE(until([&] { return !model->busy(); }));
    EXPECT_EQ(model->answer(), AskDay::modelFailed);
    // The log line joins a fixed prefix, the error's type name, its code and its message.
    EXPECT_EQ(platform::Log::captured(),
              (std::vector<std::string>{"Murmelo: Ask your day: FoundationModels.LanguageModelSession.GenerationError 2: "
                                        "The model's context window was exceeded."}));
    // The empty string comes from the streaming ask clearing the answer, before "partial" and the
    // failure sentence.
    EXPECT_EQ(seen, (std::vector<std::string>{AskDay::modelOff, AskDay::needsMacOS26, "", "partial", AskDay::modelFailed}));
}

TEST_F(AskDayTest, AStaleTaskThatFailsWhenCalledOffLeavesTheNewQuestionAlone) {
    // The first question's stream never finishes and fails when cancelled; the second thinks
    // forever, so the new question stays busy for the checks.
    LM::installResponder([](const LM::Request& r) {
        if (r.prompt.find("first") != std::string::npos) {
            auto s = streaming({{1, "old"}}, "", 0);
            s.never = true;
            s.failsOnCancel = true;  // the platform's stream fails when its task is called off
            return s;
        }
        return LM::Script::thinkingForever();
    });
    model->question = "first";
    model->ask(std::nullopt);
    parked();
    step(1);
    ASSERT_TRUE(until([&] { return model->answer() == "old"; }));
    model->question = "second";
    model->ask(std::nullopt);
    ASSERT_TRUE(until([] { return LM::outcomes().size() == 1; }));
    // With failsOnCancel set, the replaced session ends as "failed" rather than "cancelled".
    EXPECT_EQ(LM::outcomes().front(), "failed");
    // Let the failed task's report reach the main loop; it must change nothing.
    ASSERT_TRUE(until([] { return platform::Clock::parkedCount() == 1; }));
    // Twenty short drains with a condition that never holds let any report posted by the failed
    // task reach the main loop before the checks.
    for (int i = 0; i < 20; ++i) drainUntil([] { return false; }, 0.005);
    // The answer is still the one cleared by the second question, busy is still true, and nothing
    // is logged, so the stale failure neither shows modelFailed nor writes a log line.
    EXPECT_EQ(model->answer(), "");
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(platform::Log::captured().empty()) << platform::Log::captured().front();
}

// ---- the command line ----

class AskDayCLITest : public AskDayTest {
protected:
    int ask(const std::string& q) {
        // Clears the buffer so out holds only this run's printing; the run's exit code is
        // returned.
        out.str("");
        return AskDayCLI::run(q, out);
    }
    std::ostringstream out;
};

TEST_F(AskDayCLITest, NothingToAskAboutExitsThree) {
    // With no day lines the run exits 3 and prints the source as "(none)" with a line count over
    // the last 90 minutes.
    EXPECT_EQ(ask("what now?"), 3);
    EXPECT_EQ(out.str(), "source: (none), 0 lines in the last 90 minutes\nNOT MEASURED: no day lines to ask about\n");
    // The missing lines are reported before the OS version matters.
    platform::System::setOSVersion({15, 0, 0});
    EXPECT_EQ(ask("what now?"), 3) << "also on an older system";
    platform::System::setOSVersion({26, 0, 0});
    // A note of only empty lines is a source with no lines (see DayFeedTest), so the exit is still
    // 3, with the source named.
    note("m", "\n\n", now() - 60);
    EXPECT_EQ(ask("what now?"), 3);
    EXPECT_EQ(out.str(),
              "source: your Murmelo meeting notes, 0 lines in the last 90 minutes\nNOT MEASURED: no day lines to ask about\n");
    EXPECT_TRUE(LM::requests().empty());
}

TEST_F(AskDayCLITest, TheLastTwelveLinesThenTheModelsUnavailability) {
    std::string rows;
    // Fifteen rows from 99 to 85 seconds before 15:30, all falling in 15:28.
    for (int i = 1; i <= 15; ++i) rows += row(now() - 100 + i, "line " + std::to_string(i));
    transcript(rows);
    // No responder is installed, so the model is unavailable and the run exits 1 after printing
    // the day lines.
    EXPECT_EQ(ask("q"), 1);
    std::istringstream lines(out.str());
    std::vector<std::string> printed;
    for (std::string l; std::getline(lines, l);) printed.push_back(l);
    // One source line, the last twelve day lines (rows 4 to 15) and one model line make fourteen.
    ASSERT_EQ(printed.size(), 14u);
    EXPECT_EQ(printed[0], "source: Hollomir, listening all day, 15 lines in the last 90 minutes");
    EXPECT_EQ(printed[1], "  [3:28pm] line 4");
    EXPECT_EQ(printed[12], "  [3:28pm] line 15");
    EXPECT_EQ(printed[13], std::string("model: unavailable (unavailable(") + LM::unavailableReason + "))");

    platform::System::setOSVersion({15, 0, 0});
    // On an older system the output ends with the needsMacOS26 sentence instead of a model line,
    // and the exit is still 1.
    EXPECT_EQ(ask("q"), 1);
    EXPECT_TRUE(out.str().ends_with(std::string(AskDay::needsMacOS26) + "\n"));
}

TEST_F(AskDayCLITest, AnsweredFailedAndNoAnswerInTime) {
    // One row 30 seconds old makes the transcript the source, so every case reaches the model.
    transcript(row(now() - 30, "Send the deck", "Ana"));
    struct Case {
        const char* what;
        LM::Script script;
        int code;
        std::string tail;
        double waited;  // virtual seconds the run took
    };
    auto failing = LM::Script::failing("The request was refused.", 5);
    // The cases exit 0 with an answer, exit 0 at 119 seconds just inside the 120-second limit,
    // exit 1 printing the model's error, and exit 1 when nothing arrives within 120 seconds.
    const std::vector<Case> cases = {
        {"answered", LM::Script::answering("Ana wants the deck.", 3), 0,
         "question:  what did Ana ask? \nanswer: Ana wants the deck.\n", 3},
        {"answered just inside the limit", LM::Script::answering("late", 119), 0, "answer: late\n", 119},
        {"failed", failing, 1, "question:  what did Ana ask? \nanswer: error: The request was refused.\n", 5},
        {"never answers", LM::Script::thinkingForever(), 1, "model: no answer in 120s\n", 120},
    };
    for (const auto& c : cases) {
        // Resetting between cases makes requests() hold only this run's single request.
        LM::reset();
        const LM::Script script = c.script;
        // The responder captures its own copy of the case's script.
        LM::installResponder([script](const LM::Request&) { return script; });
        const double began = now();
        EXPECT_EQ(ask(" what did Ana ask? "), c.code) << c.what;
        EXPECT_TRUE(out.str().ends_with(c.tail)) << c.what << "\n" << out.str();
        // Checks that the run's elapsed virtual time is within half a second of the script's
        // delay, or of the 120-second limit.
        EXPECT_NEAR(now() - began, c.waited, 0.5) << c.what;
        ASSERT_EQ(LM::requests().size(), 1u) << c.what;
        // Unlike the window's model, the command line keeps the question's leading and trailing
        // spaces.
        EXPECT_TRUE(LM::requests()[0].prompt.ends_with("Task: Answer the listener's question:  what did Ana ask? "))
            << "the command line sends the question as typed";
        EXPECT_EQ(LM::requests()[0].instructions, AskPrompt::instructions);
    }
}

TEST(AskDayVerbTest, TheVerbNeedsAQuestionAfterIt) {
    const auto& table = verbTable();
    // The argument after --ask-day becomes the verb's one value.
    const auto found = matchVerb(table, 7, 7, {"--ask-day", "what did I miss?"}, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->verb->name, "--ask-day");
    EXPECT_EQ(found->values, (std::vector<std::string>{"what did I miss?"}));
    EXPECT_FALSE(matchVerb(table, 7, 7, {"--ask-day"}, true)) << "the last argument runs nothing";
    // --ask-day as the last argument does not match with false passed either.
    EXPECT_FALSE(matchVerb(table, 7, 7, {"x", "--ask-day"}, false));
}

}  // namespace
}  // namespace murmelo::test
