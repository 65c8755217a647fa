/*
 * Turns each capability diagram's properties, the canvas size and time t into an ordered list of
 * fill and stroke operations, then paints that list with a QPainter. Small helpers build rounded
 * rectangles, ovals and segment paths. A Builder collects operations in painting order and picks
 * the dark or light opacity. Each diagram's operations() lays out its picture around the canvas
 * centre, with breathing() for pulsing opacity and flowPhase() for dashes that move along a line.
 * QMCapabilityArtView gives FlowCanvas a painting callback that recomputes the operations for
 * every size and t, and the factory functions build one view per diagram.
 */
#include "permscreens/QMCapabilityArt.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace murmelo {

namespace {

using Op = ArtSegment::Op;

// The corner radius r is used for both axes when toPath() adds the rounded rectangle.
ArtShape rect(double x, double y, double w, double h, double r) {
    ArtShape s;
    s.kind = ArtShape::Kind::roundedRect;
    s.box = QRectF(x, y, w, h);
    s.radius = r;
    return s;
}
ArtShape oval(double x, double y, double w, double h) {
    ArtShape s;
    s.kind = ArtShape::Kind::oval;
    s.box = QRectF(x, y, w, h);
    return s;
}
// Leaves kind at its default, path, so toPath() walks the segments instead of the box.
ArtShape path(std::vector<ArtSegment> segments) {
    ArtShape s;
    s.segments = std::move(segments);
    return s;
}
// An open path through the points (x, y pairs).
ArtShape poly(std::initializer_list<QPointF> points, bool closed = false) {
    std::vector<ArtSegment> segs;
    bool first = true;
    for (const QPointF& p : points) {
        // The first point starts the subpath with move and every later one adds a line. An empty
        // list gives an empty path, and a single point gives only a move.
        segs.push_back({first ? Op::move : Op::line, {p.x(), p.y()}});
        first = false;
    }
    // With closed set, close joins the last point back to the first, giving a polygon outline.
    if (closed) segs.push_back({Op::close, {}});
    return path(std::move(segs));
}
ArtShape segment(double x1, double y1, double x2, double y2) { return poly({{x1, y1}, {x2, y2}}); }
// A lone arc segment. toPath() opens it with arcMoveTo because nothing comes before it, so no line
// is drawn in from the origin.
ArtShape arc(double cx, double cy, double r, double from, double to) { return path({{Op::arc, {cx, cy, r, from, to}}}); }
// Moves to (x0, y0), then curves to (x1, y1) with (qx, qy) as the control point.
ArtShape quad(double x0, double y0, double qx, double qy, double x1, double y1) {
    return path({{Op::move, {x0, y0}}, {Op::quad, {qx, qy, x1, y1}}});
}

// Builds a drawing's operations in painting order; `tint(a, b)` is a in dark appearance, b in light.
class Builder {
public:
    explicit Builder(bool dark) : dark_(dark) {}
    double tint(double a, double b) const { return dark_ ? a : b; }
    // k is stored as the opacity; paintArtOps later multiplies it into the colour's alpha.
    void fill(ArtShape s, const QColor& c, double k = 1) {
        ArtOp op;
        op.kind = ArtOp::Kind::fill;
        op.shape = std::move(s);
        op.colour = c;
        op.opacity = k;
        ops_.push_back(std::move(op));
    }
    // Dash lengths and phase are given in points here; paintArtOps divides them by the pen width
    // for Qt.
    void stroke(ArtShape s, const QColor& c, double k, double w, Qt::PenCapStyle cap = Qt::FlatCap,
                Qt::PenJoinStyle join = Qt::MiterJoin, std::vector<double> dash = {}, double phase = 0) {
        ArtOp op;
        op.kind = ArtOp::Kind::stroke;
        op.shape = std::move(s);
        op.colour = c;
        op.opacity = k;
        op.width = w;
        op.cap = cap;
        op.join = join;
        op.dash = std::move(dash);
        op.dashPhase = phase;
        ops_.push_back(std::move(op));
    }
    void flow(ArtShape s, const QColor& accent, double t) {
        // Dashes 5 on and 5 off at width 2. The phase comes from flowPhase(t), which falls by 13
        // each second, so the dashes move along the segment in the direction it is drawn as t
        // grows.
        stroke(std::move(s), accent, 1, 2, Qt::RoundCap, Qt::MiterJoin, {5, 5}, flowPhase(t));
    }
    // A monitor: the screen outline with corner radius 7, a 9-point stand from the bottom centre,
    // and a base running from 34% to 66% of the width. The stand and base are drawn at 0.65
    // opacity.
    void display(double x, double y, double w, double h, const QColor& c) {
        stroke(rect(x, y, w, h, 7), c, 1, 2);
        stroke(segment(x + w / 2, y + h, x + w / 2, y + h + 9), c, 0.65, 2);
        stroke(segment(x + 0.34 * w, y + h + 9, x + 0.66 * w, y + h + 9), c, 0.65, 2, Qt::RoundCap);
    }
    // Uses arrowHeadOp, so diagrams and drawArrowHead produce the same arrowhead.
    void arrow(double x, double y, const QColor& accent) { ops_.push_back(arrowHeadOp(x, y, accent)); }
    void pointer(double px, double py, const QColor& ink) {
        // A closed four-point cursor whose tip sits 8 above (px, py). It is filled with ink, then
        // outlined in black in dark appearance or white in light, at opacity 0.5 or 0.9.
        const ArtShape s = poly({{px, py - 8}, {px + 10, py + 6}, {px + 4, py + 6}, {px + 2, py + 12}}, true);
        fill(s, ink);
        stroke(s, dark_ ? QColor(Qt::black) : QColor(Qt::white), tint(0.5, 0.9), 1.5, Qt::FlatCap, Qt::RoundJoin);
    }
    // Three arcs of one centre, each outer one lagging the inner by 0.18 of the breathing period.
    void ripple(double cx, double cy, const double (&radii)[3], double from, double to, const double (&k)[3],
                const QColor& accent, double t) {
        // Each arc's opacity is breathing(t, -0.18·i) times k[i]. At i = 2 the phase offset is
        // -0.36 of a period, so the outermost arc trails the innermost by about 1.98 s.
        for (int i = 0; i < 3; ++i)
            stroke(arc(cx, cy, radii[i], from, to), accent, breathing(t, -0.18 * i) * k[i], 2, Qt::RoundCap);
    }
    // Moves the list out, leaving the builder's vector unspecified; each operations() calls it
    // once, at its end.
    ArtOps take() { return std::move(ops_); }

private:
    bool dark_;
    ArtOps ops_;
};

}  // namespace

