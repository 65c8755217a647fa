// Early refine on the virtual clock against the real helper program running its scripted engine: the
// tick's plain readings and cuts, heardSoFar, finish, and readings that land after their take ended.
#include "HelperFixture.h"

#include "speech/EarlyRefine.h"

#include "platform/Defaults.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace murmelo::test {
namespace {

class EarlyRefineTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        // The stored setting is removed so each test starts from its default; only the
        // rankFromWhisper case writes it back.
        platform::Defaults::standard().remove(EarlyRefine::enabledKey);
        // 960000 samples are 60 s at the 16000 samples per second the tests count in: 48000 is 3 s
        // and 64000 is 4 s.
        take.resize(960000);
        // A steady sine at amplitude 0.5 leaves no quiet stretch anywhere except the one zeroed
        // below, so a cut can only land in that pause or where nothing quieter exists.
        for (size_t i = 0; i < take.size(); ++i) take[i] = float(0.5 * std::sin(0.05 * double(i)));
        // 3200 zeroed samples (0.2 s) from 376000 to 379200; the cut tests expect the first cut
        // inside this range.
        std::fill(take.begin() + 376000, take.begin() + 379200, 0.0f);  // a pause in the first 25 s
        early = std::make_unique<EarlyRefine>();
    }
    void TearDown() override {
        // The EarlyRefine goes first, then the shared Refiner is stopped and waited off, so the
        // next test's sharedReady launches a new helper that reads that test's script.
        early.reset();
        Refiner::shared().stop();
        eventually([] { return Refiner::shared().state() == RefinerState::off(); });
        HelperTest::TearDown();
    }

    // The app's helper, running the given script.
    void sharedReady(nlohmann::json s) {
        // The helper appends to this log, so it is removed first and sentOps sees only the lines
        // this launch read.
        platform::Files::remove(logPath);
        // The script must be written before start, since the helper reads it when it is launched.
        script(std::move(s));
        Refiner::shared().start("early-model");
        ASSERT_TRUE(eventually([] { return Refiner::shared().isReady(); })) << Refiner::shared().state().describe();
    }
    // The script is read only at launch, so a new one needs the shared helper fully off first; the
    // looped tests call this per case so the step list starts over.
    void restartShared(nlohmann::json s) {
        Refiner::shared().stop();
        ASSERT_TRUE(eventually([] { return Refiner::shared().state() == RefinerState::off(); }));
        sharedReady(std::move(s));
    }
    void begin(bool hear) {
        // Three callbacks feed EarlyRefine: the samples recorded so far, a copy of those samples,
        // and the hint that cut parts carry as their prompt (see the second request in
        // NoReadingAfterTheFirstCut).
        early->begin([this] { return count.load(); },
                     [this] {
                         // The copy is bounded by samplesLimit as well as count, so a test can
                         // hand over fewer samples than the count says exist.
                         const size_t n = std::min(std::min(count.load(), samplesLimit.load()), take.size());
                         return std::vector<float>(take.begin(), take.begin() + long(n));
                     },
                     [] { return std::string("Alder, Birch."); }, "en", hear);
    }
    // The count is set before the virtual clock moves one second; the tests expect that second to
    // run EarlyRefine's tick against the new count.
    void tickAt(size_t samples) {
        count = samples;
        platform::Clock::advance(1.0);
    }
    // Refine requests the helper has read, and the last one's id.
    size_t requests() { return sentOps("refine").size(); }
    bool requestsReach(size_t n) { return eventually([&] { return requests() >= n; }); }
    // An empty id means the helper has read no refine request yet.
    std::string lastId() {
        auto r = sentOps("refine");
        return r.empty() ? std::string() : r.back().value("id", "");
    }
    // Every earlier answer of the shared helper has been delivered once this one is (it answers in
    // order), and its landing has run once the main loop is drained.
    void flushHelper() {
        // One second of zeros with no tag and a 30 s timeout; its answer arriving means every
        // earlier answer was delivered too, and draining the main loop runs the landings they
        // posted.
        Answer marker;
        Refiner::shared().refine(std::vector<float>(16000, 0.0f), "", "en", 30.0, std::nullopt, marker.done());
        ASSERT_TRUE(marker.answered());
        platform::RunLoop::main().drainPosted();
    }

    std::vector<float> take;
    std::atomic<size_t> count{0};
    std::atomic<size_t> samplesLimit{SIZE_MAX};
    std::unique_ptr<EarlyRefine> early;
};

