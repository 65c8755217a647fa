/*
 * Defines each palette role as a function from light or dark to a colour, packs those functions
 * into the wizard's brand, and measures contrast by the WCAG luminance formula. contrastCheck
 * walks four text-on-background pairs in each look and prints one PASS or FAIL line per pair
 * against the 4.5 floor. It then measures a decoy grey on white that must fail, so a broken
 * measure that passes everything is caught. selftest runs the check on the current roles and
 * prints to standard output.
 */
#include "core/Brand.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <ostream>

namespace murmelo::Brand {
namespace {
// The ratio every pair must reach; the decoy must stay below it.
constexpr double kFloor = 4.5;
BrandColor rgb(double r, double g, double b) { return {r, g, b, 1}; }
const BrandColor kDarkGround = rgb(0.071, 0.086, 0.106);

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 255 characters is cut off by vsnprintf rather than overflowing the buffer.
std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}
}  // namespace

BrandColor accent(bool dark) { return dark ? rgb(0.404, 0.702, 1.0) : rgb(0.031, 0.353, 0.694); }
BrandColor ink(bool dark) { return BrandColor::white(dark ? 0.94 : 0.11); }
BrandColor inkMuted(bool dark) { return BrandColor::white(dark ? 0.72 : 0.33); }
BrandColor ground(bool dark) { return dark ? kDarkGround : BrandColor::white(0.98); }
// In dark mode the accent is light, so text on it takes the dark ground colour instead of white.
BrandColor onAccent(bool dark) { return dark ? kDarkGround : BrandColor::white(1.0); }
BrandColor line(bool dark) { return BrandColor::white(dark ? 0.32 : 0.78); }

const QMWizardBrand& wizard() {
    // Built once, on the first call; the function-local static makes that initialisation
    // thread-safe, and later calls return the same object.
    static const QMWizardBrand brand = [] {
        QMWizardBrand b;
        b.accent = accent;
        b.ink = ink;
        b.inkMuted = inkMuted;
        b.ground = QMWizardBrand::Role(ground);
        b.onAccent = onAccent;
        b.accentText = accent;
        // The mark takes the accent of the look it is asked for, so its tint follows the light or
        // dark setting.
        b.mark = [](bool dark) {
            BrandColor c = accent(dark);
            QMWizardMark m;
            m.symbol = "waveform";
            m.pointSize = 22;
            m.weight = "semibold";
            m.r = c.r, m.g = c.g, m.b = c.b, m.a = c.a;
            return m;
        };
        return b;
    }();
    return brand;
}

double luminance(const BrandColor& c) {
    // Turns an sRGB component into linear light; for example 0.5 is above the 0.03928 knee, so it
    // becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(const BrandColor& a, const BrandColor& b) {
    double la = luminance(a), lb = luminance(b);
    // Puts the lighter colour on top, so the ratio is at least 1 whatever the argument order;
    // white on black gives 1.05 / 0.05 = 21.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

Palette Palette::current() {
    return Palette{Brand::ink, Brand::inkMuted, Brand::accent, Brand::ground, Brand::onAccent};
}

bool contrastCheck(const Palette& p, std::ostream& out) {
    bool ok = true;
    // Light first, then dark, with four pairs each, which gives the eight pair lines.
    for (bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        struct Pair { const char* name; BrandColor fg, bg; };
        const Pair pairs[] = {
            {"ink-on-ground.", p.ink(dark), p.ground(dark)},
            {"muted-on-ground.", p.inkMuted(dark), p.ground(dark)},
            {"accent-on-ground.", p.accent(dark), p.ground(dark)},
            {"onAccent-on-accent.", p.onAccent(dark), p.accent(dark)},
        };
        for (const Pair& pair : pairs) {
            double r = contrast(pair.fg, pair.bg);
            bool pass = r >= kFloor;
            // A failure keeps the result false, but the loop goes on so every pair still gets its
            // line.
            ok = ok && pass;
            out << fmt("%s contrast/%s%s: %.2f:1 (floor %.1f)", pass ? "PASS" : "FAIL", pair.name, look, r, kFloor)
                << "\n";
        }
    }
    // Grey 0.55 linearises to about 0.263, so against white the ratio is 1.05 / 0.313, about
    // 3.35:1, below the floor as a control must be.
    double decoy = contrast(BrandColor::white(0.55), BrandColor::white(1.0));
    if (decoy < kFloor) {
        out << fmt("PASS contrast/negative-control: decoy correctly fails at %.2f:1", decoy) << "\n";
    } else {
        out << fmt("FAIL contrast/negative-control: decoy measured %.2f:1 and should have failed", decoy) << "\n";
        ok = false;
    }
    out.flush();
    return ok;
}

// Checks the shipped roles; the process's exit status can be set from the result.
bool selftest() { return contrastCheck(Palette::current(), std::cout); }

}  // namespace murmelo::Brand
