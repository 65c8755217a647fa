// The older engine's requests inside one take: requests that end themselves are chained and their
// finals joined, partial text shows the pieces so far, restarts stop at 24, the normal endings stay
// silent, results of an older request are ignored, and stop() waits at most 3 seconds.
#include "input/DictationError.h"
#include "speech/StartWait.h"
#include "tests/speech/LegacyFixture.h"

using namespace murmelo;
using Step = Scripted::Step;
namespace Speech = platform::Speech;

class LegacyRequests : public LegacyTest {
};

// Three queued requests, each ending itself with a final, make one take. The engine begins the
// next request after each of the first two finals, which gives 2 restarts. Every partial shown is
// the finals so far, joined by single spaces, followed by the current partial.
TEST_F(LegacyRequests, RequestsThatEndThemselvesAreChainedAndJoined) {
    // The fourth number holds this partial until the virtual clock has moved 0.2 s. Advancing by
    // exactly that much is what lastFirstPartialSeconds reads back below.
    Scripted::queueTake(request({Step::partial("hello", 0, 0.3, 0.2), Step::final("Hello there.", 0, 0.6)}));
    Scripted::queueTake(request({Step::partial("how are", 0, 0.3), Step::final("How are you?", 0, 0.6)}));
    // Marked onFinalize, this final comes only when stop() finalizes the request. So the third
    // request never ends by itself, and "Fine." reaches the text only through stop().
    Scripted::queueTake(request({Step::partial("fine", 0, 0.3), Step::final("Fine.", 0, 0.4).onFinalize()}));
    auto e = makeLegacy();
    e->vocabulary = {"Murmelo", "Ternwick"};
    // The take is one 3-second span of level 0.05, long enough that the feed is still running
    // while all three requests speak.
    e->start(DictationSource::file(writeTake("long.wav", {{3.0, 0.05f}})));
    // parked(n) counts the threads waiting on the virtual clock. Both must be parked before the
    // advance, or the 0.2 s would pass before the partial's wait had begun.
    ASSERT_TRUE(parked(2)) << "the feed and the first request's recognizer wait on the clock";
    platform::Clock::advance(0.2);
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return has("partial:Hello there. How are you? fine");
    })) << testing::PrintToString(events);
    // While the take runs, the joined pieces exist only in the partial text; segments() is filled
    // by stop().
    EXPECT_TRUE(e->segments().empty()) << "segments are set at stop";
    EXPECT_TRUE(e->isRunning());
    const std::string text = e->stop();
    settle();
    EXPECT_EQ(text, "Hello there. How are you? Fine.");
    EXPECT_EQ(e->segments(), (std::vector<std::string>{"Hello there.", "How are you?", "Fine."}));
    // The lowercase "how are" and "fine" are the later requests' partials, appended to the earlier
    // finals without any change.
    const std::vector<std::string> expected{"partial:hello", "partial:Hello there. how are",
                                            "partial:Hello there. How are you? fine", "final:Hello there. How are you? Fine."};
    EXPECT_EQ(events, expected);
    // Only begun requests after the first count as restarts: three requests give two.
    EXPECT_EQ(e->restarts(), 2);
    EXPECT_NEAR(e->lastFirstPartialSeconds(), 0.2, 1e-9);
    // Every request asked for partial results, on-device recognition, punctuation and the dictation
    // hint, and carried the whole vocabulary.
    int requests = 0;
    // rfind with position 0 is a prefix test, so only the lines that announce a request are
    // checked.
    for (const auto& line : Speech::log())
        if (line.rfind("request en-US", 0) == 0) {
            ++requests;
            // context=2 is the two vocabulary words. Each request carries the whole list, not a
            // share of it.
            EXPECT_EQ(line, "request en-US partials=1 on-device=1 punctuation=1 hint=dictation context=2");
        }
    EXPECT_EQ(requests, 3);
    // Scripted::contexts() holds one entry per request. The check on the last entry shows that the
    // vocabulary was still complete on the third request.
    ASSERT_EQ(Scripted::contexts().size(), 3u);
    EXPECT_EQ(Scripted::contexts()[2], e->vocabulary.get());
    // The fixed readings of this engine.
    EXPECT_FALSE(e->gateClear());
    EXPECT_FALSE(e->lastGate().has_value());
    EXPECT_FALSE(e->lastStopCapped());
    EXPECT_EQ(e->lastStartupSeconds(), 0);
    EXPECT_EQ(e->lastFirstAudioSeconds(), 0);
    EXPECT_EQ(count("piece:"), 0u) << "this engine sends no pieces";
}

