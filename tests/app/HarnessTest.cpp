/*
 * Tests the harness helpers: blocking<T> runs a body while the main loop keeps turning, TimingBox
 * keeps the first result stamp, rows reads JSON Lines, outLine and out write one key-sorted JSON
 * line, and Args reads numbers and option values.
 */
#include "app/Harness.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <future>

using namespace murmelo;

TEST(Harness, BlockingServicesWorkTheBodyHandsToTheMainThread) {
    // The post answers 41 only on the main thread and the body adds 1, so 42 proves the loop
    // turned while blocking waited.
    const int v = blocking<int>([] {
        // The body waits on the main thread: only a turning main loop lets this finish.
        std::promise<int> p;
        auto f = p.get_future();
        platform::RunLoop::main().post([&p] { p.set_value(platform::RunLoop::isMainThread() ? 41 : -1); });
        return f.get() + 1;
    });
    EXPECT_EQ(v, 42);
}

TEST(Harness, BlockingReturnsOptionalAndListValues) {
    EXPECT_EQ(blocking<std::optional<std::string>>([] { return std::optional<std::string>{}; }), std::nullopt);
    EXPECT_EQ(blocking<std::vector<std::string>>([] { return std::vector<std::string>{"a", "b"}; }).size(), 2u);
}

TEST(Harness, TimingBoxKeepsTheFirstStamp) {
    platform::Clock::useVirtual(1'800'000'000.0);
    TimingBox box;
    EXPECT_FALSE(box.first());
    // The second note, 2 seconds later, leaves the first stamp in place.
    box.noteResult();
    platform::Clock::advance(2.0);
    box.noteResult();
    EXPECT_DOUBLE_EQ(*box.first(), 1'800'000'000.0);
}

TEST(Harness, RowsKeepOnlyObjectLinesInOrder) {
    const auto p = platform::Paths::join(test::home(), "rows.jsonl");
    // Blank, array and broken lines are dropped; the two object lines remain in file order.
    platform::Files::atomicWrite(p, "{\"id\":1}\n\n[1,2]\n{broken\n{\"id\":2}\n");
    auto r = rows(p);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["id"], 1);
    EXPECT_EQ(r[1]["id"], 2);
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(rows(platform::Paths::join(test::home(), "missing.jsonl")).empty());
}

TEST(Harness, OutLineSortsKeysAndEscapesSlashes) {
    EXPECT_EQ(outLine({{"zeta", 1}, {"alpha", "a/b"}, {"ok", true}, {"x", 2.5}}),
              "{\"alpha\":\"a\\/b\",\"ok\":true,\"x\":2.5,\"zeta\":1}");
    // A lone 0xFF byte is not valid UTF-8, so the object cannot be written and the line falls back
    // to "{}".
    EXPECT_EQ(outLine(nlohmann::json{{"bad", std::string("\xff")}}), "{}");
}

TEST(HarnessDeathTest, OutPrintsOneLineAndExitsZero) {
    EXPECT_EXIT(out({{"b", 1}, {"a", "x/y"}}), testing::ExitedWithCode(0), "");
}

TEST(Harness, NumbersAreReadInTheCLocale) {
    struct Case {
        const char* text;
        std::optional<double> d;
        std::optional<long long> i;
    };
    // A number must fill the whole text: a leading space, a comma decimal, a unit or empty text
    // fail, signs pass, and "1e3" is a double but not an integer.
    const Case cases[] = {
        {"2.5", 2.5, std::nullopt}, {"8", 8.0, 8},          {" 2.5", std::nullopt, std::nullopt},
        {"2,5", std::nullopt, std::nullopt}, {"2.5s", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"-3", -3.0, -3},           {"+4", 4.0, 4},         {"abc", std::nullopt, std::nullopt},
        {"1e3", 1000.0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Args::parseDouble(c.text), c.d) << c.text;
        EXPECT_EQ(Args::parseInt(c.text), c.i) << c.text;
    }
    EXPECT_EQ(Args::parseFloat("0.25"), 0.25f);
}

TEST(Harness, ArgumentReaders) {
    const std::vector<std::string> a{"--snapshot-probe", "5", "--window", "Zoom", "--improve-probe", "--signed-in", "fix this"};
    EXPECT_EQ(Args::lowerValueAfter(a, 2), "zoom");
    // Index 5 is a flag, so the first non-flag after index 4 is the phrase at index 6; above, the
    // value after index 2 comes back lowercased.
    EXPECT_EQ(Args::firstNonFlagAfter(a, 4), "fix this");
    EXPECT_EQ(Args::option(a, "--window"), "Zoom");
    EXPECT_EQ(Args::option(a, "--missing"), std::nullopt);
    EXPECT_EQ(Args::valueAfter(a, a.size() - 1), std::nullopt);
}
