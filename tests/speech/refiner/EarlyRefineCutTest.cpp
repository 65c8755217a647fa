// Early refine's pure rules: the quiet cut, the plan over a whole recording, the due rule of plain
// readings and the switch in the defaults.
#include "speech/EarlyRefine.h"

#include "platform/Defaults.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmelo {
namespace {

std::vector<float> tone(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = float(0.5 * std::sin(0.05 * double(i)));
    return s;
}

TEST(EarlyRefineCut, TheQuietestFrameWinsAndTiesKeepTheEarliest) {
    auto s = tone(20000);
    // Two equally silent frames: the earlier one wins.
    std::fill(s.begin() + 3200, s.begin() + 3520, 0.0f);
    std::fill(s.begin() + 9600, s.begin() + 9920, 0.0f);
    EXPECT_EQ(EarlyRefine::quietCut(s, 0, 20000), 3200u + 160u);
    // A quieter (not silent) stretch later still wins against a louder earlier one.
    auto t = tone(20000);
    for (size_t i = 6400; i < 6720; ++i) t[i] *= 0.01f;
    EXPECT_EQ(EarlyRefine::quietCut(t, 0, 20000), 6400u + 160u);
    // Frames are counted from the window's start, not from sample 0.
    auto u = tone(20000);
    std::fill(u.begin() + 3300, u.begin() + 3620, 0.0f);
    EXPECT_EQ(EarlyRefine::quietCut(u, 100, 20000), 3300u + 160u);
}

TEST(EarlyRefineCut, ConstantLevelCutsInTheFirstFrame) {
    const std::vector<float> level(480000, 0.3f);
    EXPECT_EQ(EarlyRefine::quietCut(level, 320000, 448000), 320160u);
    EXPECT_EQ(EarlyRefine::plan(level), (std::vector<size_t>{320160}));
}

struct Window {
    const char* what;
    size_t samples;
    long long from;
    long long to;
    size_t expected;
};

TEST(EarlyRefineCut, ShortEmptyAndReversedWindows) {
    const Window cases[] = {
        {"319 samples: the end", 1000, 100, 419, 419},
        {"exactly one frame", 1000, 100, 420, 260},
        {"empty: the start", 1000, 500, 500, 500},
        {"reversed: the start", 1000, 700, 300, 700},
        {"past the samples: the start, nothing read", 1000, 1200, 1600, 1200},
        {"end clipped to the samples", 1000, 900, 5000, 1000},
        {"negative start counts from 0", 1000, -50, 320, 160},
    };
    for (const auto& c : cases) {
        const std::vector<float> s(c.samples, 0.2f);
        EXPECT_EQ(EarlyRefine::quietCut(s, c.from, c.to), c.expected) << c.what;
    }
}

TEST(EarlyRefineCut, EnergyIsSummedInOrderInSinglePrecision) {
    // One frame holds a huge sample first: in single precision the small ones that follow are lost, so
    // its energy equals that of a frame with the huge sample alone at the end.
    std::vector<float> s(640, 0.0f);
    s[0] = 4096.0f;
    for (size_t i = 1; i < 320; ++i) s[i] = 0.01f;
    s[639] = 4096.0f;
    EXPECT_EQ(EarlyRefine::quietCut(s, 0, 640), 160u) << "a tie keeps the earliest frame";
}

TEST(EarlyRefineCut, PlanAtTheLengthThreshold) {
    EXPECT_TRUE(EarlyRefine::plan(std::vector<float>(399999, 0.1f)).empty());
    EXPECT_EQ(EarlyRefine::plan(std::vector<float>(400000, 0.1f)).size(), 1u);
    EXPECT_TRUE(EarlyRefine::plan({}).empty());
}

TEST(EarlyRefineCut, ALongTakeIsCutEveryTwentyToTwentyEightSeconds) {
    auto s = tone(960000);  // 60 s
    std::fill(s.begin() + 376000, s.begin() + 379200, 0.0f);
    const auto cuts = EarlyRefine::plan(s);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_GE(cuts[0], 376000u);
    EXPECT_LE(cuts[0], 379200u);
    size_t last = 0;
    for (size_t c : cuts) {
        EXPECT_GE(c - last, 320000u);
        EXPECT_LE(c - last, 448000u);
        last = c;
    }
    EXPECT_LT(s.size() - last, 400000u);
    // A 2-minute take keeps going until less than 25 s is left uncut.
    const auto twoMinutes = EarlyRefine::plan(tone(1920000));
    EXPECT_GE(twoMinutes.size(), 4u);
    EXPECT_LT(1920000 - twoMinutes.back(), 400000u);
}

struct Due {
    size_t count;
    size_t lastFrom;
    bool busy;
    bool longCut;
    bool expected;
};

TEST(EarlyRefineCut, PlainReadingsAreDueAtThreeSecondsThenEveryFour) {
    const Due cases[] = {
        {47999, 0, false, false, false}, {48000, 0, false, false, true},   {48000, 0, true, false, false},
        {48000, 0, false, true, false},  {111999, 48000, false, false, false}, {112000, 48000, false, false, true},
        {400000, 336000, false, false, true}, {400001, 0, false, false, false}, {500000, 48000, false, false, false},
        {40000, 30000, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EarlyRefine::heardDue(c.count, c.lastFrom, c.busy, c.longCut), c.expected)
            << c.count << " " << c.lastFrom << " " << c.busy << " " << c.longCut;
}

TEST(EarlyRefineCut, OnlyAStoredFalseTurnsPlainReadingsOff) {
    auto& d = platform::Defaults::standard();
    d.remove("rankFromWhisper");
    EXPECT_TRUE(EarlyRefine::heardEnabled());
    d.setBool("rankFromWhisper", false);
    EXPECT_FALSE(EarlyRefine::heardEnabled());
    d.setBool("rankFromWhisper", true);
    EXPECT_TRUE(EarlyRefine::heardEnabled());
    d.setInteger("rankFromWhisper", 0);
    EXPECT_TRUE(EarlyRefine::heardEnabled());
    d.setString("rankFromWhisper", "false");
    EXPECT_TRUE(EarlyRefine::heardEnabled());
    d.remove("rankFromWhisper");
}

TEST(EarlyRefineCut, SelftestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = EarlyRefine::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "PASS early: a long dictation is cut once, in its pause; short ones are never cut; no-hint reads at "
                   "3 s then every 4 s, one at a time\n");
}

}  // namespace
}  // namespace murmelo
