/*
 * Tests SecondHearings::run on a scripted take: which second reading, if any, replaces the
 * on-device text, which usage events and hook calls it leaves, and how long each hook is allowed.
 * makeTake builds a TakeState with fixed text, segments and hint, and a deadline started spent
 * seconds earlier. It can also attach a server race whose result, cancel and refusal come from the
 * Fakes. Each hook is scripted to answer after a delay, give nothing, never answer or throw, while
 * readiness hooks decide which fallbacks exist. runStage then waits on the virtual clock until the
 * stage reports done.
 */
#include "session/SecondHearings.h"

#include "tests/session/SessionFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace murmelo;
using murmelo::test::Fakes;
using murmelo::test::Script;
using platform::Clock;

namespace {

using Strings = std::vector<std::string>;

// One take's settings. The defaults give a plain 3 second take with no name check, no cloud, no
// race and no time spent.
struct Take {
    bool nameCheck = false;
    bool cloud = false;
    bool race = false;           // a server race was started at key-up
    double seconds = 3;          // audio
    double spent = 0;            // seconds of the deadline already gone when the stage begins
    std::optional<std::string> refusal = std::nullopt;
};

// For 3 seconds the take gets 48000 zero samples. The race lambdas capture f by reference, so the
// Fakes must outlive the take's stage. A fresh timing is created here, so the stage's own part is
// the only one recorded.
std::shared_ptr<TakeState> makeTake(Fakes& f, const Take& t) {
    auto take = std::make_shared<TakeState>();
    take->text = "meet ann at noon";
    take->segments = {"meet ann", "at noon"};
    take->samples = Samples(static_cast<size_t>(t.seconds * 16000), 0.f);
    take->hint = "Ann";
    take->nameCheck = t.nameCheck;
    take->cloud = t.cloud;
    take->timing = std::make_shared<DictationTiming>(false, std::nullopt, Clock::now());
    take->startDeadline(Clock::now() - t.spent);
    if (t.race) {
        auto race = std::make_shared<ServerRace>();
        race->result = [&f](const Cancel& c) { return f.serverResult(c); };
        race->cancel = [&f] { f.serverCancelled = true; };
        race->refusal = [r = t.refusal] { return r; };
        take->studio = race;
    }
    return take;
}

// Returns only after the stage calls its done callback, driving the test loop until then.
void runStage(const std::shared_ptr<TakeState>& take) {
    bool finished = false;
    SecondHearings::run(take, [&] { finished = true; });
    test::drive([&] { return finished; });
}

// Every flag defaults to false, so unless a row says otherwise no fallback reports ready.
struct Ready {
    bool refiner = false, openAI = false, nameCheck = false, cloud = false;
};

struct Case {
    const char* name;
    Take take;
    Ready ready;
    std::map<std::string, Script> scripts;
    Strings events;
    // These names come from the Fakes' call record. The judge appears only when some reading
    // reached it.
    Strings calls;                  // hooks called, in order (judge included)
    std::string text;               // the take's text afterwards
    // The expected value of heardInCloud. serverGivenUp expects the race's cancel to have been
    // called.
    bool cloudMark = false;
    bool serverGivenUp = false;
};

// The take's on-device text. A row expecting it means no reading was applied.
const std::string apple = "meet ann at noon";

const std::vector<Case>& cases() {
    // Rows with the name check race two readings. At 0.5 s against this Mac's 0.2 s the online
    // reading still wins, but at 0.8 s this Mac's words are used and heardInCloud stays false.
    // Rows with spent near the budget start with too little time, so no hook but the server wait
    // runs.
    static const std::vector<Case> table = {
        {"early refine answers", {}, {}, {{"early", Script::answer("Meet Ann at noon.", 0.3)}},
         {"refine.early", "refine.applied"}, {"early", "judge"}, "Meet Ann at noon.", false},
        {"early refine has nothing: the helper, no readiness test", {}, {},
         {{"early", Script::nothing(0.1)}, {"refine", Script::answer("Meet Anne at noon.", 0.3)}},
         {"refine.applied"}, {"early", "refine", "judge"}, "Meet Anne at noon.", false},
        {"early refine and helper silent to the limit", {}, {},
         {{"early", Script::nothing(0.1)}, {"refine", Script::never()}},
         {"finish.deadline.pass", "refine.unanswered"}, {"early", "refine"}, apple, false},
        {"early refine answers after its limit: dropped", {}, {},
         {{"early", Script::answer("late words", 1.6)}},
         {"finish.deadline.pass", "refine.unanswered"}, {"early"}, apple, false},
        {"cloud without a race", {.cloud = true}, {}, {{"cloud", Script::answer("Meet Ann at noon.", 0.5, "Cloud", false)}},
         {"refine.cloud", "refine.applied"}, {"cloud", "judge"}, "Meet Ann at noon.", true},
        {"cloud without a race fails: helper, never the name check", {.cloud = true}, {.refiner = true, .nameCheck = true},
         {{"cloud", Script::nothing(0.2)}, {"refine", Script::answer("Meet Ann at noon.", 0.2)}},
         {"refine.cloud.fellback", "refine.applied"}, {"cloud", "refine", "judge"}, "Meet Ann at noon.", false},
        {"cloud without a race fails, helper not ready", {.cloud = true}, {}, {{"cloud", Script::nothing(0.2)}},
         {"refine.unanswered"}, {"cloud"}, apple, false},
        {"server answers", {.cloud = true, .race = true}, {}, {{"server", Script::answer("Meet Ann at noon.", 0.3, "Studio", false)}},
         {"refine.cloud", "refine.applied"}, {"server", "judge"}, "Meet Ann at noon.", true},
        {"server silent to its limit, own key: given up, cloud follows", {.cloud = true, .race = true}, {.openAI = true},
         {{"server", Script::never()}, {"cloud", Script::answer("Meet Ann at noon.", 0.2, "Cloud", false)}},
         {"studiofirst.gaveup", "refine.cloud", "refine.applied"}, {"server", "gaveUp", "cloud", "judge"},
         "Meet Ann at noon.", true, true},
        {"server empty early, no own key: name check fallback", {.cloud = true, .race = true}, {.nameCheck = true},
         {{"server", Script::nothing(0.2)}, {"namecheck", Script::answer("Meet Ann at noon.", 0.3, "Names", false)}},
         {"refine.namecheck.fallback", "refine.cloud", "refine.applied"}, {"server", "namecheck", "judge"},
         "Meet Ann at noon.", true},
        {"server refusal settles", {.cloud = true, .race = true, .refusal = "overlap"}, {.refiner = true, .openAI = true},
         {{"server", Script::nothing(0.2)}}, {"studiofirst.settled", "refine.unanswered"}, {"server"}, apple, false},
        {"server refusal that does not settle", {.cloud = true, .race = true, .refusal = "length"}, {.refiner = true},
         {{"server", Script::nothing(0.2)}, {"refine", Script::answer("Meet Ann at noon.", 0.2)}},
         {"refine.cloud.fellback", "refine.applied"}, {"server", "refine", "judge"}, "Meet Ann at noon.", false},
        {"server silent, nothing else ready but the helper", {.cloud = true, .race = true}, {.refiner = true},
         {{"server", Script::never()}, {"refine", Script::answer("Meet Ann at noon.", 0.1)}},
         {"studiofirst.gaveup", "refine.cloud.fellback", "refine.applied"}, {"server", "gaveUp", "refine", "judge"},
         "Meet Ann at noon.", false, true},
        {"race won online", {.nameCheck = true}, {}, 
         {{"namecheck", Script::answer("Meet Ann at noon.", 0.3, "Names", false)}, {"early", Script::answer("meet an at noon", 0.5)}},
         {"refine.namecheck.won", "refine.applied"}, {"namecheck", "early", "judge"}, "Meet Ann at noon.", true},
        {"race: online within the grace after this Mac's", {.nameCheck = true}, {},
         {{"namecheck", Script::answer("Meet Ann at noon.", 0.5, "Names", false)}, {"early", Script::answer("meet an at noon", 0.2)}},
         {"refine.namecheck.won", "refine.applied"}, {"namecheck", "early", "judge"}, "Meet Ann at noon.", true},
        {"race: online slower than the grace", {.nameCheck = true}, {},
         {{"namecheck", Script::answer("Meet Ann at noon.", 0.8, "Names", false)}, {"early", Script::answer("meet an at noon", 0.2)}},
         {"refine.namecheck.local.won", "refine.applied"}, {"namecheck", "early", "judge"}, "meet an at noon", false},
        {"race won by this Mac's cloud reading is not heard in the cloud", {.nameCheck = true}, {.cloud = true},
         {{"namecheck", Script::nothing(0.1)}, {"early", Script::nothing(0.1)}, {"cloud", Script::answer("Meet Ann.", 0.2, "Cloud", false)}},
         {"refine.namecheck.local.won", "refine.applied"}, {"namecheck", "early", "cloud", "judge"}, "Meet Ann.", false},
        {"race: nobody answers by the limit", {.nameCheck = true}, {},
         {{"namecheck", Script::never()}, {"early", Script::never()}},
         {"refine.namecheck.local.won", "finish.deadline.pass", "refine.unanswered"}, {"namecheck", "early"}, apple, false},
        {"race on a short take: no won event", {.nameCheck = true, .seconds = 0.2}, {},
         {{"namecheck", Script::answer("Meet Ann.", 0.2, "Names", false)}},
         {"refine.applied"}, {"namecheck", "early", "judge"}, "Meet Ann.", true},
        {"deadline under the reserve: early path", {.spent = 1.4}, {.refiner = true}, {},
         {"finish.deadline.pass", "refine.unanswered"}, {}, apple, false},
        {"deadline under the reserve: name check path", {.nameCheck = true, .spent = 1.4}, {}, {},
         {"refine.namecheck.local.won", "finish.deadline.pass", "refine.unanswered"}, {}, apple, false},
        {"deadline under the reserve: server path", {.cloud = true, .race = true, .spent = 3.0}, {.refiner = true}, {},
         {"studiofirst.gaveup", "refine.cloud.fellback", "finish.deadline.pass", "refine.unanswered"}, {"gaveUp"}, apple,
         false, true},
    };
    // This is a function-local static, so the parameter range and the generated test names read
    // the same table.
    return table;
}

class Hearings : public ::testing::TestWithParam<size_t> {};

TEST_P(Hearings, PathEventsAndHandedValues) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // The virtual clock makes script delays, limits and event times exact.
    Clock::useVirtual();
    Fakes f;
    for (const auto& [hook, s] : c.scripts) f.set(hook, s);
    // Each readiness hook captures the row's flag by value, so it holds after the row's data is
    // gone.
    SessionHooks::refinerReady = [r = c.ready.refiner] { return r; };
    SessionHooks::openAIAvailable = [r = c.ready.openAI] { return r; };
    SessionHooks::nameCheckReady = [r = c.ready.nameCheck] { return r; };
    SessionHooks::cloudAvailable = [r = c.ready.cloud] { return r; };
    auto take = makeTake(f, c.take);
    runStage(take);
    EXPECT_EQ(f.events(), c.events);
    auto called = f.callNames();
    auto expected = c.calls;
    if (c.take.nameCheck) {  // the race's two readings start side by side
        std::sort(called.begin(), called.end());
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(called, expected);
    EXPECT_EQ(take->text, c.text);
    EXPECT_EQ(take->heardInCloud, c.cloudMark);
    EXPECT_EQ(f.serverCancelled, c.serverGivenUp);
    // An unchanged take keeps its segments and on-device receipt. An applied reading becomes the
    // only segment, and the receipt is on the Mac only when neither the cloud mark nor "Cloud"
    // authorship holds.
    if (c.text == apple) {
        EXPECT_EQ(take->segments, (Strings{"meet ann", "at noon"}));
        EXPECT_EQ(take->receipt.by, "Apple Speech");
        EXPECT_TRUE(take->receipt.onMac);
    } else {
        EXPECT_EQ(take->segments, Strings{c.text});
        EXPECT_EQ(take->receipt.onMac, !c.cloudMark && take->receipt.by != "Cloud");
    }
    // Whatever the path, the stage adds exactly one timing part, named "refine", and no tags.
    ASSERT_FALSE(take->timing->parts().empty());
    EXPECT_EQ(take->timing->parts().back().first, "refine");
    EXPECT_EQ(take->timing->parts().size(), 1u);
    EXPECT_TRUE(take->timing->tags().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, Hearings, ::testing::Range<size_t>(0, cases().size()),
                         [](const auto& info) {
                             // Non-alphanumeric characters become underscores for gtest's name
                             // rules, so "server answers" becomes "server_answers".
                             std::string n = cases()[info.param].name;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace

namespace {

// Returns -1 when the hook was never called, so EXPECT_NEAR fails clearly instead of reading a
// missing record.
double limitOf(Fakes& f, const std::string& hook) {
    const auto* c = f.find(hook);
    return c ? c->limit : -1;
}

TEST(HearingLimits, EachHearingGetsItsAllowance) {
    Clock::useVirtual();
    {
        // 3 s of audio: helper 1.44 s; after 0.1 s the fresh helper allowance is 1.8 - 0.4 = 1.4 s.
        Fakes f;
        f.set("early", Script::nothing(0.1));
        f.set("refine", Script::never());
        auto take = makeTake(f, {});
        runStage(take);
        EXPECT_NEAR(limitOf(f, "early"), 1.44, 1e-6);
        EXPECT_NEAR(limitOf(f, "refine"), 1.4, 1e-6);
        // The helper left silent is the hook reported as called off.
        EXPECT_EQ(f.cancelled(1), Strings{"refine"});
        // The 1.4 s helper allowance started at 0.1 s, so giving up is recorded at 0.1 + 1.4 = 1.5
        // s.
        EXPECT_NEAR(f.eventSeconds("refine.unanswered"), 1.5, 1e-6);
    }
    {
        // Cloud take, 3.5 s budget: the cloud allowance min(3.24, 3.5 - 0.4 - 0.9) = 2.2 caps the server
        // wait at min(1.45, 2.2) and is given whole to cloud transcription after it.
        Fakes f;
        f.set("server", Script::never());
        f.set("cloud", Script::never());
        SessionHooks::openAIAvailable = [] { return true; };
        auto take = makeTake(f, {.cloud = true, .race = true});
        runStage(take);
        // The server wait ends at 1.45 s, allowing a small scheduling tolerance.
        EXPECT_NEAR(f.find("gaveUp")->at, 1.45, 0.006);
        EXPECT_NEAR(limitOf(f, "cloud"), 2.2, 1e-6);
        EXPECT_EQ(f.events(), (Strings{"studiofirst.gaveup", "finish.deadline.pass", "refine.unanswered"}));
    }
    {
        // The name check as fallback keeps the cloud fallback reserve: min(1.12, 3.3 - 1.3).
        Fakes f;
        f.set("server", Script::nothing(0.2));
        f.set("namecheck", Script::nothing(0.1));
        SessionHooks::nameCheckReady = [] { return true; };
        auto take = makeTake(f, {.cloud = true, .race = true});
        runStage(take);
        EXPECT_NEAR(limitOf(f, "namecheck"), 1.12, 1e-6);
        // The server answered empty on its own at 0.2 s, so its cancel was never needed.
        EXPECT_FALSE(f.serverCancelled.load());
    }
    {
        // The race: limit min(0.35 + max(1.12, 1.44), 1.9 - 0.4) = 1.5; the online reading gets
        // min(1.5, 1.12) and this Mac's min(1.5, 1.5, 1.44). The slower reading is called off.
        Fakes f;
        f.set("namecheck", Script::answer("Meet Ann.", 0.3, "Names", false));
        f.set("early", Script::never());
        auto take = makeTake(f, {.nameCheck = true});
        runStage(take);
        EXPECT_NEAR(limitOf(f, "namecheck"), 1.12, 1e-6);
        EXPECT_NEAR(limitOf(f, "early"), 1.44, 1e-6);
        // This Mac's reading is called off once the online reading answers at 0.3 s.
        EXPECT_EQ(f.cancelled(1), Strings{"early"});
    }
}

TEST(HearingAnswers, UnusableAnswersAndThrowingHooksCountAsNone) {
    // Each of these early answers is treated like no answer: the helper is called and its words
    // are applied. Only the counted events tell the rows apart.
    const std::vector<std::pair<const char*, Script>> bad = {
        {"empty", Script::answer("", 0.1)},
        {"white space", Script::answer(" \n\t\u00a0", 0.1)},
        {"invalid UTF-8", Script::answer("meet \xff\xfe ann", 0.1)},
        {"huge", Script::answer(std::string(SecondHearings::longestAnswer + 1, 'a'), 0.1)},
        {"throws", Script::throws()},
    };
    for (const auto& [name, script] : bad) {
        SCOPED_TRACE(name);
        // Each row gets a fresh virtual clock and Fakes, so calls and events start empty.
        Clock::useVirtual();
        Fakes f;
        f.set("early", script);
        f.set("refine", Script::answer("Meet Ann at noon.", 0.1));
        auto take = makeTake(f, {});
        runStage(take);
        EXPECT_EQ(f.callNames(), (Strings{"early", "refine", "judge"}));
        EXPECT_EQ(take->text, "Meet Ann at noon.");
        EXPECT_EQ(f.events(), Strings{"refine.applied"});
    }
    {
        // A judge that throws keeps this Mac's words.
        Clock::useVirtual();
        Fakes f;
        f.set("early", Script::answer("Meet Ann at noon.", 0.1));
        // A judge that throws counts as a keep verdict, recording refine.kept instead of
        // refine.applied.
        SessionHooks::judge = [](const std::string&, const std::string&, const std::string&, double) -> HearingVerdict {
            throw std::runtime_error("judge");
        };
        auto take = makeTake(f, {});
        runStage(take);
        EXPECT_EQ(take->text, apple);
        EXPECT_EQ(f.events(), (Strings{"refine.early", "refine.kept"}));
    }
}

TEST(HearingVerdicts, KeepLeavesSegmentsAndReceiptUseTakesTheReply) {
    Clock::useVirtual();
    Fakes f;
    // With a judge that keeps, the segments, the on-device receipt and heardInCloud stay as they
    // were, and the keep is timed at the cloud reply's 0.4 s.
    f.judgeKeeps = true;
    f.set("cloud", Script::answer("Meet Ann at noon.", 0.4, "Cloud", false));
    auto take = makeTake(f, {.cloud = true});
    runStage(take);
    EXPECT_EQ(f.events(), (Strings{"refine.cloud", "refine.kept"}));
    EXPECT_NEAR(f.eventSeconds("refine.kept"), 0.4, 0.006);
    EXPECT_EQ(take->segments, (Strings{"meet ann", "at noon"}));
    EXPECT_EQ(take->receipt.by, "Apple Speech");
    EXPECT_FALSE(take->heardInCloud);

    Fakes g;
    // Default judging takes the reply: the receipt is by "Cloud", it is not on the Mac, readyIn is
    // empty and heardInCloud is set.
    g.set("cloud", Script::answer("Meet Ann at noon.", 0.4, "Cloud", false));
    auto used = makeTake(g, {.cloud = true});
    runStage(used);
    EXPECT_EQ(used->receipt.by, "Cloud");
    EXPECT_FALSE(used->receipt.onMac);
    EXPECT_FALSE(used->receipt.readyIn);
    EXPECT_TRUE(used->heardInCloud);
}

}  // namespace