// Rounded rectangles and ovals return straight from the box, and only the path kind reads
// segments. Each segment's v must hold as many values as its op reads: 2 for move and line, 4 for
// quad, 6 for cubic and 5 for arc.
QPainterPath ArtShape::toPath() const {
    QPainterPath p;
    switch (kind) {
    case Kind::roundedRect: p.addRoundedRect(box, radius, radius); return p;
    case Kind::oval: p.addEllipse(box); return p;
    case Kind::path: break;
    }
    for (const ArtSegment& s : segments) {
        switch (s.op) {
        case Op::move: p.moveTo(s.v[0], s.v[1]); break;
        case Op::line: p.lineTo(s.v[0], s.v[1]); break;
        case Op::quad: p.quadTo(s.v[0], s.v[1], s.v[2], s.v[3]); break;
        case Op::cubic: p.cubicTo(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]); break;
        case Op::arc: {
            // Qt counts angles counter-clockwise on screen; ours grow towards positive y (clockwise).
            const double r = s.v[2];
            const QRectF box(s.v[0] - r, s.v[1] - r, 2 * r, 2 * r);
            // Example: an arc from 0 to 180 becomes start 0 and sweep -180. Qt draws a negative
            // sweep clockwise on screen, so the arc passes through positive y.
            const double start = -s.v[3], sweep = -(s.v[4] - s.v[3]);
            // When the arc opens the path, arcMoveTo puts the current point on the arc's start.
            // Otherwise arcTo draws a straight line from the current point to the arc's start; in
            // the location pin that line has zero length because the cubic ends exactly at angle
            // 180.
            if (p.elementCount() == 0) p.arcMoveTo(box, start);
            p.arcTo(box, start, sweep);
            break;
        }
        case Op::close: p.closeSubpath(); break;
        }
    }
    return p;
}

