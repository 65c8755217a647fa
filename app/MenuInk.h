#pragma once
// The status menu's palette: fixed grounds and accents, dynamic colours that take a light or a dark
// variant by the appearance they are drawn in, and the arithmetic that proves every text colour of
// the menu readable (WCAG 2 contrast, at least 4.5:1) on every ground it is drawn on.
#include <string>
#include <vector>

#include "QMMenuKit/Theme.h"

namespace murmelo {

// A colour that follows the appearance: the light variant in Aqua (or with no appearance), the dark
// one in dark Aqua. A fixed colour has the same variant twice.
struct MenuColor {
    QMColor light, dark;
    bool operator==(const MenuColor&) const = default;
};

namespace MenuInk {

// The fixed colours.
QMColor lightGround();
QMColor darkGround();
QMColor accentLight();
QMColor accentDark();

// The dynamic colours the menu draws with.
MenuColor accent();
MenuColor caption();
MenuColor hoverFill();
MenuColor hoverEdge();
MenuColor bandFill();
MenuColor hairline();
MenuColor capFill();
MenuColor capEdge();
MenuColor capFillQuiet();
MenuColor capEdgeQuiet();
// The system label colour. The platform leaves it to us here, so it is fixed once: black at α 0.85
// in light, white at α 0.85 in dark (the contrast checks depend on it).
MenuColor label();

MenuColor dynamic(QMColor light, QMColor dark);
QMColor resolve(const MenuColor& color, bool dark);
// The opaque colour of `top` laid over `bottom` (the bottom's alpha is not used).
QMColor blend(const QMColor& top, const QMColor& bottom);
// The contrast ratio of a text colour on a ground taken as opaque, 1...21.
double contrast(const QMColor& text, const QMColor& ground);

// The four fixed colours every dynamic colour derives from. A check can run the palette's own
// pairs and self-test with one of them swapped.
struct Palette {
    QMColor lightGround, darkGround, accentLight, accentDark;
    static Palette current();
};

struct Pair {
    std::string what;
    double ratio;
};
// Every text-on-ground pair the menu draws, light first, then dark (22 in all).
std::vector<Pair> pairs(const Palette& palette = Palette::current());

struct Selftest {
    bool ok;
    std::string report;  // lines joined by line feeds, no final line feed
};
Selftest selftest(const Palette& palette = Palette::current());

}  // namespace MenuInk
}  // namespace murmelo
