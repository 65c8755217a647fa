/*
 * Tests FinishOpening::run, which takes a finished take's FinishArgs and hands a TakeState and
 * FormatResult to its callback. args() builds a 20-second silent take with an unmarked timing
 * record and, on request, a ServerRace forwarding to the fakes. open() runs the opening and drives
 * the fake scheduler until the callback fires. Cases cover a server answer already in hand or
 * waited for, short takes typed at once, hearing preparation, budget and route, and the wait for a
 * page host before the polish level is read. SessionHooks are set per test to steer each path.
 */
#include "session/FinishOpening.h"

#include "core/Prefs.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/session/SessionFakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace murmelo;
using murmelo::test::Fakes;
using murmelo::test::Script;
using platform::Clock;

namespace {

using Strings = std::vector<std::string>;
using Tags = std::vector<std::pair<std::string, std::string>>;

// The race's result and cancel forward to f, captured by reference, so f must outlive the run. The
// refusal answers nothing unless a case replaces it.
FinishArgs args(Fakes& f, bool race) {
    FinishArgs a;
    a.raw = "meet ann at noon";
    a.segments = {"meet ann at noon"};
    // 16000 samples per second for 20 seconds.
    a.samples = Samples(16000 * 20, 0.f);  // 20 s: too long to type at once
    a.timing = std::make_shared<DictationTiming>(false, std::nullopt, Clock::now());
    if (race) {
        auto r = std::make_shared<ServerRace>();
        r->result = [&f](const Cancel& c) { return f.serverResult(c); };
        r->cancel = [&f] { f.serverCancelled = true; };
        r->refusal = [] { return std::optional<std::string>(); };
        a.studio = r;
    }
    return a;
}

struct Ran {
    std::shared_ptr<TakeState> take;
    FormatResult result;
};

// The callback writes into locals by reference, and drive() keeps advancing until it has fired, so
// nothing it touches is gone when it runs.
Ran open(FinishArgs a) {
    Ran out;
    bool finished = false;
    FinishOpening::run(std::move(a), [&](std::shared_ptr<TakeState> t, FormatResult r) {
        out.take = std::move(t);
        out.result = std::move(r);
        finished = true;
    });
    test::drive([&] { return finished; });
    return out;
}

// Names of the take's timing parts, in the order they were marked.
Strings marks(const TakeState& t) {
    Strings out;
    for (const auto& [name, _] : t.timing->parts()) out.push_back(name);
    return out;
}

// Value of the first tag with this key, or nothing if the take has none.
std::optional<std::string> tagOf(const TakeState& t, const std::string& key) {
    for (const auto& [k, v] : t.timing->tags())
        if (k == key) return v;
    return std::nullopt;
}

// With the answer already present, it is typed at once with its 0.6 s and used as the text. No
// fake is called, and the marks run audio, refine, context, format.
TEST(FinishOpening, ServerAnswerInHandIsTheReading) {
    Clock::useVirtual();
    Fakes f;
    auto a = args(f, true);
    a.ahead = std::make_pair(std::string("Meet Ann at noon."), HearingReply{"Meet Ann at noon.", 0.6, "Studio", false});
    const auto ran = open(std::move(a));
    EXPECT_EQ(f.events(), (Strings{"studiofirst.typed", "refine.applied"}));
    EXPECT_DOUBLE_EQ(f.eventSeconds("studiofirst.typed"), 0.6);
    EXPECT_EQ(ran.take->text, "Meet Ann at noon.");
    EXPECT_EQ(ran.take->receipt.by, "Studio");
    EXPECT_TRUE(ran.take->heardInCloud);
    EXPECT_TRUE(ran.take->serverAnswered);
    EXPECT_EQ(tagOf(*ran.take, "studio"), "typed");
    EXPECT_TRUE(f.callNames().empty());
    EXPECT_EQ(marks(*ran.take), (Strings{"audio", "refine", "context", "format"}));
}

// One waiting case: the scripted server, whether the judge keeps the local reading, the refusal,
// and the expected events, studio tag and text.
struct Wait {
    const char* name;
    Script server;
    bool keeps;
    std::optional<std::string> refusal;
    Strings events;
    std::optional<std::string> studioTag;
    std::string text;
};

// Each case allows a 0.45 s wait. An answer at 0.3 s lands within it and is typed, unless the
// judge keeps the local text and the second hearings follow. A server that never answers is late,
// and a refusal that settles tags the take as refused. Every case ends with the format mark.
TEST(FinishOpening, ServerAnswerWaitedFor) {
    const std::vector<Wait> cases = {
        {"answer used", Script::answer("Meet Ann at noon.", 0.3, "Studio", false), false, std::nullopt,
         {"studiofirst.typed", "refine.applied"}, "typed", "Meet Ann at noon."},
        {"answer kept: the second hearings follow", Script::answer("Meet an at noon.", 0.3, "Studio", false), true,
         std::nullopt, {"studiofirst.kept", "refine.rank.apple", "refine.unanswered"}, "kept", "meet ann at noon"},
        {"late", Script::never(), false, std::nullopt, {"studiofirst.late", "refine.rank.apple", "refine.unanswered"},
         "late", "meet ann at noon"},
        {"refusal that settles", Script::nothing(0.1), false, "overlap", {"studiofirst.late", "studiofirst.settled"},
         "refused", "meet ann at noon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::useVirtual();
        Fakes f;
        f.set("server", c.server);
        f.judgeKeeps = c.keeps;
        SessionHooks::studioWaitLeft = [](double, double) { return 0.45; };
        auto a = args(f, true);
        a.studio->refusal = [r = c.refusal] { return r; };
        const auto ran = open(std::move(a));
        EXPECT_EQ(f.events(), c.events);
        EXPECT_EQ(tagOf(*ran.take, "studio"), c.studioTag);
        EXPECT_EQ(ran.take->text, c.text);
        EXPECT_EQ(marks(*ran.take).back(), "format");
    }
}

// With instant-short on, a 4-second take is typed at once. The early hearing is cancelled, only
// refine.instant is recorded, and no fake is called. The preference is turned off again
// afterwards, so later tests see the default.
TEST(FinishOpening, ShortTakeTypesAtOnceWithoutHearings) {
    Clock::useVirtual();
    Prefs::setInstantShort(true);
    Fakes f;
    bool earlyCancelled = false;
    SessionHooks::earlyCancel = [&] { earlyCancelled = true; };
    auto a = args(f, true);
    a.samples = Samples(16000 * 4, 0.f);
    const auto ran = open(std::move(a));
    EXPECT_TRUE(earlyCancelled);
    EXPECT_EQ(f.events(), Strings{"refine.instant"});
    EXPECT_TRUE(f.callNames().empty());
    Prefs::setInstantShort(false);
}

// The early reading covers "meet" over the first 16000 samples, and heardText supplies the rest.
// The finishing line joins both, and the hint built from them is what the early pass receives. The
// replay file is mode 0600 and holds a 44-byte header plus two bytes per sample: 44+2*320000 bytes
// for 20 seconds.
TEST(FinishOpening, HearingPreparationRanksTheHintAndKeepsASilentReplay) {
    Clock::useVirtual();
    // The replay file is written into this folder, so it must exist.
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    Fakes f;
    SessionHooks::heardSoFar = [](double, const Cancel&) {
        return Maybe<SessionHooks::EarlyReading>(SessionHooks::EarlyReading{"meet", 16000});
    };
    SessionHooks::heardText = [](const std::string&, size_t, size_t, const std::string&) {
        return std::optional<std::string>("ann at noon");
    };
    SessionHooks::heardReads = [] { return 2; };
    SessionHooks::hint = [](const Words&, const std::string& heard, int) { return "hint:" + heard; };
    std::string shown;
    SessionHooks::hudFinishing = [&](const std::string& line) { shown = line; };
    f.set("early", Script::answer("Meet Ann at noon.", 0.2));
    auto a = args(f, false);
    a.silent = true;
    const auto ran = open(std::move(a));
    EXPECT_EQ(shown, "meet ann at noon …");
    EXPECT_EQ(f.find("early")->input, "hint:ann at noon");
    EXPECT_EQ(tagOf(*ran.take, "rank_from"), "whisper");
    EXPECT_EQ(tagOf(*ran.take, "heard_reads"), "2");
    EXPECT_EQ(tagOf(*ran.take, "heard_wait"), "0.000");
    EXPECT_EQ(f.events(), (Strings{"refine.rank.whisper", "refine.early", "refine.applied"}));
    EXPECT_EQ(ran.take->language, "en");
    const std::string replay = platform::Paths::join(platform::Paths::murmeloDir(), FinishOpening::replayFile);
    EXPECT_EQ(platform::Files::mode(replay), 0600u);
    EXPECT_EQ(platform::Files::size(replay), 44 + 2 * 16000 * 20);
}

// Pins the deadline budget and hearing reserve for a cloud take at the light level on the seats
// route, and checks that both the route and the level are recorded at key-up.
TEST(FinishOpening, BudgetAndRouteOfTheTake) {
    Clock::useVirtual();
    Fakes f;
    SessionHooks::placeLevel = [](const std::shared_ptr<PolishHere>&, const std::optional<std::string>&) {
        return PolishLevel::light;
    };
    SessionHooks::polishRoute = [] { return PolishRoute::seats; };
    auto a = args(f, false);
    a.cloud = true;
    const auto ran = open(std::move(a));
    EXPECT_DOUBLE_EQ(ran.take->deadline.budget(), 4.9);
    EXPECT_DOUBLE_EQ(ran.take->hearingReserve, 1.8);
    EXPECT_EQ(ran.take->routeAtKeyUp, PolishRoute::seats);
    EXPECT_EQ(tagOf(*ran.take, "polish"), "light");
}

}  // namespace

namespace {

// A browser's page-host read that answers when the test lets it (real time, not the clock).
struct HeldRead {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::optional<std::string>> answer;  // set: the read answers this
    // Stores the host and wakes any read blocked in the reader.
    void let(std::optional<std::string> host) {
        std::lock_guard<std::mutex> g(m);
        answer = std::move(host);
        cv.notify_all();
    }
    // The returned read ignores its pid and time arguments and blocks its thread in real time
    // until let() is called. It captures this, so the HeldRead must outlive the read.
    PolishHere::Reader reader() {
        return [this](pid_t, double) {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return answer.has_value(); });
            return *answer;
        };
    }
};

}  // namespace

