#pragma once
// The kit's look: the panel material, the palettes (13 colours and a corner radius), the style that
// carries a light and a dark palette, the style resolved for one appearance with its
// increased-contrast hairline, the two colour-building functions, and the environment that kit
// widgets pass down their tree (style, colour scheme, contrast, touch metrics, static rendering).
// Also the one look-up of the kit's own texts, so they can be translated later.
#include <QColor>
#include <QFont>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/RawText.h"

class QPainter;
class QRectF;
class QWidget;

namespace murmelo {

// An sRGB colour: components and opacity in 0...1.
struct QMColor {
    double red = 0, green = 0, blue = 0, opacity = 1;

    // red = bits 16-23, green = bits 8-15, blue = bits 0-7; bits 24-31 are ignored; opaque.
    static QMColor hex(uint32_t rgb);
    // Components on the 0...255 scale, opacity on 0...1 (used unchanged).
    static QMColor rgba(double r, double g, double b, double a);
    QMColor withOpacity(double a) const { return {red, green, blue, a}; }
    QColor qcolor() const;
    bool operator==(const QMColor&) const = default;
};

enum class QMMenuMaterial { solid, glass };
template <>
struct RawWords<QMMenuMaterial> {
    static constexpr std::pair<QMMenuMaterial, std::string_view> table[] = {{QMMenuMaterial::solid, "solid"},
                                                                            {QMMenuMaterial::glass, "glass"}};
};

enum class QMColorScheme { light, dark };

struct QMMenuTheme {
    QMColor panel, ink, muted, line, hover, accent, accentInk, accentSoft, onAccent, danger, onDanger, dangerInk, bg;
    double radius = 10;

    // No dangerInk: the palette uses danger for it.
    QMMenuTheme(QMColor panel, QMColor ink, QMColor muted, QMColor line, QMColor hover, QMColor accent,
                QMColor accentInk, QMColor accentSoft, QMColor onAccent, QMColor danger, QMColor onDanger,
                std::optional<QMColor> dangerInk, QMColor bg, double radius = 10);
    bool operator==(const QMMenuTheme&) const = default;

    static const QMMenuTheme& drovemarkLight();
    static const QMMenuTheme& drovemarkDark();
};

struct QMMenuStyle {
    QMMenuTheme light = QMMenuTheme::drovemarkLight();
    QMMenuTheme dark = QMMenuTheme::drovemarkDark();
    QMMenuMaterial material = QMMenuMaterial::solid;
    std::optional<std::string> brand;
    std::optional<QImage> mark;

    // Built afresh on each call from the two palettes.
    static QMMenuStyle drovemark();
    // The dark palette for the dark scheme, the light one for any other.
    QMMenuTheme theme(QMColorScheme scheme) const { return scheme == QMColorScheme::dark ? dark : light; }
};

struct QMResolved {
    QMMenuTheme t;
    QMMenuMaterial material;
    bool increasedContrast;

    QMResolved(QMMenuTheme t, QMMenuMaterial material, bool increasedContrast)
        : t(std::move(t)), material(material), increasedContrast(increasedContrast) {}
    // The hairline: ink at opacity 0.45 and 1.5 points with increased contrast, else line and 1.
    QMColor line() const { return increasedContrast ? t.ink.withOpacity(0.45) : t.line; }
    double lineWidth() const { return increasedContrast ? 1.5 : 1.0; }
};

namespace QMPlatform {
constexpr bool touch = false;
}

// What a kit widget inherits from the widgets around it. A widget with no environment set on it or
// above it draws with the defaults (the built-in style, light, standard contrast).
struct QMEnvironment {
    QMMenuStyle qmMenuStyle = QMMenuStyle::drovemark();
    QMColorScheme colorScheme = QMColorScheme::light;
    bool increasedContrast = false;
    bool qmTouchMetrics = false;
    bool qmStaticRender = false;

    QMResolved resolved() const {
        return QMResolved(qmMenuStyle.theme(colorScheme), qmMenuStyle.material, increasedContrast);
    }
    // The environment in force for `w`: the nearest one set on it or an ancestor, else the default.
    static QMEnvironment of(const QWidget* w);
    // Set the environment of `w` and its descendants.
    static void set(QWidget* w, const QMEnvironment& env);
    // The modifier that sets only the style.
    static void setStyle(QWidget* w, const QMMenuStyle& style);
};

// The system font at a size in points, with a weight.
QFont qmSystemFont(double size, QFont::Weight weight = QFont::Normal);

// Draw with one opacity for the whole group (overlapping parts do not add up), as a view's opacity does.
void qmPaintWithOpacity(QPainter& p, const QRectF& area, double opacity, const std::function<void(QPainter&)>& draw);

// The kit's own texts, looked up for translation ("Search", "No matches", "selected", "Shows the
// choices", "None"). Texts with an argument carry "%@" where it goes ("Search %@").
std::string qmText(std::string_view key);
std::string qmText(std::string_view key, std::string_view argument);

}  // namespace murmelo