// The queue holds 26 requests, with a no-speech error at every fifth. The first request and
// maxRestarts restarts use up 25 of them, so the 26th request is never begun.
TEST_F(LegacyRequests, TheTwentyFifthEndBeginsNothingAndStopStillReturnsEveryPiece) {
    // Finals and no-speech ends both let a request begin again.
    std::string expected;
    for (int i = 1; i <= 26; ++i) {
        // i = 5, 10, 15, 20 and 25 are no-speech ends. They add no words, but the engine still
        // begins another request after each one.
        if (i % 5 == 0) {
            Scripted::queueTake(request({Step::error(Speech::kNoSpeechCode, "No speech detected")}));
        } else {
            const std::string w = "w" + std::to_string(i);
            Scripted::queueTake(request({Step::final(w, 0, 0.1)}));
            // w26 is queued but never begun, so it is kept out of the expected text.
            if (i <= 25) expected += (expected.empty() ? "" : " ") + w;
        }
    }
    auto e = makeLegacy();
    e->start(DictationSource::file(shortFile()));
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        // The pump stops once restarts reach the cap and 25 requests have begun, which ties
        // maxRestarts to 24.
        return e->restarts() == LegacyDictationEngine::maxRestarts && Scripted::begun().size() == 25;
    }));
    settle();
    EXPECT_EQ(Scripted::begun().size(), 25u) << "the 25th end began no request";
    EXPECT_TRUE(e->isRunning()) << "the take runs on, deaf, until stop()";
    EXPECT_EQ(e->stop(), expected);
    // 24 words are spoken (w1 to w24) less the four multiples of 5 among them: 20 segments.
    EXPECT_EQ(e->segments().size(), 20u);
    EXPECT_EQ(count("error:"), 0u);
    // The count is taken again after stop() to show that stopping began no request either.
    EXPECT_EQ(Scripted::begun().size(), 25u);
}

