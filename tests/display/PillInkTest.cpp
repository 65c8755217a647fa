// Pill colours: reading colour text, luminance and contrast, deepening to 7:1, the resolved gradient
// and its refresh through the settings store, and the self-test's decoys.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/Prefs.h"
#include "display/PillInk.h"
#include "input/MicWarningChip.h"
#include "tests/display/CaptureOut.h"

using namespace murmelo;

TEST(PillInkTest, ReadsColourTextExactly) {
    struct Row {
        const char* text;
        std::optional<std::string> hex;
    };
    const Row rows[] = {
        {"#1F2753", "#1F2753"},
        {"1f2753", "#1F2753"},
        {" \t#1f2753\t ", "#1F2753"},
        {"#FFFFFF", "#FFFFFF"},
        {"000000", "#000000"},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"##1F2753", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"nothex", std::nullopt},
        {"#12 345", std::nullopt},
        {"+12345", std::nullopt},
        {"-12345", std::nullopt},
        {"0x1234", std::nullopt},
        {"\n#1F2753", std::nullopt},           // only spaces and tabs are trimmed
        {"#\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", std::nullopt},  // full-width digits
        {"#\xD9\xA1\xD9\xA2\xD9\xA3", std::nullopt},  // Arabic-Indic digits: six bytes, not six digits
    };
    for (const Row& r : rows) {
        const auto c = PillInk::color(r.text);
        ASSERT_EQ(c.has_value(), r.hex.has_value()) << "[" << r.text << "]";
        if (c) {
            EXPECT_EQ(PillInk::hex(*c), *r.hex) << r.text;
        }
    }
}

TEST(PillInkTest, LuminanceAndContrastWithWhite) {
    EXPECT_DOUBLE_EQ(PillInk::luminance({1, 1, 1, 1}), 1.0);
    EXPECT_DOUBLE_EQ(PillInk::luminance({0, 0, 0, 1}), 0.0);
    EXPECT_NEAR(PillInk::contrastWithWhite({0, 0, 0, 1}), 21.0, 1e-12);
    EXPECT_NEAR(PillInk::contrastWithWhite({1, 1, 1, 1}), 1.0, 1e-12);
    // The linear piece below 0.04045 and the power above it.
    EXPECT_NEAR(PillInk::luminance({0.04, 0.04, 0.04, 1}), 0.04 / 12.92, 1e-12);
    EXPECT_NEAR(PillInk::luminance({0.5, 0, 0, 1}), 0.2126 * std::pow(0.555 / 1.055, 2.4), 1e-12);
    EXPECT_NEAR(PillInk::contrastWithWhite(*PillInk::color("#1F2753")), 14.3, 0.1);
    EXPECT_NEAR(PillInk::contrastWithWhite(*PillInk::color("#FFF200")), 1.2, 0.1);
}

TEST(PillInkTest, DeepeningStopsAtSevenToOneOrFortySteps) {
    // White deepens step by step to a grey with 7:1; one step less would not reach it.
    const BrandColor white{1, 1, 1, 1};
    const BrandColor grey = PillInk::readable(white);
    EXPECT_GE(PillInk::contrastWithWhite(grey), 7.0);
    EXPECT_NEAR(grey.r, grey.g, 1e-12);
    int steps = static_cast<int>(std::round(std::log(grey.r) / std::log(0.92)));
    EXPECT_NEAR(grey.r, std::pow(0.92, steps), 1e-9);
    EXPECT_LT(PillInk::contrastWithWhite({std::pow(0.92, steps - 1), std::pow(0.92, steps - 1), std::pow(0.92, steps - 1), 1}), 7.0);
    // A colour that already reads comes back unchanged, every named colour included.
    for (const char* named : {PillInk::calvaneNavy, PillInk::deepNavy, PillInk::graphite}) {
        const BrandColor c = *PillInk::color(named);
        EXPECT_EQ(PillInk::readable(c), c) << named;
    }
    // With a step too small to get there, it stops after 40 steps.
    InkRules tiny;
    tiny.deepenStep = 0.001;
    const BrandColor stopped = PillInk::readable(white, tiny);
    EXPECT_NEAR(stopped.r, std::pow(0.999, 40), 1e-12);
}

