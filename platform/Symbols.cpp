#include "platform/Symbols.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

namespace platform::Symbols {
namespace {

using Build = std::function<void(QPainterPath&, const std::function<QPointF(double, double)>&, double)>;

void poly(QPainterPath& p, std::initializer_list<QPointF> pts) {
    auto it = pts.begin();
    p.moveTo(*it);
    for (++it; it != pts.end(); ++it) p.lineTo(*it);
}

// Each symbol on a 24-unit grid; `g` maps grid units to the box, `s` is one unit.
const std::map<std::string, Build>& table() {
    static const std::map<std::string, Build> t = {
        {"chevron.right", [](QPainterPath& p, auto g, double) { poly(p, {g(9, 5), g(16, 12), g(9, 19)}); }},
        {"chevron.left", [](QPainterPath& p, auto g, double) { poly(p, {g(15, 5), g(8, 12), g(15, 19)}); }},
        {"chevron.down", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 9), g(12, 16), g(19, 9)}); }},
        {"chevron.up", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 15), g(12, 8), g(19, 15)}); }},
        {"xmark", [](QPainterPath& p, auto g, double) {
             poly(p, {g(6, 6), g(18, 18)});
             poly(p, {g(18, 6), g(6, 18)});
         }},
        {"checkmark", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 12.5), g(10, 17), g(19, 7)}); }},
        {"plus", [](QPainterPath& p, auto g, double) {
             poly(p, {g(12, 5), g(12, 19)});
             poly(p, {g(5, 12), g(19, 12)});
         }},
        {"trash", [](QPainterPath& p, auto g, double s) {
             poly(p, {g(4, 7), g(20, 7)});
             poly(p, {g(9, 7), g(9, 4), g(15, 4), g(15, 7)});
             p.addRoundedRect(QRectF(g(6, 7), g(18, 20)), 1.5 * s, 1.5 * s);
         }},
        {"doc.on.doc", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(8, 3), g(19, 16)), 2 * s, 2 * s);
             poly(p, {g(8, 7), g(5, 7), g(5, 21), g(16, 21), g(16, 16)});
         }},
        {"pencil", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 19), g(6, 15), g(16, 5), g(19, 8), g(9, 18), g(5, 19)}); }},
        {"ellipsis", [](QPainterPath& p, auto g, double s) {
             for (double x : {6.0, 12.0, 18.0}) p.addEllipse(g(x, 12), 1.2 * s, 1.2 * s);
         }},
        {"gearshape", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 7 * s, 7 * s);
             p.addEllipse(g(12, 12), 2.5 * s, 2.5 * s);
         }},
        {"arrow.uturn.backward", [](QPainterPath& p, auto g, double) {
             poly(p, {g(9, 5), g(5, 9), g(9, 13)});
             p.moveTo(g(5, 9));
             p.cubicTo(g(14, 9), g(19, 11), g(19, 15));
             p.cubicTo(g(19, 18), g(16, 20), g(12, 20));
         }},
    };
    return t;
}

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
}

}  // namespace

bool has(const std::string& name) { return table().count(name) > 0; }

void draw(QPainter& p, const std::string& name, const QRectF& box, const QColor& color, double weight) {
    const double side = std::min(box.width(), box.height());
    const double s = side / 24.0;
    const QPointF origin(box.center().x() - 12 * s, box.center().y() - 12 * s);
    auto g = [&](double u, double v) { return QPointF(origin.x() + u * s, origin.y() + v * s); };
    QPainterPath path;
    auto it = table().find(name);
    if (it == table().end()) {
        {
            std::lock_guard<std::mutex> lock(logMutex());
            if (std::find(log().begin(), log().end(), name) == log().end()) log().push_back(name);
        }
        path.addRect(QRectF(g(4, 4), g(20, 20)));
    } else {
        it->second(path, g, s);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

std::vector<std::string> unknownNames() {
    std::lock_guard<std::mutex> lock(logMutex());
    return log();
}

void resetLog() {
    std::lock_guard<std::mutex> lock(logMutex());
    log().clear();
}

}  // namespace platform::Symbols
