// The collector's text and callbacks, error endings, the capped stop and the vocabulary hand-over.
#include "tests/speech/AudioFiles.h"
#include "tests/speech/SpeechFixture.h"

using namespace murmelo;
using Step = Scripted::Step;

namespace {
// The one plain line reported for a take whose results end in an error or a cancellation, written
// in the same "error:" form as the events.
const std::string partway = "error:Speech recognition stopped partway. Try that again.";
}

class Collector : public SpeechTest {
protected:
    // Queues the scripted take and runs it over a 0.5 s file. It uses the fixture's engine when
    // one exists and makes one otherwise, and returns stop's text.
    std::string runTake(Scripted::Take take) {
        Scripted::queueTake(std::move(take));
        auto e = engine ? engine : makeEngine();
        e->start(DictationSource::file(writeTake("take.wav", {{0.5, 0.1f}})));
        return e->stop();
    }
};

// Finished pieces are joined in arrival order. A partial shows the joined pieces plus its own
// text, and the last final comes only when the stop finalizes.
TEST_F(Collector, PiecesAreJoinedAsTheyCameAndTheVolatileTailRidesOnTop) {
    Scripted::Take take;
    take.steps = {Step::final("Hello", 0.0, 0.5), Step::partial(" wor", 0.5, 0.8),
                  Step::final(" world.", 0.5, 1.1).onFinalize()};
    auto e = makeEngine();
    Scripted::queueTake(take);
    e->start(DictationSource::file(writeTake("take.wav", {{0.5, 0.1f}})));
    // The two events are the first piece and the partial. At that point segments hold only
    // finished pieces.
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(e->segments(), (std::vector<std::string>{"Hello"}));
    EXPECT_EQ(e->stop(), "Hello world.");
    // Piece events carry their text and their start and end times, with two decimals each.
    EXPECT_EQ(events, (std::vector<std::string>{"piece:Hello@0.00-0.50", "partial:Hello wor",
                                                "piece: world.@0.50-1.10", "final:Hello world."}));
    EXPECT_EQ(e->segments(), (std::vector<std::string>{"Hello", " world."}));
    EXPECT_GT(e->lastTailSeconds(), -1);
    EXPECT_FALSE(e->lastStopCapped());
}

// A take with no results still ends with one final event, carrying empty text.
TEST_F(Collector, ATakeWithNoResultsEndsEmpty) {
    EXPECT_EQ(runTake({}), "");
    EXPECT_EQ(events, (std::vector<std::string>{"final:"}));
}

// An error ending and a cancellation must each keep the two finished pieces, report exactly one
// error as the plain partway line, and end with the final event.
TEST_F(Collector, ResultsThatEndBadlyKeepTheFinishedPieces) {
    const Step endings[] = {Step::error(1101, "Error Domain=kAFAssistantErrorDomain Code=1101"), Step::cancellation()};
    for (const auto& ending : endings) {
        events.clear();
        Scripted::Take take;
        take.steps = {Step::final("Hello", 0, 0.4), Step::final(" there", 0.4, 0.9), ending};
        EXPECT_EQ(runTake(take), "Hello there");
        const auto errors = std::count_if(events.begin(), events.end(), [](auto& s) { return s.rfind("error:", 0) == 0; });
        EXPECT_EQ(errors, 1);
        EXPECT_NE(std::find(events.begin(), events.end(), partway), events.end()) << "one plain line, never the raw error";
        EXPECT_EQ(events.back(), "final:Hello there");
    }
}