TEST_F(LegacyRequests, NormalEndingsAreSilentAndOtherErrorsReachOnError) {
    struct Case {
        const char* name;
        Step end;
        // An empty string means onError must not be called at all.
        std::string error;  // what onError gets; empty: nothing
        size_t requests;    // begun in the take
        std::string text;   // what stop() returns: an ended request's last partial words still count
    };
    const Case cases[] = {
        {"no speech", Step::error(Speech::kNoSpeechCode, "No speech detected"), "", 3, "Kept words."},
        {"cancelled", Step::error(Speech::kCancelledCode, "Recognition request was canceled"), "", 2, "Kept words. lost"},
        {"cancellation", Step::cancellation(), "", 2, "Kept words. lost"},
        {"other", Step::error(203, "Retry later: the recognizer is busy"), "error:Retry later: the recognizer is busy", 2,
         "Kept words. lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted::install resets the scripted backend so that each case starts from an empty
        // queue and an empty begun list.
        Scripted::install();
        events.clear();
        Scripted::queueTake(request({Step::final("Kept words.", 0, 0.4)}));
        // The second request speaks "lost" and then ends with this case's ending.
        Scripted::queueTake(request({Step::partial("lost", 0, 0.2), c.end}));
        auto e = makeLegacy();
        e->start(DictationSource::file(shortFile()));
        ASSERT_TRUE(pumpUntil([&] {
            settle();
            // generation() must equal the number of requests begun. Every case except no-speech
            // also waits for requestEnded, because a no-speech end goes straight on to begin a
            // third request.
            return Scripted::begun().size() == c.requests && e->generation() == int(c.requests) &&
                   (c.requests == 3 || e->requestEnded());
        }));
        settle();
        EXPECT_EQ(e->stop(), c.text) << "pieces before the ending stay";
        settle();
        // Each ending is tested for exactly zero or exactly one error event, so a repeated report
        // would fail the case.
        EXPECT_EQ(count("error:"), c.error.empty() ? 0u : 1u);
        if (!c.error.empty()) {
            EXPECT_TRUE(has(c.error));
        }
        // Only the no-speech case begins a third request. Cancellations and other errors leave the
        // take at two.
        EXPECT_EQ(Scripted::begun().size(), c.requests);
    }
}

TEST_F(LegacyRequests, ResultsOfAnOlderRequestAreIgnored) {
    // The first start fails after its request began (the file cannot be read); that request runs on
    // and speaks late, into the next take.
    Scripted::queueTake(request({Step::partial("ghost", 0, 0.2, 0.5), Step::final("Ghost words.", 0, 0.4)}));
    // Marked onFinalize, the real request stays open until stop(), so a late result from the ghost
    // request cannot be mistaken for the real request ending.
    Scripted::queueTake(request({Step::partial("real", 0, 0.2), Step::final("Real words.", 0, 0.4).onFinalize()}));
    auto e = makeLegacy();
    // The first start begins a request and then throws on the unreadable path. The engine is not
    // left running.
    EXPECT_THROW(e->start(DictationSource::file("/nonexistent/take.wav")), platform::DomainError);
    EXPECT_FALSE(e->isRunning());
    e->start(DictationSource::file(writeTake("long.wav", {{2.0, 0.05f}})));
    // Each start moves generation() on by one. The ghost request belongs to generation 1.
    EXPECT_EQ(e->generation(), 2);
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return has("partial:real");
    }));
    ASSERT_TRUE(parked(2)) << "the feed and the older request wait on the clock";
    // The 0.5 s releases the ghost's held partial. Its final then ends the ghost request, but
    // neither reaches the events.
    platform::Clock::advance(0.5);
    ASSERT_TRUE(pumpUntil([] { return requestEnds() == 1; })) << "the older request spoke and ended with its final";
    // One more late result, handed straight to the engine under the older generation.
    e->handle(Speech::RequestResult{"stray", false}, std::nullopt, e->generation() - 1);
    e->handle(std::nullopt, platform::DomainError(Speech::kRecognizerErrorDomain, 203, "stray failure"), e->generation() - 1);
    settle();
    EXPECT_EQ(e->stop(), "Real words.");
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"partial:real", "final:Real words."}));
    // The ghost's final ended its own request but did not count as a restart of the current take.
    EXPECT_EQ(e->restarts(), 0);
}

TEST_F(LegacyRequests, StopWaitsAtMostThreeSecondsAndKeepsTheLastPartial) {
    Scripted::queueTake(request({Step::final("First piece.", 0, 0.4)}));
    // The 10.0 leaves this request unfinished when stop() gives up at 3 s, so stop() falls back to
    // the last partial.
    Scripted::queueTake(request({Step::partial("almost there", 0, 0.3)}, 10.0));
    auto e = makeLegacy();
    e->finalCap = 0.25;                 // stored only: the wait is still up to 3 seconds
    e->kind = TranscriberKind::general;  // stored only
    e->start(DictationSource::file(shortFile()));
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return has("partial:First piece. almost there");
    }));
    ASSERT_TRUE(parked(1));
    // Once the clock passes the file's end, the feed thread leaves the clock, which parked(0)
    // confirms.
    platform::Clock::advance(0.5);  // past the end of the file: its feed is done
    ASSERT_TRUE(parked(0));
    Stopper s;
    // stop() blocks on the virtual clock, so it runs on another thread while this one advances the
    // clock.
    stopOffMain(s);
    // One parked thread while waitingForTask() means stop() is now inside its wait for the task.
    ASSERT_TRUE(pumpUntil([&] { return e->waitingForTask() && platform::Clock::parkedCount() == 1; }))
        << "the recognizer is over its last words";
    const double t0 = platform::Clock::monotonic();
    platform::Clock::advance(2.9);
    // The first 2.9 s must not release stop(). Only the final 0.1 s does, so the measured wait is
    // exactly 3.0 s.
    EXPECT_FALSE(pumpUntil([&] { return s.done.load(); }, 0.05)) << "stop() gave up before 3 seconds";
    platform::Clock::advance(0.1);
    ASSERT_TRUE(pumpUntil([&] { return s.done.load(); }));
    s.thread.join();
    EXPECT_NEAR(platform::Clock::monotonic() - t0, 3.0, 1e-6);
    // The unfinished request's last partial is kept as a piece of its own, after the first final.
    EXPECT_EQ(s.text, "First piece. almost there");
    EXPECT_EQ(e->segments(), (std::vector<std::string>{"First piece.", "almost there"}));
    EXPECT_FALSE(e->lastStopCapped());
    EXPECT_NEAR(e->lastTailSeconds(), 3.0, 1e-6);
    settle();
    EXPECT_TRUE(has("final:First piece. almost there"));
    EXPECT_EQ(count("error:"), 0u) << "the cancel that followed is silent";
    // Every request used the dictation transcriber although kind was set to general.
    for (const auto& o : Scripted::begun()) EXPECT_EQ(o.transcriber, Speech::Transcriber::dictation);
    auto log = Speech::log();
    EXPECT_NE(std::find(log.begin(), log.end(), "cancel request"), log.end()) << "the unfinished task was cancelled";
}