// save() and restore() keep the antialiasing hint and the pens from reaching the caller's painter.
void paintArtOps(QPainter& painter, const ArtOps& ops) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const ArtOp& op : ops) {
        QColor c = op.colour;
        // Opacity scales the colour's own alpha. For example, alpha 0.5 with opacity 0.6 paints at
        // 0.3, and the clamp keeps any product above 1 at 1.
        c.setAlphaF(std::clamp(c.alphaF() * op.opacity, 0.0, 1.0));
        const QPainterPath p = op.shape.toPath();
        if (op.kind == ArtOp::Kind::fill) {
            QPainterPath filled = p;
            // QPainterPath defaults to odd-even filling. Winding fill keeps overlapping subpaths
            // of one shape filled instead of leaving holes.
            filled.setFillRule(Qt::WindingFill);
            painter.fillPath(filled, c);
            continue;
        }
        // A stroke builds its pen from the op's width, cap and join. A width of 0 gives Qt's
        // one-pixel cosmetic pen.
        QPen pen(c, op.width, Qt::SolidLine, op.cap, op.join);
        // Qt measures the miter limit from the join point in pen widths, half the ratio used here.
        pen.setMiterLimit(op.miterLimit / 2);
        // Dashes are skipped at width 0, which keeps the divisions below from dividing by zero.
        // Example: {5, 5} at width 2 becomes the Qt pattern {2.5, 2.5}, and a phase of -13 becomes
        // an offset of -6.5. The default miter limit of 10 goes to Qt as 5.
        if (!op.dash.empty() && op.width > 0) {
            // Qt's dash lengths and offset are in pen widths.
            QList<qreal> pattern;
            for (double d : op.dash) pattern.push_back(d / op.width);
            pen.setDashPattern(pattern);
            pen.setDashOffset(op.dashPhase / op.width);
        }
        painter.strokePath(p, pen);
    }
    painter.restore();
}

// An open polyline that is stroked, not filled, with opacity 1 and the default miter limit.
ArtOp arrowHeadOp(double tipX, double y, const QColor& colour) {
    ArtOp op;
    op.kind = ArtOp::Kind::stroke;
    op.shape = poly({{tipX - 13, y - 6}, {tipX, y}, {tipX - 13, y + 6}});
    op.colour = colour;
    op.width = 2;
    op.cap = Qt::RoundCap;
    op.join = Qt::RoundJoin;
    return op;
}

// Paints a one-op list, so it gets the same antialiasing and save/restore as whole diagrams.
void drawArrowHead(QPainter& painter, double tipX, double y, const QColor& colour) {
    paintArtOps(painter, {arrowHeadOp(tipX, y, colour)});
}

// Maps sin(2π(t/5.5 + phi)) from [-1, 1] to [0, 1], then onto 0.55 to 1. With t = 0 and phi = 0 it
// gives 0.775, and it peaks at t = 1.375.
double breathing(double t, double phi) {
    return 0.55 + 0.45 * (1 + std::sin(2 * std::numbers::pi * (t / 5.5 + phi))) / 2;
}

// The negation makes the offset fall as t grows. The wrap at 1000 points, exactly 100 of the
// 10-point dash patterns, happens first near t ≈ 76.9 s and causes no visible jump for {5, 5}
// dashes, while keeping the phase small for large t.
double flowPhase(double t) { return -std::fmod(13 * t, 1000.0); }

// Two displays of width s and height 0.62s, 92 apart across the centre. A flow line and an arrow
// run from the left display to the accent-tinted right one. Example: W = 400 gives s = 124, h ≈
// 76.9, xl = 200 - 124 - 46 = 30 and xr = 246.
ArtOps CrossingDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double W = size.width(), cx = W / 2, cy = size.height() / 2;
    const double s = std::min(0.31 * W, 170.0), h = 0.62 * s, xl = cx - s - 46, xr = cx + 46, y = cy - h / 2;
    b.display(xl, y, s, h, line);
    b.fill(rect(xr, y, s, h, 7), accent, b.tint(0.13, 0.09));
    b.display(xr, y, s, h, accent);
    b.flow(segment(xl + s - 12, cy, xr + 16, cy), accent, t);
    b.arrow(xr + 17, cy, accent);
    // Added last, so the pointer is painted over the flow line.
    if (showsPointer) b.pointer(xl + s + 16, cy - 3, ink);
    return b.take();
}

