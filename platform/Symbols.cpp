/*
 * Resolves a symbol name to strokes and paints them with an antialiased, unfilled, round-capped
 * pen inside a saved and restored painter state. Names come from two sources: a map of
 * grid-drawing functions and a short list of names whose unit-square paths are built in shape; has
 * accepts either. The box-fitted draw prefers the grid map when a name is in both, and the
 * point-size draw prefers the unit-square path. Names found in neither are added, without repeats,
 * to a mutex-guarded list that unknownNames copies and resetLog clears.
 */
#include "platform/Symbols.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>

// One symbol set in two drawing faces: stroked glyphs on a 24-unit grid fitted to a box (menus and
// dialogs), and glyphs drawn at a point size with a regular or semibold stroke (the recording
// display). A name either face knows is drawn by the other too; an unknown name draws a box and is
// recorded once.
namespace platform::Symbols {
namespace {

using Build = std::function<void(QPainterPath&, const std::function<QPointF(double, double)>&, double)>;

// Strokes one open polyline: moveTo starts a new subpath so separate calls never join, then each
// later point adds a segment. The list must be non-empty, since its first element is read before
// any check.
void poly(QPainterPath& p, std::initializer_list<QPointF> pts) {
    auto it = pts.begin();
    p.moveTo(*it);
    for (++it; it != pts.end(); ++it) p.lineTo(*it);
}

// Each symbol on a 24-unit grid; `g` maps grid units to the box, `s` is one unit.
const std::map<std::string, Build>& table() {
    // Built once, on first call, and keyed by name; each lambda adds subpaths to the path it is
    // given, using g for positions and s for radii and corner sizes, so every measurement scales
    // with the box.
    static const std::map<std::string, Build> t = {
        {"chevron.right", [](QPainterPath& p, auto g, double) { poly(p, {g(9, 5), g(16, 12), g(9, 19)}); }},
        {"chevron.left", [](QPainterPath& p, auto g, double) { poly(p, {g(15, 5), g(8, 12), g(15, 19)}); }},
        {"chevron.down", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 9), g(12, 16), g(19, 9)}); }},
        {"chevron.up", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 15), g(12, 8), g(19, 15)}); }},
        {"xmark", [](QPainterPath& p, auto g, double) {
             // Two separate diagonals that cross at the grid centre (12, 12).
             poly(p, {g(6, 6), g(18, 18)});
             poly(p, {g(18, 6), g(6, 18)});
         }},
        {"checkmark", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 12.5), g(10, 17), g(19, 7)}); }},
        {"checkmark.circle.fill", [](QPainterPath& p, auto g, double s) {
             // A ring of radius 9.5 units about the centre leaves 2.5 units of margin inside the
             // 24-unit grid; the tick is a separate subpath inside it.
             p.addEllipse(g(12, 12), 9.5 * s, 9.5 * s);
             poly(p, {g(7.5, 12.5), g(10.5, 15.5), g(16.5, 8.5)});
         }},
        {"arrow.up", [](QPainterPath& p, auto g, double) {
             // The shaft runs from bottom to top, then the head's two sides meet at the shaft's
             // top point (12, 4).
             poly(p, {g(12, 20), g(12, 4)});
             poly(p, {g(5.5, 10.5), g(12, 4), g(18.5, 10.5)});
         }},
        {"line.3.horizontal", [](QPainterPath& p, auto g, double) {
             // Three bars 5 units apart, each running from x 4 to 20.
             for (double y : {7.0, 12.0, 17.0}) poly(p, {g(4, y), g(20, y)});
         }},
        {"plus", [](QPainterPath& p, auto g, double) {
             poly(p, {g(12, 5), g(12, 19)});
             poly(p, {g(5, 12), g(19, 12)});
         }},
        {"trash", [](QPainterPath& p, auto g, double s) {
             poly(p, {g(4, 7), g(20, 7)});
             poly(p, {g(9, 7), g(9, 4), g(15, 4), g(15, 7)});
             // The body runs from (6, 7) to (18, 20), its top edge on the lid line drawn above.
             p.addRoundedRect(QRectF(g(6, 7), g(18, 20)), 1.5 * s, 1.5 * s);
         }},
        {"doc.on.doc", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(8, 3), g(19, 16)), 2 * s, 2 * s);
             // The back page is a full rounded rectangle; the front page is an open outline that
             // stops where it meets the back page, at x 8 on top and y 16 on the right.
             poly(p, {g(8, 7), g(5, 7), g(5, 21), g(16, 21), g(16, 16)});
         }},
        {"pencil", [](QPainterPath& p, auto g, double) { poly(p, {g(5, 19), g(6, 15), g(16, 5), g(19, 8), g(9, 18), g(5, 19)}); }},
        {"ellipsis", [](QPainterPath& p, auto g, double s) {
             // Three dots of radius 1.2 units at x 6, 12 and 18 on the centre line.
             for (double x : {6.0, 12.0, 18.0}) p.addEllipse(g(x, 12), 1.2 * s, 1.2 * s);
         }},
        {"gearshape", [](QPainterPath& p, auto g, double s) {
             // Two concentric rings, of radius 7 and 2.5 units.
             p.addEllipse(g(12, 12), 7 * s, 7 * s);
             p.addEllipse(g(12, 12), 2.5 * s, 2.5 * s);
         }},
        {"minus.circle", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 9 * s, 9 * s);
             poly(p, {g(7.5, 12), g(16.5, 12)});
         }},
        {"globe", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 9 * s, 9 * s);
             // An inner ellipse 4 units wide and 9 high forms the meridian; the two lines form the
             // equator and the axis.
             p.addEllipse(g(12, 12), 4 * s, 9 * s);
             poly(p, {g(3, 12), g(21, 12)});
             poly(p, {g(12, 3), g(12, 21)});
         }},
        {"questionmark.app.dashed", [](QPainterPath& p, auto g, double s) {
             // The app outline in short dashes, a question mark inside.
             for (double a = 4; a < 20; a += 4) {
                 // With a stepping through 4, 8, 12 and 16, each side gets four dashes 2 units
                 // long, spread from 4 to 18, on outline edges at 3 and 21.
                 poly(p, {g(a, 3), g(a + 2, 3)});
                 poly(p, {g(a, 21), g(a + 2, 21)});
                 poly(p, {g(3, a), g(3, a + 2)});
                 poly(p, {g(21, a), g(21, a + 2)});
             }
             // The hook of the question mark goes over the top from (9, 9.5) to (15, 9.5), then
             // down to the stem's end at (12, 14.5); the dot sits 3 units below that.
             p.moveTo(g(9, 9.5));
             p.cubicTo(g(9, 6), g(15, 6), g(15, 9.5));
             p.cubicTo(g(15, 12), g(12, 12), g(12, 14.5));
             p.addEllipse(g(12, 17.5), 0.6 * s, 0.6 * s);
         }},
        {"magnifyingglass", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(10, 10), 6 * s, 6 * s);
             // The handle starts just outside the lens rim on its 45-degree diagonal and runs to
             // (20, 20).
             poly(p, {g(14.5, 14.5), g(20, 20)});
         }},
        {"arrow.right", [](QPainterPath& p, auto g, double) {
             poly(p, {g(4, 12), g(20, 12)});
             poly(p, {g(14, 6), g(20, 12), g(14, 18)});
         }},
        {"exclamationmark.triangle", [](QPainterPath& p, auto g, double s) {
             // A closed triangle: the last point repeats the first, so the outline has no gap.
             poly(p, {g(12, 3), g(22, 20), g(2, 20), g(12, 3)});
             poly(p, {g(12, 9), g(12, 14)});
             p.addEllipse(g(12, 17), 0.6 * s, 0.6 * s);
         }},
        {"exclamationmark.circle", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 9.5 * s, 9.5 * s);
             poly(p, {g(12, 6.5), g(12, 13.5)});
             p.addEllipse(g(12, 17), 0.6 * s, 0.6 * s);
         }},
        {"arrow.counterclockwise", [](QPainterPath& p, auto g, double) {
             // Most of a circle run backwards from the top, the head at its open end.
             p.moveTo(g(5, 12));
             // Four cubic pieces run from the left side over the top, down the right, along the
             // bottom and up to (6, 16.5), leaving the lower left open; the head's two sides meet
             // at the starting point (5, 12).
             p.cubicTo(g(5, 7.5), g(8.5, 4.5), g(12, 4.5));
             p.cubicTo(g(16.5, 4.5), g(19.5, 8), g(19.5, 12));
             p.cubicTo(g(19.5, 16.5), g(16, 19.5), g(12, 19.5));
             p.cubicTo(g(9.5, 19.5), g(7.5, 18.5), g(6, 16.5));
             poly(p, {g(2, 9), g(5, 12), g(8, 9)});
         }},
        {"keyboard", [](QPainterPath& p, auto g, double s) {
             // A 20 by 12 case with four key dots at y 10 and a space bar at y 14.5.
             p.addRoundedRect(QRectF(g(2, 6), g(22, 18)), 2 * s, 2 * s);
             for (double x : {6.0, 10.0, 14.0, 18.0}) p.addEllipse(g(x, 10), 0.6 * s, 0.6 * s);
             poly(p, {g(7, 14.5), g(17, 14.5)});
         }},
        {"sparkles", [](QPainterPath& p, auto g, double) {
             // An eight-point outline closed on its first point: four tips 9 units from (10, 12)
             // and four inner corners 2 units out on the diagonals. The small cross at the top
             // right is made of two separate strokes.
             poly(p, {g(10, 3), g(12, 10), g(19, 12), g(12, 14), g(10, 21), g(8, 14), g(1, 12), g(8, 10), g(10, 3)});
             poly(p, {g(19, 2), g(19, 8)});
             poly(p, {g(16, 5), g(22, 5)});
         }},
        {"wand.and.stars", [](QPainterPath& p, auto g, double) {
             // The wand is one long diagonal with a short crossing stroke centred on (15, 9); the
             // remaining strokes are a star cross and two sparks.
             poly(p, {g(3, 21), g(15, 9)});
             poly(p, {g(13, 7), g(17, 11)});
             poly(p, {g(18, 2), g(18, 6)});
             poly(p, {g(16, 4), g(20, 4)});
             poly(p, {g(8, 3), g(8, 6)});
             poly(p, {g(20, 12), g(20, 15)});
         }},
        {"quote.opening", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(8, 14), 3 * s, 3 * s);
             p.addEllipse(g(16, 14), 3 * s, 3 * s);
             poly(p, {g(5, 14), g(7, 6)});
             poly(p, {g(13, 14), g(15, 6)});
         }},
        {"iphone", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(7, 2), g(17, 22)), 2.5 * s, 2.5 * s);
             poly(p, {g(10.5, 4.5), g(13.5, 4.5)});
         }},
        {"desktopcomputer", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(2, 4), g(22, 17)), 1.5 * s, 1.5 * s);
             poly(p, {g(12, 17), g(12, 21)});
             poly(p, {g(8, 21), g(16, 21)});
         }},
        {"cloud", [](QPainterPath& p, auto g, double) {
             p.moveTo(g(7, 18));
             p.cubicTo(g(2, 18), g(2, 11), g(7, 11));
             p.cubicTo(g(7, 5), g(16, 5), g(16, 10));
             p.cubicTo(g(22, 9), g(23, 18), g(17, 18));
             p.lineTo(g(7, 18));
         }},
        {"arrow.uturn.backward", [](QPainterPath& p, auto g, double) {
             poly(p, {g(9, 5), g(5, 9), g(9, 13)});
             p.moveTo(g(5, 9));
             // From the arrowhead's tip at (5, 9), the tail bends right and down and ends at (12,
             // 20).
             p.cubicTo(g(14, 9), g(19, 11), g(19, 15));
             p.cubicTo(g(19, 18), g(16, 20), g(12, 20));
         }},
        // The reconnect window: the move picture and the rows' panes.
        {"laptopcomputer", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(4, 5), g(20, 16)), 1.5 * s, 1.5 * s);
             poly(p, {g(1, 19), g(23, 19)});
         }},
        {"sparkle", [](QPainterPath& p, auto g, double) {
             // The same eight-point star as sparkles, centred on (12, 12) with tips 10 units out.
             poly(p, {g(12, 2), g(14, 10), g(22, 12), g(14, 14), g(12, 22), g(10, 14), g(2, 12), g(10, 10), g(12, 2)});
         }},
        {"link", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(3, 9), g(13, 15)), 3 * s, 3 * s);
             // Two 10 by 6 capsules that overlap between x 11 and 13; a corner radius of 3, half
             // the height, makes their ends fully round.
             p.addRoundedRect(QRectF(g(11, 9), g(21, 15)), 3 * s, 3 * s);
         }},
        {"mic", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(9, 3), g(15, 14)), 3 * s, 3 * s);
             p.moveTo(g(6, 11));
             // The stand's arc under the capsule runs from (6, 11) to (18, 11), then the stem goes
             // down to (12, 21).
             p.cubicTo(g(6, 19), g(18, 19), g(18, 11));
             poly(p, {g(12, 17), g(12, 21)});
         }},
        {"accessibility", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 9.5 * s, 9.5 * s);
             p.addEllipse(g(12, 7), 1.2 * s, 1.2 * s);
             poly(p, {g(7, 10), g(17, 10)});
             poly(p, {g(12, 10), g(12, 14), g(9, 18)});
             poly(p, {g(12, 14), g(15, 18)});
         }},
        {"rectangle.dashed.badge.record", [](QPainterPath& p, auto g, double s) {
             // Dashes: x 3, 7, 11 and 15 give four along the top, and y 5, 9 and 13 give three
             // down the left. The bottom and right edges are solid and stop short of the record
             // dot centred at (18, 18).
             for (double x = 3; x < 17; x += 4) poly(p, {g(x, 5), g(x + 2, 5)});
             for (double y = 5; y < 17; y += 4) poly(p, {g(3, y), g(3, y + 2)});
             poly(p, {g(3, 19), g(11, 19)});
             poly(p, {g(19, 5), g(19, 11)});
             p.addEllipse(g(18, 18), 3.5 * s, 3.5 * s);
         }},
        {"lock.shield", [](QPainterPath& p, auto g, double s) {
             p.moveTo(g(12, 2));
             p.lineTo(g(20, 5));
             // The shield has a straight shoulder from the top point, then two curves that meet at
             // the bottom point (12, 22), and it closes back at the top.
             p.cubicTo(g(20, 14), g(16, 19), g(12, 22));
             p.cubicTo(g(8, 19), g(4, 14), g(4, 5));
             p.lineTo(g(12, 2));
             p.addRoundedRect(QRectF(g(9, 11), g(15, 16)), 1 * s, 1 * s);
             p.moveTo(g(10, 11));
             // The shackle is an arch from x 10 to x 14 whose ends rest on the lock body's top
             // edge at y 11.
             p.cubicTo(g(10, 7.5), g(14, 7.5), g(14, 11));
         }},
        {"checkmark.shield", [](QPainterPath& p, auto g, double) {
             p.moveTo(g(12, 2));
             p.lineTo(g(20, 5));
             p.cubicTo(g(20, 14), g(16, 19), g(12, 22));
             p.cubicTo(g(8, 19), g(4, 14), g(4, 5));
             p.lineTo(g(12, 2));
             poly(p, {g(8, 12), g(11, 15), g(16, 9)});
         }},
        {"person.crop.circle", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 9.5 * s, 9.5 * s);
             p.addEllipse(g(12, 9.5), 3.2 * s, 3.2 * s);
             p.moveTo(g(6, 18.5));
             // The shoulders are one curve from (6, 18.5) to (18, 18.5), bowed up towards y 14.5
             // by its control points.
             p.cubicTo(g(8, 14.5), g(16, 14.5), g(18, 18.5));
         }},
        {"calendar", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(3, 5), g(21, 20)), 2 * s, 2 * s);
             poly(p, {g(3, 9), g(21, 9)});
             poly(p, {g(8, 3), g(8, 6)});
             poly(p, {g(16, 3), g(16, 6)});
         }},
        {"person.2", [](QPainterPath& p, auto g, double s) {
             // Two busts, the second behind and to the right of the first.
             p.addEllipse(g(9, 8), 3.2 * s, 3.2 * s);
             p.moveTo(g(3, 19));
             p.cubicTo(g(3, 14), g(15, 14), g(15, 19));
             p.addEllipse(g(16.5, 7), 2.6 * s, 2.6 * s);
             p.moveTo(g(16.5, 13));
             p.cubicTo(g(19.5, 13), g(21.5, 14.5), g(21.5, 18));
         }},
        {"macwindow", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(2.5, 4), g(21.5, 20)), 2 * s, 2 * s);
             poly(p, {g(2.5, 8.5), g(21.5, 8.5)});
             // Three title-bar dots at x 5.5, 8 and 10.5, above the divider at y 8.5.
             for (double x : {5.5, 8.0, 10.5}) p.addEllipse(g(x, 6.2), 0.5 * s, 0.5 * s);
         }},
        {"info.circle", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 9.5 * s, 9.5 * s);
             p.addEllipse(g(12, 7.5), 0.6 * s, 0.6 * s);
             poly(p, {g(10.5, 10.5), g(12, 10.5), g(12, 17)});
             poly(p, {g(10, 17), g(14, 17)});
         }},
        {"viewfinder", [](QPainterPath& p, auto g, double) {
             // Four corner brackets round an empty middle.
             poly(p, {g(3, 8), g(3, 3), g(8, 3)});
             poly(p, {g(16, 3), g(21, 3), g(21, 8)});
             poly(p, {g(21, 16), g(21, 21), g(16, 21)});
             poly(p, {g(8, 21), g(3, 21), g(3, 16)});
         }},
        {"lock.rectangle", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(2, 4), g(22, 20)), 2 * s, 2 * s);
             p.addRoundedRect(QRectF(g(9, 11), g(15, 16)), 1 * s, 1 * s);
             p.moveTo(g(10, 11));
             p.cubicTo(g(10, 7.5), g(14, 7.5), g(14, 11));
         }},
        {"photo.on.rectangle", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(5, 3), g(22, 16)), 1.5 * s, 1.5 * s);
             poly(p, {g(2, 7), g(2, 21), g(18, 21)});
             poly(p, {g(7, 14), g(11, 9), g(14, 12), g(16, 10), g(20, 14)});
             p.addEllipse(g(17.5, 6.5), 1 * s, 1 * s);
         }},
        {"externaldrive", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(2, 8), g(22, 17)), 2 * s, 2 * s);
             p.addEllipse(g(18, 12.5), 0.8 * s, 0.8 * s);
         }},
        {"keyboard", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(2, 6), g(22, 18)), 2 * s, 2 * s);
             for (double x : {6.0, 10.0, 14.0, 18.0}) p.addEllipse(g(x, 10), 0.5 * s, 0.5 * s);
             poly(p, {g(7, 14.5), g(17, 14.5)});
         }},
        // Checklist row badges of the permission wizard.
        {"camera.viewfinder", [](QPainterPath& p, auto g, double s) {
             poly(p, {g(4, 8), g(4, 4), g(8, 4)});
             poly(p, {g(16, 4), g(20, 4), g(20, 8)});
             poly(p, {g(4, 16), g(4, 20), g(8, 20)});
             poly(p, {g(16, 20), g(20, 20), g(20, 16)});
             // Four corner brackets with 4-unit arms and a lens ring in the middle.
             p.addEllipse(g(12, 12), 3.5 * s, 3.5 * s);
         }},
        {"internaldrive", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(3, 8), g(21, 17)), 2 * s, 2 * s);
             p.addEllipse(g(17, 12.5), 1 * s, 1 * s);
         }},
        {"video", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(3, 7), g(15, 17)), 2 * s, 2 * s);
             // The lens housing is a trapezoid that widens from the body's right edge to 9 units
             // tall at x 21.
             poly(p, {g(15, 11), g(21, 7.5), g(21, 16.5), g(15, 13)});
         }},
        {"gearshape.2", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(9, 10), 5.5 * s, 5.5 * s);
             p.addEllipse(g(9, 10), 2 * s, 2 * s);
             p.addEllipse(g(17, 17), 3.5 * s, 3.5 * s);
         }},
        {"power", [](QPainterPath& p, auto g, double) {
             const QRectF ring(g(4.5, 5), g(19.5, 20));
             // Qt measures angles counterclockwise from three o'clock, so a 300-degree sweep from
             // 120 ends at 60. That leaves a 60-degree gap centred on the top of the ring (centre
             // (12, 12.5), radius 7.5), where the stem from y 3 to 11 stands.
             p.arcMoveTo(ring, 120);
             p.arcTo(ring, 120, 300);
             poly(p, {g(12, 3), g(12, 11)});
         }},
        {"bell.badge", [](QPainterPath& p, auto g, double s) {
             // The bell's outline closes on its first point; the clapper line sits 2.5 units below
             // its base, and the badge circle overlaps the top right.
             poly(p, {g(5, 17), g(7, 14), g(7, 10), g(9, 6.5), g(12, 5.5), g(15, 6.5), g(17, 10), g(17, 14), g(19, 17), g(5, 17)});
             poly(p, {g(10, 19.5), g(14, 19.5)});
             p.addEllipse(g(18.5, 5.5), 2.5 * s, 2.5 * s);
         }},
        {"location", [](QPainterPath& p, auto g, double) { poly(p, {g(4, 11), g(20, 4), g(13, 20), g(11, 13), g(4, 11)}); }},
        {"dot.radiowaves.left.and.right", [](QPainterPath& p, auto g, double s) {
             p.addEllipse(g(12, 12), 1.5 * s, 1.5 * s);
             for (double r : {4.5, 8.0}) {
                 // For radius r the arc box spans 12 - r to 12 + r, so r 4.5 gives 7.5 to 16.5.
                 // Each pass adds a 90-degree arc centred on the left (135 to 225) and one centred
                 // on the right (-45 to 45).
                 const QRectF box(g(12 - r, 12 - r), g(12 + r, 12 + r));
                 p.arcMoveTo(box, 135);
                 p.arcTo(box, 135, 90);
                 p.arcMoveTo(box, -45);
                 p.arcTo(box, -45, 90);
             }
         }},
        {"photo", [](QPainterPath& p, auto g, double s) {
             p.addRoundedRect(QRectF(g(3, 5), g(21, 19)), 2 * s, 2 * s);
             poly(p, {g(3, 16), g(9, 11), g(13, 15), g(16, 12), g(21, 16)});
             p.addEllipse(g(16, 9), 1.5 * s, 1.5 * s);
         }},
        {"puzzlepiece.extension", [](QPainterPath& p, auto g, double) {
             poly(p, {g(5, 8), g(10, 8), g(10, 6), g(14, 6), g(14, 8), g(19, 8), g(19, 19), g(5, 19), g(5, 8)});
         }},
        {"folder", [](QPainterPath& p, auto g, double) {
             // A folder outline with a tab: the top edge steps down from y 6 to 8 between x 9 and
             // 11, and the outline closes on its first point.
             poly(p, {g(3, 6), g(9, 6), g(11, 8), g(21, 8), g(21, 19), g(3, 19), g(3, 6)});
         }},
        {"circle", [](QPainterPath& p, auto g, double s) { p.addEllipse(g(12, 12), 9.5 * s, 9.5 * s); }},
        {"hand.raised.fill", [](QPainterPath& p, auto g, double) {
             // An open palm: four fingers up, the thumb out to the side, the heel of the hand below.
             poly(p, {g(7, 13), g(7, 6), g(9, 6), g(9, 12)});
             // Each finger is a separate three-segment stroke that starts where the last one
             // ended; the final call draws the thumb and the palm back to the first finger's base
             // at (7, 13).
             poly(p, {g(9, 12), g(9, 4), g(11, 4), g(11, 12)});
             poly(p, {g(11, 12), g(11, 4), g(13, 4), g(13, 12)});
             poly(p, {g(13, 12), g(13, 6), g(15, 6), g(15, 14)});
             poly(p, {g(15, 14), g(17.5, 11), g(19, 12), g(15, 19), g(10, 21), g(7, 18), g(7, 13)});
         }},
        {"arrow.triangle.2.circlepath", [](QPainterPath& p, auto g, double) {
             // Two half circles chasing each other, each with a head.
             p.moveTo(g(5, 12));
             // The upper half runs from the left side over the top to (18.5, 9.5), where the
             // head's two sides meet; the lower half mirrors it through the centre, with its head
             // at (5.5, 14.5).
             p.cubicTo(g(5, 8), g(8, 5), g(12, 5));
             p.cubicTo(g(15, 5), g(17.5, 7), g(18.5, 9.5));
             poly(p, {g(19.5, 5.5), g(18.5, 9.5), g(14.5, 8.5)});
             p.moveTo(g(19, 12));
             p.cubicTo(g(19, 16), g(16, 19), g(12, 19));
             p.cubicTo(g(9, 19), g(6.5, 17), g(5.5, 14.5));
             poly(p, {g(4.5, 18.5), g(5.5, 14.5), g(9.5, 15.5)});
         }},
        {"gearshape.arrow.triangle.2.circlepath", [](QPainterPath& p, auto g, double s) {
             // The same pair of chasing arcs at radius 8 instead of 7, around a hub of radius 3.
             p.addEllipse(g(12, 12), 3 * s, 3 * s);
             p.moveTo(g(4, 12));
             p.cubicTo(g(4, 7.5), g(7.5, 4), g(12, 4));
             p.cubicTo(g(15.5, 4), g(18.5, 6.5), g(19.5, 9.5));
             poly(p, {g(20.5, 5.5), g(19.5, 9.5), g(15.5, 8.5)});
             p.moveTo(g(20, 12));
             p.cubicTo(g(20, 16.5), g(16.5, 20), g(12, 20));
             p.cubicTo(g(8.5, 20), g(5.5, 17.5), g(4.5, 14.5));
             poly(p, {g(3.5, 18.5), g(4.5, 14.5), g(8.5, 15.5)});
         }},
        {"square.and.arrow.down.on.square", [](QPainterPath& p, auto g, double) {
             // The back square is an open outline that stops short of the front square; the shaft
             // and head inside the front square point down.
             poly(p, {g(8, 8), g(4, 8), g(4, 20), g(16, 20), g(16, 16)});
             poly(p, {g(9, 3), g(20, 3), g(20, 14), g(9, 14), g(9, 3)});
             poly(p, {g(14.5, 5), g(14.5, 11)});
             poly(p, {g(12, 8.5), g(14.5, 11), g(17, 8.5)});
         }},
        {"exclamationmark.triangle.fill", [](QPainterPath& p, auto g, double s) {
             poly(p, {g(12, 3), g(22, 20), g(2, 20), g(12, 3)});
             poly(p, {g(12, 9), g(12, 14)});
             p.addEllipse(g(12, 17), 0.6 * s, 0.6 * s);
         }},
    };
    return t;
}

