/*
 * Builds the kit's colours, palettes and default style, keeps the environment on widgets, and
 * supplies drawing and text helpers. QMEnvironment::set attaches or updates a hidden child object
 * on a widget; of() searches that widget and then each ancestor for the nearest one, so a value
 * set on a container reaches every descendant without one of its own. The two palettes are
 * function-local statics, copied into each default style.
 */
#include "QMMenuKit/Theme.h"

#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace murmelo {

// Example: 0xFF8000 gives red 1, green 128/255 (about 0.502), blue 0 and opacity 1.
QMColor QMColor::hex(uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

// Only the colour components are divided by 255; a is taken as already on 0...1.
QMColor QMColor::rgba(double r, double g, double b, double a) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

QColor QMColor::qcolor() const { return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity)); }

QMMenuTheme::QMMenuTheme(QMColor panel, QMColor ink, QMColor muted, QMColor line, QMColor hover, QMColor accent,
                         QMColor accentInk, QMColor accentSoft, QMColor onAccent, QMColor danger, QMColor onDanger,
                         std::optional<QMColor> dangerInk, QMColor bg, double radius)
    : panel(panel), ink(ink), muted(muted), line(line), hover(hover), accent(accent), accentInk(accentInk),
      accentSoft(accentSoft), onAccent(onAccent), danger(danger), onDanger(onDanger),
      dangerInk(dangerInk.value_or(danger)), bg(bg), radius(radius) {}

const QMMenuTheme& QMMenuTheme::drovemarkLight() {
    // Function-local statics are built once, safely against concurrent first use.
    static const QMMenuTheme t(QMColor::hex(0xFFFFFF), QMColor::hex(0x1F1E1C), QMColor::hex(0x5F5B55),
                               QMColor::hex(0xD9D4CC), QMColor::hex(0x1F1E1C).withOpacity(0.06),
                               QMColor::hex(0x2F5D6E), QMColor::hex(0x2F5D6E),
                               QMColor::hex(0x2F5D6E).withOpacity(0.12), QMColor::hex(0xFFFFFF),
                               QMColor::hex(0xB3261E), QMColor::hex(0xFFFFFF), QMColor::hex(0xB3261E),
                               QMColor::hex(0xF7F6F3), 10);
    return t;
}

const QMMenuTheme& QMMenuTheme::drovemarkDark() {
    static const QMMenuTheme t(QMColor::hex(0x1D1B18), QMColor::hex(0xEEEAE4), QMColor::hex(0xA9A39A),
                               QMColor::hex(0x3A3631), QMColor::hex(0xEEEAE4).withOpacity(0.08),
                               QMColor::hex(0x8FC3D4), QMColor::hex(0xA7D3E1),
                               QMColor::hex(0x8FC3D4).withOpacity(0.16), QMColor::hex(0x10262E),
                               QMColor::hex(0xC93A32), QMColor::hex(0xFFFFFF), QMColor::hex(0xE9776F),
                               QMColor::hex(0x141311), 10);
    return t;
}

// A default-built style: copies of both palettes, solid material, no brand and no mark.
QMMenuStyle QMMenuStyle::drovemark() { return QMMenuStyle{}; }

namespace {
// The environment rides on a widget as a child object, so it follows the widget's lifetime and is
// found by walking up the parents, as an inherited environment value is.
class EnvironmentHolder : public QObject {
public:
    // Parenting to owner makes Qt delete the holder, and its environment, together with the
    // widget.
    explicit EnvironmentHolder(QWidget* owner, QMEnvironment env) : QObject(owner), env(std::move(env)) {
        setObjectName("qmEnvironment");
    }
    QMEnvironment env;
};

// Looks only at direct children and returns the first holder found.
EnvironmentHolder* holderOf(const QWidget* w) {
    for (QObject* c : w->children())
        if (auto* h = dynamic_cast<EnvironmentHolder*>(c)) return h;
    return nullptr;
}
}  // namespace

// Walks from w up through parentWidget(), so the nearest holder wins; a null w or a chain with no
// holder yields the default environment, and the result is a copy.
QMEnvironment QMEnvironment::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (EnvironmentHolder* h = holderOf(p)) return h->env;
    return QMEnvironment{};
}

void QMEnvironment::set(QWidget* w, const QMEnvironment& env) {
    // Reusing an existing holder means repeated calls never pile up holders on one widget.
    if (EnvironmentHolder* h = holderOf(w))
        h->env = env;
    else
        new EnvironmentHolder(w, env);
    // Only w itself is asked to repaint.
    w->update();
}

void QMEnvironment::setStyle(QWidget* w, const QMMenuStyle& style) {
    // Starts from the inherited environment, so w gets a full copy of its own; later changes to an
    // ancestor's scheme or contrast no longer reach w or its descendants.
    QMEnvironment env = of(w);
    env.qmMenuStyle = style;
    set(w, env);
}

QFont qmSystemFont(double size, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    // Used as a pixel size, rounded half away from zero and never below 1: 12.5 gives 13, 0.3
    // gives 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    return f;
}

void qmPaintWithOpacity(QPainter& p, const QRectF& area, double opacity, const std::function<void(QPainter&)>& draw) {
    // At full opacity the drawing goes straight onto p with no layer.
    if (opacity >= 1) return draw(p);
    const double scale = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QRectF box = area.adjusted(-4, -4, 4, 4);  // room for a stroke or halo that spills over
    // Sized in device pixels: a 100 by 20 area at ratio 2 becomes a 108 by 28 box and a 216 by 56
    // image, which setDevicePixelRatio lets drawImage place back at 108 by 28.
    QImage layer(QSize(int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(p.renderHints());
        // Shifts the layer so draw can use the same coordinates it would use on p.
        lp.translate(-box.topLeft());
        draw(lp);
    }
    p.save();
    // The layer is composited once at the combined opacity, so overlaps inside it do not darken.
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(box.topLeft(), layer);
    p.restore();
}

std::string qmText(std::string_view key) {
    // The kit ships its English texts; a translation table joins here when the kit is translated.
    return std::string(key);
}

std::string qmText(std::string_view key, std::string_view argument) {
    std::string s = qmText(key);
    // Only the first "%@" is replaced, and a text without one comes back unchanged: "Search %@"
    // with "Fonts" gives "Search Fonts".
    const auto at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, argument);
    return s;
}

}  // namespace murmelo