// The opening waits for the place's page host up to 0.3 s on the clock, then reads the level: a host
// that arrives within the wait decides it; one that arrives later is not waited for.
TEST(FinishOpening, ThePlaceIsWaitedForAtMostItsTimeBeforeTheLevelIsRead) {
    // Answers at 0.1 s and 0.25 s fall within the 0.3 s wait, so the host decides full. An answer
    // at 0.5 s comes too late, and the level falls back to light.
    const struct {
        double answerAfter;  // virtual seconds after the opening starts
        const char* level;
    } cases[] = {{0.1, "full"}, {0.25, "full"}, {0.5, "light"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answerAfter);
        Clock::useVirtual();
        Fakes f;
        SessionHooks::placeLevel = [](const std::shared_ptr<PolishHere>& place, const std::optional<std::string>&) {
            return place && place->host() == std::optional<std::string>("mail.google.com") ? PolishLevel::full
                                                                                          : PolishLevel::light;
        };
        HeldRead held;
        auto a = args(f, false);
        a.place = PolishHere::make(1, std::string("com.google.Chrome"), std::nullopt, held.reader());
        // Kept so the read can still be watched after a is moved into run.
        auto place = a.place;
        bool finished = false;
        std::shared_ptr<TakeState> take;
        const double start = Clock::monotonic();
        FinishOpening::run(std::move(a), [&](std::shared_ptr<TakeState> t, FormatResult) {
            take = std::move(t);
            finished = true;
        });
        // The clock runs on to the moment the page answers (the opening polls meanwhile, or has gone on).
        test::drive([&] { return finished || Clock::monotonic() - start >= c.answerAfter - 1e-9; });
        // Releases the blocked read on its own thread.
        held.let(std::string("mail.google.com"));
        // Polls in real time, for up to about 20 seconds, until the reader thread has finished,
        // since that thread does not follow the virtual clock.
        for (int i = 0; i < 20000 && !place->done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(place->done());
        test::drive([&] { return finished; });
        ASSERT_TRUE(take);
        EXPECT_EQ(tagOf(*take, "polish"), c.level);
    }
}