// A display with a dashed selection inside it and four corner dots, then a flow arrow to a box
// whose outline breathes.
ArtOps CaptureDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double W = size.width(), cx = W / 2, cy = size.height() / 2;
    const double s = std::min(0.34 * W, 190.0), h = 0.62 * s, x0 = cx - s / 2 - 34;
    b.display(x0, cy - h / 2, s, h, line);
    // The selection spans 16% to 68% of the display's width and 28% to 74% of its height, measured
    // from the display's top-left corner.
    const double sx = x0 + 0.16 * s, sy = cy - 0.22 * h, sw = 0.52 * s, sh = 0.46 * h;
    b.fill(rect(sx, sy, sw, sh, 4), accent, b.tint(0.2, 0.14));
    b.stroke(rect(sx, sy, sw, sh, 4), accent, 1, 2, Qt::FlatCap, Qt::MiterJoin, {4, 3}, 0);
    // The handles are 6-point circles centred on the selection's four corners.
    for (const QPointF c : {QPointF(sx, sy), QPointF(sx + sw, sy), QPointF(sx, sy + sh), QPointF(sx + sw, sy + sh)})
        b.fill(oval(c.x() - 3, c.y() - 3, 6, 6), accent);
    b.flow(segment(x0 + s + 10, cy, x0 + s + 52, cy), accent, t);
    b.arrow(x0 + s + 54, cy, accent);
    b.fill(rect(x0 + s + 62, cy - 20, 42, 40, 5), accent, b.tint(0.16, 0.11));
    b.stroke(rect(x0 + s + 62, cy - 20, 42, 40, 5), accent, breathing(t, 0), 2);
    return b.take();
}

// Ignores t, so the picture never changes: a folder outline, three documents, an arrow and an
// accent display.
ArtOps FilesDiagram::operations(QSizeF size, double) const {
    Builder b(dark);
    const double cx = size.width() / 2, cy = size.height() / 2, x0 = cx - 150;
    b.stroke(poly({{x0, cy + 29},
                   {x0, cy - 21},
                   {x0 + 31.92, cy - 21},
                   {x0 + 39.52, cy - 29},
                   {x0 + 76, cy - 29},
                   {x0 + 76, cy + 29}},
                  true),
             line, 1, 2, Qt::FlatCap, Qt::RoundJoin);
    for (int i = 0; i < 3; ++i) {
        const ArtShape doc = rect(x0 + 102 + 26 * i, cy - 16, 20, 28, 3);
        b.fill(doc, accent, b.tint(0.16, 0.11));
        // The document outlines fade from opacity 1 to 0.78 to 0.56, left to right.
        b.stroke(doc, accent, 1 - 0.22 * i, 2);
    }
    b.arrow(x0 + 208, cy, accent);
    b.fill(rect(x0 + 226, cy - 36.5, 118, 73, 7), accent, b.tint(0.13, 0.09));
    b.display(x0 + 226, cy - 36.5, 118, 73, accent);
    return b.take();
}

// A 26-tall bar of width min(0.74W, 400) centred across the canvas, with icon slots stepping left
// by 26 from its right end. Slot k = 2 is drawn raised above the bar in accent, leaves a dashed
// empty slot behind, and has a dashed line joining the two. Example: W = 600 gives bw = 400, bx =
// 100 and slots at x = 471, 445, 419 and so on.
ArtOps MenuBarDiagram::operations(QSizeF size, double) const {
    Builder b(dark);
    const double W = size.width(), H = size.height();
    // The raised icon's top (by - 30) and the bar's bottom (by + 26) span 56. Subtracting 56 from
    // H centres that whole group vertically.
    const double bw = std::min(0.74 * W, 400.0), bx = (W - bw) / 2, by = (H - 56) / 2 + 30;
    b.fill(rect(bx, by, bw, 26, 6), line, b.tint(0.18, 0.12));
    b.stroke(rect(bx, by, bw, 26, 6), line, 1, 1.5);
    for (int k = 0; k < 6; ++k) {
        const double x = bx + bw - 29 - 26 * k;
        if (k != 2) {
            b.fill(rect(x, by + 5.5, 15, 15, 3.5), ink, b.tint(0.55, 0.45));
            continue;
        }
        b.fill(rect(x, by - 30, 15, 15, 3.5), accent, b.tint(0.28, 0.18));
        b.stroke(rect(x, by - 30, 15, 15, 3.5), accent, 1, 2);
        b.stroke(rect(x, by + 5.5, 15, 15, 3.5), accent, 0.55, 1.5, Qt::FlatCap, Qt::MiterJoin, {3, 3});
        b.stroke(segment(x + 7.5, by + 2.5, x + 7.5, by - 11), accent, 1, 1.5, Qt::RoundCap, Qt::MiterJoin, {3, 3});
    }
    return b.take();
}

