/*
 * Builds and resolves colours of four kinds. Each Color carries only the fields its kind uses.
 * srgb(dark) resolves a colour for one appearance: dynamic colours recurse into a variant, and
 * named colours read the mutex-guarded recorded table. usingSRGB() and blended() take the
 * appearance from System::darkAppearance().
 */
#include "platform/Color.h"

#include "platform/System.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {

namespace {
// Clamps a component to 0...1 and turns NaN into 0; for example, -0.2 gives 0 and 1.5 gives 1.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

struct Recorded {
    // System blue: 0, 122, 255 in light and 10, 132, 255 in dark.
    SRGB accentLight{0.0, 122.0 / 255.0, 1.0, 1.0};
    SRGB accentDark{10.0 / 255.0, 132.0 / 255.0, 1.0, 1.0};
    SRGB labelLight{0.0, 0.0, 0.0, 0.85};
    SRGB labelDark{1.0, 1.0, 1.0, 0.85};
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
Recorded& recorded() {
    static Recorded r;
    return r;
}
// Any name other than label resolves to the accent slots.
SRGB& slot(Recorded& r, Color::Named which, bool dark) {
    if (which == Color::Named::label) return dark ? r.labelDark : r.labelLight;
    return dark ? r.accentDark : r.accentLight;
}
}  // namespace

Color Color::sRGB(double r, double g, double b, double a) {
    Color c;
    c.kind_ = Kind::srgb;
    c.rgb_ = {unit(r), unit(g), unit(b), unit(a)};
    return c;
}

Color Color::dynamic(const Color& light, const Color& dark) {
    Color c;
    c.kind_ = Kind::dynamic;
    c.light_ = std::make_shared<const Color>(light);
    c.dark_ = std::make_shared<const Color>(dark);
    return c;
}

Color Color::named(Named which) {
    Color c;
    c.kind_ = Kind::named;
    c.named_ = which;
    return c;
}

Color Color::pattern(std::string imageName) {
    Color c;
    c.kind_ = Kind::pattern;
    c.pattern_ = std::move(imageName);
    return c;
}

std::optional<SRGB> Color::srgb(bool dark) const {
    switch (kind_) {
        case Kind::srgb: return rgb_;
        // The same appearance flag passes down, so a dynamic colour nested inside another resolves
        // in that same appearance.
        case Kind::dynamic: return (dark ? dark_ : light_)->srgb(dark);
        case Kind::named: return SystemColors::value(named_, dark);
        case Kind::pattern: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Color> Color::usingSRGB() const {
    const auto c = srgb(System::darkAppearance());
    if (!c) return std::nullopt;
    return sRGB(c->r, c->g, c->b, c->a);
}

std::optional<Color> Color::blended(double fraction, const Color& toward) const {
    // Both colours are resolved in one appearance. With fraction 0.25, a red of 0 moving toward 1
    // gives 0.25, and a fraction of 2 is held to 1.
    const bool dark = System::darkAppearance();
    const auto from = srgb(dark);
    const auto to = toward.srgb(dark);
    if (!from || !to) return std::nullopt;
    const double f = unit(fraction);
    auto mix = [f](double a, double b) { return (1 - f) * a + f * b; };
    return sRGB(mix(from->r, to->r), mix(from->g, to->g), mix(from->b, to->b), mix(from->a, to->a));
}

bool Color::operator==(const Color& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::srgb: return rgb_ == other.rgb_;
        // Compares the variants' values, not their pointers.
        case Kind::dynamic: return *light_ == *other.light_ && *dark_ == *other.dark_;
        case Kind::named: return named_ == other.named_;
        case Kind::pattern: return pattern_ == other.pattern_;
    }
    return false;
}

namespace SystemColors {
SRGB value(Color::Named which, bool dark) {
    std::lock_guard<std::mutex> g(mu());
    return slot(recorded(), which, dark);
}
void setValue(Color::Named which, bool dark, SRGB v) {
    std::lock_guard<std::mutex> g(mu());
    // Recorded values are clamped like sRGB() components.
    slot(recorded(), which, dark) = {unit(v.r), unit(v.g), unit(v.b), unit(v.a)};
}
void reset() {
    std::lock_guard<std::mutex> g(mu());
    // Restores the built-in values listed in Recorded.
    recorded() = Recorded{};
}
}  // namespace SystemColors

}  // namespace platform
