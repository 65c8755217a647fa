/*
 * Holds the four fixed colours and derives every dynamic menu colour from them or from black and
 * white at set opacities. It measures text-on-ground contrast with the WCAG relative-luminance
 * formula. Only accent and hover fill are derived through a Palette, so pairs() and selftest() can
 * rebuild them from a swapped palette; the other dynamic colours ignore it. selftest() turns the
 * pairs into a pass/fail report against 4.5:1, plus a control colour that must fail.
 */
#include "app/MenuInk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace murmelo::MenuInk {
namespace {

QMColor rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
const QMColor kBlack = rgb(0, 0, 0);
const QMColor kWhite = rgb(1, 1, 1);

// Converts an sRGB component to linear light. Below the 0.04045 knee it is a plain division by
// 12.92; above it, the 2.4 power curve. For example, 0.5 becomes about 0.214.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Weights the linear channels 0.2126, 0.7152 and 0.0722, so white gives 1 and black 0. Alpha is
// ignored.
double luminance(const QMColor& c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

// The derived colours, from whichever fixed colours are in force.
MenuColor accentOf(const Palette& p) { return dynamic(p.accentLight, p.accentDark); }
MenuColor hoverFillOf(const Palette& p) {
    return dynamic(p.accentLight.withOpacity(0.13), p.accentDark.withOpacity(0.16));
}

// Formats one double into a fixed buffer. snprintf cuts off anything past 255 characters.
std::string format(const char* f, double v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

QMColor lightGround() { return rgb(0.961, 0.961, 0.961); }
QMColor darkGround() { return rgb(0.157, 0.157, 0.157); }
QMColor accentLight() { return rgb(0.031, 0.353, 0.694); }
QMColor accentDark() { return rgb(0.404, 0.702, 1.0); }

// The palette of the live colours. A check passes a changed copy instead.
Palette Palette::current() {
    return {MenuInk::lightGround(), MenuInk::darkGround(), MenuInk::accentLight(), MenuInk::accentDark()};
}

MenuColor accent() { return accentOf(Palette::current()); }
MenuColor caption() { return dynamic(kBlack.withOpacity(0.62), kWhite.withOpacity(0.62)); }
MenuColor hoverFill() { return hoverFillOf(Palette::current()); }
MenuColor hoverEdge() { return dynamic(accentLight().withOpacity(0.38), accentDark().withOpacity(0.40)); }
MenuColor bandFill() { return dynamic(kBlack.withOpacity(0.05), kBlack.withOpacity(0.20)); }
MenuColor hairline() { return dynamic(kBlack.withOpacity(0.10), kWhite.withOpacity(0.10)); }
MenuColor capFill() { return dynamic(kBlack.withOpacity(0.10), kWhite.withOpacity(0.13)); }
MenuColor capEdge() { return dynamic(kBlack.withOpacity(0.20), kWhite.withOpacity(0.22)); }
MenuColor capFillQuiet() { return dynamic(kBlack.withOpacity(0.05), kWhite.withOpacity(0.07)); }
MenuColor capEdgeQuiet() { return dynamic(kBlack.withOpacity(0.12), kWhite.withOpacity(0.13)); }
MenuColor label() { return dynamic(kBlack.withOpacity(0.85), kWhite.withOpacity(0.85)); }

MenuColor dynamic(QMColor light, QMColor dark) { return {light, dark}; }

QMColor resolve(const MenuColor& color, bool dark) { return dark ? color.dark : color.light; }

// Straight alpha over. For black at 0.62 on a 0.961 grey, each channel becomes 0.38 × 0.961 ≈
// 0.365, and the result is opaque.
QMColor blend(const QMColor& top, const QMColor& bottom) {
    const double a = top.opacity;
    return rgb(a * top.red + (1 - a) * bottom.red, a * top.green + (1 - a) * bottom.green,
               a * top.blue + (1 - a) * bottom.blue);
}

// Drops the ground's alpha, lays the text over it, then takes (lighter + 0.05) / (darker + 0.05).
// Identical colours give 1, and black on white gives 21.
double contrast(const QMColor& text, const QMColor& ground) {
    const QMColor g = rgb(ground.red, ground.green, ground.blue);
    const QMColor t = blend(text, g);
    const double a = luminance(t), b = luminance(g);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Grounds are composed the way the menu stacks them. A hovered strip verb sits on hover fill over
// the band over the menu, so its ground is blended twice. There are eleven pairs per appearance.
std::vector<Pair> pairs(const Palette& palette) {
    std::vector<Pair> out;
    for (const bool dark : {false, true}) {
        const std::string name = dark ? "dark" : "light";
        const QMColor menu = dark ? palette.darkGround : palette.lightGround;
        const QMColor acc = resolve(accentOf(palette), dark);
        const QMColor cap = resolve(caption(), dark);
        const QMColor lab = resolve(label(), dark);
        const QMColor hovered = blend(resolve(hoverFillOf(palette), dark), menu);
        const QMColor band = blend(resolve(bandFill(), dark), menu);
        const QMColor hoveredVerb = blend(resolve(hoverFillOf(palette), dark), band);
        const QMColor capGround = blend(resolve(capFill(), dark), menu);
        const QMColor quietCap = blend(resolve(capFillQuiet(), dark), menu);
        // Captures `out` and `name` by reference. Each label is prefix, appearance and a closing
        // parenthesis, such as "accent on the menu (light)".
        const auto add = [&](const std::string& prefix, const QMColor& text, const QMColor& ground) {
            out.push_back({prefix + name + ")", contrast(text, ground)});
        };
        add("accent on the menu (", acc, menu);
        add("caption on the menu (", cap, menu);
        add("label on the menu (", lab, menu);
        add("accent on a hovered row (", acc, hovered);
        add("caption on a hovered row (", cap, hovered);
        add("label on a hovered row (", lab, hovered);
        add("accent on the band (", acc, band);
        add("caption on the band (", cap, band);
        add("accent on a hovered strip verb (", acc, hoveredVerb);
        add(std::string("caption on a ") + "cap" + " (", cap, capGround);
        add(std::string("caption on a ") + "quiet cap" + " (", cap, quietCap);
    }
    return out;
}

Selftest selftest(const Palette& palette) {
    std::vector<std::string> lines;
    bool failed = false;
    const auto list = pairs(palette);
    for (const auto& p : list) {
        // 4.5 is the AA threshold for normal text, and a ratio exactly at it passes.
        const bool pass = p.ratio >= 4.5;
        failed = failed || !pass;
        lines.push_back(std::string("  ") + (pass ? "ok  " : "FAIL") + " " + p.what + ": " + format("%.2f", p.ratio) + ":1");
    }
    // The control: the platform's stock blue must read under the bar on a light menu, or this check
    // could not tell a bad accent from a good one.
    const double control = contrast(rgb(0, 0.478, 1.0), palette.lightGround);
    // Inverted on purpose: a control that passes shows the measure cannot tell a bad accent from a
    // good one, so the whole test fails.
    if (control >= 4.5) {
        failed = true;
        lines.push_back(format("FAIL control: stock blue #007AFF measured %.2f:1 on a light menu and should not pass", control));
    } else {
        lines.push_back(format("  control: stock blue #007AFF reads %.2f:1 on a light menu, so this check can fail", control));
    }
    // The count appears only on success, when every pair passed: 22 with the current eleven pairs
    // in each appearance.
    lines.push_back(failed ? std::string("selftest-menu-contrast: FAILED, see the lines above")
                           : "selftest-menu-contrast: " + std::to_string(list.size()) + " pairs clear AA in both appearances");
    std::string report;
    // Joined with a line feed between lines and none after the last.
    for (size_t i = 0; i < lines.size(); ++i) report += (i ? "\n" : "") + lines[i];
    return {!failed, report};
}

}  // namespace murmelo::MenuInk
