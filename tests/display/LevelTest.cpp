// The level curve, the level feed, the bar motion and the bar look.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/BarLook.h"
#include "display/HUDLevel.h"
#include "display/VoiceFeed.h"
#include "display/VoiceMotion.h"
#include "tests/display/CaptureOut.h"

using namespace murmelo;

namespace {
float dB(float x) { return 20.f * std::log10(x); }
}  // namespace

TEST(HUDLevelTest, DigitalSilenceAndBadLevelsTeachNothing) {
    const float bad[] = {0.f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e-5f};
    for (float x : bad) {
        HUDLevel c;
        for (int i = 0; i < 50; ++i) EXPECT_EQ(c.shown(x, 0.025f), 0.0) << x;
        EXPECT_FALSE(c.floorDB) << x;
        EXPECT_EQ(c.peakDB, -70.f) << x;
    }
    // Above 1 is loud, not broken: a bar, never NaN.
    HUDLevel c;
    c.shown(0.004f, 0.025f);
    const double v = c.shown(3.f, 0.025f);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(v, 1.0);
}

TEST(HUDLevelTest, FloorDropsAtOnceAndRisesSlowly) {
    HUDLevel c;
    c.shown(0.01f, 0.025f);
    ASSERT_TRUE(c.floorDB);
    EXPECT_FLOAT_EQ(*c.floorDB, dB(0.01f));                 // first level sets the floor
    c.shown(0.001f, 0.025f);
    EXPECT_FLOAT_EQ(*c.floorDB, dB(0.001f));                // a quieter sound: at once
    c.shown(0.0000316f, 0.025f);                            // -90 dB: digital silence, ignored
    EXPECT_FLOAT_EQ(*c.floorDB, dB(0.001f));
    c.shown(0.0001f, 0.025f);                               // -80 dB: floor stops at -70
    EXPECT_FLOAT_EQ(*c.floorDB, -70.f);
    // A louder room: 1.5 dB per second at most, over 40 steps of 25 ms.
    for (int i = 0; i < 40; ++i) c.shown(0.1f, 0.025f);
    EXPECT_NEAR(*c.floorDB, -70.f + 1.5f, 1e-3);
    // And never past the sound itself.
    HUDLevel near(dB(0.01f) - 0.01f, -10);
    near.shown(0.01f, 0.5f);
    EXPECT_FLOAT_EQ(*near.floorDB, dB(0.01f));
}

TEST(HUDLevelTest, PeakJumpsUpSinksAndKeepsItsRange) {
    HUDLevel c(-60, -40);
    c.shown(0.1f, 0.025f);                                   // -20 dB
    EXPECT_FLOAT_EQ(c.peakDB, -20.f);
    for (int i = 0; i < 40; ++i) c.shown(0.01f, 0.025f);     // one second later: 3 dB lower
    EXPECT_NEAR(c.peakDB, -23.f, 1e-3);
    HUDLevel flat(-50, -49);
    flat.shown(0.00316f, 0.025f);                            // about the floor: the peak is lifted to floor + 14
    EXPECT_NEAR(flat.peakDB - *flat.floorDB, 14.f, 1e-4);
}

TEST(HUDLevelTest, ValueIsAStraightLineInDecibelsBetweenMarginAndHeadroom) {
    struct Row {
        float db;
        double want;
    };
    // Floor -60 and peak -30: empty up to -57, full from -36, a line between (span 21 dB).
    const Row rows[] = {{-58, 0}, {-57, 0}, {-46.5f, 0.5}, {-36, 1}, {-31, 1}};
    for (const Row& r : rows) {
        HUDLevel c(-60, -30);
        const double v = c.shown(std::pow(10.f, r.db / 20), 0.f);
        EXPECT_NEAR(v, r.want, 1e-4) << r.db;
    }
}

TEST(HUDLevelTest, DatedStepsStartAtFiftyMsAndAreLimited) {
    struct Row {
        double gap;
        float floorRise;  // dB the floor rises on the second level (1.5 dB per second of the step)
    };
    const Row rows[] = {{0.1, 0.15f}, {2.0, 0.75f}, {-1.0, 0.f}};
    for (const Row& r : rows) {
        HUDLevel c;
        const HUDLevel::Date t0{std::chrono::duration<double>(1000.0)};
        c.shown(0.001f, t0);
        ASSERT_TRUE(c.last);
        c.shown(0.1f, t0 + std::chrono::duration<double>(r.gap));
        EXPECT_NEAR(*c.floorDB - dB(0.001f), r.floorRise, 1e-4) << r.gap;
    }
}