TEST_F(LegacyRequests, StopTakesTheFinalThatComesWithinTheWait) {
    // The final arrives on finalize with a 1.0 s delay, well inside the 3-second limit, so stop()
    // ends on it.
    Scripted::queueTake(request({Step::partial("nearly", 0, 0.3), Step::final("Nearly done.", 0, 0.5).onFinalize()}, 1.0));
    auto e = makeLegacy();
    e->start(DictationSource::file(shortFile()));
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return has("partial:nearly");
    }));
    ASSERT_TRUE(parked(1));
    platform::Clock::advance(0.5);
    ASSERT_TRUE(parked(0));
    Stopper s;
    stopOffMain(s);
    ASSERT_TRUE(pumpUntil([&] { return e->waitingForTask() && platform::Clock::parkedCount() == 1; }));
    platform::Clock::advance(1.0);
    ASSERT_TRUE(pumpUntil([&] { return s.done.load(); }));
    s.thread.join();
    EXPECT_EQ(s.text, "Nearly done.");
    // The tail is the 1.0 s stop() spent waiting for the final, not the 3-second limit.
    EXPECT_NEAR(e->lastTailSeconds(), 1.0, 1e-9);
    auto log = Speech::log();
    EXPECT_EQ(std::find(log.begin(), log.end(), "cancel request"), log.end()) << "a finished task is not cancelled";
}

TEST_F(LegacyRequests, AStopDuringTheStartWaitsForItAndHearsTheTake) {
    Scripted::Take slow = request({Step::final("Hello.", 0, 0.3)});
    // startSeconds makes the start itself wait 1 s on the virtual clock, which leaves room for a
    // stop() to arrive while the engine is starting.
    slow.startSeconds = 1.0;
    Scripted::queueTake(slow);
    auto e = makeLegacy();
    std::thread t([&] { e->start(DictationSource::file(shortFile())); });
    ASSERT_TRUE(pumpUntil([&] { return e->starting() && platform::Clock::parkedCount() == 1; }));
    Stopper s;
    stopOffMain(s);
    // A short real-time pump with the clock held still shows that stop() is blocked on the start.
    EXPECT_FALSE(pumpUntil([&] { return s.done.load(); }, 0.1)) << "a stop while starting waits for the start";
    platform::Clock::advance(1.0);
    // stepClockUntil moves the virtual clock in steps for up to 1.5 s until the stopper finishes.
    ASSERT_TRUE(stepClockUntil([&] { return s.done.load(); }, 1.5));
    t.join();
    s.thread.join();
    settle();
    EXPECT_EQ(s.text, "Hello.");
    // Exactly one final shows that the stop heard the take once the start completed, and did not
    // report it twice.
    EXPECT_EQ(count("final:"), 1u);
    EXPECT_EQ(count("error:"), 0u);
    EXPECT_FALSE(e->isRunning());
    EXPECT_FALSE(e->starting());
}

