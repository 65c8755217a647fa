// The race at key-up and the stretches sent while speaking, against a scripted hearing client on the
// virtual clock, and one take from a WAV fixture against the loopback hearing server.
#include "tests/speech/hearing/HearingFixture.h"

#include "core/Prefs.h"
#include "platform/Crypto.h"
#include "platform/Task.h"
#include "speech/EarlyRefine.h"
#include "speech/StudioFirst.h"
#include "speech/StudioStream.h"

#include <cmath>

namespace murmelo::test {
namespace {

// A hearing client whose answers the test scripts and holds: each call is recorded, then waits until
// the test lets it answer.
struct Script {
    // What one hearing call was given: its text, time limit and hearer, whether it was a stretch
    // (part) and whether a trace came with it.
    struct Call {
        std::string heard;
        double timeout = 0;
        std::string hearing;
        bool part = false;
        bool traced = false;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Call> calls;
    // With no answer function set, every call answers nothing, which the race treats as a miss.
    std::function<std::optional<RazodiZedurid::Heard>(const Call&)> answer;
    // While set, every call blocks inside called until release, so a test can hold an answer past
    // a wait's limit.
    bool held = false;
    HearTrace* lastTrace = nullptr;
    std::optional<int> refusalStatus;  // a refusal written into the trace