// The names that have a unit-square path in shape. inShapes scans only this list, so a name added
// to shape must also be listed here or it is never drawn that way.
constexpr std::array<const char*, 8> names = {
    "waveform", "xmark", "clock.arrow.circlepath", "arrow.up.left.and.arrow.down.right",
    "arrow.down.right.and.arrow.up.left", "text.insert", "doc.on.doc", "checkmark"};

// Shapes are laid out in a unit square (0..1, y down as Qt paints) and scaled to the glyph's box.
QPainterPath shape(const std::string& name) {
    // A name not handled below falls through every branch and returns an empty path; callers only
    // ask for listed names.
    QPainterPath path;
    if (name == "waveform") {
        // Five vertical bars at x 0.1 to 0.9, each centred on y 0.5: the middle bar, of height
        // 1.0, spans 0 to 1, and the first, of height 0.3, spans 0.35 to 0.65.
        const double xs[] = {0.1, 0.3, 0.5, 0.7, 0.9}, hs[] = {0.3, 0.7, 1.0, 0.6, 0.35};
        for (int i = 0; i < 5; ++i) {
            path.moveTo(xs[i], 0.5 - hs[i] / 2);
            path.lineTo(xs[i], 0.5 + hs[i] / 2);
        }
    } else if (name == "xmark") {
        // The comma operator runs the calls left to right, so each line here is one stroke.
        path.moveTo(0.15, 0.15), path.lineTo(0.85, 0.85);
        path.moveTo(0.85, 0.15), path.lineTo(0.15, 0.85);
    } else if (name == "checkmark") {
        path.moveTo(0.12, 0.55), path.lineTo(0.4, 0.82), path.lineTo(0.9, 0.18);
    } else if (name == "clock.arrow.circlepath") {
        // An arc of radius 0.4 about (0.5, 0.5) starts at 150 degrees and runs 300 degrees
        // clockwise (a negative sweep), ending at 210 and leaving the left side open. Its start
        // point is about (0.15, 0.3), where the arrowhead below is placed.
        path.arcMoveTo(0.1, 0.1, 0.8, 0.8, 150);
        path.arcTo(0.1, 0.1, 0.8, 0.8, 150, -300);
        // The clock hands run from 0.3 down to the centre, then down and right to (0.65, 0.6).
        path.moveTo(0.5, 0.3), path.lineTo(0.5, 0.5), path.lineTo(0.65, 0.6);
        path.moveTo(0.06, 0.38), path.lineTo(0.15, 0.3), path.lineTo(0.25, 0.38);
    } else if (name == "arrow.up.left.and.arrow.down.right") {
        path.moveTo(0.15, 0.15), path.lineTo(0.42, 0.42);
        // Outward arrows: each diagonal runs from a corner inward, and its head sits at the corner
        // end.
        path.moveTo(0.15, 0.4), path.lineTo(0.15, 0.15), path.lineTo(0.4, 0.15);
        path.moveTo(0.85, 0.85), path.lineTo(0.58, 0.58);
        path.moveTo(0.85, 0.6), path.lineTo(0.85, 0.85), path.lineTo(0.6, 0.85);
    } else if (name == "arrow.down.right.and.arrow.up.left") {
        path.moveTo(0.15, 0.15), path.lineTo(0.42, 0.42);
        // Inward arrows: the heads sit at the inner ends (0.42, 0.42) and (0.58, 0.58).
        path.moveTo(0.42, 0.17), path.lineTo(0.42, 0.42), path.lineTo(0.17, 0.42);
        path.moveTo(0.85, 0.85), path.lineTo(0.58, 0.58);
        path.moveTo(0.58, 0.83), path.lineTo(0.58, 0.58), path.lineTo(0.83, 0.58);
    } else if (name == "text.insert") {
        path.moveTo(0.1, 0.25), path.lineTo(0.9, 0.25);
        path.moveTo(0.1, 0.5), path.lineTo(0.6, 0.5);
        path.moveTo(0.1, 0.75), path.lineTo(0.5, 0.75);
        // A cursor bar at x 0.8, beside the two shorter lines and below the first.
        path.moveTo(0.8, 0.45), path.lineTo(0.8, 0.9);
    } else if (name == "doc.on.doc") {
        path.addRoundedRect(QRectF(0.3, 0.1, 0.55, 0.65), 0.1, 0.1);
        path.moveTo(0.15, 0.3), path.lineTo(0.15, 0.9), path.lineTo(0.65, 0.9);
    }
    return path;
}

