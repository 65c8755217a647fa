/*
 * Tests FormatStage::run, which turns a take's text into a FormatResult with its formatted,
 * cleaned, every-word and delivered texts, its target, the preceding text, whether the polish was
 * kept, and an optional tighten offer. runStage builds a TakeState from a Given and installs
 * SessionHooks that count reads of the front app and preceding text and hud rests into a Stage. It
 * then drives the stage until its callback fires. Cases cover where text lands when the front app
 * changes, instant records, drafts and file sources, smart spacing, the every-word level,
 * dictionary counting and empty text.
 */
#include "session/FormatStage.h"

#include "format/Formatter.h"
#include "format/Style.h"
#include "tests/session/SessionFakes.h"

#include <gtest/gtest.h>

using namespace murmelo;
using murmelo::test::Fakes;
using murmelo::test::Script;
using platform::Clock;

namespace {

using Bundle = std::optional<std::string>;

// One stage's inputs; the defaults give a single front app at light level and a scripted tidy
// answer.
struct Given {
    std::vector<Bundle> fronts{Bundle("com.apple.TextEdit")};  // one per read; the last repeats
    std::map<std::string, PolishLevel> levels{{"com.apple.TextEdit", PolishLevel::light}};
    std::optional<InstantRecord> instant;
    PolishLevel levelAtKeyUp = PolishLevel::light;
    bool draftOpen = false;
    std::optional<std::string> source;
    bool smartSpacing = true;
    std::vector<std::string> segments{"so we meet at noon", "then we go"};
    std::string text = "so we meet at noon then we go";
    std::optional<std::string> tidyAnswer = "We meet at noon, then go.";
    std::vector<Substitution> substitutions;
};

// What the stage produced, plus counters the hooks raise.
struct Stage {
    std::shared_ptr<TakeState> take;
    FormatResult result;
    int fronts = 0;
    int precedingReads = 0;
    int rests = 0;
};

// The hooks capture st by reference, and drive() runs until the callback fires, so st outlives
// every call made during the run.
void runStage(Fakes& f, const Given& s, Stage& st) {
    auto take = std::make_shared<TakeState>();
    take->text = s.text;
    take->segments = s.segments;
    take->appConfig.smartSpacing = s.smartSpacing;
    take->appConfig.vocabulary = {"Ann"};
    take->appConfig.substitutions = s.substitutions;
    take->place = PolishHere::make(std::nullopt, Bundle("com.apple.TextEdit"));
    take->levelAtKeyUp = s.levelAtKeyUp;
    take->instant = s.instant;
    take->draftOpen = s.draftOpen;
    take->source = s.source;
    take->routeAtKeyUp = PolishRoute::key;
    take->timing = std::make_shared<DictationTiming>(false, std::nullopt, Clock::now());
    // The deadline is started before the run, as the opening would have done.
    take->startDeadline();
    st.take = take;
    // The i-th read returns fronts[i], clamped to the last entry. With fronts {a, b}, the first
    // read sees a and every later read sees b.
    SessionHooks::frontBundle = [&st, fronts = s.fronts] {
        const size_t i = std::min<size_t>(st.fronts++, fronts.size() - 1);
        return fronts[i];
    };
    // Looks up each bundle's level, with an unknown bundle or none meaning light. With no landing
    // app, or the same app, the place's level stands; otherwise the lesser of the two by the
    // enum's order is used.
    SessionHooks::placeLevel = [levels = s.levels](const std::shared_ptr<PolishHere>& taken, const Bundle& landing) {
        const Bundle place = taken ? taken->bundle : std::nullopt;
        auto level = [&](const Bundle& b) {
            auto it = b ? levels.find(*b) : levels.end();
            return it == levels.end() ? PolishLevel::light : it->second;
        };
        const auto here = level(place);
        if (!landing || landing == place) return here;
        return std::min(here, level(landing));
    };
    SessionHooks::precedingText = [&st] {
        ++st.precedingReads;
        return Bundle("Earlier text.");
    };
    SessionHooks::hudRest = [&st] { ++st.rests; };
    // Always gives a reason, so a tighten offer appears whenever the stage's other conditions
    // allow one.
    SessionHooks::tightenWhy = [](const std::string&, PolishLevel, CleanupLevel, PolishRoute) {
        return Bundle("long");
    };
    // Without a tidy answer no script is set, and the tidy pass gets no answer.
    if (s.tidyAnswer) f.set("tidy", Script::answer(*s.tidyAnswer, 0.2));
    bool finished = false;
    FormatStage::run(take, [&](FormatResult r) {
        st.result = std::move(r);
        finished = true;
    });
    test::drive([&] { return finished; });
}

std::vector<std::string> marks(const TakeState& t) {
    std::vector<std::string> out;
    for (const auto& [name, _] : t.timing->parts()) out.push_back(name);
    return out;
}

TEST(FormatStage, PolishedTextLandsWhereItWasMeant) {
    Clock::useVirtual();
    Fakes f;
    Stage st;
    runStage(f, {}, st);
    const auto& r = st.result;
    EXPECT_EQ(r.target, Bundle("com.apple.TextEdit"));
    EXPECT_EQ(st.take->cleanup, CleanupLevel::polished);
    EXPECT_EQ(r.preceding, Bundle("Earlier text."));
    EXPECT_EQ(r.formatted, Formatter::deliverable(st.take->text, st.take->segments, st.take->config, r.preceding));
    EXPECT_TRUE(r.polishKept);
    EXPECT_EQ(r.delivered,
              Style::apply(Formatter::apply("We meet at noon, then go.", st.take->config, r.preceding, false),
                           st.take->config, r.target));
    ASSERT_TRUE(r.tighten);
    EXPECT_EQ(rawValue(r.tighten->why), "long");
    EXPECT_EQ(r.tighten->format("shorter words"),
              Style::apply(Formatter::apply("shorter words", st.take->config, r.preceding, false), st.take->config,
                           r.target));
    EXPECT_EQ(st.rests, 1);
    EXPECT_EQ(marks(*st.take), (std::vector<std::string>{"context", "format"}));
    EXPECT_FALSE(r.empty);
}

struct Landing {
    const char* name;
    std::vector<Bundle> fronts;
    PolishLevel place;
    std::optional<PolishLevel> other;
    const char* expect;  // "cleaned", "formatted" or "everyWord"
    bool kept;
};

// When the front app changes between passes, the delivered text is the cleaned, formatted or
// every-word version that the landing app's level allows. The polish counts as kept only when the
// cleaned text is used.
TEST(FormatStage, LandingRuleWhenTheFrontAppChangedDuringThePasses) {
    const std::vector<Landing> cases = {
        {"other app at every word", {Bundle("com.a"), Bundle("com.b")}, PolishLevel::full, PolishLevel::everyWord,
         "everyWord", false},
        {"other app lighter", {Bundle("com.a"), Bundle("com.b")}, PolishLevel::full, PolishLevel::light, "formatted",
         false},
        {"other app at the same level", {Bundle("com.a"), Bundle("com.b")}, PolishLevel::light, PolishLevel::light,
         "cleaned", true},
        {"nothing in front at the landing check", {Bundle("com.a"), std::nullopt}, PolishLevel::light, std::nullopt,
         "cleaned", true},
        {"no target at first, an app later", {std::nullopt, Bundle("com.b")}, PolishLevel::light, PolishLevel::light,
         "cleaned", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::useVirtual();
        Fakes f;
        Given s;
        s.fronts = c.fronts;
        // The place and the first app share one level. The second app gets the other level, or
        // light through the hook when it has none.
        s.levels = {{"com.apple.TextEdit", c.place}, {"com.a", c.place}};
        if (c.other) s.levels["com.b"] = *c.other;
        Stage st;
        runStage(f, s, st);
        const auto& r = st.result;
        // Chooses which result field the case expects to see delivered.
        const std::string& pick = std::string(c.expect) == "cleaned"     ? r.cleaned
                                  : std::string(c.expect) == "formatted" ? r.formatted
                                                                         : r.everyWord;
        EXPECT_EQ(r.delivered, Style::apply(pick, st.take->config, r.target));
        EXPECT_EQ(r.polishKept, c.kept);
        if (std::string(c.expect) == "everyWord") {
            EXPECT_EQ(r.delivered, r.said);
        }
    }
}

// An instant record stands in for reads made during the stage, so its target and preceding text
// are used as they are.
TEST(FormatStage, InstantRecordDraftSourceAndSmartSpacing) {
    Clock::useVirtual();
    {
        // Words typed at key-up: the record's target and text before, the level of key-up, no rest,
        // and changed words kept wherever the front app went.
        Fakes f;
        Given s;
        s.instant = InstantRecord{};
        s.instant->target = "com.apple.Notes";
        s.instant->before = Bundle("Before.");
        s.levelAtKeyUp = PolishLevel::light;
        s.fronts = {Bundle("com.other")};
        s.levels = {{"com.apple.TextEdit", PolishLevel::everyWord}};
        Stage st;
        runStage(f, s, st);
        EXPECT_EQ(st.result.target, Bundle("com.apple.Notes"));
        EXPECT_EQ(st.result.preceding, Bundle("Before."));
        EXPECT_EQ(st.precedingReads, 0);
        EXPECT_EQ(st.rests, 0);
        EXPECT_EQ(st.take->cleanup, CleanupLevel::polished);
        EXPECT_TRUE(st.result.polishKept);
        EXPECT_FALSE(st.result.tighten);  // the front app is not the target
    }
    // A take with a draft open, or one fed from a file, never offers tightening but still keeps
    // its polish.
    for (const auto& [name, setup] : std::vector<std::pair<const char*, Given>>{
             {"draft open", [] { Given s; s.draftOpen = true; return s; }()},
             {"fed from a file", [] { Given s; s.source = "file"; return s; }()}}) {
        SCOPED_TRACE(name);
        Fakes f;
        Stage st;
        runStage(f, setup, st);
        EXPECT_FALSE(st.result.tighten);
        EXPECT_TRUE(st.result.polishKept);
    }
    {
        Fakes f;
        Given s;
        // Without smart spacing the preceding text is never read and stays empty.
        s.smartSpacing = false;
        Stage st;
        runStage(f, s, st);
        EXPECT_EQ(st.precedingReads, 0);
        EXPECT_FALSE(st.result.preceding);
    }
}

TEST(FormatStage, EveryWordAndNoSegments) {
    Clock::useVirtual();
    Fakes f;
    Given s;
    s.levels = {{"com.apple.TextEdit", PolishLevel::everyWord}};
    s.segments = {};
    s.text = "um so i i mean we meet at noon";
    Stage st;
    runStage(f, s, st);
    const auto& r = st.result;
    EXPECT_EQ(st.take->cleanup, CleanupLevel::none);
    EXPECT_EQ(r.formatted, Formatter::apply(s.text, st.take->config, r.preceding));
    EXPECT_EQ(r.formatted, r.everyWord);
    EXPECT_EQ(r.delivered, Style::apply(r.cleaned, st.take->config, r.target));
    EXPECT_FALSE(r.polishKept);
    EXPECT_TRUE(f.callNames().empty());  // no pass at every word without the switches
}

// The hook runs a second formatting with counting on in the middle of the stage, yet the
// dictionary event still counts this take's two substitutions, not its five. Empty text ends the
// stage after the context mark, with no events and an empty result.
TEST(FormatStage, DictionaryCountIsTheTakesOwnAndAnEmptyTextEndsEarly) {
    Clock::useVirtual();
    {
        Fakes f;
        Given s;
        s.tidyAnswer = std::nullopt;
        s.segments = {};
        s.text = "ask jon and ann";
        s.substitutions = {Substitution("jon", "Jonathan"), Substitution("ann", "Anne")};
        Stage st;
        // Other formatting with counting on runs between this take's formatting and its count.
        SessionHooks::wordsChanged = [](const std::string&, const std::string&) {
            FormatterConfig other;
            other.substitutions = {Substitution("x", "y")};
            Formatter::apply("x x x x x", other, std::nullopt, true);
            return false;
        };
        runStage(f, s, st);
        EXPECT_EQ(f.events(), std::vector<std::string>{"dictionary.applied"});
        EXPECT_EQ(f.eventCharacters("dictionary.applied"), 2);
    }
    {
        Fakes f;
        Given s;
        s.tidyAnswer = std::nullopt;
        s.segments = {};
        s.text = "";
        s.substitutions = {Substitution("jon", "Jonathan")};
        Stage st;
        runStage(f, s, st);
        EXPECT_TRUE(st.result.empty);
        EXPECT_TRUE(f.events().empty());
        EXPECT_EQ(marks(*st.take), std::vector<std::string>{"context"});
    }
}

}  // namespace