    // The backend is always signed in, never resting and never refused. Both entry points go
    // through called, and the untraced one records traced as false.
    RazodiZedurid::Backend backend() {
        RazodiZedurid::Backend b;
        b.signedIn = [] { return true; };
        b.resting = [] { return false; };
        b.refusedForThisSignIn = [] { return false; };
        b.hear = [this](const std::vector<uint8_t>&, const std::string& heard, const std::vector<std::string>&,
                        double timeout, const std::string& hearing, bool, bool part) {
            return called({heard, timeout, hearing, part, false}, nullptr);
        };
        b.hearTraced = [this](const std::vector<uint8_t>&, const std::string& heard, const std::vector<std::string>&,
                              double timeout, const std::string& hearing, bool, bool part, HearTrace* trace) {
            return called({heard, timeout, hearing, part, trace != nullptr}, trace);
        };
        return b;
    }
    // The call is recorded and announced before the wait, so waitForCalls sees a held call. With
    // refusalStatus set and a trace given, a refusal with the reason "overlap" is written into the
    // trace before the answer goes back.
    std::optional<RazodiZedurid::Heard> called(Call c, HearTrace* trace) {
        std::unique_lock<std::mutex> hold(lock);
        calls.push_back(c);
        cv.notify_all();
        cv.wait(hold, [this] { return !held; });
        if (trace && refusalStatus) trace->answered(*refusalStatus, R"({"refused":"overlap"})", "tunnel", 0);
        return answer ? answer(c) : std::nullopt;
    }
    // Clears held for good. Cases that need later calls held again set held to true themselves.
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        held = false;
        cv.notify_all();
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(lock);
        return calls.size();
    }
    bool waitForCalls(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        // The real-time cap of 30 seconds makes a broken case fail instead of hang.
        return cv.wait_for(hold, std::chrono::seconds(30), [&] { return calls.size() >= n; });
    }
};

// A sine at amplitude 0.3. The tests treat samples as 16 kHz, so 4000 of them are a quarter second
// and 32000 are two seconds.
std::vector<float> tone(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return s;
}

// The slice length a stretch was heard with, read back from its time limit (3 s + 0.08 s per second).
double sliceSeconds(double timeout) { return (timeout - 3) / 0.08; }

// Every case runs on the virtual clock, with an empty answer-time memory and the script installed
// as the hearing backend.
class Race : public ::testing::Test {
protected:
    Script script;
    void SetUp() override {
        platform::Clock::useVirtual();
        StudioFirst::resetRecent();
        RazodiZedurid::setBackend(script.backend());
    }
    void TearDown() override {
        // Releasing first lets any held call finish, so the loop below can reach zero running
        // tasks.
        script.release();
        // Let every race and stretch end: the drains and stops left waiting pass on the virtual clock,
        // however late a starved task reaches its wait.
        realTimeUntil([] {
            if (platform::Task::running() == 0) return true;
            // Only moves the clock when something is waiting on it, half a second at a time, until
            // no task is left running.
            if (platform::Clock::parkedCount() > 0) platform::Clock::advance(0.5);
            return false;
        });
        platform::Task::waitAll();
        RazodiZedurid::setBackend(std::nullopt);
        StudioFirst::resetRecent();
    }
    // `body` on a thread of its own; a case that fails while it waits lets the script answer.
    template <class T>
    std::unique_ptr<Asked<T>> ask(std::function<T()> body) {
        // The release callback runs if a case fails while the body waits, so a held script call
        // cannot block the test forever.
        return std::make_unique<Asked<T>>(std::move(body), [this] { script.release(); });
    }
    // Runs `body` on a thread of its own until it ends, the clock standing still.
    template <class T>
    T run(std::function<T()> body) {
        return ask<T>(std::move(body))->reply();
    }
    // Lets a race's drain pass: once the race waits on the clock (with `others` threads known to wait
    // there too), the clock moves by exactly the drain, and not again before the race sends.
    static bool drain(int others = 0) {
        // Waits until the race thread, plus any others, is parked on the clock, and only then
        // moves the clock by the drain, once.
        if (!parked(others + 1)) return false;
        platform::Clock::advance(StudioFirst::drain);
        return true;
    }
    // The default of 32000 samples is a two-second take. The reader lambda keeps its own copy of
    // the samples.
    std::shared_ptr<StudioFirst> start(size_t count = 32000, std::shared_ptr<StudioStream> stream = nullptr,
                                       const std::string& heard = "hello there") {
        auto samples = tone(count);
        return StudioFirst::start([samples] { return samples; }, count, heard, {"Norvane"}, std::move(stream));
    }
};

// The budget steps up at 5, 15, 30 and 60 s, and each boundary takes the higher value (5 s gives
// 0.65). Up to 30 s the late limit is the budget plus one second. Past that it grows with length,
// so 45 s gives 2.4 and 90 s gives 3.9. Whisper hears up to 45 s.
TEST_F(Race, TheBudgetAndTheLateLimitFollowTheTakesLengthAndEachBoundaryBelongsToTheLongerRow) {
    struct Row {
        double seconds, budget, late;
    };
    const Row rows[] = {{0, 0.45, 1.45},  {4.999, 0.45, 1.45}, {5, 0.65, 1.65},  {14.99, 0.65, 1.65},
                        {15, 0.85, 1.85}, {29.99, 0.85, 1.85}, {30, 0.95, 1.95}, {45, 0.95, 2.4},
                        {59.9, 0.95, 2.847}, {60, 1.1, 3.0},   {90, 1.1, 3.9}};
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(StudioFirst::typeWait(r.seconds), r.budget) << r.seconds;
        EXPECT_NEAR(StudioFirst::lateLimit(r.seconds), r.late, 1e-9) << r.seconds;
    }
    EXPECT_EQ(StudioFirst::hearer(45), "whisper");
    EXPECT_EQ(StudioFirst::hearer(45.01), "nemotron");
}

// Waiting needs at least three remembered answers, with each answer's time compared with the
// budget for its audio length. The median of {0.9, 1.2, 0.8} on 2 s takes is 0.9 / 0.45 = 2, which
// is slow, so the take does not wait. One second against the 1.1 s budget of a 90 s take is on
// time.
TEST_F(Race, TheAnswerTimeMemoryDecidesWhetherATakeWaits) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> answers;  // (seconds, audio seconds)
        double takeSeconds;
        double wait;
    };
    const Case cases[] = {
        {"fewer than three", {{5, 2}, {5, 2}}, 2, 0.45},
        {"fewer than three, long take", {}, 90, 1.1},
        {"slow median", {{0.9, 2}, {1.2, 2}, {0.8, 2}}, 2, 0},
        {"fast median", {{0.3, 2}, {0.35, 2}, {0.9, 2}}, 2, 0.45},
        {"one second on long takes is on time", {{1, 90}, {1, 90}, {1, 90}}, 2, 0.45},
        {"one second on short takes is slow", {{1, 2}, {1, 2}, {1, 2}}, 2, 0},
        {"nine misses", std::vector<std::pair<double, double>>(9, {9, 2}), 2, 0},
        {"nine misses, four fast", {{9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {0.1, 2}, {0.1, 2}, {0.1, 2}, {0.1, 2}},
         2, 0},
        {"nine misses, five fast", {{9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2},
                                    {0.1, 2}, {0.1, 2}, {0.1, 2}, {0.1, 2}, {0.1, 2}}, 2, 0.45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioFirst::resetRecent();
        for (const auto& [s, a] : c.answers) StudioFirst::note(s, a);
        EXPECT_NEAR(StudioFirst::waitLeft(0, c.takeSeconds), c.wait, 1e-9);
    }
    StudioFirst::resetRecent();
    // With an empty memory the full 0.45 s budget of a 2 s take applies. Of that, 0.3 s since
    // key-up leaves 0.15 s, and 0.6 s leaves none, never a negative wait.
    EXPECT_NEAR(StudioFirst::waitLeft(0.3, 2), 0.15, 1e-9) << "the time since key-up is taken off";
    EXPECT_EQ(StudioFirst::waitLeft(0.6, 2), 0);
    for (double s : {0.9, 1.2, 0.8}) StudioFirst::note(s, 2);
    EXPECT_NEAR(*StudioFirst::recentMedian(), 2.0, 1e-9);
}

// Only a judgement of this Mac's words settles the take: overlap, empty and two_hearers_overlap
// do, while http statuses and hearer do not. length is judged but does not settle.
// two_hearers_empty settles only when this Mac's text is blank, and overlap does not settle once
// that text is blank.
TEST_F(Race, ARefusalSettlesTheTakeOnlyAsAJudgementOfThisMacsWords) {
    struct Case {
        std::optional<std::string> reason;
        const char* apple;
        bool settles;
    };
    const Case cases[] = {
        {std::nullopt, "Send it.", false},  {"overlap", "Send it.", true},         {"empty", "Send it.", true},
        {"two_hearers_overlap", "Send it.", true}, {"http-503", "Send it.", false}, {"http-400", "Send it.", false},
        {"http-409", "Send it.", false},    {"hearer", "Send it.", false},         {"http-422", "Twelve words", false},
        {"length", "Twelve words", false},  {"two_hearers_length", "Twelve words", false},
        {"two_hearers_empty", " \n ", true}, {"two_hearers_empty", "", true},      {"two_hearers_overlap", "", false},
        {"overlap", "  ", false},           {"hearer", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudioFirst::settles(c.reason, c.apple), c.settles) << c.reason.value_or("<none>") << " / " << c.apple;
    EXPECT_TRUE(StudioFirst::judged("length"));
    EXPECT_FALSE(StudioFirst::judged("http-422"));
}

// 3999 samples fall short of a quarter second and start nothing; 4000 give exactly 0.25 s. A
// resting server or the accuracy pass turned off also starts no race. Both settings are put back
// afterwards.
TEST_F(Race, ATakeUnderAQuarterSecondOrWithoutTheServerStartsNoRace) {
    EXPECT_FALSE(start(3999));
    EXPECT_EQ(script.count(), 0u);
    auto race = start(4000);
    ASSERT_TRUE(race);
    EXPECT_DOUBLE_EQ(race->audioSeconds(), 0.25);
    RazodiZedurid::Backend resting = script.backend();
    resting.resting = [] { return true; };
    RazodiZedurid::setBackend(resting);
    EXPECT_FALSE(start());
    RazodiZedurid::setBackend(script.backend());
    platform::Defaults::standard().setBool(Prefs::Key::accuracyPass, false);
    EXPECT_FALSE(start());
    platform::Defaults::standard().remove(Prefs::Key::accuracyPass);
}

TEST_F(Race, AnAnswerInsideTheWaitIsTypedAndALateOneIsNotSeenButNotedWhenItComes) {
    script.answer = [](const Script::Call&) { return RazodiZedurid::Heard{"Hello there.", "nemotron"}; };
    auto ready = start();
    ASSERT_TRUE(ready);
    // The wait begins while the race drains; once the drain has passed, the clock stands still, so the
    // answer comes inside the wait however slowly a busy machine sends it.
    auto asked = ask<std::optional<RefinerReply>>([&] { return ready->answer(0.4); });
    // One other thread, the one waiting for the answer, is parked on the clock besides the race.
    ASSERT_TRUE(drain(1)) << "the race drains and the answer waits";
    const auto got = asked->reply();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "Hello there.");
    EXPECT_EQ(got->by, "Nemotron on Murmelo's server");
    EXPECT_FALSE(got->onMac);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].hearing, "whisper");
    EXPECT_FALSE(script.calls[0].part);
    EXPECT_TRUE(script.calls[0].traced);
    // 3 + 0.08 × 2 s = 3.16 s.
    EXPECT_NEAR(script.calls[0].timeout, 3.16, 1e-9) << "cloud transcription's limit for 2 s";

    StudioFirst::resetRecent();
    // The second take's call is held, so its answer cannot come within the 0.2 s wait.
    script.held = true;
    auto late = start();
    const double before = platform::Clock::monotonic();
    auto waiting = ask<std::optional<RefinerReply>>([&] { return late->answer(0.2); });
    ASSERT_TRUE(drain(1));
    ASSERT_TRUE(script.waitForCalls(2)) << "the take went to the server, which holds its answer";
    ASSERT_TRUE(waiting->endWait());
    const auto none = waiting->reply();
    EXPECT_FALSE(none);
    EXPECT_LT(platform::Clock::monotonic() - before, 0.6);
    // No answer has arrived yet, so nothing is noted and the memory has no median.
    EXPECT_FALSE(StudioFirst::recentMedian());
    script.release();
    const auto after = run<std::optional<RefinerReply>>([&] { return late->result(); });
    ASSERT_TRUE(after) << "the late answer still comes to the result";
    // The late answer counts as one noted time, so two more make the three a median needs.
    StudioFirst::note(1, 2);
    StudioFirst::note(1, 2);
    EXPECT_TRUE(StudioFirst::recentMedian()) << "and is noted in the memory";

    // A server that never answers: the wait ends at its limit.
    script.held = true;
    auto never = start();
    const double t0 = platform::Clock::monotonic();
    auto unanswered = ask<std::optional<RefinerReply>>([&] { return never->answer(0.3); });
    ASSERT_TRUE(drain(1));
    ASSERT_TRUE(script.waitForCalls(3));
    ASSERT_TRUE(unanswered->endWait());
    EXPECT_FALSE(unanswered->reply());
    EXPECT_LT(platform::Clock::monotonic() - t0, 0.4);
    // A limit this small, zero or negative returns nothing without waiting on the clock.
    EXPECT_FALSE(never->answer(0.005)) << "a limit this small answers at once";
    EXPECT_FALSE(never->answer(0));
    EXPECT_FALSE(never->answer(-1));
}