// The script answers the first request and leaves every later one waiting for a cancel, because
// the last step repeats.
TEST_F(EarlyRefineTest, PlainReadingsAtThreeSecondsThenEveryFourOneAtATime) {
    sharedReady(steps({{{"text", "first reading"}}, {{"waitCancel", true}}}));
    begin(true);
    tickAt(47999);
    EXPECT_EQ(early->heardReads(), 0);
    // 48000 samples (3 s) start the first plain reading and 47999 do not; the next one is due
    // 64000 samples (4 s) later, at 112000.
    tickAt(48000);
    EXPECT_EQ(early->heardReads(), 1);
    ASSERT_TRUE(requestsReach(1));
    // A plain reading carries no prompt; only cut parts carry the hint.
    EXPECT_EQ(sentOps("refine")[0].value("prompt", "?"), "");
    ASSERT_TRUE(eventually([&] { return early->lastHeard().has_value(); }));
    EXPECT_EQ(early->lastHeard(), (EarlyRefine::Heard{"first reading", 48000}));

    tickAt(111999);
    EXPECT_EQ(early->heardReads(), 1);
    tickAt(112000);
    EXPECT_EQ(early->heardReads(), 2);
    ASSERT_TRUE(requestsReach(2));
    const std::string second = lastId();
    // Waiting until the helper has begun hearing the second request makes it truly in flight
    // rather than queued.
    ASSERT_TRUE(began(second));
    // 300000 is due by count but stays before the cut window at 320000, so only the reading in
    // flight holds the count at 2.
    tickAt(300000);
    EXPECT_EQ(early->heardReads(), 2) << "a second reading while one is in flight";

    // Key-up: the reading in flight does not answer within the wait; the last one is used and the
    // request withdrawn.
    const double before = platform::Clock::monotonic();
    // On the main thread the wait spends virtual time: it ends after keyUpWait and hands back the
    // last finished reading, the one of 48000 samples.
    EXPECT_EQ(early->heardSoFar(EarlyRefine::keyUpWait), (EarlyRefine::Heard{"first reading", 48000}));
    EXPECT_NEAR(platform::Clock::monotonic() - before, EarlyRefine::keyUpWait, 0.02);
    // The withdrawal shows in the log as a cancel line carrying the second reading's id.
    ASSERT_TRUE(eventually([&] {
        for (auto& c : sentOps("cancel"))
            if (c.value("id", "") == second) return true;
        return false;
    }));
    ASSERT_TRUE(eventually([&] { return !early->readingInFlight(); }));
    tickAt(364000);
    EXPECT_EQ(early->heardReads(), 2) << "readings go on after key-up";
}

TEST_F(EarlyRefineTest, HeardSoFarWithNothingOrAFinishedReadingAnswersAtOnce) {
    const double start = platform::Clock::monotonic();
    // Before any begin there is no reading at all, so the answer is none.
    EXPECT_FALSE(early->heardSoFar(EarlyRefine::keyUpWait));
    sharedReady(steps({{{"text", "all of it"}}}));
    begin(true);
    tickAt(64000);
    ASSERT_TRUE(eventually([&] { return early->lastHeard().has_value(); }));
    const double before = platform::Clock::monotonic();
    EXPECT_EQ(early->heardSoFar(EarlyRefine::keyUpWait), (EarlyRefine::Heard{"all of it", 64000}));
    // With a finished reading and none in flight the answer comes without advancing the virtual
    // clock.
    EXPECT_EQ(platform::Clock::monotonic(), before) << "waited with nothing in flight";
    // The one-second tick moved the clock, so an unchanged clock above really means no wait.
    EXPECT_GT(before, start);
}

TEST_F(EarlyRefineTest, HeardSoFarTakesAReadingThatAnswersWithinTheWait) {
    sharedReady(steps({{{"delay", 0.2}, {"text", "just in time"}}}));
    begin(true);
    tickAt(48000);
    ASSERT_TRUE(early->readingInFlight());
    // On a worker, as the session calls it: the wait's limit is virtual and does not pass, so the
    // reading's real answer wins.
    std::optional<EarlyRefine::Heard> got;
    // The helper's 0.2 s delay is real time while the wait's limit is virtual, so on a worker the
    // real answer lands first and nothing is cancelled.
    std::thread keyUp([&] { got = early->heardSoFar(EarlyRefine::keyUpWait); });
    keyUp.join();
    EXPECT_EQ(got, (EarlyRefine::Heard{"just in time", 48000}));
    EXPECT_TRUE(sentOps("cancel").empty());
}