bool inShapes(const std::string& name) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
}
// Adds a name only if it is absent, so the list holds each unknown name once, in the order it was
// first drawn; the search is linear in the number already recorded.
void noteUnknown(const std::string& name) {
    std::lock_guard<std::mutex> lock(logMutex());
    if (std::find(log().begin(), log().end(), name) == log().end()) log().push_back(name);
}

// The point-size face of a shape known to that face.
void drawShape(QPainter& p, const std::string& name, const QRectF& glyph, const QPen& pen) {
    // Both callers pass a square, so the width alone sets the scale.
    const double side = glyph.width();
    // Translating and then scaling maps unit-square (0, 0) to the glyph's top left and (1, 1) to
    // its bottom right. The transform is left in place; both callers wrap this call in save and
    // restore.
    p.translate(glyph.topLeft());
    p.scale(side, side);
    QPen unit = pen;
    // The pen is scaled along with the path, so its width is divided by the side to keep the
    // requested stroke: side 20 and width 2.6 give 0.13 units, which paint 2.6 wide again.
    unit.setWidthF(pen.widthF() / side);
    p.setPen(unit);
    p.drawPath(shape(name));
}

// The grid face of a table symbol, or the box of an unknown one.
void drawGrid(QPainter& p, const std::string& name, const QRectF& box, const QPen& pen) {
    // A 24-unit square is sized by the shorter side and centred in the box. A 60 by 40 box gives
    // side 40, s about 1.67 and an origin 20 left of and above the centre, so g(12, 12) lands on
    // the centre.
    const double side = std::min(box.width(), box.height());
    const double s = side / 24.0;
    const QPointF origin(box.center().x() - 12 * s, box.center().y() - 12 * s);
    auto g = [&](double u, double v) { return QPointF(origin.x() + u * s, origin.y() + v * s); };
    QPainterPath path;
    auto it = table().find(name);
    // A name missing from the table draws a square from 4 to 20, 16 units a side, in the middle of
    // the grid.
    if (it == table().end()) path.addRect(QRectF(g(4, 4), g(20, 20)));
    else it->second(path, g, s);
    p.setPen(pen);
    p.drawPath(path);
}

}  // namespace