TEST_F(Race, AMissNotesNineSecondsAndADeclineNotesNothing) {
    auto missed = start();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(run<std::optional<RefinerReply>>([&] { return missed->result(); }));
    StudioFirst::note(0.1, 2);
    StudioFirst::note(0.1, 2);
    EXPECT_NEAR(*StudioFirst::recentMedian(), 0.1 / 0.45, 1e-9) << "two fast, one nine-second miss";

    StudioFirst::resetRecent();
    // The script writes a 422 refusal with the reason "overlap" into the trace. As a judgement it
    // notes no time, so two further notes still leave fewer than three.
    script.refusalStatus = 422;
    auto declined = start();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(run<std::optional<RefinerReply>>([&] { return declined->result(); }));
    EXPECT_EQ(declined->trace().refusal(), std::optional<std::string>("overlap"));
    StudioFirst::note(0.1, 2);
    StudioFirst::note(0.1, 2);
    EXPECT_FALSE(StudioFirst::recentMedian()) << "a judgement is not an answer time";
}

TEST_F(Race, ARaceCancelledWhileItDrainsSendsNothing) {
    auto race = start();
    ASSERT_TRUE(race);
    // Cancelling before the drain has passed means the take is never handed to the script.
    race->cancel();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(run<std::optional<RefinerReply>>([&] { return race->result(); }));
    EXPECT_EQ(script.count(), 0u);
    StudioFirst::note(0.1, 2);
    StudioFirst::note(0.1, 2);
    EXPECT_FALSE(StudioFirst::recentMedian()) << "a cancelled race notes nothing";
}

