/*
 * Tests the palette contrast report and the wizard brand built from Brand roles. contrastCheck
 * writes one PASS or FAIL line per colour pair and mode into the given stream, and returns false
 * when any pair fails. The tests therefore look for exact lines in the text as well as checking
 * the returned flag.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/Brand.h"

using namespace murmelo;

TEST(Brand, ContrastLinesOfThePalette) {
    std::ostringstream out;
    EXPECT_TRUE(Brand::contrastCheck(Brand::Palette::current(), out));
    const std::string text = out.str();
    // Each line must appear verbatim, with the ratio to two decimals and the 4.5 floor. The last
    // line expects a deliberately weak decoy pair to fail, which shows the checker can fail at
    // all.
    for (const char* line : {"PASS contrast/ink-on-ground.light: 16.30:1 (floor 4.5)",
                             "PASS contrast/muted-on-ground.light: 7.23:1 (floor 4.5)",
                             "PASS contrast/accent-on-ground.light: 6.47:1 (floor 4.5)",
                             "PASS contrast/onAccent-on-accent.light: 6.76:1 (floor 4.5)",
                             "PASS contrast/ink-on-ground.dark: 15.90:1 (floor 4.5)",
                             "PASS contrast/muted-on-ground.dark: 9.12:1 (floor 4.5)",
                             "PASS contrast/accent-on-ground.dark: 8.19:1 (floor 4.5)",
                             "PASS contrast/onAccent-on-accent.dark: 8.19:1 (floor 4.5)",
                             "PASS contrast/negative-control: decoy correctly fails at 3.35:1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(Brand, OneWeakPairFailsTheWholeCheck) {
    Brand::Palette p = Brand::Palette::current();
    // Only the light variant of muted ink is weakened, to white at 0.6 alpha, and the dark variant
    // is kept. So the light muted pair alone should fail, while ink-on-ground still passes.
    p.inkMuted = [](bool dark) { return dark ? Brand::inkMuted(true) : BrandColor::white(0.6); };
    std::ostringstream out;
    EXPECT_FALSE(Brand::contrastCheck(p, out));
    EXPECT_NE(out.str().find("FAIL contrast/muted-on-ground.light"), std::string::npos);
    EXPECT_NE(out.str().find("PASS contrast/ink-on-ground.light"), std::string::npos);
}

TEST(Brand, WizardBrandUsesTheRolesAndLeavesTheRestToTheKit) {
    const QMWizardBrand& w = Brand::wizard();
    EXPECT_EQ(w.accentText(true), Brand::accent(true));
    EXPECT_EQ((*w.ground)(false), Brand::ground(false));
    // These optional members must be left empty, so whatever uses the brand falls back to its own
    // defaults for them.
    EXPECT_FALSE(w.panel || w.panelRaised || w.inkFaint || w.line || w.groundTop);
    QMWizardMark m = w.mark(true);
    EXPECT_EQ(m.symbol, "waveform");
    EXPECT_DOUBLE_EQ(m.pointSize, 22);
    EXPECT_DOUBLE_EQ(m.b, 1.0);
    EXPECT_EQ(Brand::onAccent(true), Brand::ground(true));
}