TEST_F(EarlyRefineTest, NoReadingAfterTheFirstCut) {
    sharedReady(steps({{{"waitCancel", true}}, {{"text", "part one"}}}));
    begin(true);
    tickAt(48000);
    ASSERT_TRUE(requestsReach(1));
    ASSERT_TRUE(began(lastId()));
    // The first request stays busy until cancelled; 400000 samples reach past the pause, so the
    // take is cut there.
    tickAt(400000);  // the reading is busy; the take is cut
    EXPECT_EQ(early->earlyParts(), 1u);
    EXPECT_GE(early->cut(), 376000u);
    EXPECT_LE(early->cut(), 379200u);
    ASSERT_TRUE(requestsReach(2));
    EXPECT_EQ(sentOps("refine")[1].value("prompt", ""), "Alder, Birch.");
    // Cancelling by heardTag ends the busy reading; the part after it gets the script's second
    // step.
    Refiner::shared().cancel(EarlyRefine::heardTag);
    ASSERT_TRUE(eventually([&] { return !early->readingInFlight(); }));
    tickAt(400000);  // due by count, but a cut was made
    EXPECT_EQ(early->heardReads(), 1);
}

// One case: whether the shared helper is running, the hear flag, and the stored enabledKey value,
// or nullopt to leave it removed.
struct Off {
    const char* what;
    bool helper;
    bool hear;
    std::optional<bool> stored;
};

TEST_F(EarlyRefineTest, NoReadingsWhenTheHelperIsNotReadyOrTheyAreOff) {
    const Off cases[] = {
        {"helper not ready", false, true, std::nullopt},
        {"rankFromWhisper false", true, true, false},
        {"hear false", true, false, std::nullopt},
    };
    // The helper is started once, at the first case that needs it, and kept for the rest; the
    // not-ready case comes first so it still sees the helper off.
    bool started = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.helper && !started) {
            sharedReady(steps({{{"text", "part"}}}));
            started = true;
        }
        if (c.stored) platform::Defaults::standard().setBool(EarlyRefine::enabledKey, *c.stored);
        else platform::Defaults::standard().remove(EarlyRefine::enabledKey);
        // The log keeps growing across cases, so requests are counted from this baseline.
        const size_t before = requests();
        begin(c.hear);
        // Each of these counts would be due for a plain reading, 3, 7 and 11 s in.
        for (size_t n : {48000u, 112000u, 176000u}) tickAt(n);
        EXPECT_EQ(early->heardReads(), 0);
        EXPECT_FALSE(early->readingInFlight());
        tickAt(400000);  // the cut does not look at readiness
        EXPECT_EQ(early->earlyParts(), 1u);
        if (!c.helper) {
            // A part sent to a helper that is not ready answers none at once, and finish gives up.
            EXPECT_FALSE(early->finish(take, "", 5.0));
            EXPECT_EQ(early->earlyParts(), 0u);
            EXPECT_FALSE(early->ticking());
            EXPECT_EQ(requests(), before);
        } else {
            ASSERT_TRUE(requestsReach(before + 1));
            // Cancel ends this take before the next case begins a new one.
            early->cancel();
        }
    }
}

TEST_F(EarlyRefineTest, AReadingThatLandsAfterItsTakeEndedIsDropped) {
    for (const bool newTake : {false, true}) {
        SCOPED_TRACE(newTake ? "a new begin" : "cancel");
        // A restart per case makes the delayed step the first request and marker the one after it.
        restartShared(steps({{{"delay", 0.2}, {"text", "late words"}}, {{"text", "marker"}}}));
        begin(true);
        tickAt(48000);
        ASSERT_TRUE(early->readingInFlight());
        if (newTake) begin(true);
        else early->cancel();
        EXPECT_EQ(early->heardReads(), 0);
        EXPECT_FALSE(early->readingInFlight());
        // flushHelper waits until the late answer has certainly been delivered and its landing has
        // run.
        flushHelper();
        EXPECT_FALSE(early->lastHeard()) << "a reading of the old take landed";
        EXPECT_EQ(early->heardReads(), 0);
        // The take is ended before the next case's restart.
        early->cancel();
    }
}