// The server's words are typed early only while this Mac's stop is still running and the judge
// accepts them. A sound label such as "*sad*" is never typed. The judge is asked at most once.
TEST_F(Race, AheadTypesTheServersWordsOnlyBeforeThisMacsStopAndWhenTheJudgeTakesThem) {
    struct Case {
        const char* name;
        const char* answer;
        bool stopDone;  // this Mac's stop has already finished
        bool clear;
        bool typed;
    };
    const Case cases[] = {
        {"in time", "Hello there.", false, true, true},
        {"stop finished", "Hello there.", true, true, false},
        {"gate not clear", "Hello there.", false, false, false},
        {"a sound label", "*sad*", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.answer;
        script.answer = [text](const Script::Call&) { return RazodiZedurid::Heard{text, "whisper"}; };
        auto race = start(32000, nullptr, "Hello there");
        ASSERT_TRUE(race);
        // The server has answered before the early path asks.
        ASSERT_TRUE(drain());
        ASSERT_TRUE(run<std::optional<RefinerReply>>([&] { return race->result(); }));
        // Counts how often the judge is asked, which must be no more than once.
        std::atomic<int> asked{0};
        // This Mac's stop: finished already, or still running until the early path has answered.
        std::promise<std::string> finished;
        if (c.stopDone) finished.set_value("Hello there");
        const std::shared_future<std::string> stop = finished.get_future().share();
        const auto got = run<std::optional<std::pair<std::string, RefinerReply>>>([&] {
            return race->ahead(stop, 1, {"Norvane"}, [&] {
                ++asked;
                return c.clear;
            });
        });
        EXPECT_EQ(got.has_value(), c.typed);
        if (got) {
            EXPECT_EQ(got->first, "Hello there.");
            EXPECT_EQ(got->second.text, "Hello there.");
        }
        EXPECT_LE(asked.load(), 1);
        // With a limit of 0.005 seconds the early path gives nothing, even when the judge would
        // accept.
        EXPECT_FALSE(race->ahead(stop, 0.005, {}, [] { return true; }));
        // Fulfilling the stop here lets anything still waiting on it end before the next case.
        if (!c.stopDone) finished.set_value("Hello there");
    }
}

// A reader that gives nothing sends and notes nothing. A reader giving 4000 samples for a count of
// 32000 is still heard, and the take's length stays two seconds, taken from the count.
TEST_F(Race, SamplesThatDoNotEncodeOrFallShortOfTheCountAreHandledWithoutWaitingPastTheLimit) {
    script.answer = [](const Script::Call&) { return RazodiZedurid::Heard{"Hello.", "whisper"}; };
    // A reader that gives nothing: nothing encodes, nothing is sent, nothing noted.
    auto empty = StudioFirst::start([] { return std::vector<float>{}; }, 8000, "hello", {}, nullptr);
    ASSERT_TRUE(empty);
    ASSERT_TRUE(drain());
    EXPECT_FALSE(run<std::optional<RefinerReply>>([&] { return empty->result(); }));
    EXPECT_EQ(script.count(), 0u);
    StudioFirst::note(0.1, 2);
    StudioFirst::note(0.1, 2);
    EXPECT_FALSE(StudioFirst::recentMedian());
    // A reader shorter than the count: what it gives is heard, the take's length stays the count's.
    auto shorter = StudioFirst::start([] { return tone(4000); }, 32000, "hello", {}, nullptr);
    ASSERT_TRUE(shorter);
    ASSERT_TRUE(drain());
    EXPECT_DOUBLE_EQ(shorter->audioSeconds(), 2);
    EXPECT_TRUE(run<std::optional<RefinerReply>>([&] { return shorter->result(); }));
    EXPECT_EQ(script.count(), 1u);
}

// ---- stretches ----

class Stream : public Race {
protected:
    // Twenty seconds of audio at 16 kHz.
    std::vector<float> audio = tone(16000 * 20);
    std::shared_ptr<StudioStream> stream(double minStretch = 6) {
        return StudioStream::make([this] { return audio; }, {"Norvane"}, true, minStretch);
    }
};

// Pieces add up until they span the minimum of 6 s since the last cut. The first send covers 0 to
// 6.5 + 0.08 = 6.58 s. " four" ends at 12.58, exactly 6 s past that cut, so its slice runs from
// 6.58 to 12.66, which is 6.08 s.
TEST_F(Stream, PiecesAreCutIntoStretchesAtTheirEndsPlusEightyMilliseconds) {
    script.answer = [](const Script::Call& c) { return RazodiZedurid::Heard{"[" + c.heard + "]", std::nullopt}; };
    auto s = stream();
    s->piece("one", 0, 2);
    s->piece(" two", 2, 4);
    EXPECT_FALSE(s->streamed());
    s->piece(" three", 4, 6.5);
    ASSERT_TRUE(s->streamed());
    ASSERT_TRUE(script.waitForCalls(1));
    EXPECT_EQ(script.calls[0].heard, "one two three");
    EXPECT_TRUE(script.calls[0].part);
    EXPECT_NEAR(sliceSeconds(script.calls[0].timeout), 6.58, 1e-6) << "0 s to 6.58 s";
    // Exactly the minimum after the last cut sends; the next stretch begins at 6.58 s.
    s->piece(" four", 6.5, 12.58);
    ASSERT_TRUE(script.waitForCalls(2));
    EXPECT_NEAR(sliceSeconds(script.calls[1].timeout), 6.08, 1e-6);
    // Only white space: nothing sent, but the cut moves on and the sent text grows.
    s->piece("   ", 12.58, 19);
    // The white-space piece was not sent, but its text still joins the sent text and the cut moves
    // past it.
    EXPECT_EQ(s->sentText(), "one two three four   ");
    s->piece(" five", 19, 19.5);

    // The whole text matches what the stretches were given, so finish joins their three answers
    // and sends only the tail.
    const auto whole = run<std::optional<std::string>>([&] { return s->finish("one two three four five", audio); });
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "[one two three] [four] [five]");
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_NEAR(sliceSeconds(script.calls[2].timeout), 20 - 19.08, 1e-6) << "the tail from the last cut to the end";
}