TEST(HUDLevelTest, LearnsSoftAndLoudSpeakersOnGeneratedSequences) {
    // Two speakers an order of magnitude apart both come to fill the bars once the curve has learnt them.
    for (float gain : {0.05f, 1.f}) {
        HUDLevel c;
        for (int i = 0; i < 40; ++i) c.shown(0.004f * gain, 0.025f);
        double highest = 0;
        for (int i = 0; i < 80; ++i) highest = std::max(highest, c.shown((i % 4 == 0 ? 0.2f : 0.1f) * gain, 0.025f));
        EXPECT_GE(highest, 0.85) << gain;
        const double pause = c.shown(0.004f * gain, 0.025f);
        EXPECT_LE(pause, 0.1) << gain;
    }
}

TEST(HUDLevelTest, SelftestPrintsItsMeasuresAndCatchesABrokenCurve) {
    std::string out = test::captureOut([] { EXPECT_TRUE(HUDLevel::selftest()); });
    EXPECT_EQ(out.rfind("PASS hud-level: his mic's loud speech draws ", 0), 0u) << out;
    EXPECT_NE(out.find("% (fixed curve: 29%), soft "), std::string::npos);
    EXPECT_NE(out.find("%; a silent room stays down, and a zero-filled start leaves the room flat\n"), std::string::npos);

    struct Row {
        const char* name;
        LevelTuning tuning;
        const char* reason;
    };
    LevelTuning noRange, noMargin, bigHeadroom;
    noRange.minRange = 0.5f;
    noMargin.margin = -20;
    bigHeadroom.headroom = -30;
    const Row rows[] = {
        {"no minimum range", noRange, "a silent room drew "},
        {"no margin", noMargin, "the room after he stops draws "},
        {"headroom above the peak", bigHeadroom, "his loud speech (0.049) draws "},
    };
    for (const Row& r : rows) {
        bool ok = true;
        out = test::captureOut([&] { ok = HUDLevel::selftest(r.tuning); });
        EXPECT_FALSE(ok) << r.name;
        EXPECT_NE(out.find(std::string("FAIL hud-level: ") + r.reason), std::string::npos) << r.name << ": " << out;
    }
}