TEST_F(EarlyRefineTest, ASixtySecondTakeIsCutTwiceAsItGrows) {
    sharedReady(steps({{{"text", "one"}}, {{"text", "two"}}, {{"text", "three"}}}));
    // hear off, so every request the helper reads is a cut part or the tail.
    begin(false);
    std::vector<size_t> cuts;
    // Ticks 1 s apart over the whole 60 s take.
    for (size_t n = 16000; n <= 960000; n += 16000) {
        tickAt(n);
        if (cuts.size() < early->earlyParts()) {
            cuts.push_back(early->cut());
            // The helper answers in the order it reads; let each part reach it before the next.
            ASSERT_TRUE(requestsReach(cuts.size()));
        }
    }
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_GE(cuts[0], 376000u);
    EXPECT_LE(cuts[0], 379200u);
    // The second cut falls 320000 to 448000 samples (20 to 28 s) after the first.
    EXPECT_GE(cuts[1] - cuts[0], 320000u);
    EXPECT_LE(cuts[1] - cuts[0], 448000u);
    ASSERT_TRUE(requestsReach(2));
    // finish sends the rest after the second cut as the tail, the third request, and joins the
    // three answers in order.
    const auto reply = early->finish(take, "Final hint.", 10.0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "one two three");
    EXPECT_EQ(reply->by, "Whisper");
    EXPECT_TRUE(reply->onMac);
    // The tail carries finish's own hint, not the one given to begin.
    EXPECT_EQ(sentOps("refine").back().value("prompt", ""), "Final hint.");
}

TEST_F(EarlyRefineTest, SamplesShorterThanTheCountMakeNoCutPastThem) {
    sharedReady(steps({{{"text", "x"}}}));
    begin(false);
    // With count at 400000 but only 300000 samples handed over, nothing reaches the window, so no
    // cut is made.
    samplesLimit = 300000;  // the window begins at 320000
    tickAt(400000);
    EXPECT_EQ(early->earlyParts(), 0u);
    samplesLimit = 330000;  // the window is 10000 samples: cut in it, within what was read
    tickAt(400000);
    ASSERT_EQ(early->earlyParts(), 1u);
    EXPECT_GE(early->cut(), 320000u);
    EXPECT_LE(early->cut(), 330000u);
}

// One finish case: the part's and the tail's script steps, how many samples follow the cut, the
// joined text or none, and the refine requests expected.
struct Ending {
    const char* what;
    nlohmann::json part;
    nlohmann::json tail;
    size_t tailSamples;
    std::optional<std::string> expected;
    size_t requests;  // refine requests in all
};

TEST_F(EarlyRefineTest, FinishJoinsThePartsAndTheTail) {
    const Ending cases[] = {
        {"part and tail", {{"text", "  part one \n"}}, {{"text", " and the tail."}}, 100000, "part one and the tail.", 2},
        {"a short tail is not heard", {{"text", "part one"}}, {{"text", "never"}}, 3999, "part one", 1},
        {"a tail of 4000 is heard", {{"text", "part one"}}, {{"text", "tail"}}, 4000, "part one tail", 2},
        {"an empty part leaves no double space", {{"text", "   "}}, {{"text", "tail"}}, 100000, "tail", 2},
        {"a failed part", {{"noText", true}}, {{"text", "tail"}}, 100000, std::nullopt, 2},
        {"a failed tail", {{"text", "part"}}, {{"noText", true}}, 100000, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restartShared(steps({c.part, c.tail}));
        begin(false);
        tickAt(400000);
        ASSERT_EQ(early->earlyParts(), 1u);
        ASSERT_TRUE(requestsReach(1));  // the part reaches the helper before the tail
        const size_t cut = early->cut();
        // The finished take ends tailSamples past the cut.
        const std::vector<float> all(take.begin(), take.begin() + long(cut + c.tailSamples));
        const auto reply = early->finish(all, "P", 10.0);
        EXPECT_EQ(reply ? std::optional<std::string>(reply->text) : std::nullopt, c.expected);
        EXPECT_EQ(requests(), c.requests);
        // finish always resets the take: no ticking, no parts, cut back to 0.
        EXPECT_FALSE(early->ticking());
        EXPECT_EQ(early->earlyParts(), 0u);
        EXPECT_EQ(early->cut(), 0u);
    }
}

TEST_F(EarlyRefineTest, FinishOfATakeNeverCutIsNoneAndIdle) {
    sharedReady(steps({{{"text", "x"}}}));
    begin(true);
    tickAt(200000);
    EXPECT_TRUE(early->ticking());
    // A take that was never cut gets none from finish, which also stops the ticking.
    EXPECT_FALSE(early->finish(std::vector<float>(200000, 0.1f), "", 5.0));
    EXPECT_FALSE(early->ticking());
    EXPECT_EQ(early->heardReads(), 0);
    // Fewer samples than the cut: also none.
    begin(false);
    tickAt(400000);
    ASSERT_EQ(early->earlyParts(), 1u);
    // 1000 samples end before the cut near 376000, so there is no tail and the answer is none.
    EXPECT_FALSE(early->finish(std::vector<float>(1000, 0.1f), "", 5.0));
    EXPECT_EQ(early->earlyParts(), 0u);
}

}  // namespace
}  // namespace murmelo::test