// The display is split into two halves of width q = (s - 21)/2 with 7-point margins and a 7-point
// gap; for example, s = 230 gives q = 104.5. The left half is dashed and the right half is filled
// in accent. A small window to the left of the display flows into the right half.
ArtOps ArrangingDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double W = size.width(), cx = W / 2, cy = size.height() / 2;
    const double s = std::min(0.42 * W, 230.0), h = 0.6 * s, x0 = cx - s / 2 + 40, y = cy - h / 2;
    b.display(x0, y, s, h, line);
    const double q = (s - 21) / 2;
    b.stroke(rect(x0 + 7, y + 7, q, h - 14, 4), line, 0.7, 1.5, Qt::FlatCap, Qt::MiterJoin, {3, 3});
    const double xs = x0 + 14 + q;
    b.fill(rect(xs, y + 7, q, h - 14, 4), accent, b.tint(0.22, 0.16));
    b.stroke(rect(xs, y + 7, q, h - 14, 4), accent, 1, 2);
    b.fill(rect(x0 - 120, cy - 25, 74, 50, 5), accent, b.tint(0.14, 0.10));
    b.stroke(rect(x0 - 120, cy - 25, 74, 50, 5), accent, 1, 2);
    b.stroke(segment(x0 - 114, cy - 14, x0 - 52, cy - 14), accent, 0.6, 1.5);
    // The flow ends at 40% of the right half and the arrow tip sits at 42%.
    b.flow(segment(x0 - 38, cy, xs + 0.4 * q, cy), accent, t);
    b.arrow(xs + 0.42 * q, cy, accent);
    return b.take();
}

// A microphone capsule with a U-shaped holder and a stand, plus three ripples to its right. The
// ripple arcs span -52° to 52°, so they open towards positive x.
ArtOps ListeningDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double cx = size.width() / 2, cy = size.height() / 2;
    b.fill(rect(cx - 108, cy - 30, 24, 44, 12), accent, b.tint(0.16, 0.11));
    b.stroke(rect(cx - 108, cy - 30, 24, 44, 12), accent, 1, 2);
    // The sweep from 0 to 180 passes through positive y, forming the U under the capsule.
    b.stroke(arc(cx - 96, cy + 4, 20, 0, 180), accent, 1, 2, Qt::RoundCap);
    b.stroke(segment(cx - 96, cy + 24, cx - 96, cy + 34), accent, 1, 2, Qt::RoundCap);
    b.ripple(cx - 50, cy, {26, 44, 62}, -52, 52, {0.85, 0.63, 0.41}, accent, t);
    return b.take();
}

// Ignores t: a 192 × 92 frame with three horizontal and three vertical grid lines, a dashed accent
// area and a pin.
ArtOps LocationDiagram::operations(QSizeF size, double) const {
    Builder b(dark);
    const double cx = size.width() / 2, my = 0.52 * size.height();
    const double left = cx - 96, top = my - 46;
    const auto across = [&](double d) { b.stroke(segment(left, top + d, left + 192, top + d), line, 0.45, 2); };
    const auto down = [&](double d) { b.stroke(segment(left + d, top, left + d, top + 92), line, 0.45, 2); };
    // The grid lines are stroked before the frame, so the frame is painted over their ends.
    across(20.24);
    down(42.24);
    across(46);
    down(96);
    across(71.76);
    down(149.76);
    b.stroke(rect(left, top, 192, 92, 8), line, 1, 2);
    b.fill(oval(cx - 42, my - 30, 84, 60), accent, b.tint(0.16, 0.11));
    b.stroke(oval(cx - 42, my - 30, 84, 60), accent, 0.7, 2, Qt::FlatCap, Qt::MiterJoin, {4, 4});
    const double p = my - 10;
    // The pin runs from its tip at p + 22 up a cubic to (cx - 13, p - 4), over a radius-13 half
    // circle from 180° to 360° (through negative y, the top), then down the mirrored cubic back to
    // the tip.
    b.fill(path({{Op::move, {cx, p + 22}},
                 {Op::cubic, {cx - 6, p + 12, cx - 13, p + 4, cx - 13, p - 4}},
                 {Op::arc, {cx, p - 4, 13, 180, 360}},
                 {Op::cubic, {cx + 13, p + 4, cx + 6, p + 12, cx, p + 22}}}),
           accent);
    // A small circle in black or white, depending on the appearance, marks the pin's hole.
    b.fill(oval(cx - 4.5, p - 8.5, 9, 9), dark ? QColor(Qt::black) : QColor(Qt::white), b.tint(0.55, 0.95));
    return b.take();
}

