/*
 * Works out the glass skin's colours, background layers, border, badge and context menu from the
 * shared model and four flags the widget sets: hovering, bob, reduceMotion and scheme. Every
 * colour accessor reads dark(), so one switch flips them all together. The badge lift eases back
 * and forth once shown() has turned bob on.
 */
#include "draghelper/QMDragHelperGlass.h"

#include "draghelper/QMDragHelperContrast.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <cmath>

namespace murmelo {

namespace {
using platform::Color;
// Quadratic ease-in-out on 0..1, mirrored at the midpoint: t = 0.25 gives 0.125, t = 0.5 gives
// 0.5, t = 0.75 gives 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }
// Even cycles ease 0 to 1 and odd cycles ease back, so there is no jump. With period 0.9, since
// 1.35 gives cycles 1.5, whole 1 (odd) and t 0.5, so the result is ease(0.5) = 0.5. Zero or
// negative time stays at 0.
double bobPhase(double since, double period) {
    if (since <= 0) return 0;
    const double cycles = since / period;
    const double whole = std::floor(cycles);
    const double t = cycles - whole;
    return easeInOut(static_cast<long long>(whole) % 2 == 0 ? t : 1 - t);
}
// Keeps the sRGB components as resolved for the given appearance and swaps in the alpha. It relies
// on srgb() yielding a value for that appearance.
Color withAlpha(const Color& c, double a, bool dark) {
    const auto rgb = *c.srgb(dark);
    return Color::sRGB(rgb.r, rgb.g, rgb.b, a);
}
}  // namespace

Color QMGlassMaterial::fill(bool darkAppearance) const {
    // A forced-dark material ignores the appearance. Otherwise the fill follows it: dark grey at
    // 82 % or near-white at 80 %.
    return forceDark || darkAppearance ? Color::sRGB(0.14, 0.14, 0.16, 0.82) : Color::sRGB(0.97, 0.97, 0.98, 0.80);
}

QMDragHelperGlass::QMDragHelperGlass(std::shared_ptr<QMDragHelperModel> m, std::function<void()> back)
    : model(std::move(m)), onBack(std::move(back)) {}

void QMDragHelperGlass::shown() {
    if (reduceMotion) return;
    // The posted call checks alive_ through a weak reference and leaves bob unset once that has
    // been released. With reduceMotion set, bob stays false and the badge never moves.
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        if (!alive.expired()) bob = true;
    });
}

bool QMDragHelperGlass::dark() const { return model->skin().alwaysDark || scheme; }

Color QMDragHelperGlass::ink() const { return dark() ? Color::white(0.96) : Color::white(0.09); }
Color QMDragHelperGlass::inkMuted() const { return dark() ? Color::white(0.74) : Color::white(0.3); }
Color QMDragHelperGlass::edge() const { return dark() ? Color::white(1, 0.18) : Color::white(0, 0.12); }
Color QMDragHelperGlass::granted() const {
    return dark() ? Color::sRGB(0.19, 0.82, 0.35) : Color::sRGB(0.1, 0.47, 0.2);
}
Color QMDragHelperGlass::accent() const { return QMDragHelperContrast::legibleNS(model->accent()(dark()), dark(), 3); }
Color QMDragHelperGlass::badgeGlyph() const { return dark() ? Color::white(0.06) : Color::white(1); }
QMDragHelperGlass::Ring QMDragHelperGlass::badgeRing() const {
    return dark() ? Ring{Color::white(0, 0.55), 2} : Ring{Color::white(1, 0.95), 1.5};
}

std::optional<Color> QMDragHelperGlass::brandGround() const {
    const auto& skin = model->skin();
    // Both conditions are needed, so a light skin with a ground hex still gets no ground layer.
    if (!skin.alwaysDark || !skin.groundHex) return std::nullopt;
    const uint32_t hex = *skin.groundHex;  // the low 24 bits; anything above them is ignored
    // Splits 0xRRGGBB into opaque channels: 0x336699 gives 0.2, 0.4 and 0.6.
    return Color::sRGB(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0);
}

std::vector<QMDragHelperGlass::Layer> QMDragHelperGlass::background() const {
    // Only scheme is passed here, but the material forces dark itself for an always-dark skin, so
    // its fill agrees with dark().
    std::vector<Layer> layers{{material().fill(scheme)}};
    // The ground is resolved as dark, the only case in which brandGround returns one.
    if (const auto g = brandGround()) layers.push_back({withAlpha(*g, groundOpacity, true)});
    if (hovering && !model->granted()) layers.push_back({withAlpha(accent(), 0.06, dark())});
    return layers;
}

QMDragHelperGlass::Border QMDragHelperGlass::border() const {
    // Before the grant, hovering tints the border with the accent at 60 %. After the grant the
    // edge colour stays, but hovering still widens the border to 1.5.
    const Color ink = hovering && !model->granted() ? withAlpha(accent(), 0.6, dark()) : edge();
    return {ink, hovering ? 1.5 : 1.0};
}

QMDragHelperGlass::Badge QMDragHelperGlass::badge(double sinceBob) const {
    if (model->granted()) return {"checkmark", 11, badgeGlyph(), granted(), badgeRing(), 0, false};
    // The arrow rises by up to 4 points and repeats only when bob is on and motion is allowed; the
    // checkmark has zero lift.
    const bool moving = bob && !reduceMotion;
    return {"arrow.up", 11, badgeGlyph(), accent(), badgeRing(), moving ? 4 * bobPhase(sinceBob, 0.9) : 0, moving};
}

std::vector<std::string> QMDragHelperGlass::menuTitles() const {
    return {"Back to " + model->appName(), "Show " + model->appName() + " in Finder"};
}

// Returns true for either title, even when onBack is empty. Any other title does nothing and
// returns false.
bool QMDragHelperGlass::chooseMenu(const std::string& title) const {
    const auto titles = menuTitles();
    if (title == titles[0]) {
        if (onBack) onBack();
        return true;
    }
    if (title == titles[1]) {
        platform::URLOpener::revealInFileViewer({model->itemURL()});
        return true;
    }
    return false;
}

}  // namespace murmelo