// An end before the last one adds no length. An end past the audio is clamped to its 20 s, so the
// second slice runs from 7.08 to 20 s.
TEST_F(Stream, EndTimesGoingBackwardsOrPastTheAudioAreKeptWithinTheTake) {
    script.answer = [](const Script::Call& c) { return RazodiZedurid::Heard{c.heard, std::nullopt}; };
    auto s = stream();
    s->piece("one", 0, 7);
    s->piece(" two", 7, 3);  // backwards: not a stretch's length yet
    ASSERT_TRUE(script.waitForCalls(1));
    EXPECT_EQ(s->sentText(), "one");
    s->piece(" three", 3, 40);  // past the 20 s of audio: the slice ends with the audio
    ASSERT_TRUE(script.waitForCalls(2));
    EXPECT_EQ(script.calls[1].heard, "two three");
    EXPECT_NEAR(sliceSeconds(script.calls[1].timeout), 20 - 7.08, 1e-6);
    EXPECT_EQ(run<std::optional<std::string>>([&] { return s->finish("one two three", audio); }),
              std::optional<std::string>("one two three"));
}

// Words that changed since the stretches were sent make finish answer nothing, but the same stream
// still answers once it is given matching text. The tail after the first cut is heard from 4000
// samples, a quarter second, and not from 3999.
TEST_F(Stream, FinishAnswersNothingForWordsThatChangedShortTailsAndFailedStretches) {
    script.answer = [](const Script::Call& c) { return RazodiZedurid::Heard{c.heard, std::nullopt}; };
    {
        auto s = stream();
        s->piece("send the deck", 0, 6);
        EXPECT_FALSE(run<std::optional<std::string>>([&] { return s->finish("sent the deck today", audio); }));
        EXPECT_EQ(run<std::optional<std::string>>([&] { return s->finish("send the deck", audio); }),
                  std::optional<std::string>("send the deck")) << "nothing left: no tail";
    }
    for (const auto& [tail, heard] : std::vector<std::pair<size_t, bool>>{{3999, false}, {4000, true}}) {
        SCOPED_TRACE(tail);
        auto s = stream();
        s->piece("send the deck", 0, 6);
        // 6.08 s × 16000 = 97280 samples, where the first stretch's slice ended.
        const size_t from = static_cast<size_t>(6.08 * 16000);
        std::vector<float> all = tone(from + tail);
        EXPECT_EQ(run<std::optional<std::string>>([&] { return s->finish("send the deck today", all); }).has_value(), heard);
    }
    {
        // A stretch under half a second is not heard, and the stream answers nothing.
        audio = tone(7999);
        auto s = stream(0.1);
        s->piece("hi", 0, 0.5);
        EXPECT_FALSE(run<std::optional<std::string>>([&] { return s->finish("hi", audio); }));
    }
}