// Two rounds run on one engine, and each finalize takes 2 s. Round 0 sets a 0.25 s cap after the
// first piece and partial. Round 1 sets none and shows the cap was not kept.
TEST_F(Collector, ACappedStopGivesUpOnASlowFinalizeOnceAndTheNextStopWaits) {
    auto e = makeEngine();
    for (int round = 0; round < 2; ++round) {
        events.clear();
        Scripted::Take take;
        take.finalizeSeconds = 2.0;
        take.steps = {Step::final("Hello", 0, 0.4), Step::partial(" wor", 0.4, 0.7),
                      Step::final(" world", 0.4, 0.9).onFinalize()};
        Scripted::queueTake(take);
        e->start(DictationSource::file(writeTake("take.wav", {{0.5, 0.1f}})));
        ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; })) << "waiting for the first piece and partial";
        if (round == 0) e->finalCap = 0.25;
        std::string text;
        // The capped stop's time runs from its armed cap: the clock moves only once it is armed.
        const size_t caps = DictationEngine::stopCapQueue().pendingDelayed();
        auto armed = [&] { return DictationEngine::stopCapQueue().pendingDelayed() > caps; };
        const double waited = offMain([&] { text = e->stop(); }, 0.05, round == 0 ? std::function<bool()>(armed) : nullptr);
        if (round == 0) {
            EXPECT_GE(waited, 0.25 - 1e-9);
            EXPECT_LT(waited, 1.5) << "the cap bounds the wait, far under the two-second finalize";
            // The text is the joined partial "Hello wor", 9 characters, because it is longer than
            // the finished "Hello". The slow finalize is cancelled exactly once.
            EXPECT_EQ(text, "Hello wor") << "the last partial text is longer than the finished pieces";
            EXPECT_TRUE(e->lastStopCapped());
            EXPECT_FALSE(e->finalCap.has_value()) << "a cap applies to one stop";
            const auto log = platform::Speech::log();
            EXPECT_EQ(std::count(log.begin(), log.end(), "cancel"), 1);
        } else {
            EXPECT_GE(waited, 2.0 - 1e-9) << "no cap: the whole finalize";
            EXPECT_EQ(text, "Hello world");
            EXPECT_FALSE(e->lastStopCapped());
        }
        // Neither round's stop reports an error.
        for (const auto& ev : events) EXPECT_EQ(ev.rfind("error:", 0), std::string::npos) << ev;
    }
}

// An empty vocabulary sends no context. Then 5001 words, including a repeated "word7", must arrive
// as a single context equal to the list.
TEST_F(Collector, TheVocabularyGoesWholeAndInOrderOrNotAtAll) {
    auto e = makeEngine();
    runTake({});
    EXPECT_TRUE(Scripted::contexts().empty()) << "an empty vocabulary gives no context";
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) words.push_back("word" + std::to_string(i));
    words.push_back("word7");  // duplicates are kept
    e->vocabulary = words;
    runTake({});
    ASSERT_EQ(Scripted::contexts().size(), 1u);
    EXPECT_EQ(Scripted::contexts()[0], words);
}

// The scripted analyzer rejects the context, yet the take still returns its finished piece.
TEST_F(Collector, AContextTheAnalyzerRefusesLeavesTheTakeRunning) {
    auto e = makeEngine();
    e->vocabulary = {"Zidor"};
    Scripted::Take take;
    take.contextError = platform::DomainError("SFSpeechErrorDomain", 7, "no context");
    take.steps = {Step::final("Hello", 0, 0.4)};
    EXPECT_EQ(runTake(take), "Hello");
}

TEST_F(Collector, TheFirstResultTimesTheFirstPartial) {
    auto e = makeEngine();
    Scripted::Take take;
    // The partial's last argument, 0.3, matches the single 0.3 s clock move below, which stamps
    // the first-partial time at exactly 0.3.
    take.steps = {Step::partial("Hel", 0, 0.2, 0.3), Step::final("Hello", 0, 0.4, 0.2)};
    Scripted::queueTake(take);
    e->start(DictationSource::file(writeTake("take.wav", {{1.0, 0.1f}})));
    // The file feed and the recognition both wait on the clock; one move brings the first partial,
    // and nothing moves the clock again until it has been stamped.
    ASSERT_TRUE(pumpUntil([] { return platform::Clock::parkedCount() >= 2; }));
    platform::Clock::advance(0.3);
    ASSERT_TRUE(pumpUntil([&] { return e->lastFirstPartialSeconds() > 0; }));
    EXPECT_NEAR(e->lastFirstPartialSeconds(), 0.3, 1e-9);
    // The stop runs off the main thread so the clock can move while it waits.
    offMain([&] { e->stop(); }, 0.05);
}
