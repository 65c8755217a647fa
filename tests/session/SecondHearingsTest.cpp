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

struct Take {
    bool nameCheck = false;
    bool cloud = false;
    bool race = false;           // a server race was started at key-up
    double seconds = 3;          // audio
    double spent = 0;            // seconds of the deadline already gone when the stage begins
    std::optional<std::string> refusal;
};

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

void runStage(const std::shared_ptr<TakeState>& take) {
    bool finished = false;
    SecondHearings::run(take, [&] { finished = true; });
    test::drive([&] { return finished; });
}

struct Ready {
    bool refiner = false, openAI = false, nameCheck = false, cloud = false;
};

struct Case {
    const char* name;
    Take take;
    Ready ready;
    std::map<std::string, Script> scripts;
    Strings events;
    Strings calls;                  // hooks called, in order (judge included)
    std::string text;               // the take's text afterwards
    bool cloudMark = false;
    bool serverGivenUp = false;
};

const std::string apple = "meet ann at noon";

const std::vector<Case>& cases() {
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
    return table;
}

class Hearings : public ::testing::TestWithParam<size_t> {};

TEST_P(Hearings, PathEventsAndHandedValues) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    Clock::useVirtual();
    Fakes f;
    for (const auto& [hook, s] : c.scripts) f.set(hook, s);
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
    if (c.text == apple) {
        EXPECT_EQ(take->segments, (Strings{"meet ann", "at noon"}));
        EXPECT_EQ(take->receipt.by, "Apple Speech");
        EXPECT_TRUE(take->receipt.onMac);
    } else {
        EXPECT_EQ(take->segments, Strings{c.text});
        EXPECT_EQ(take->receipt.onMac, !c.cloudMark && take->receipt.by != "Cloud");
    }
    ASSERT_FALSE(take->timing->parts().empty());
    EXPECT_EQ(take->timing->parts().back().first, "refine");
    EXPECT_EQ(take->timing->parts().size(), 1u);
    EXPECT_TRUE(take->timing->tags().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, Hearings, ::testing::Range<size_t>(0, cases().size()),
                         [](const auto& info) {
                             std::string n = cases()[info.param].name;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