// Every stretch fails, so the race sends the whole take exactly once, and that answer, with
// Whisper as its hearer, is the result.
TEST_F(Stream, AFailedStreamFallsBackToTheWholeTakeOnce) {
    script.answer = [](const Script::Call& c) -> std::optional<RazodiZedurid::Heard> {
        if (c.part) return std::nullopt;
        return RazodiZedurid::Heard{"Send the deck today.", "whisper"};
    };
    auto s = stream();
    s->piece("send the deck", 0, 6);
    auto race = start(16000 * 8, s, "send the deck today");
    ASSERT_TRUE(drain());
    const auto got = run<std::optional<RefinerReply>>([&] { return race->result(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "Send the deck today.");
    EXPECT_EQ(got->by, "Whisper on Murmelo's server");
    int whole = 0;
    for (const auto& c : script.calls) whole += c.part ? 0 : 1;
    EXPECT_EQ(whole, 1);
}

// Both stretches answer, so their joined words are the result, with no whole-take request. With no
// hearer named in the answers, the result is credited to Nemotron.
TEST_F(Stream, AStreamThatFinishesAnswersForTheWholeTakeWithoutAWholeRequest) {
    script.answer = [](const Script::Call& c) { return RazodiZedurid::Heard{c.heard == "send the deck" ? "Send the deck" : "to Norvane.", std::nullopt}; };
    auto s = stream();
    s->piece("send the deck", 0, 6);
    auto race = start(16000 * 8, s, "send the deck to norvane");
    ASSERT_TRUE(drain());
    const auto got = run<std::optional<RefinerReply>>([&] { return race->result(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "Send the deck to Norvane.");
    EXPECT_EQ(got->by, "Nemotron on Murmelo's server");
    for (const auto& c : script.calls) EXPECT_TRUE(c.part);
}

// The stretch is held while the stream is cancelled, so even its answer, once released, is
// dropped.
TEST_F(Stream, CancellingMakesEveryStretchAnswerNothing) {
    script.held = true;
    script.answer = [](const Script::Call& c) { return RazodiZedurid::Heard{c.heard, std::nullopt}; };
    auto s = stream();
    s->piece("send the deck", 0, 6);
    ASSERT_TRUE(script.waitForCalls(1));
    s->cancel();
    script.release();
    EXPECT_FALSE(run<std::optional<std::string>>([&] { return s->finish("send the deck", audio); }));
}

// A stored length of 2 or 9 is used whether or not the switch is set, while 1.5 is ignored.
// Without a usable stored length it is 6 with the switch on and 30 without it.
TEST_F(Stream, TheStretchLengthComesFromItsSettings) {
    struct Case {
        std::optional<double> stored;
        std::optional<bool> on;
        double stretch;
    };
    const Case cases[] = {{std::nullopt, std::nullopt, 30}, {std::nullopt, true, 6}, {1.5, true, 6},
                          {1.5, std::nullopt, 30},          {2, std::nullopt, 2},    {9, true, 9}};
    auto& d = platform::Defaults::standard();
    for (const auto& c : cases) {
        d.remove(StudioStream::minStretchKey);
        d.remove(StudioStream::enabledKey);
        if (c.stored) d.setReal(StudioStream::minStretchKey, *c.stored);
        if (c.on) d.setBool(StudioStream::enabledKey, *c.on);
        EXPECT_DOUBLE_EQ(StudioStream::defaultStretch(), c.stretch);
    }
    // A string where a flag belongs reads as off.
    d.setString(StudioStream::enabledKey, "yes");
    EXPECT_FALSE(StudioStream::enabled()) << "not a flag reads off";
    d.remove(StudioStream::minStretchKey);
    d.remove(StudioStream::enabledKey);
}

TEST(StudioStreamSelftest, PassesAndTheOrderDecoyCatchesAJoinThatSorts) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(StudioStream::selftest());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("PASS studiostream: stretches join in order"), std::string::npos);
    // The decoy sorts the parts before joining. The order check must catch this, and the real join
    // is restored before the expectation runs.
    StudioStream::joinRule() = [](std::vector<std::string> t) {
        std::sort(t.begin(), t.end());
        return StudioStream::join(t);
    };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StudioStream::selftest());
    const auto out = testing::internal::GetCapturedStdout();
    StudioStream::joinRule() = &StudioStream::join;
    EXPECT_NE(out.find("FAIL studiostream/join-order (decoy: reversed parts differ)"), std::string::npos) << out;
}

TEST(StudioFirstSelftest, PassesAndTheLateDecoyCatchesAWaitThatHoldsTheText) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(StudioFirst::selftest());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("PASS studiofirst: "), std::string::npos);
    // With this decoy a late answer holds the text, which the self-test must report as a failure.
    // Setting it back to false restores the standard rule.
    StudioFirst::lateHolds() = [] { return true; };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StudioFirst::selftest());
    const auto out = testing::internal::GetCapturedStdout();
    StudioFirst::lateHolds() = [] { return false; };
    EXPECT_NE(out.find("FAIL studiofirst/a-late-answer-never-holds-the-text"), std::string::npos) << out;
}