TEST(VoiceFeedTest, KeepsTheNewestEightAndItsClock) {
    VoiceFeed feed;
    EXPECT_FALSE(feed.fedRecently(0));
    feed.push({1, 2, 3}, 10);
    feed.push({4, 5, 6, 7, 8, 9, 10}, 10.1);
    EXPECT_EQ(feed.take(), (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(feed.take().empty());
    EXPECT_TRUE(feed.fedRecently(10.5999));
    EXPECT_FALSE(feed.fedRecently(10.6));
    feed.push({}, 20);  // an empty batch still marks the feed as fed
    EXPECT_TRUE(feed.fedRecently(20.1));
    feed.clear();
    EXPECT_FALSE(feed.fedRecently(20.1));
}

TEST(VoiceMotionTest, TakesOneLevelPerStepWhateverTheFrameRate) {
    VoiceMotion m(9);
    m.push({0.5f, 0.5f, 0.5f});
    struct Row {
        double dt;
        size_t waiting;
    };
    // The first level of a run is taken on the very next advance; then one per 25 ms of steps.
    const Row rows[] = {{0.001, 2}, {0.01, 2}, {0.02, 1}, {0.025, 0}, {1.0, 0}};
    for (const Row& r : rows) {
        m.advance(r.dt);
        EXPECT_EQ(m.waiting(), r.waiting) << r.dt;
        m.push({});  // an empty batch changes nothing
    }
    m.push({0.5f});
    m.advance(0.0001);  // a new run after a rest: taken at once again
    EXPECT_EQ(m.waiting(), 0u);
    m.push(std::vector<float>(8, 0.5f));
    m.advance(0.11);  // a slow frame takes five (the first at once, then one per 25 ms), not all eight
    EXPECT_EQ(m.waiting(), 3u);
    EXPECT_NEAR(m.elapsed(), 1.1661, 1e-9);
}

TEST(VoiceMotionTest, PendingLevelsAreCappedAtEight) {
    // Twenty levels: only the newest eight are ever taken, so a loud start is forgotten.
    VoiceMotion capped(9), control(9);
    for (int i = 0; i < 40; ++i) {  // both learn the room first
        capped.push({0.004f}), capped.advance(0.025);
        control.push({0.004f}), control.advance(0.025);
    }
    std::vector<float> burst(12, 0.3f);
    burst.insert(burst.end(), 8, 0.0f);
    capped.push(burst);
    control.push(std::vector<float>(8, 0.3f));
    for (int i = 0; i < 20; ++i) capped.advance(0.025), control.advance(0.025);
    EXPECT_EQ(capped.orbLevel(), 0.0);
    EXPECT_GT(control.orbLevel(), 0.0);
}

TEST(VoiceMotionTest, PhasesSettleTheBars) {
    struct Row {
        VoiceMotion::Phase phase;
        double low, high;
    };
    const Row rows[] = {
        {VoiceMotion::Phase::resting, 0.0399, 0.0401},
        {VoiceMotion::Phase::none, 0, 1e-6},
        {VoiceMotion::Phase::finishing, 0.16 - 1e-3, 0.36 + 1e-3},
        {VoiceMotion::Phase::listening, 0.05 - 1e-3, 0.09 + 1e-3},  // a silent room: the faint ripple
    };
    for (const Row& r : rows) {
        VoiceMotion m(11);
        m.setPhase(r.phase);
        for (int i = 0; i < 600; ++i) m.advance(1.0 / 60);
        for (double h : m.heights()) {
            EXPECT_GE(h, r.low) << static_cast<int>(r.phase);
            EXPECT_LE(h, r.high) << static_cast<int>(r.phase);
        }
    }
}

TEST(VoiceMotionTest, BarsRiseFasterThanTheyFallAndResetKeepsTheCurve) {
    VoiceMotion m(9);
    for (int i = 0; i < 40; ++i) m.push({0.004f}), m.advance(0.025);
    for (int i = 0; i < 8; ++i) m.push({0.1f}), m.advance(0.025);
    const double middle = m.heights()[4];
    EXPECT_GT(middle, 0.5);
    EXPECT_GE(middle, m.heights()[0]);  // the envelope shortens the outer bars
    m.reset();
    for (double h : m.heights()) EXPECT_EQ(h, 0.0);
    EXPECT_EQ(m.orbLevel(), 0.0);
    // The learnt floor and peak survive the reset: the same speech fills the bars again at once.
    m.push({0.1f});
    m.advance(0.025);
    EXPECT_GT(m.orbLevel(), 0.3);
}

TEST(BarLookTest, LengthOpacityAndGlow) {
    EXPECT_EQ(BarLook::height(0, 2, 16), 2);
    EXPECT_EQ(BarLook::height(0.5, 2, 16), 9);
    EXPECT_EQ(BarLook::height(3, 2, 16), 16);
    EXPECT_EQ(BarLook::alpha(0.3, 0, VoiceMotion::Phase::resting, 1), 0.5);
    EXPECT_DOUBLE_EQ(BarLook::alpha(0.5, 0, VoiceMotion::Phase::listening, 0), 0.8);
    EXPECT_DOUBLE_EQ(BarLook::alpha(2, 0, VoiceMotion::Phase::none, 0), 1.0);
    EXPECT_DOUBLE_EQ(BarLook::alpha(0, 0, VoiceMotion::Phase::finishing, 0), 0.38);
    EXPECT_DOUBLE_EQ(BarLook::alpha(0, 0, VoiceMotion::Phase::finishing, M_PI / 12), 0.88);
    EXPECT_EQ(BarLook::glow({}, VoiceMotion::Phase::listening), 0);
    EXPECT_EQ(BarLook::glow({0.12, 0.12}, VoiceMotion::Phase::listening), 0);
    EXPECT_DOUBLE_EQ(BarLook::glow({0.2, 0.4}, VoiceMotion::Phase::listening), 0.27);
    EXPECT_EQ(BarLook::glow({1, 1}, VoiceMotion::Phase::listening), 0.5);
    EXPECT_EQ(BarLook::glow({1, 1}, VoiceMotion::Phase::finishing), 0);
}