// A display on the left and an accent device on the right with a symbol drawn as one path, plus
// ripples opening right from the display's right edge.
ArtOps BluetoothDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double W = size.width(), cx = W / 2, cy = size.height() / 2;
    const double s = std::min(0.3 * W, 165.0), h = 0.62 * s, x0 = cx - s - 52;
    b.display(x0, cy - h / 2, s, h, line);
    b.fill(rect(cx + 62, cy - 30, 44, 60, 10), accent, b.tint(0.13, 0.09));
    b.stroke(rect(cx + 62, cy - 30, 44, 60, 10), accent, 1, 2);
    const double X = cx + 84;
    // The second move starts a separate subpath, so no line joins the zigzag's end to the vertical
    // stroke.
    b.stroke(path({{Op::move, {X, cy - 15}},
                   {Op::line, {X + 9.3, cy - 6.3}},
                   {Op::line, {X - 9.3, cy + 6.3}},
                   {Op::line, {X + 9.3, cy + 6.3}},
                   {Op::line, {X - 9.3, cy - 6.3}},
                   {Op::move, {X, cy - 15}},
                   {Op::line, {X, cy + 15}}}),
             accent, 1, 2, Qt::RoundCap, Qt::RoundJoin);
    b.ripple(x0 + s + 2, cy, {20, 34, 48}, -46, 46, {0.85, 0.63, 0.41}, accent, t);
    return b.take();
}

// A display with a top line and a notification banner in its right part. The flow runs right to
// left into the banner, and its left-pointing arrowhead is built here because arrow() only points
// right. Example: the banner's top is y + 20 and its height 32, so mid = y + 36.
ArtOps NotificationsDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double W = size.width(), H = size.height(), cx = W / 2;
    const double s = std::min(0.42 * W, 226.0), h = 0.52 * s, x0 = cx - s / 2, y = H / 2 - 5 - h / 2;
    b.display(x0, y, s, h, line);
    b.stroke(segment(x0 + 6, y + 12, x0 + s - 6, y + 12), line, 0.55, 2);
    const double bx = x0 + 0.42 * s, bw = 0.52 * s, mid = y + 20 + 16;
    b.fill(rect(bx, y + 20, bw, 32, 7), accent, b.tint(0.2, 0.14));
    b.stroke(rect(bx, y + 20, bw, 32, 7), accent, breathing(t, 0), 2);
    b.fill(rect(bx + 8, mid - 8, 16, 16, 4), accent);
    // The two text bars are 62% and 40% of the space left after the icon, bw - 42.
    b.fill(rect(bx + 31, mid - 6, (bw - 42) * 0.62, 4, 2), ink, 0.55);
    b.fill(rect(bx + 31, mid + 4, (bw - 42) * 0.4, 4, 2), ink, 0.32);
    b.flow(segment(x0 + s + 44, mid, x0 + s + 10, mid), accent, t);
    b.stroke(poly({{x0 + s + 21, mid - 6}, {x0 + s + 8, mid}, {x0 + s + 21, mid + 6}}), accent, 1, 2, Qt::RoundCap,
             Qt::RoundJoin);
    return b.take();
}

// A calendar with a 3 × 5 grid of day cells, rows 64/3 apart and cells 46/3 tall. Only the cell in
// row 1, column 2 is accent; the flow arrow and the breathing target box animate.
ArtOps CalendarDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double cx = size.width() / 2, cy = size.height() / 2, x0 = cx - 156, y0 = cy - 50;
    b.stroke(rect(x0, y0, 116, 100, 8), line, 1, 2);
    b.stroke(segment(x0, y0 + 24, x0 + 116, y0 + 24), line, 1, 2);
    for (double x : {x0 + 34.8, x0 + 81.2}) b.stroke(segment(x, y0 - 7, x, y0 + 5), line, 1, 3, Qt::RoundCap);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 5; ++k) {
            const double x = x0 + 12 + 19.2 * k, y = y0 + 32 + (64.0 / 3) * r;
            if (r == 1 && k == 2)
                b.fill(rect(x, y, 13.2, 46.0 / 3, 4), accent);
            else
                b.fill(rect(x, y, 13.2, 46.0 / 3, 3), ink, 0.18);
        }
    b.flow(segment(x0 + 128, cy, x0 + 170, cy), accent, t);
    b.arrow(x0 + 172, cy, accent);
    b.fill(rect(x0 + 182, cy - 26, 52, 52, 12), accent, b.tint(0.16, 0.11));
    b.stroke(rect(x0 + 182, cy - 26, 52, 52, 12), accent, breathing(t, 0), 2);
    return b.take();
}

