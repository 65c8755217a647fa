/*
 * Turns the pill colour setting into the pill's two gradient stops and keeps them in a
 * process-wide cache that stops() fills on first use and refresh() recomputes. A named or custom
 * colour is parsed from hex, deepened with black by readable() until white on it reaches 7:1, and
 * given a darker bottom stop; midnight uses its fixed pair. installHooks connects the settings
 * store and the microphone chip to this cache, and selftest checks the parser and the deepening,
 * with checks meant to fail under broken rules.
 */
#include "display/PillInk.h"

#include "core/Prefs.h"
#include "display/PillColor.h"
#include "input/MicWarningChip.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

namespace murmelo {
namespace {
std::optional<std::pair<BrandColor, BrandColor>>& cached() {
    static std::optional<std::pair<BrandColor, BrandColor>> c;
    return c;
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Undoes the sRGB transfer curve per channel, giving the linear values that the luminance weights
// expect.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

QColor toQ(const BrandColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }
}  // namespace

std::optional<BrandColor> PillInk::color(std::string_view text, const InkRules& rules) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The 8-digit cap keeps the value within 32 bits whatever hexDigits is set to; the parsed
    // colour's alpha is always 1.
    if (text.size() != rules.hexDigits || text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char ch : text) {
        const int d = hexValue(ch);
        if (d < 0) return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    return BrandColor{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}

std::string PillInk::hex(const BrandColor& c) {
    // Rounds each channel to a byte and clamps it, so values slightly outside 0...1 still print as
    // two digits; the buffer holds '#', six digits and the terminator.
    auto byte = [](double x) { return static_cast<int>(std::clamp(std::round(x * 255), 0.0, 255.0)); };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return buf;
}

double PillInk::luminance(const BrandColor& c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double PillInk::contrastWithWhite(const BrandColor& c, const InkRules& rules) {
    const double l = luminance(c);
    // White has luminance 1, so the ratio is 1.05 / (l + 0.05): 7:1 needs l at most 0.1, and black
    // gives 21:1. The other branch measures black on the colour instead.
    return rules.againstWhite ? 1.05 / (l + 0.05) : (l + 0.05) / 0.05;
}

BrandColor PillInk::mixedWithBlack(const BrandColor& c, double f) {
    // Example: fraction 0.5 on alpha 0.97 gives 0.97 x 0.5 + 0.5 = 0.985.
    return {c.r * (1 - f), c.g * (1 - f), c.b * (1 - f), c.a * (1 - f) + f};
}

BrandColor PillInk::readable(const BrandColor& c, const InkRules& rules) {
    BrandColor out = c;
    // Each default step keeps 92% of every channel, so 40 steps leave about 3.6% of the start; a
    // colour that already reads is returned unchanged.
    for (int steps = 0; contrastWithWhite(out, rules) < minimumContrast && steps < rules.maxSteps; ++steps)
        out = mixedWithBlack(out, rules.deepenStep);
    return out;
}

std::pair<BrandColor, BrandColor> PillInk::resolve() {
    const PillColor choice = Prefs::pillColor();
    if (choice == PillColor::midnight) return {midnightTop(), midnightBottom()};
    const std::string text = choice == PillColor::custom ? Prefs::pillColorHex() : namedHex(choice).value_or("");
    // Text that does not parse falls back to the midnight top colour, which is then deepened like
    // any other.
    const BrandColor base = readable(color(text).value_or(midnightTop()));
    // Both stops are set to alpha 0.97; the bottom one is the base darkened by half.
    return {base.withAlpha(0.97), mixedWithBlack(base, 0.5).withAlpha(0.97)};
}

BrandColor PillInk::top() { return stops().first; }
BrandColor PillInk::bottom() { return stops().second; }

std::pair<BrandColor, BrandColor> PillInk::stops() {
    if (!cached()) cached() = resolve();
    return *cached();
}

void PillInk::refresh() { cached() = resolve(); }

void PillInk::installHooks() {
    Prefs::pillInkRefresh() = [] { PillInk::refresh(); };
    MicWarningView::pillInk = [] {
        const auto [t, b] = PillInk::stops();
        return std::pair<QColor, QColor>{toQ(t), toQ(b)};
    };
}

bool PillInk::selftest(const InkRules& rules) {
    std::vector<std::string> fails;
    const auto navy = color(calvaneNavy, rules);
    // Parsing the constant and printing it back must give the same text.
    if (!navy || hex(*navy) != calvaneNavy) fails.push_back("hex round trip");
    if (navy) {
        if (contrastWithWhite(*navy, rules) < minimumContrast) fails.push_back("Calvane navy reads under 7:1");
        if (hex(readable(*navy, rules)) != calvaneNavy) fails.push_back("a dark color was changed");
    }
    const auto yellow = color("#FFF200", rules);
    if (!yellow) {
        fails.push_back("a light pick was not deepened to 7:1");
    } else {
        // The light sample must start under 7:1, or the deepening check below would pass without
        // doing anything.
        if (contrastWithWhite(*yellow, rules) >= minimumContrast)
            fails.push_back("decoy: yellow already reads (the check is inert)");
        // Measured with the true ratio, whatever rule did the deepening.
        if (contrastWithWhite(readable(*yellow, rules)) < minimumContrast)
            fails.push_back("a light pick was not deepened to 7:1");
    }
    // Five digits and non-hex letters must both be refused.
    if (color("#12345", rules) || color("nothex", rules)) fails.push_back("bad hex accepted");

    for (const auto& f : fails) std::cout << "FAIL pill-color: " << f << "\n";
    if (fails.empty()) std::cout << "PASS pill-color: Calvane navy #1F2753 kept, light picks deepened to 7:1, bad hex refused\n";
    return fails.empty();
}

}  // namespace murmelo