// Either source counts; has records nothing.
bool has(const std::string& name) { return table().count(name) > 0 || inShapes(name); }

void draw(QPainter& p, const std::string& name, const QRectF& box, const QColor& color, double weight) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The unit-square face is used only for names the table lacks, so a name in both sources is
    // drawn from the grid here. Its square's side is the box's shorter side, centred in the box.
    if (table().count(name) == 0 && inShapes(name)) {
        const double side = std::min(box.width(), box.height());
        drawShape(p, name, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), pen);
    } else {
        // Recorded only when neither source knows the name; drawGrid then draws its fallback
        // square.
        if (!has(name)) noteUnknown(name);
        drawGrid(p, name, box, pen);
    }
    p.restore();
}

bool draw(QPainter& p, const std::string& name, const QRectF& box, double pointSize, const QColor& color,
          bool semibold) {
    const double side = pointSize;
    // The glyph's square is pointSize on each side, centred in the box, whatever the box's own
    // size.
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    // The stroke is 13 percent of the size for semibold and 9 percent for regular, at least 1: 16
    // points semibold gives 2.08, and 10 points regular gives 0.9, raised to 1.
    const QPen pen(color, std::max(1.0, side * (semibold ? 0.13 : 0.09)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const bool ok = has(name);
    // The order is the reverse of the box-fitted draw: a name in both sources takes the
    // unit-square face here.
    if (inShapes(name)) {
        drawShape(p, name, glyph, pen);
    } else if (ok) {
        drawGrid(p, name, glyph, pen);
    } else {
        // An unknown name is outlined as the whole glyph square, not the grid's inner box, and the
        // false return reports it.
        noteUnknown(name);
        p.setPen(pen);
        p.drawRect(glyph);
    }
    p.restore();
    return ok;
}

// Returns a copy taken under the lock, so callers can read it while drawing goes on.
std::vector<std::string> unknownNames() {
    std::lock_guard<std::mutex> lock(logMutex());
    return log();
}

void resetLog() {
    std::lock_guard<std::mutex> lock(logMutex());
    log().clear();
}

}  // namespace platform::Symbols