// A camera body with a lens, plus ripples on its left. The ripple angles 128° to 232° centre on
// 180°, so they open towards negative x.
ArtOps CameraDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double cx = size.width() / 2, cy = size.height() / 2;
    b.fill(rect(cx - 56, cy - 42, 156, 84, 12), accent, b.tint(0.10, 0.07));
    b.stroke(rect(cx - 56, cy - 42, 156, 84, 12), line, 1, 2);
    b.stroke(rect(cx - 4, cy - 54, 46, 16, 5), line, 1, 2);
    const double lx = cx + 22;
    b.stroke(oval(lx - 30, cy - 30, 60, 60), accent, 1, 2);
    b.fill(oval(lx - 19, cy - 19, 38, 38), accent, b.tint(0.28, 0.20));
    b.fill(oval(lx - 7, cy - 7, 14, 14), accent);
    b.fill(oval(cx + 78, cy - 30, 9, 9), accent);
    b.ripple(cx - 60, cy, {16, 30, 44}, 128, 232, {0.8, 0.59, 0.38}, accent, t);
    return b.take();
}

// A keyboard whose top row has its last key lit, a curved flow and arrow, and a text box whose
// fill pulses.
ArtOps TypingDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double cx = size.width() / 2, cy = size.height() / 2, x0 = cx - 125, y0 = cy - 34;
    b.fill(rect(x0, y0, 150, 68, 10), accent, b.tint(0.08, 0.05));
    b.stroke(rect(x0, y0, 150, 68, 10), line, 1, 2);
    for (int k = 0; k < 6; ++k) {
        const ArtShape key = rect(x0 + 10 + 22.8 * k, y0 + 8, 16, 12, 3);
        if (k == 5)
            b.fill(key, accent);
        else
            b.stroke(key, line, 1, 1.5);
    }
    for (int k = 0; k < 6; ++k) b.stroke(rect(x0 + 10 + 22.8 * k, y0 + 28, 16, 12, 3), line, 1, 1.5);
    b.stroke(rect(x0 + 32.8, y0 + 48, 84.4, 12, 3), line, 1, 1.5);
    b.flow(quad(x0 + 156, y0 + 14, x0 + 178, cy, x0 + 189, cy), accent, t);
    b.arrow(x0 + 205, cy, accent);
    // P is a 0 to 1 sine over the same 5.5 s period, without breathing's 0.55 floor. The fill
    // opacity runs 0.12 to 0.20 in dark and 0.08 to 0.14 in light.
    const double P = (1 + std::sin(2 * std::numbers::pi * t / 5.5)) / 2;
    b.fill(rect(x0 + 206, cy - 21, 44, 42, 6), accent, b.tint(0.12, 0.08) + b.tint(0.08, 0.06) * P);
    b.stroke(rect(x0 + 206, cy - 21, 44, 42, 6), accent, 1, 2);
    b.stroke(segment(x0 + 216, cy + 4, x0 + 234, cy + 4), accent, 1, 2, Qt::RoundCap);
    b.stroke(segment(x0 + 237, cy - 6, x0 + 237, cy + 8), accent, 1, 2, Qt::RoundCap);
    return b.take();
}

// A document with a pointer and a curved flow up to a menu of width m. The menu's first row is
// highlighted and breathing; its other three rows are grey lines. Example: rowLabelWidth 96 gives
// m = 142 and x0 = cx - 122, which centres the document, the 102-point lead-in and the menu
// together.
ArtOps ContextMenuRowDiagram::operations(QSizeF size, double t) const {
    Builder b(dark);
    const double cx = size.width() / 2, cy = size.height() / 2;
    // A negative or missing width still leaves the smallest menu.
    const double m = std::max(rowLabelWidth + 46, 120.0), x0 = cx - (m + 102) / 2;
    const ArtShape doc =
        poly({{x0, cy - 29}, {x0 + 33, cy - 29}, {x0 + 46, cy - 16}, {x0 + 46, cy + 29}, {x0, cy + 29}}, true);
    b.fill(doc, accent, b.tint(0.10, 0.06));
    b.stroke(doc, line, 1, 2, Qt::FlatCap, Qt::RoundJoin);
    b.stroke(poly({{x0 + 33, cy - 29}, {x0 + 33, cy - 16}, {x0 + 46, cy - 16}}), line, 1, 1.5, Qt::FlatCap,
             Qt::RoundJoin);
    for (double y : {cy - 3, cy + 7, cy + 17}) b.stroke(segment(x0 + 9, y, x0 + 37, y), ink, 0.28, 2, Qt::RoundCap);
    b.pointer(x0 + 32, cy + 6, ink);
    b.flow(quad(x0 + 54, cy - 6, x0 + 72, cy - 6, x0 + 94, cy - 33), accent, t);
    b.arrow(x0 + 96, cy - 33, accent);
    const double mx = x0 + 102;
    // The menu background is white in dark appearance and black in light, both at low opacity.
    b.fill(rect(mx, cy - 49.5, m, 99, 8), dark ? QColor(Qt::white) : QColor(Qt::black), b.tint(0.05, 0.03));
    b.stroke(rect(mx, cy - 49.5, m, 99, 8), line, 1, 2);
    const double fractions[] = {0.74, 0.52, 0.63};
    // Rows are 17 tall, 22 apart, starting at cy - 41.5. Each grey line's length is (m - 26) times
    // its fraction; with m = 142 the first is 85.84.
    for (int i = 0; i < 4; ++i) {
        const double ry = cy - 41.5 + 22 * i, yi = ry + 8.5;
        if (i == 0) {
            b.fill(rect(mx + 5, ry, m - 10, 17, 4), accent, b.tint(0.24, 0.18));
            b.stroke(rect(mx + 5, ry, m - 10, 17, 4), accent, breathing(t, 0), 1.5);
            b.fill(rect(mx + 12, yi - 4.5, 9, 9, 2), accent);
            b.stroke(segment(mx + 27, yi, mx + m - 14, yi), accent, 1, 2.5, Qt::RoundCap);
        } else {
            b.stroke(segment(mx + 12, yi, mx + 12 + (m - 26) * fractions[i - 1], yi), ink, 0.3, 2.5, Qt::RoundCap);
        }
    }
    return b.take();
}

