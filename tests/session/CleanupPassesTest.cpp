/*
 * Table-driven tests of CleanupPasses::run. Each case builds a take from a Setup, scripts the fake
 * hooks, runs the passes on one fixed nine-word text under a virtual clock, and compares the
 * events, the timing tags, the hook calls in order, and the text handed to the completion. Further
 * tests check the time limit each pass is given. They also check that answers are formatted again,
 * with only the on-device pass's substitutions counted, and that unusable or throwing answers
 * leave the text as it was.
 */
#include "session/CleanupPasses.h"

#include "format/Formatter.h"
#include "session/SecondHearings.h"
#include "tests/session/SessionFakes.h"

#include <gtest/gtest.h>

using namespace murmelo;
using murmelo::test::Fakes;
using murmelo::test::Script;
using platform::Clock;

namespace {

using Strings = std::vector<std::string>;
using Tags = std::vector<std::pair<std::string, std::string>>;
using Kind = SeatsOutcome::Kind;

// The word count matters because the limit given to the AI plans depends on it. For example, nine
// words at polished get 2.5 s.
const std::string formatted = "So we meet at noon and then we go";  // nine words

// makeTake copies each field onto the take. `spent` is how many seconds of the budget are already
// gone when the passes start; it is applied by backdating the timing start and the deadline.
struct Setup {
    CleanupLevel level = CleanupLevel::polished;
    PolishRoute route = PolishRoute::none;
    bool local = false, cloud = false, configured = false, inBudget = false;
    double spent = 0;
    bool heardInCloud = false, settled = false, serverAnswered = false;
    // makeTake sets answerAt = spent − answerAgo. For example, 0 − 0.5 = −0.5.
    std::optional<double> answerAgo = std::nullopt;  // seconds before the passes began that the server answered
    std::optional<int> claim = std::nullopt;
    int current = 1;
    bool rulesOn = false;
    std::optional<TidyRulesResult> rules = std::nullopt;
    bool alreadyClean = false;
};

// events, calls and tags are compared in order. seats, when set, is the outcome the fake AI-plans
// hook reports, together with the text "polished by seats".
struct Case {
    const char* name;
    Setup s;
    std::map<std::string, Script> scripts;
    Strings events;
    Tags tags;
    Strings calls;
    std::string result;  // the answer that stands (formatted again), or `formatted`
    std::optional<Kind> seats = std::nullopt;
};

// Built once and indexed by the test parameter. Both the instantiation and the test body call it,
// so both must see the same order.
const std::vector<Case>& cases() {
    using L = CleanupLevel;
    using R = PolishRoute;
    // Reading the rows: spent = 1.8 leaves too little time for the on-device pass, which is logged
    // as finish.deadline.cleanup. A claim of 1 against a current take of 2 or 3 means a newer take
    // began, so the AI plans are never called. A hook scripted never() ends late even when the
    // fake outcome says applied.
    static const std::vector<Case> table = {
        {"every word: nothing runs", {.level = L::none, .route = R::seats}, {}, {}, {{"cleanup", "off"}}, {}, formatted},
        {"every word still repunctuates with the own key", {.level = L::none, .local = true, .cloud = true, .configured = true},
         {{"polish", Script::answer("so we meet at noon, and then we go", 0.2)}},
         {"polish.cloud.applied"}, {{"cleanup", "off"}}, {"polish"}, "so we meet at noon, and then we go"},
        {"light: on-device cleanup then repunctuation", {.level = L::light, .local = true, .cloud = true, .configured = true},
         {{"local", Script::answer("we meet at noon and then we go", 0.2)},
          {"polish", Script::answer("we meet at noon, and then we go", 0.2)}},
         {"cleanup.local.applied", "polish.cloud.applied"}, {{"cleanup", "off"}}, {"local", "polish"},
         "we meet at noon, and then we go"},
        {"on-device cleanup declines", {.level = L::light, .local = true}, {{"local", Script::nothing(0.3)}},
         {"cleanup.local.declined"}, {{"cleanup", "off"}}, {"local"}, formatted},
        {"on-device cleanup answers too late", {.level = L::light, .local = true}, {{"local", Script::answer("late", 1.95)}},
         {"cleanup.local.declined", "finish.deadline.cleanup"}, {{"cleanup", "off"}}, {"local"}, formatted},
        {"no time for the on-device cleanup, nor at its end", {.level = L::light, .local = true, .spent = 1.8}, {},
         {"finish.deadline.cleanup", "finish.deadline.cleanup"}, {{"cleanup", "off"}}, {}, formatted},
        {"on-device cleanup leaves the cloud cleanup's share", {.level = L::light, .local = true, .inBudget = true, .spent = 1.8},
         {}, {"finish.deadline.cleanup"}, {{"cleanup", "off"}}, {}, formatted},
        {"own key not configured", {.level = L::light, .cloud = true}, {}, {"polish.cloud.declined"}, {{"cleanup", "off"}},
         {}, formatted},
        {"AI plans apply", {.route = R::seats}, {}, {"polish.auto.applied"}, {{"cleanup", "done"}}, {"seats"},
         "polished by seats", Kind::applied},
        {"AI plans decline", {.route = R::seats}, {}, {"polish.auto.declined"}, {{"cleanup", "declined"}}, {"seats"},
         formatted, Kind::declined},
        {"AI plans report slow", {.route = R::seats}, {}, {"polish.auto.late"}, {{"cleanup", "late"}}, {"seats"}, formatted,
         Kind::late},
        {"AI plans skip a short text", {.route = R::seats}, {}, {}, {{"cleanup", "skipped"}}, {"seats"}, formatted,
         Kind::skipped},
        {"AI plans never answer", {.route = R::seats}, {{"seats", Script::never()}}, {"polish.auto.late"},
         {{"cleanup", "late"}}, {"seats"}, formatted, Kind::applied},
        {"own-key tidy applies", {.route = R::key}, {{"tidy", Script::answer("We meet at noon, then we go.", 0.5)}},
         {"cleanup.polished.applied"}, {{"cleanup", "done"}}, {"tidy"}, "We meet at noon, then we go."},
        {"own-key tidy answers nothing early: declined", {.route = R::key}, {{"tidy", Script::nothing(0.5)}}, {},
         {{"cleanup", "declined"}}, {"tidy"}, formatted},
        {"own-key tidy silent to its limit: late", {.route = R::key}, {{"tidy", Script::never()}}, {},
         {{"cleanup", "late"}}, {"tidy"}, formatted},
        {"cloud reading already clean", {.route = R::key, .heardInCloud = true, .alreadyClean = true}, {},
         {"cleanup.polished.skipped"}, {{"cleanup", "not-needed"}}, {}, formatted},
        {"already clean only counts for a cloud reading", {.route = R::key, .alreadyClean = true},
         {{"tidy", Script::nothing(0.1)}}, {}, {{"cleanup", "declined"}}, {"tidy"}, formatted},
        {"settled take without rules: no pass", {.route = R::key, .settled = true}, {}, {}, {{"cleanup", "skipped"}}, {},
         formatted},
        {"settled medium take with the own key", {.level = L::medium, .route = R::key, .settled = true}, {},
         {"cleanup.medium.declined"}, {{"cleanup", "skipped"}}, {}, formatted},
        {"rules settle a cloud reading", {.route = R::key, .heardInCloud = true, .rulesOn = true,
                                          .rules = TidyRulesResult{"So we meet at noon, and then we go.", {}}},
         {}, {"cleanup.rules"}, {{"cleanup", "rules"}}, {}, "So we meet at noon, and then we go."},
        {"rules leave reasons: the model pass follows on the text before them",
         {.route = R::key, .heardInCloud = true, .rulesOn = true,
          .rules = TidyRulesResult{"changed by rules", {"run-on", "filler"}}},
         {{"tidy", Script::answer("We meet at noon, then we go.", 0.2)}}, {"cleanup.polished.applied"},
         {{"cleanup_why", "run-on+filler"}, {"cleanup", "done"}}, {"tidy"}, "We meet at noon, then we go."},
        {"rules settle a settled take with reasons left", {.route = R::key, .settled = true, .rulesOn = true,
                                                           .rules = TidyRulesResult{"ruled text", {"run-on"}}},
         {}, {"cleanup.rules"}, {{"cleanup", "skipped"}}, {}, "ruled text"},
        {"rules do not run for this Mac's own reading", {.route = R::key, .rulesOn = true,
                                                         .rules = TidyRulesResult{"ruled text", {}}},
         {{"tidy", Script::nothing(0.1)}}, {}, {{"cleanup", "declined"}}, {"tidy"}, formatted},
        {"a newer take began: no polish", {.route = R::seats, .claim = 1, .current = 2}, {}, {}, {{"cleanup", "skipped"}},
         {}, formatted, Kind::applied},
        {"server answered 0.5 s ago: no time left to polish", {.route = R::key, .serverAnswered = true, .answerAgo = 0.5,
                                                                .claim = 1},
         {}, {}, {{"cleanup", "skipped"}}, {}, formatted},
        {"medium through the AI plans with no time: tag off, no medium count",
         {.level = L::medium, .route = R::seats, .claim = 1, .current = 3}, {}, {}, {{"cleanup", "off"}}, {}, formatted,
         Kind::applied},
        {"medium through the AI plans", {.level = L::medium, .route = R::seats}, {}, {"polish.auto.applied"},
         {{"cleanup", "done"}}, {"seats"}, "polished by seats", Kind::applied},
        {"medium with the own key rewrites after the tag", {.level = L::medium, .route = R::key, .inBudget = true},
         {{"rewrite", Script::answer("We meet at noon.", 0.3)}}, {"cleanup.medium.applied"}, {{"cleanup", "off"}},
         {"rewrite"}, "We meet at noon."},
        {"medium rewrite answers nothing", {.level = L::medium, .route = R::key, .inBudget = true},
         {{"rewrite", Script::nothing(0.3)}}, {"cleanup.medium.declined"}, {{"cleanup", "off"}}, {"rewrite"}, formatted},
    };
    return table;
}

// The take's timing start and deadline are both moved back by `spent`, so the passes see that much
// of their budget already used. answerAt is set only when answerAgo is given.
std::shared_ptr<TakeState> makeTake(const Setup& s) {
    auto take = std::make_shared<TakeState>();
    take->cleanup = s.level;
    take->routeAtKeyUp = s.route;
    take->wantsLocalCleanup = s.local;
    take->wantsCloudCleanup = s.cloud;
    take->cloudCleanupInBudget = s.inBudget;
    take->heardInCloud = s.heardInCloud;
    take->studioSettled = s.settled;
    take->serverAnswered = s.serverAnswered;
    take->claimTake = s.claim;
    take->timing = std::make_shared<DictationTiming>(false, std::nullopt, Clock::now() - s.spent);
    if (s.answerAgo) take->answerAt = s.spent - *s.answerAgo;
    take->startDeadline(Clock::now() - s.spent);
    return take;
}

// Drives the loop until the completion delivers a text, and returns the empty string if it never
// does.
std::string runPasses(const std::shared_ptr<TakeState>& take, const std::string& text) {
    std::optional<std::string> out;
    CleanupPasses::run(take, text, [&](std::string t) { out = std::move(t); });
    test::drive([&] { return out.has_value(); });
    return out.value_or("");
}

// The parameter is an index into cases().
class Passes : public ::testing::TestWithParam<size_t> {};

TEST_P(Passes, OrderTagsCountersAndText) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    Clock::useVirtual();
    Fakes f;
    // Each scripted hook name gets its scripted behaviour, and any hook left unscripted keeps the
    // fake's default.
    for (const auto& [hook, s] : c.scripts) f.set(hook, s);
    if (c.seats) f.seatsOutcome = {*c.seats, "polished by seats"};
    f.currentTake = c.s.current;
    f.tidyRulesOn = c.s.rulesOn;
    // The hooks capture copies of this case's values, so each case's answers do not depend on
    // earlier cases.
    SessionHooks::polishConfigured = [v = c.s.configured] { return v; };
    SessionHooks::tidyRules = [r = c.s.rules](const std::string&) { return r; };
    SessionHooks::tidyAlreadyClean = [v = c.s.alreadyClean](const std::string&) { return v; };
    auto take = makeTake(c.s);
    const std::string out = runPasses(take, formatted);
    EXPECT_EQ(f.events(), c.events);
    EXPECT_EQ(take->timing->tags(), c.tags);
    EXPECT_EQ(f.callNames(), c.calls);
    const std::string expected = c.result == formatted || c.result == "ruled text" ||
                                         (c.s.rules && c.result == c.s.rules->text)
                                     ? c.result
                                     : Formatter::apply(c.result, take->config, take->preceding, false);
    EXPECT_EQ(out, expected);
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "every word: nothing runs" becomes "every_word__nothing_runs".
INSTANTIATE_TEST_SUITE_P(Cleanup, Passes, ::testing::Range<size_t>(0, cases().size()), [](const auto& info) {
    std::string n = cases()[info.param].name;
    for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(PassLimits, EachPassGetsItsLimit) {
    Clock::useVirtual();
    {
        // AI plans: 2.5 s at polished for nine words; the claim caps it at what is left after the answer.
        Fakes f;
        // Nine words at polished.
        auto take = makeTake({.route = PolishRoute::seats});
        runPasses(take, formatted);
        EXPECT_NEAR(f.find("seats")->limit, 2.5, 1e-9);
        Fakes g;
        // The server answered 0.05 s before the passes began, and with the claim set the limit
        // shrinks to 0.1 s.
        auto capped = makeTake({.route = PolishRoute::seats, .serverAnswered = true, .answerAgo = 0.05, .claim = 1});
        runPasses(capped, formatted);
        EXPECT_NEAR(g.find("seats")->limit, 0.1, 1e-6);
        Fakes h;
        std::string many;
        // 75 repetitions make 75 words, which is above the 30 words the medium limit counts from.
        for (int i = 0; i < 75; ++i) many += "word ";
        auto medium = makeTake({.level = CleanupLevel::medium, .route = PolishRoute::seats});
        runPasses(medium, many);
        EXPECT_NEAR(h.find("seats")->limit, 5.5, 1e-9);  // 4 + (75 - 30) / 30
    }
    {
        // The on-device cleanup is capped by what remains past the cloud cleanup's share; the
        // repunctuation and the own-key tidy by what remains of the whole budget.
        Fakes f;
        // These answer after 0.2, 0.3 and 0.1 s, so each later pass starts with less of the 3.3 s
        // left. Repunctuation starts after the 0.2 s the on-device pass used, and the tidy after
        // 0.2 + 0.3 = 0.5 s.
        f.set("local", Script::nothing(0.2));
        f.set("polish", Script::nothing(0.3));
        f.set("tidy", Script::nothing(0.1));
        SessionHooks::polishConfigured = [] { return true; };
        auto take = makeTake({.route = PolishRoute::key, .local = true, .cloud = true, .inBudget = true});
        runPasses(take, formatted);
        EXPECT_NEAR(f.find("local")->limit, 1.9, 1e-6);   // 3.3 - 1.4
        EXPECT_NEAR(f.find("polish")->limit, 3.1, 1e-6);  // 3.3 - 0.2
        EXPECT_NEAR(f.find("tidy")->limit, 2.8, 1e-6);    // 3.3 - 0.5
    }
}

// The on-device answer mentions "jon" once and the tidy answer twice. The take's substitution
// count ends at one, so only the on-device pass's substitution is counted, even though both
// answers get the Jonathan substitution.
TEST(PassAnswers, FormattedAgainAndCountedOnlyWhereCounted) {
    Clock::useVirtual();
    Fakes f;
    f.set("local", Script::answer("um i met jon today", 0.1));
    f.set("tidy", Script::answer("I met jon today and jon again", 0.1));
    auto take = makeTake({.route = PolishRoute::key, .local = true});
    take->config.substitutions = {Substitution("jon", "Jonathan")};
    // Preset to 7 so the check shows the count is replaced rather than added to: 7 becomes 1, not
    // 8.
    take->substitutions = 7;
    const std::string out = runPasses(take, formatted);
    // The on-device answer was formatted with its substitution counted: one.
    EXPECT_EQ(f.find("tidy")->input, Formatter::apply("um i met jon today", take->config, std::nullopt, false));
    EXPECT_EQ(take->substitutions, 1);
    // The polish answer is formatted too, but its substitutions are not the take's count.
    EXPECT_EQ(out, Formatter::apply("I met jon today and jon again", take->config, std::nullopt, false));
    EXPECT_NE(out.find("Jonathan"), std::string::npos);
}

// Each bad answer is given to both the on-device pass and the tidy. Only the on-device refusal is
// logged as an event, and the text comes back unchanged.
TEST(PassAnswers, UnusableOrThrowingAnswersLeaveTheText) {
    const std::vector<std::pair<const char*, Script>> bad = {
        {"empty", Script::answer("", 0.1)},
        {"white space", Script::answer("  \n", 0.1)},
        {"invalid UTF-8", Script::answer("\xc3\x28 words", 0.1)},
        {"huge", Script::answer(std::string(SecondHearings::longestAnswer + 1, 'w'), 0.1)},
        {"throws", Script::throws()},
    };
    // Each bad answer gets its own virtual clock and fresh fakes, so one case's scripts do not
    // carry into the next.
    for (const auto& [name, script] : bad) {
        SCOPED_TRACE(name);
        Clock::useVirtual();
        Fakes f;
        f.set("local", script);
        f.set("tidy", script);
        auto take = makeTake({.route = PolishRoute::key, .local = true});
        EXPECT_EQ(runPasses(take, formatted), formatted);
        EXPECT_EQ(f.events(), Strings{"cleanup.local.declined"});
    }
    Clock::useVirtual();
    Fakes f;
    // The AI plans report applied but return only spaces. That counts as declined, and the text is
    // left as it was.
    f.seatsOutcome = {Kind::applied, "   "};
    auto take = makeTake({.route = PolishRoute::seats});
    EXPECT_EQ(runPasses(take, formatted), formatted);
    EXPECT_EQ(f.events(), Strings{"polish.auto.declined"});
}

}  // namespace