// One take from a WAV fixture through the race against the loopback hearing server.
TEST_F(Hearing, ARaceSendsTheTakeFromItsRecordingToTheServer) {
    signIn();
    seedAccess();
    server.on("/v1/polish", heard("Open the window."));
    RazodiZedurid::setBackend(RazodiZedurid::serverBackend(*client));
    // The fixture is loaded as 16 kHz samples, and its count becomes the take's length.
    const auto samples = EarlyRefine::load16k(std::string(MURMELO_FIXTURES) + "/speech/open-the-window.wav");
    ASSERT_TRUE(samples);
    // The heard text is sent trimmed, as "open the window".
    auto race = StudioFirst::start([s = *samples] { return s; }, samples->size(), " open the window ", {"Norvane"}, nullptr);
    ASSERT_TRUE(race);
    // The wait begins while the race drains; after the drain the clock stands still while the server
    // answers, so the answer comes inside the wait however long a busy machine takes to send the take.
    Asked<std::optional<RefinerReply>> asked([&] { return race->answer(3); });
    // The race and the thread waiting for its answer are both parked on the clock.
    ASSERT_TRUE(parked(2)) << "the race drains and the answer waits";
    platform::Clock::advance(StudioFirst::drain);
    const auto got = asked.reply();
    // The backend is cleared and every task has ended before the checks, so nothing still runs
    // against the server.
    RazodiZedurid::setBackend(std::nullopt);
    platform::Task::waitAll();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "Open the window.");
    const auto sent = at("/v1/polish");
    ASSERT_EQ(sent.size(), 1u);
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["text"], "open the window");
    EXPECT_EQ(body["take"], race->trace().take());
    EXPECT_EQ(body["hearing"], "whisper");
    EXPECT_EQ(body["keep"], true);
    EXPECT_EQ(body["audio_type"], "flac");
    // The audio field is base64 that decodes to a FLAC stream, which begins with the "fLaC"
    // marker.
    const auto flac = platform::Crypto::unbase64(body["audio"].get<std::string>());
    ASSERT_TRUE(flac);
    EXPECT_EQ(flac->substr(0, 4), "fLaC");
}

}  // namespace
}  // namespace murmelo::test
