// The bench in process: a pass that hears nothing, the choice of the best pass, and the listening time
// of "--dictate".
#include "app/bench/Bench.h"
#include "app/probes/DictateProbe.h"
#include "platform/SpeechScripted.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace Bench = murmelo::Bench;

// With no take queued the recogniser never answers, yet a result still comes back: -1 marks that
// no partial came, and the vocabulary reaches the recogniser once as its only context.
TEST(BenchPass, ARecordingThatYieldsNoResultHasNoFirstPartial) {
    platform::Speech::Scripted::install();  // no take queued: the analyzer answers nothing
    std::ostringstream out;
    const auto r = Bench::run(std::string(MURMELO_FIXTURES) + "/speech/silence-1s.wav", "en-US", {"Norvane"},
                              murmelo::TranscriberKind::personal, out);
    ASSERT_TRUE(r) << out.str();
    EXPECT_EQ(r->timeToFirstPartial, -1);
    EXPECT_EQ(r->text, "");
    EXPECT_NEAR(r->audioSeconds, 1.0, 1e-9);
    EXPECT_GE(r->tailSeconds, 0);
    EXPECT_EQ(platform::Speech::Scripted::contexts(), (std::vector<std::vector<std::string>>{{"Norvane"}}));
    // Ten chunks of 100 ms, each converted and fed once.
    EXPECT_EQ(platform::Speech::Scripted::fedFrames().size(), 10u);
}

TEST(BenchPass, EqualTailsKeepTheEarlierPassAndNothingHeardShowsMinusOne) {
    // Tails of 0.5, 0.5 and 0.7: the first two tie, and the earlier one, which heard nothing, is
    // the pass printed.
    std::vector<Bench::Result> passes = {{2.0, -1, 0.5, ""}, {2.0, 0.4, 0.5, "later"}, {2.0, 0.3, 0.7, "slower"}};
    size_t next = 0;
    const auto saved = Bench::pass;
    // The pass hook hands out the scripted results in order; it is restored right after verb
    // returns.
    Bench::pass = [&](const std::string&, const std::vector<std::string>&, murmelo::TranscriberKind, std::ostream&) {
        return std::optional<Bench::Result>(passes[next++]);
    };
    std::ostringstream out;
    // Position 0 is the verb and "3" the number of passes; all three run before the best is
    // chosen.
    const int status = Bench::verb({"--bench", "take.wav", "3"}, 0, out);
    Bench::pass = saved;
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(status, 1) << "the first pass, kept, heard nothing";
    EXPECT_NE(out.str().find("time to first partial:   -1.000s (while still speaking)\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("TAIL after speech stops: 0.500s  <-- the perceived latency\n"), std::string::npos);
    EXPECT_NE(out.str().find("RAW:       \n"), std::string::npos);
}

// A pass that returns nothing ends the verb after that single run, though four were asked for, and
// no audio line is printed.
TEST(BenchPass, APassThatCannotRunEndsTheVerb) {
    const auto saved = Bench::pass;
    int runs = 0;
    Bench::pass = [&](const std::string&, const std::vector<std::string>&, murmelo::TranscriberKind, std::ostream&) {
        ++runs;
        return std::optional<Bench::Result>();
    };
    std::ostringstream out;
    EXPECT_EQ(Bench::verb({"--bench", "take.wav", "4"}, 0, out), 1);
    Bench::pass = saved;
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(out.str().find("audio:"), std::string::npos);
}

// Only a plain decimal is taken, "-1" included; a comma, a leading space, "inf", "nan", letters or
// a following flag all fall back to 5 seconds.
TEST(DictateSeconds, ANumberThatIsNotUsableListensForTheDefault) {
    const struct {
        std::vector<std::string> args;
        double seconds;
    } cases[] = {
        {{"--dictate"}, 5.0},           {{"--dictate", "2.5"}, 2.5},   {{"--dictate", "abc"}, 5.0},
        {{"--dictate", "2,5"}, 5.0},    {{"--dictate", " 2.5"}, 5.0},  {{"--dictate", "-1"}, -1.0},
        {{"--dictate", "inf"}, 5.0},    {{"--dictate", "nan"}, 5.0},   {{"--dictate", "--general"}, 5.0},
    };
    for (const auto& c : cases) EXPECT_EQ(murmelo::DictateProbe::seconds(c.args, 0), c.seconds) << c.args.back();
}

}  // namespace
