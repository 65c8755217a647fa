#include "platform/Symbols.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <array>
#include <mutex>

namespace platform::Symbols {
namespace {
constexpr std::array<const char*, 8> names = {
    "waveform", "xmark", "clock.arrow.circlepath", "arrow.up.left.and.arrow.down.right",
    "arrow.down.right.and.arrow.up.left", "text.insert", "doc.on.doc", "checkmark"};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& unknown() {
    static std::vector<std::string> v;
    return v;
}

// Shapes are laid out in a unit square (0..1, y down as Qt paints) and scaled to the glyph's box.
QPainterPath shape(const std::string& name) {
    QPainterPath path;
    if (name == "waveform") {
        const double xs[] = {0.1, 0.3, 0.5, 0.7, 0.9}, hs[] = {0.3, 0.7, 1.0, 0.6, 0.35};
        for (int i = 0; i < 5; ++i) {
            path.moveTo(xs[i], 0.5 - hs[i] / 2);
            path.lineTo(xs[i], 0.5 + hs[i] / 2);
        }
    } else if (name == "xmark") {
        path.moveTo(0.15, 0.15), path.lineTo(0.85, 0.85);
        path.moveTo(0.85, 0.15), path.lineTo(0.15, 0.85);
    } else if (name == "checkmark") {
        path.moveTo(0.12, 0.55), path.lineTo(0.4, 0.82), path.lineTo(0.9, 0.18);
    } else if (name == "clock.arrow.circlepath") {
        path.arcMoveTo(0.1, 0.1, 0.8, 0.8, 150);
        path.arcTo(0.1, 0.1, 0.8, 0.8, 150, -300);
        path.moveTo(0.5, 0.3), path.lineTo(0.5, 0.5), path.lineTo(0.65, 0.6);
        path.moveTo(0.06, 0.38), path.lineTo(0.15, 0.3), path.lineTo(0.25, 0.38);
    } else if (name == "arrow.up.left.and.arrow.down.right") {
        path.moveTo(0.15, 0.15), path.lineTo(0.42, 0.42);
        path.moveTo(0.15, 0.4), path.lineTo(0.15, 0.15), path.lineTo(0.4, 0.15);
        path.moveTo(0.85, 0.85), path.lineTo(0.58, 0.58);
        path.moveTo(0.85, 0.6), path.lineTo(0.85, 0.85), path.lineTo(0.6, 0.85);
    } else if (name == "arrow.down.right.and.arrow.up.left") {
        path.moveTo(0.15, 0.15), path.lineTo(0.42, 0.42);
        path.moveTo(0.42, 0.17), path.lineTo(0.42, 0.42), path.lineTo(0.17, 0.42);
        path.moveTo(0.85, 0.85), path.lineTo(0.58, 0.58);
        path.moveTo(0.58, 0.83), path.lineTo(0.58, 0.58), path.lineTo(0.83, 0.58);
    } else if (name == "text.insert") {
        path.moveTo(0.1, 0.25), path.lineTo(0.9, 0.25);
        path.moveTo(0.1, 0.5), path.lineTo(0.6, 0.5);
        path.moveTo(0.1, 0.75), path.lineTo(0.5, 0.75);
        path.moveTo(0.8, 0.45), path.lineTo(0.8, 0.9);
    } else if (name == "doc.on.doc") {
        path.addRoundedRect(QRectF(0.3, 0.1, 0.55, 0.65), 0.1, 0.1);
        path.moveTo(0.15, 0.3), path.lineTo(0.15, 0.9), path.lineTo(0.65, 0.9);
    }
    return path;
}
}  // namespace

bool known(const std::string& name) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

bool draw(QPainter& p, const std::string& name, const QRectF& box, double pointSize, const QColor& color,
          bool semibold) {
    const double side = pointSize;
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, std::max(1.0, side * (semibold ? 0.13 : 0.09)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const bool ok = known(name);
    if (ok) {
        p.translate(glyph.topLeft());
        p.scale(side, side);
        QPen unit = pen;
        unit.setWidthF(pen.widthF() / side);
        p.setPen(unit);
        p.drawPath(shape(name));
    } else {
        std::lock_guard<std::mutex> g(mu());
        unknown().push_back(name);
        p.drawRect(glyph);
    }
    p.restore();
    return ok;
}

std::vector<std::string> unknownNames() {
    std::lock_guard<std::mutex> g(mu());
    return unknown();
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    unknown().clear();
}

}  // namespace platform::Symbols