// A start slower than the stop's wait: the stop says plainly the take could not start, the take ends
// unheard once it runs (or runs on when another start came for it), and the next take works.
TEST_F(LegacyRequests, AStopThatOutwaitsTheStartSaysSo) {
    // The loop runs twice: once with the slow start left alone, and once with a second start()
    // made while the first is still under way.
    for (bool startedAgain : {false, true}) {
        SCOPED_TRACE(startedAgain ? "started again meanwhile" : "left alone");
        Scripted::Take slow = request({Step::partial("hello", 0, 0.3)});
        // A 4-second start is longer than the stop's wait, which the 2.5 s bound below shows ends
        // first.
        slow.startSeconds = 4.0;
        Scripted::queueTake(slow);
        events.clear();
        auto e = makeLegacy();
        std::atomic<bool> started{false};
        std::thread t([&] {
            e->start(DictationSource::file(shortFile()));
            started = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return e->starting() && platform::Clock::parkedCount() == 1; }));
        Stopper s;
        stopOffMain(s);
        ASSERT_TRUE(stepClockUntil([&] { return s.done.load(); }, 2.5));
        s.thread.join();
        settle();
        EXPECT_EQ(s.text, "");
        // The only event is the error for the start that did not complete in time. Nothing was
        // heard.
        EXPECT_EQ(events, (std::vector<std::string>{std::string("error:") + StartWait::notStartedInTime}));
        if (startedAgain) e->start(DictationSource::file(shortFile()));  // returns at once: the start is under way
        // The first start() returns only after its 4 seconds of virtual time.
        ASSERT_TRUE(stepClockUntil([&] { return started.load(); }, 4));
        t.join();
        settle();
        // Left alone, the take ends unheard once its start completes. A second start() made
        // meanwhile keeps it running.
        EXPECT_EQ(e->isRunning(), startedAgain);
        if (startedAgain) {
            EXPECT_EQ(e->stop(), "hello") << "the take ran on and its partial words count";
        }
        EXPECT_EQ(count("final:"), startedAgain ? 1u : 0u);
        EXPECT_FALSE(e->starting());

        Scripted::queueTake(request({Step::final("Again.", 0, 0.3)}));
        e->start(DictationSource::file(shortFile()));
        ASSERT_TRUE(pumpUntil([&] {
            settle();
            // A restart means the "Again." final ended the request, so stop() can now return it.
            return e->restarts() >= 1;
        }));
        EXPECT_EQ(e->stop(), "Again.") << "the next take works";
        // No thread is left on the clock, so the feeds of both takes have ended and nothing leaks
        // into the next loop.
        ASSERT_TRUE(stepClockUntil([] { return platform::Clock::parkedCount() == 0; }, 1)) << "the feeds ended";
    }
}

TEST_F(LegacyRequests, CallbacksMayCallBackIntoTheEngine) {
    // Callbacks run with no engine lock held: one that reads the engine and one that stops it both
    // complete.
    Scripted::queueTake(request({Step::partial("first", 0, 0.2), Step::final("First.", 0, 0.3)}));
    // Code 42 is not one of the normal endings, so it reaches onError.
    Scripted::queueTake(request({Step::error(42, "The recognizer gave up")}));
    auto e = makeLegacy();
    // The callbacks run from the main loop, possibly after the body: they hold the engine weakly and
    // write into a string that outlives the body.
    auto stopped = std::make_shared<std::string>();
    // The callbacks are stored on the engine itself, so a strong pointer captured in them would
    // keep the engine alive through its own fields.
    std::weak_ptr<LegacyDictationEngine> weak = e;
    e->onPartial = [this, weak](const std::string& t) {
        auto self = weak.lock();
        if (!self) return;
        events.push_back("partial:" + t + " running=" + (self->isRunning() ? "1" : "0") +
                         " segments=" + std::to_string(self->segments().size()));
    };
    e->onError = [this, weak, stopped](const std::string& t) {
        events.push_back("error:" + t);
        // A stop() made from inside the callback returns the text so far, and it puts the stop's
        // final event after the error event.
        if (auto self = weak.lock()) *stopped = self->stop();
    };
    e->start(DictationSource::file(shortFile()));
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return !stopped->empty();
    })) << "waiting for the error callback's stop";
    EXPECT_EQ(*stopped, "First.");
    // The partial saw the engine running with no segments yet. The final comes last, from the
    // stop() made in onError.
    EXPECT_EQ(events, (std::vector<std::string>{"partial:first running=1 segments=0", "error:The recognizer gave up",
                                                "final:First."}));
    EXPECT_FALSE(e->isRunning());
}
