// Typing into our own text view on the virtual clock, the pump, the debug form and the load verdict.
#include "tests/app/delivery/DeliveryFixture.h"

#include "app/Battery.h"
#include "delivery/Injector.h"

#include <cmath>
#include <string>

using namespace murmelo;
using murmelo::test::DeliveryFixture;

namespace {

// The exact output of TypeTest::run when every case passes; run prints no summary line, since
// typetestVerb adds that. Lengths are counted in characters: case 1 is 35 bytes yet reports 26.
const std::string kAllPass =
    "PASS typetest/0: 54 chars delivered intact\n"
    "PASS typetest/1: 26 chars delivered intact\n"
    "PASS typetest/2: 270 chars delivered intact\n"
    "PASS typetest/3: 39 chars delivered intact\n"
    "PASS typetest/negative-control: empty insert delivered nothing\n";

class InProcess : public DeliveryFixture {};

}  // namespace

TEST_F(InProcess, EveryCaseArrivesIntactInOurOwnView) {
    bool ok = false;
    EXPECT_EQ(printed([] { return TypeTest::run(); }, ok), kAllPass);
    EXPECT_TRUE(ok);
    // Case 2 went as 17 chunks of at most 16 units; the emoji of case 1 rode whole in one chunk.
    int downs = 0;
    // Only key-downs are counted and checked: each carries at most 16 units, reached the pid it
    // was aimed at, and never ends on a high surrogate (0xD800 to 0xDBFF), so no surrogate pair is
    // split between chunks.
    for (const auto& p : platform::EventsScript::posted()) {
        if (!p.event.keyDown) continue;
        ++downs;
        EXPECT_LE(p.event.unicode.size(), 16u);
        EXPECT_EQ(p.delivered, p.target);
        if (!p.event.unicode.empty()) {
            EXPECT_FALSE(p.event.unicode.back() >= 0xD800 && p.event.unicode.back() <= 0xDBFF);
        }
    }
    // 4 chunks for case 0, 2 for case 1, 17 for case 2 (270 chars need ceil(270 / 16) = 17) and 3
    // for case 3; the negative control's empty insert posts no key-down.
    EXPECT_EQ(downs, 4 + 2 + 17 + 3);
}

TEST_F(InProcess, KeysThatArriveLateStillPass) {
    // Each key reaches the view 1.5 s late, well inside the 4 s a case waits, so every case still
    // passes.
    platform::FirstResponderKeys::Script::setDelay(1.5);
    bool ok = false;
    EXPECT_EQ(printed([] { return TypeTest::run(); }, ok), kAllPass);
    EXPECT_TRUE(ok);
}

TEST_F(InProcess, AViewThatDropsTheLastChunkWaitsTheFullTimeFailsAndTheRestStillRun) {
    platform::FirstResponderKeys::Script::dropKeyDown(4);  // case 0's fourth and last chunk: "n Ana."
    const double start = platform::Clock::monotonic();
    testing::internal::CaptureStdout();
    // The verb, unlike run, returns an exit status and prints the FAILURES ABOVE summary; here the
    // one failed case gives status 1 while the later cases still run and pass.
    const int status = TypeTest::typetestVerb({"--typetest"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "FAIL typetest/0: delivered \"Let's move the board memo to Thursday and loop i\"\n"
              "                    wanted    \"Let's move the board memo to Thursday and loop in Ana.\"\n"
              "PASS typetest/1: 26 chars delivered intact\n"
              "PASS typetest/2: 270 chars delivered intact\n"
              "PASS typetest/3: 39 chars delivered intact\n"
              "PASS typetest/negative-control: empty insert delivered nothing\n"
              "FAILURES ABOVE\n");
    // The short case waited its whole 4 s and the settle before it was judged.
    EXPECT_GE(platform::Clock::monotonic() - start, 4.2);
}

TEST_F(InProcess, ThePumpTestsItsDeadlineBeforeTheConditionAndStepsAtMostTenMilliseconds) {
    int asked = 0;
    const double start = platform::Clock::monotonic();
    // A zero deadline returns before the condition is asked even once, because the deadline is
    // tested first.
    TypeTest::pump(0, [&] { return ++asked, true; });
    EXPECT_EQ(asked, 0);
    // A condition that never holds runs the whole 4 s of virtual time, and with steps of at most
    // 10 ms it is asked at least 4.0 / 0.01 = 400 times.
    TypeTest::pump(4.0, [&] { return ++asked, false; });
    EXPECT_NEAR(platform::Clock::monotonic() - start, 4.0, 1e-6);
    EXPECT_GE(asked, 400);  // one look per step of at most 10 ms
    asked = 0;
    TypeTest::pump(4.0, [&] { return ++asked >= 3; });
    EXPECT_EQ(asked, 3);
}

TEST_F(InProcess, TheDebugFormEscapesQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string text, form;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07", "\"bell\\u{7}\""},
        {"caf\u00e9 \U0001F3AF", "\"caf\u00e9 \U0001F3AF\""},
    };
    for (const auto& c : cases) EXPECT_EQ(TypeTest::debugForm(c.text), c.form) << c.form;
}