TEST(PillInkTest, ResolvesTheChosenGradient) {
    // Midnight: the fixed stops, never deepened.
    EXPECT_EQ(PillInk::resolve(), std::make_pair(PillInk::midnightTop(), PillInk::midnightBottom()));

    Prefs::setPillColor(PillColor::calvaneNavy);
    auto [top, bottom] = PillInk::resolve();
    EXPECT_EQ(PillInk::hex(top), "#1F2753");
    EXPECT_DOUBLE_EQ(top.a, 0.97);
    EXPECT_EQ(bottom, PillInk::mixedWithBlack(*PillInk::color("#1F2753"), 0.5).withAlpha(0.97));

    // A custom yellow is deepened before it is used.
    Prefs::setPillColor(PillColor::custom);
    Prefs::setPillColorHex("#FFF200");
    top = PillInk::resolve().first;
    EXPECT_GE(PillInk::contrastWithWhite(top.withAlpha(1)), 7.0);

    // Unreadable custom text: the midnight top, and a bottom half darkened from it (not midnight's bottom).
    for (const char* bad : {"", "##FFF200", "nope"}) {
        Prefs::setPillColorHex(bad);
        const auto [t, b] = PillInk::resolve();
        EXPECT_EQ(t, PillInk::midnightTop().withAlpha(0.97)) << bad;
        EXPECT_EQ(b, PillInk::mixedWithBlack(PillInk::midnightTop(), 0.5).withAlpha(0.97)) << bad;
        EXPECT_NE(b, PillInk::midnightBottom());
    }
}

TEST(PillInkTest, SettingsWritesRefreshTheCachedPairThroughTheHooks) {
    PillInk::installHooks();
    PillInk::refresh();
    EXPECT_EQ(PillInk::top(), PillInk::midnightTop());
    Prefs::setPillColor(PillColor::graphite);
    EXPECT_EQ(PillInk::hex(PillInk::top()), "#2A2B2E");
    Prefs::setPillColor(PillColor::custom);
    Prefs::setPillColorHex("#131A38");
    EXPECT_EQ(PillInk::hex(PillInk::stops().first), "#131A38");
    // The microphone chip asks the display for the same pair.
    const auto [qt, qb] = MicWarningView::pillInk();
    EXPECT_EQ(qt.name(QColor::HexRgb).toUpper().toStdString(), "#131A38");
    EXPECT_NEAR(qb.alphaF(), 0.97, 0.01);
    Prefs::setPillColor(PillColor::midnight);
    EXPECT_EQ(PillInk::bottom(), PillInk::midnightBottom());
}

TEST(PillInkTest, SelftestPassesAndEachBrokenRuleFails) {
    std::string out = test::captureOut([] { EXPECT_TRUE(PillInk::selftest()); });
    EXPECT_EQ(out, "PASS pill-color: Calvane navy #1F2753 kept, light picks deepened to 7:1, bad hex refused\n");

    struct Row {
        const char* name;
        InkRules rules;
        const char* reason;
    };
    InkRules inert, noDeepen, lax;
    inert.againstWhite = false;
    noDeepen.deepenStep = 0;
    lax.hexDigits = 5;
    const Row rows[] = {
        {"inert contrast", inert, "FAIL pill-color: decoy: yellow already reads (the check is inert)\n"},
        {"no deepening", noDeepen, "FAIL pill-color: a light pick was not deepened to 7:1\n"},
        {"five digits", lax, "FAIL pill-color: bad hex accepted\n"},
    };
    for (const Row& r : rows) {
        bool ok = true;
        out = test::captureOut([&] { ok = PillInk::selftest(r.rules); });
        EXPECT_FALSE(ok) << r.name;
        EXPECT_NE(out.find(r.reason), std::string::npos) << r.name << ": " << out;
        EXPECT_EQ(out.find("PASS"), std::string::npos) << r.name;
    }
}