// std::visit calls operations() on whichever alternative d holds.
ArtOps diagramOperations(const CapabilityDiagram& d, QSizeF size, double t) {
    return std::visit([&](const auto& diagram) { return diagram.operations(size, t); }, d);
}

// The base class is built first, so the lambda copies diagram into d before diagram_ moves from
// the parameter. Reversing that order would leave the painting callback with a moved-from variant.
QMCapabilityArtView::QMCapabilityArtView(CapabilityDiagram diagram, QWidget* parent)
    : FlowCanvas(
          [d = diagram](QPainter& painter, QSizeF size, double t) {
              paintArtOps(painter, diagramOperations(d, size, t));
          },
          parent),
      diagram_(std::move(diagram)) {}

namespace QMCapabilityArt {
namespace {
template <class D>
View make(QColor accent, QColor ink, QColor line, bool dark) {
    D d;
    d.accent = accent;
    d.ink = ink;
    d.line = line;
    d.dark = dark;
    return std::make_unique<QMCapabilityArtView>(d);
}
}  // namespace

// Aggregate initialisation follows field order: accent, ink, line, dark, showsPointer.
View crossing(QColor accent, QColor ink, QColor line, bool dark, bool showsPointer) {
    return std::make_unique<QMCapabilityArtView>(CrossingDiagram{accent, ink, line, dark, showsPointer});
}
View capture(QColor a, QColor i, QColor l, bool d) { return make<CaptureDiagram>(a, i, l, d); }
View files(QColor a, QColor i, QColor l, bool d) { return make<FilesDiagram>(a, i, l, d); }
View menuBar(QColor a, QColor i, QColor l, bool d) { return make<MenuBarDiagram>(a, i, l, d); }
View arranging(QColor a, QColor i, QColor l, bool d) { return make<ArrangingDiagram>(a, i, l, d); }
View listening(QColor a, QColor i, QColor l, bool d) { return make<ListeningDiagram>(a, i, l, d); }
View location(QColor a, QColor i, QColor l, bool d) { return make<LocationDiagram>(a, i, l, d); }
View bluetooth(QColor a, QColor i, QColor l, bool d) { return make<BluetoothDiagram>(a, i, l, d); }
View notifications(QColor a, QColor i, QColor l, bool d) { return make<NotificationsDiagram>(a, i, l, d); }
View calendar(QColor a, QColor i, QColor l, bool d) { return make<CalendarDiagram>(a, i, l, d); }
View camera(QColor a, QColor i, QColor l, bool d) { return make<CameraDiagram>(a, i, l, d); }
View typing(QColor a, QColor i, QColor l, bool d) { return make<TypingDiagram>(a, i, l, d); }
// Aggregate initialisation here ends with rowLabelWidth after dark.
View contextMenuRow(QColor accent, QColor ink, QColor line, bool dark, double rowLabelWidth) {
    return std::make_unique<QMCapabilityArtView>(ContextMenuRowDiagram{accent, ink, line, dark, rowLabelWidth});
}
}  // namespace QMCapabilityArt

}  // namespace murmelo