TEST_F(InProcess, TheCasesAreCountedInCharacters) {
    const auto& cs = TypeTest::cases();
    ASSERT_EQ(cs.size(), 4u);
    // cases holds byte strings, so size counts UTF-8 bytes: 35 here against the 26 characters
    // typetest/1 reports.
    EXPECT_EQ(cs[1].size(), 35u);  // bytes
    EXPECT_EQ(cs[3], "Section 382 \u00b7 25% \u00b7 \"quoted\" & <angled>");
    // Case 2 ends on a space, so the trailing space must arrive too.
    EXPECT_EQ(cs[2].back(), ' ');
}

TEST_F(InProcess, TheVerdictTable) {
    using V = TypeTest::Verdict;
    // Pass needs both heard and matches, whatever the load. Otherwise a load at or above the core
    // count, or a NaN load, gives notMeasured, and anything lower gives fail: 10.0 on 10 cores is
    // notMeasured, 9.99 is fail.
    const struct {
        bool heard, matches;
        double load;
        int cores;
        const V& wanted;
    } cases[] = {
        {true, false, 62.0, 10, V::notMeasured}, {false, false, 62.0, 10, V::notMeasured},
        {true, false, 10.0, 10, V::notMeasured}, {true, false, 9.99, 10, V::fail},
        {false, true, 0.0, 10, V::fail},         {true, true, 62.0, 10, V::pass},
        {true, true, 0.0, 10, V::pass},          {true, false, std::nan(""), 10, V::notMeasured},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(TypeTest::verdict(c.heard, c.matches, c.load, c.cores) == c.wanted) << c.load << " " << c.heard;
    const V v = TypeTest::verdict(true, false, 62.0, 10);
    EXPECT_EQ(v.reason(), "the load average is 62.0 on 10 cores, which starves the 100 ms file feed");
    // Equality ignores the reason: a notMeasured built with any reason equals the plain one.
    EXPECT_TRUE(V::notMeasuredBecause("any reason") == V::notMeasured);
    EXPECT_FALSE(V::notMeasured == V::fail);
    EXPECT_TRUE(TypeTest::verdict(true, false, 9.99, 10).reason().empty());
}

TEST_F(InProcess, TheResultLines) {
    const auto nm = TypeTest::verdict(false, false, 62.0, 10);
    // A not-measured line joins the caller's cause to its load reason and adds a second warning
    // line; a failing verdict prints only the cause, dropping its own argument, and a pass prints
    // neither.
    EXPECT_EQ(nm.line("nothing was transcribed"),
              "NOT MEASURED e2e: nothing was transcribed, and the load average is 62.0 on 10 cores, which starves the "
              "100 ms file feed\n   This is NOT a pass and NOT a failure. Re-run on a quiet machine, or on the quiet "
              "bench Mac, before believing anything about the code.");
    EXPECT_EQ(TypeTest::Verdict::failing("ignored").line("nothing was transcribed"), "FAIL e2e: nothing was transcribed");
    EXPECT_EQ(TypeTest::Verdict::pass.line("x"), "PASS e2e");
}

TEST_F(InProcess, LoadReadsTheFirstAverageAndZeroWhenThereIsNone) {
    // Only the first of the load averages is read; with none at all the average is 0.0.
    platform::System::setLoadAverages(std::vector<double>{3.5, 2.0, 1.0});
    platform::System::setActiveCores(6);
    EXPECT_EQ(TypeTest::Load::average(), 3.5);
    EXPECT_EQ(TypeTest::Load::cores(), 6);
    platform::System::setLoadAverages(std::vector<double>{});
    EXPECT_EQ(TypeTest::Load::average(), 0.0);
    // Unreadable load is quiet: a red result still fails.
    EXPECT_TRUE(TypeTest::verdict(false, false, TypeTest::Load::average(), 6) == TypeTest::Verdict::fail);
}

TEST_F(InProcess, TheBatteryRowPassesAndTheOldQuietRuleFailsIt) {
    const BatteryRow* row = nullptr;
    // Finds row 45 by number; the ASSERT stops the test if the battery has no such row.
    for (const auto& r : batteryRows())
        if (r.number == 45) row = &r;
    ASSERT_NE(row, nullptr);
    bool ok = false;
    EXPECT_EQ(printed([&] { return row->run(); }, ok),
              "PASS e2e-verdict: a red under load is NOT MEASURED, a red on a quiet machine still fails, and a pass is "
              "never downgraded\n");
    EXPECT_TRUE(ok);
    // The decoy: a load equal to the core count counted as quiet.
    TypeTest::quietRule() = [](double load, int cores) { return load <= static_cast<double>(cores); };
    const std::string out = printed([&] { return row->run(); }, ok);
    EXPECT_FALSE(ok);
    // The row names the sub-check that caught the decoy (10.00 on 10 cores judged fail) and ends
    // with an overall FAIL line; TearDown puts the standard quiet rule back.
    EXPECT_NE(out.find("FAIL e2e-verdict/load-equal-to-cores-not-measured: load 10.00 on 10 cores gave fail, wanted "
                       "notMeasured\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("FAIL e2e-verdict\n"), std::string::npos);
}

TEST_F(InProcess, TheEndToEndListeningTimeAndSource) {
    const struct {
        std::vector<std::string> args;
        double seconds;
        bool file;
    } cases[] = {
        {{"--e2e"}, 8.0, false},
        {{"--e2e", "12", "--from", "a.wav"}, 12.0, true},
        {{"--e2e", "--from", "a.wav"}, 8.0, true},
        {{"--e2e", "2.5"}, 2.5, false},
        {{"--e2e", "-3"}, 8.0, false},
        {{"--e2e", "inf"}, 8.0, false},
        {{"--e2e", "nan"}, 8.0, false},
        {{"--e2e", "0"}, 0.0, false},
        {{"--e2e", "3", "--from"}, 3.0, false},  // "--from" last: no file, the microphone
    };
    // Listening defaults to 8 s; a number after --e2e is used only when finite and not negative,
    // so -3, inf and nan fall back to 8 while 0 is kept. --from picks a file only when a path
    // follows it.
    for (const auto& c : cases) {
        EXPECT_EQ(TypeTest::endToEndSeconds(c.args, 0), c.seconds) << c.args.size();
        const auto source = TypeTest::endToEndSource(c.args);
        EXPECT_EQ(source.isFile(), c.file);
        if (c.file) {
            EXPECT_EQ(source.url, "a.wav");
        }
    }
}
