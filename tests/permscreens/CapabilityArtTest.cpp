// The capability drawings: the operation lists against the drawings' formulas at several canvas
// widths, the motion (flow phase, breathing, ripples) as a function of t alone, dark against light,
// the factories keeping their arguments, and 2x renders of all thirteen with pixel checks.
#include "permscreens/QMCapabilityArt.h"
#include "permscreens/QMFlowClock.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace murmelo;

namespace {

// Three distinct colours, so each expected op shows which role it draws in; ops compare them as
// exact QColor values.
const QColor kAccent(255, 90, 20), kInk(30, 30, 200), kLine(20, 160, 60);

// Builds a diagram of type D with the test colours and the given appearance; its other fields keep
// their defaults.
template <class D>
D with(bool dark) {
    D d;
    d.accent = kAccent;
    d.ink = kInk;
    d.line = kLine;
    d.dark = dark;
    return d;
}

// All thirteen diagrams in one fixed order; kNames, kMoves, the scaled-index skip list and the
// factory index check all rely on this order.
std::vector<CapabilityDiagram> allDiagrams(bool dark) {
    return {with<CrossingDiagram>(dark), with<CaptureDiagram>(dark), with<FilesDiagram>(dark),
            with<MenuBarDiagram>(dark), with<ArrangingDiagram>(dark), with<ListeningDiagram>(dark),
            with<LocationDiagram>(dark), with<BluetoothDiagram>(dark), with<NotificationsDiagram>(dark),
            with<CalendarDiagram>(dark), with<CameraDiagram>(dark), with<TypingDiagram>(dark),
            with<ContextMenuRowDiagram>(dark)};
}
// Labels for traces and render file names, one per entry of allDiagrams, in the same order.
const char* const kNames[] = {"crossing", "capture",       "files",    "menuBar", "arranging",
                              "listening", "location",     "bluetooth", "notifications", "calendar",
                              "camera",    "typing",       "contextMenuRow"};
// Whether each diagram's operations change with t; only files, menuBar and location (indices 2, 3
// and 6) stay still.
const bool kMoves[] = {true, true, false, false, true, true, false, true, true, true, true, true, true};

// Shapes compared with a tolerance for the last bit of arithmetic.
bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }
::testing::AssertionResult sameShape(const ArtShape& a, const ArtShape& b) {
    // Compares kind, box, radius and every segment's op and values within the 1e-9 tolerance,
    // returning an AssertionResult that describes the first difference found.
    if (a.kind != b.kind) return ::testing::AssertionFailure() << "kind differs";
    if (!near(a.box.x(), b.box.x()) || !near(a.box.y(), b.box.y()) || !near(a.box.width(), b.box.width()) ||
        !near(a.box.height(), b.box.height()) || !near(a.radius, b.radius))
        return ::testing::AssertionFailure() << "box (" << a.box.x() << "," << a.box.y() << "," << a.box.width() << ","
                                             << a.box.height() << " r" << a.radius << ") vs (" << b.box.x() << ","
                                             << b.box.y() << "," << b.box.width() << "," << b.box.height() << " r"
                                             << b.radius << ")";
    if (a.segments.size() != b.segments.size()) return ::testing::AssertionFailure() << "segment count differs";
    for (size_t i = 0; i < a.segments.size(); ++i) {
        if (a.segments[i].op != b.segments[i].op || a.segments[i].v.size() != b.segments[i].v.size())
            return ::testing::AssertionFailure() << "segment " << i << " differs";
        for (size_t j = 0; j < a.segments[i].v.size(); ++j)
            if (!near(a.segments[i].v[j], b.segments[i].v[j]))
                return ::testing::AssertionFailure()
                       << "segment " << i << " value " << j << ": " << a.segments[i].v[j] << " vs " << b.segments[i].v[j];
    }
    return ::testing::AssertionSuccess();
}
// Fails fatally if the lengths differ, then checks each op field by field under a trace naming its
// index; opacity and dash phase use a tolerance, everything else must match exactly.
void expectOps(const ArtOps& got, const ArtOps& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("operation " + std::to_string(i));
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_TRUE(sameShape(got[i].shape, want[i].shape));
        EXPECT_EQ(got[i].colour, want[i].colour);
        EXPECT_NEAR(got[i].opacity, want[i].opacity, 1e-9);
        EXPECT_EQ(got[i].width, want[i].width);
        EXPECT_EQ(got[i].cap, want[i].cap);
        EXPECT_EQ(got[i].join, want[i].join);
        // The miter limit is checked against the constant 10 for every op, because neither F nor S
        // sets it on the expected side.
        EXPECT_EQ(got[i].miterLimit, 10);
        EXPECT_EQ(got[i].dash, want[i].dash);
        EXPECT_NEAR(got[i].dashPhase, want[i].dashPhase, 1e-9);
    }
}

// The expected side, written from the drawings' own notation.
using Seg = ArtSegment;
// Expected rounded rectangle: box x, y, w, h with corner radius r.
ArtShape R(double x, double y, double w, double h, double r) {
    ArtShape s;
    s.kind = ArtShape::Kind::roundedRect;
    s.box = QRectF(x, y, w, h);
    s.radius = r;
    return s;
}
// Expected polyline path: a move to the first point, a line to each further point, and a close
// segment when closed is true.
ArtShape L(std::vector<QPointF> pts, bool closed = false) {
    ArtShape s;
    for (size_t i = 0; i < pts.size(); ++i) s.segments.push_back({i ? Seg::Op::line : Seg::Op::move, {pts[i].x(), pts[i].y()}});
    if (closed) s.segments.push_back({Seg::Op::close, {}});
    return s;
}
// Expected fill op in colour c at opacity k; width, caps, joins and dashes stay at ArtOp defaults.
ArtOp F(ArtShape s, QColor c, double k = 1) {
    ArtOp o;
    o.kind = ArtOp::Kind::fill;
    o.shape = s;
    o.colour = c;
    o.opacity = k;
    return o;
}
// Expected stroke op; cap and join default to flat and miter, with no dash and a zero phase.
ArtOp S(ArtShape s, QColor c, double k, double w, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin,
        std::vector<double> dash = {}, double phase = 0) {
    ArtOp o;
    o.kind = ArtOp::Kind::stroke;
    o.shape = s;
    o.colour = c;
    o.opacity = k;
    o.width = w;
    o.cap = cap;
    o.join = join;
    o.dash = dash;
    o.dashPhase = phase;
    return o;
}
// The three expected ops of a display: its radius-7 frame, a 65 % stand from the bottom centre 9
// points down, and a round-capped foot from 0.34 to 0.66 of the width.
void display(ArtOps& ops, double x, double y, double w, double h, QColor c) {
    ops.push_back(S(R(x, y, w, h, 7), c, 1, 2));
    ops.push_back(S(L({{x + w / 2, y + h}, {x + w / 2, y + h + 9}}), c, 0.65, 2));
    ops.push_back(S(L({{x + 0.34 * w, y + h + 9}, {x + 0.66 * w, y + h + 9}}), c, 0.65, 2, Qt::RoundCap));
}
// Expected accent chevron with its tip at (x, y) and arms reaching 13 left and 6 up and down;
// arrowHeadOp is checked against the same figure further down.
ArtOp arrow(double x, double y) {
    return S(L({{x - 13, y - 6}, {x, y}, {x - 13, y + 6}}), kAccent, 1, 2, Qt::RoundCap, Qt::RoundJoin);
}
// Expected accent flow stroke with round caps, dashed 5 on and 5 off, at the given dash phase.
ArtOp flow(ArtShape s, double phase) { return S(s, kAccent, 1, 2, Qt::RoundCap, Qt::MiterJoin, {5, 5}, phase); }
// Breathing opacity between 0.55 and 1 on a 5.5 second period, shifted by phi periods; B(0, 0) is
// 0.775.
double B(double t, double phi) { return 0.55 + 0.45 * (1 + std::sin(2 * M_PI * (t / 5.5 + phi))) / 2; }

// In both appearances the left display is drawn in line colour and the right one is tinted at 13 %
// (dark) or 9 % (light) and outlined in accent; the flow at t = 1 has phase −13, and the arrow tip
// sits one point past the flow's end at 362.
TEST(CapabilityArt, CrossingAt600PlacesItsDisplaysAtTheirCapWithTheFlowBetween) {
    // W 600: s = min(186, 170) = 170, h = 105.4, xl = 84, xr = 346, y = 66 − 52.7.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ArtOps want;
        display(want, 84, 13.3, 170, 105.4, kLine);
        want.push_back(F(R(346, 13.3, 170, 105.4, 7), kAccent, dark ? 0.13 : 0.09));
        display(want, 346, 13.3, 170, 105.4, kAccent);
        want.push_back(flow(L({{242, 66}, {362, 66}}), -13));
        want.push_back(arrow(363, 66));
        auto d = with<CrossingDiagram>(dark);
        expectOps(d.operations({600, 132}, 1), want);
        // The pointer, filled in ink and outlined against the appearance, comes last and only when asked.
        d.showsPointer = true;
        const ArtShape ptr = L({{270, 55}, {280, 69}, {274, 69}, {272, 75}}, true);
        want.push_back(F(ptr, kInk));
        want.push_back(S(ptr, dark ? QColor(Qt::black) : QColor(Qt::white), dark ? 0.5 : 0.9, 1.5, Qt::FlatCap,
                         Qt::RoundJoin));
        expectOps(d.operations({600, 132}, 1), want);
    }
}

// The menu width is the label width plus 46, but never below 120: labels 0, −40 and 74 all give
// 120, 75 gives 121 and 96 gives 142.
TEST(CapabilityArt, ContextMenuRowAt300FollowsItsLabelWidth) {
    struct Case {
        double label, menu;
    } cases[] = {{96, 142}, {0, 120}, {-40, 120}, {74, 120}, {75, 121}, {10000, 10046}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto d = with<ContextMenuRowDiagram>(false);
        d.rowLabelWidth = c.label;
        // Document and menu together span m + 102 centred on cx, so x0 moves left as the menu
        // widens; with m 142, x0 is 150 − 122 = 28 and the menu starts at 130.
        const double m = c.menu, cx = 150, cy = 66, x0 = cx - (m + 102) / 2, mx = x0 + 102;
        ArtOps want;
        // The document is a closed five-point outline with its top-right corner cut off 13 points
        // each way.
        const ArtShape doc = L({{x0, cy - 29}, {x0 + 33, cy - 29}, {x0 + 46, cy - 16}, {x0 + 46, cy + 29}, {x0, cy + 29}}, true);
        want.push_back(F(doc, kAccent, 0.06));
        want.push_back(S(doc, kLine, 1, 2, Qt::FlatCap, Qt::RoundJoin));
        want.push_back(S(L({{x0 + 33, cy - 29}, {x0 + 33, cy - 16}, {x0 + 46, cy - 16}}), kLine, 1, 1.5, Qt::FlatCap, Qt::RoundJoin));
        for (double y : {cy - 3, cy + 7, cy + 17}) want.push_back(S(L({{x0 + 9, y}, {x0 + 37, y}}), kInk, 0.28, 2, Qt::RoundCap));
        const ArtShape ptr = L({{x0 + 32, cy - 2}, {x0 + 42, cy + 12}, {x0 + 36, cy + 12}, {x0 + 34, cy + 18}}, true);
        want.push_back(F(ptr, kInk));
        want.push_back(S(ptr, Qt::white, 0.9, 1.5, Qt::FlatCap, Qt::RoundJoin));
        ArtShape curve;
        // A quadratic curve from beside the document up toward the arrow, drawn at phase 0 because
        // t is 0.
        curve.segments = {{Seg::Op::move, {x0 + 54, cy - 6}}, {Seg::Op::quad, {x0 + 72, cy - 6, x0 + 94, cy - 33}}};
        want.push_back(flow(curve, 0));
        want.push_back(arrow(x0 + 96, cy - 33));
        // The menu: a 3 % black backing with a line outline, the highlighted first row with its
        // accent swatch and label line, then three ink rows.
        want.push_back(F(R(mx, cy - 49.5, m, 99, 8), Qt::black, 0.03));
        want.push_back(S(R(mx, cy - 49.5, m, 99, 8), kLine, 1, 2));
        want.push_back(F(R(mx + 5, cy - 41.5, m - 10, 17, 4), kAccent, 0.18));
        // The highlighted row's outline opacity 0.775 equals B(0, 0).
        want.push_back(S(R(mx + 5, cy - 41.5, m - 10, 17, 4), kAccent, 0.775, 1.5));
        want.push_back(F(R(mx + 12, cy - 37.5, 9, 9, 2), kAccent));
        want.push_back(S(L({{mx + 27, cy - 33}, {mx + m - 14, cy - 33}}), kAccent, 1, 2.5, Qt::RoundCap));
        const double f[] = {0.74, 0.52, 0.63};
        for (int i = 1; i < 4; ++i) {
            // Rows sit 22 points apart; row i's line runs at cy − 41.5 + 22·i + 8.5, so row 1 is
            // at cy − 11, and its length is a fixed fraction of m − 26.
            const double yi = cy - 41.5 + 22 * i + 8.5;
            want.push_back(S(L({{mx + 12, yi}, {mx + 12 + (m - 26) * f[i - 1], yi}}), kInk, 0.3, 2.5, Qt::RoundCap));
        }
        expectOps(d.operations({300, 132}, 0), want);
    }
}

TEST(CapabilityArt, ScaledDrawingsGrowWithTheCanvasUpToTheirCaps) {
    // The first operation of each scaled drawing is the outline whose width is the scaled size.
    struct Case {
        CapabilityDiagram d;
        double factor, cap;
        // Maps the canvas centre and the scaled size to the expected left edge; for crossing at
        // width 600 that is 300 − 170 − 46 = 84.
        double (*left)(double cx, double s);
    } cases[] = {
        {with<CrossingDiagram>(true), 0.31, 170, [](double cx, double s) { return cx - s - 46; }},
        {with<CaptureDiagram>(true), 0.34, 190, [](double cx, double s) { return cx - s / 2 - 34; }},
        {with<ArrangingDiagram>(true), 0.42, 230, [](double cx, double s) { return cx - s / 2 + 40; }},
        {with<BluetoothDiagram>(true), 0.3, 165, [](double cx, double s) { return cx - s - 52; }},
        {with<NotificationsDiagram>(true), 0.42, 226, [](double cx, double s) { return cx - s / 2; }},
    };
    // Widths run from zero up to 5000, past every cap, so both the growing and the capped parts of
    // min(factor × W, cap) are covered.
    for (const Case& c : cases)
        for (double W : {0.0, 1.0, 50.0, 300.0, 600.0, 800.0, 5000.0}) {
            // index() is the variant alternative index of the case's diagram.
            SCOPED_TRACE(std::to_string(c.d.index()) + " at " + std::to_string(W));
            const ArtOps ops = diagramOperations(c.d, {W, 132}, 0);
            const double s = std::min(c.factor * W, c.cap);
            EXPECT_NEAR(ops.at(0).shape.box.width(), s, 1e-9);
            EXPECT_NEAR(ops.at(0).shape.box.x(), c.left(W / 2, s), 1e-9);
        }
    // The menu bar is filled first, 0.74 of the width up to 400, centred.
    for (double W : {0.0, 300.0, 600.0, 5000.0}) {
        // The menu bar's first fill is 400 wide from x 100 at width 600 (0.74 × 600 = 444 is
        // capped), and 222 wide from x 39 at width 300.
        const ArtOps ops = with<MenuBarDiagram>(true).operations({W, 132}, 0);
        const double bw = std::min(0.74 * W, 400.0);
        EXPECT_NEAR(ops.at(0).shape.box.width(), bw, 1e-9);
        EXPECT_NEAR(ops.at(0).shape.box.x(), (W - bw) / 2, 1e-9);
        EXPECT_NEAR(ops.at(0).shape.box.y(), 68, 1e-9);
    }
}

TEST(CapabilityArt, FixedDrawingsKeepTheirOffsetsFromTheCentre) {
    // Moving the canvas centre moves every point by the same amount and changes nothing else; this holds
    // for narrow canvases, where parts fall outside.
    for (size_t i = 0; i < 13; ++i) {
        // These indices are crossing, capture, menuBar, arranging, bluetooth and notifications,
        // whose sizes depend on the canvas width.
        if (i == 0 || i == 1 || i == 3 || i == 4 || i == 7 || i == 8) continue;  // scaled
        SCOPED_TRACE(kNames[i]);
        const CapabilityDiagram d = allDiagrams(true)[i];
        // 275 is the distance between the two canvas centres, 300 − 25.
        const ArtOps at600 = diagramOperations(d, {600, 132}, 2), at50 = diagramOperations(d, {50, 132}, 2);
        ASSERT_EQ(at600.size(), at50.size());
        for (size_t k = 0; k < at600.size(); ++k) {
            ArtShape moved = at50[k].shape;
            // Non-path shapes hold their geometry in box, so the box moves; path shapes move
            // through their segments alone.
            if (moved.kind != ArtShape::Kind::path) moved.box.translate(275, 0);
            for (ArtSegment& s : moved.segments) {
                if (s.op == ArtSegment::Op::close) continue;
                // An arc's values are centre x, centre y, radius and two angles, as the camera and
                // bluetooth checks write them, so only its first value is an x; other segments
                // hold x, y pairs, and every even index is an x.
                const size_t pairs = s.op == ArtSegment::Op::arc ? 1 : s.v.size() / 2;
                for (size_t p = 0; p < pairs; ++p) s.v[2 * p] += 275;
            }
            EXPECT_TRUE(sameShape(moved, at600[k].shape)) << "operation " << k;
        }
    }
}

TEST(CapabilityArt, KeyGeometryAtThreeWidths) {
    // A few anchor points per drawing at canvases 300, 600 and 800 wide, from the drawings' formulas.
    for (double W : {300.0, 600.0, 800.0}) {
        SCOPED_TRACE(W);
        const double cx = W / 2, cy = 66;
        // Files: folder at cx − 150, the third document at 56 % opacity, the display 118 × 73 at x0 + 226.
        const ArtOps files = with<FilesDiagram>(false).operations({W, 132}, 0);
        // The folder's six points are all offsets from cx, so the same formula holds at each of
        // the three widths.
        EXPECT_TRUE(sameShape(files[0].shape, L({{cx - 150, cy + 29}, {cx - 150, cy - 21}, {cx - 118.08, cy - 21},
                                                  {cx - 110.48, cy - 29}, {cx - 74, cy - 29}, {cx - 74, cy + 29}}, true)));
        EXPECT_TRUE(sameShape(files[6].shape, R(cx - 150 + 154, cy - 16, 20, 28, 3)));
        EXPECT_NEAR(files[6].opacity, 0.56, 1e-9);
        EXPECT_TRUE(sameShape(files[7].shape, arrow(cx + 58, cy).shape));
        EXPECT_TRUE(sameShape(files[8].shape, R(cx + 76, cy - 36.5, 118, 73, 7)));
        // Location: the pin's head is the upper half circle of radius 13 over the tip at my + 12.
        const ArtOps loc = with<LocationDiagram>(true).operations({W, 132}, 0);
        // The location drawing's vertical centre my is 0.52 × 132 = 68.64, and the pin's reference
        // point p sits 10 above it.
        const double my = 0.52 * 132, p = my - 10;
        EXPECT_TRUE(sameShape(loc[0].shape, L({{cx - 96, my - 46 + 20.24}, {cx + 96, my - 46 + 20.24}})));
        EXPECT_TRUE(sameShape(loc[5].shape, L({{cx - 96 + 149.76, my - 46}, {cx - 96 + 149.76, my + 46}})));
        ArtShape pin;
        pin.segments = {{Seg::Op::move, {cx, p + 22}},
                        {Seg::Op::cubic, {cx - 6, p + 12, cx - 13, p + 4, cx - 13, p - 4}},
                        {Seg::Op::arc, {cx, p - 4, 13, 180, 360}},
                        {Seg::Op::cubic, {cx + 13, p + 4, cx + 6, p + 12, cx, p + 22}}};
        // The pin is a cubic from the tip up the left side, an upper half arc of radius 13 from
        // 180° to 360° around (cx, p − 4), and a mirrored cubic back down to the tip.
        EXPECT_TRUE(sameShape(loc[9].shape, pin));
        EXPECT_EQ(loc[10].colour, QColor(Qt::black));
        EXPECT_NEAR(loc[10].opacity, 0.55, 1e-9);
        // Calendar: the centre day cell is the accent one, 13.2 × 15.33 at row 1, column 2.
        const ArtOps cal = with<CalendarDiagram>(true).operations({W, 132}, 0);
        // The cell is found by its position in the calendar's operation list, so changing the
        // order of the calendar's drawing breaks this check.
        const ArtOp& centre = cal[4 + 7];
        EXPECT_EQ(centre.colour, kAccent);
        // The y offset 64/3 and height 46/3 stay written as fractions so that the 1e-9 comparison
        // holds.
        EXPECT_TRUE(sameShape(centre.shape, R(cx - 156 + 12 + 38.4, cy - 50 + 32 + 64.0 / 3, 13.2, 46.0 / 3, 4)));
        // Camera: the ripple on the left runs from 128° to 232° around (cx − 60, cy).
        const ArtOps cam = with<CameraDiagram>(true).operations({W, 132}, 0);
        // The ripple is the camera's last op and a single arc segment, and its values are compared
        // exactly.
        EXPECT_EQ(cam.back().shape.segments.at(0).v, (std::vector<double>{cx - 60, cy, 44, 128, 232}));
        // Typing: key 5 of the top row is the one pressed; the field pulses between its two opacities.
        const ArtOps typ = with<TypingDiagram>(true).operations({W, 132}, 0);
        // The pressed key is a fill op whose x lies 114 right of the keyboard's inner left edge cx
        // − 115.
        EXPECT_EQ(typ[7].kind, ArtOp::Kind::fill);
        EXPECT_TRUE(sameShape(typ[7].shape, R(cx - 125 + 10 + 114, cy - 26, 16, 12, 3)));
    }
}

TEST(CapabilityArt, MotionIsAFunctionOfTOnly) {
    // Breathing is 0.775 at t 0, peaks at 1 a quarter period in and bottoms out at 0.55 three
    // quarters in, on the 5.5 second period.
    EXPECT_NEAR(breathing(0, 0), 0.775, 1e-12);
    EXPECT_NEAR(breathing(5.5 / 4, 0), 1, 1e-12);
    EXPECT_NEAR(breathing(3 * 5.5 / 4, 0), 0.55, 1e-12);
    struct Phase {
        double t, phase;
    } phases[] = {{0, 0}, {1, -13}, {-1, 13}, {76.9, -999.7}, {100, -300}, {1e9, -std::fmod(13e9, 1000.0)}};
    // flowPhase moves −13 points per second and wraps at 1000: t 76.9 gives −999.7, t 100 gives
    // −1300, which wraps to −300, and t −1 gives +13.
    for (const Phase& p : phases) EXPECT_NEAR(flowPhase(p.t), p.phase, 1e-6) << p.t;

    // Ripples lag outwards by 0.18 of a period; breathing outlines sit at B(0).
    for (double t : {0.0, 1.7, -3.0, 1e9}) {
        SCOPED_TRACE(t);
        const ArtOps listen = with<ListeningDiagram>(true).operations({600, 132}, t);
        // At width 600 listening has seven ops, and the last three are the ripples, weighted 0.85,
        // 0.63 and 0.41.
        ASSERT_EQ(listen.size(), 7u);
        EXPECT_NEAR(listen[4].opacity, B(t, 0) * 0.85, 1e-9);
        EXPECT_NEAR(listen[5].opacity, B(t, -0.18) * 0.63, 1e-9);
        EXPECT_NEAR(listen[6].opacity, B(t, -0.36) * 0.41, 1e-9);
        // In capture, op 4 is the dashed selection, op 9 the flow, and the last op the breathing
        // snapshot outline.
        const ArtOps cap = with<CaptureDiagram>(false).operations({600, 132}, t);
        EXPECT_NEAR(cap.back().opacity, B(t, 0), 1e-9);
        EXPECT_NEAR(cap[9].dashPhase, flowPhase(t), 1e-9);
        const ArtOps typ = with<TypingDiagram>(true).operations({600, 132}, t);
        // The typing field, op 17, pulses between 0.12 and 0.2 on the 5.5 second period with no
        // phase offset.
        EXPECT_NEAR(typ[17].opacity, 0.12 + 0.08 * (1 + std::sin(2 * M_PI * t / 5.5)) / 2, 1e-9);
    }
    // The selection's dashes stand still while the flow's travel.
    const ArtOps cap = with<CaptureDiagram>(false).operations({600, 132}, 1);
    EXPECT_EQ(cap[4].dash, (std::vector<double>{4, 3}));
    EXPECT_EQ(cap[4].dashPhase, 0);

    // Still drawings give the same operations at any time; moving ones differ somewhere.
    const auto diagrams = allDiagrams(true);
    for (size_t i = 0; i < diagrams.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        const ArtOps a = diagramOperations(diagrams[i], {600, 132}, 0.3), b = diagramOperations(diagrams[i], {600, 132}, 41.9);
        // At two far-apart times still diagrams must give equal ops and moving ones unequal ops;
        // the second check shows that the same t always gives identical ops.
        EXPECT_EQ(a == b, !kMoves[i]);
        EXPECT_EQ(a, diagramOperations(diagrams[i], {600, 132}, 0.3));
    }
}

// At t 3.3, shapes, widths, dashes and kinds must match op for op; a colour may change only by a
// black/white swap, every changed op must be below full opacity, and every diagram must change at
// least once.
TEST(CapabilityArt, DarkAndLightDifferOnlyInTintsAndTheAppearanceColours) {
    const auto dark = allDiagrams(true), light = allDiagrams(false);
    for (size_t i = 0; i < dark.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        // Crossing is drawn with its pointer, because the pointer's outline is the op whose colour
        // follows the appearance (black when dark, white when light).
        auto crossingWithPointer = [](bool d) {
            auto c = with<CrossingDiagram>(d);
            c.showsPointer = true;
            return CapabilityDiagram(c);
        };
        const ArtOps a = diagramOperations(i == 0 ? crossingWithPointer(true) : dark[i], {600, 132}, 3.3);
        const ArtOps b = diagramOperations(i == 0 ? crossingWithPointer(false) : light[i], {600, 132}, 3.3);
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_TRUE(sameShape(a[k].shape, b[k].shape));
            EXPECT_EQ(a[k].width, b[k].width);
            EXPECT_EQ(a[k].dash, b[k].dash);
            EXPECT_EQ(a[k].kind, b[k].kind);
            if (a[k].colour != b[k].colour) {
                // Only the black/white appearance colours swap.
                EXPECT_TRUE((a[k].colour == QColor(Qt::black) && b[k].colour == QColor(Qt::white)) ||
                            (a[k].colour == QColor(Qt::white) && b[k].colour == QColor(Qt::black)));
            }
            if (a[k].opacity != b[k].opacity || a[k].colour != b[k].colour) {
                ++differing;
                // Full-strength marks never change with the appearance.
                EXPECT_LT(a[k].opacity, 1);
            }
        }
        EXPECT_GT(differing, 0);
    }
}

TEST(CapabilityArt, ArrowHeadIsAnOpenChevronPointingRight) {
    // arrowHeadOp at (100, 40) must equal the arrow helper's expected chevron.
    const ArtOp op = arrowHeadOp(100, 40, kAccent);
    expectOps({op}, {S(L({{87, 34}, {100, 40}, {87, 46}}), kAccent, 1, 2, Qt::RoundCap, Qt::RoundJoin)});
    QImage img(120, 80, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        drawArrowHead(p, 100, 40, kAccent);
    }
    // Pixel (99, 40) lies on the stroke just left of the tip, so it is painted in full accent.
    EXPECT_EQ(img.pixelColor(99, 40).rgb(), kAccent.rgb());
    EXPECT_EQ(qAlpha(img.pixel(80, 40)), 0);  // open: nothing inside the chevron
}

// The factories keep their colours and flags unchanged in the view's diagram and give the view
// FlowCanvas::canvasHeight; a new view is not on screen.
TEST(CapabilityArt, FactoriesKeepTheirArgumentsOnA132PointCanvas) {
    const QColor a(1, 2, 3), i(4, 5, 6), l(7, 8, 9);
    const auto cross = QMCapabilityArt::crossing(a, i, l, true, true);
    EXPECT_EQ(std::get<CrossingDiagram>(cross->diagram()), (CrossingDiagram{a, i, l, true, true}));
    EXPECT_EQ(cross->height(), FlowCanvas::canvasHeight);
    EXPECT_FALSE(cross->onScreen());
    const auto menu = QMCapabilityArt::contextMenuRow(a, i, l, false);
    // Without a width argument contextMenuRow uses a label width of 96; an explicit −3 is stored
    // as is, since the 120 floor only applies to the menu width when drawing.
    EXPECT_EQ(std::get<ContextMenuRowDiagram>(menu->diagram()).rowLabelWidth, 96);
    EXPECT_EQ(std::get<ContextMenuRowDiagram>(QMCapabilityArt::contextMenuRow(a, i, l, false, -3)->diagram()).rowLabelWidth, -3);
    using Factory = QMCapabilityArt::View (*)(QColor, QColor, QColor, bool);
    const Factory factories[] = {QMCapabilityArt::capture,  QMCapabilityArt::files,     QMCapabilityArt::menuBar,
                                 QMCapabilityArt::arranging, QMCapabilityArt::listening, QMCapabilityArt::location,
                                 QMCapabilityArt::bluetooth, QMCapabilityArt::notifications, QMCapabilityArt::calendar,
                                 QMCapabilityArt::camera,    QMCapabilityArt::typing};
    for (size_t k = 0; k < std::size(factories); ++k) {
        const auto view = factories[k](a, i, l, true);
        // Each factory's diagram must be the variant alternative k + 1, the same order as
        // allDiagrams after crossing; std::visit then checks the four shared fields on whichever
        // type it holds.
        EXPECT_EQ(view->diagram().index(), k + 1) << kNames[k + 1];
        std::visit([&](const auto& d) {
            EXPECT_EQ(d.accent, a);
            EXPECT_EQ(d.ink, i);
            EXPECT_EQ(d.line, l);
            EXPECT_TRUE(d.dark);
        }, view->diagram());
    }
}

// Paints a diagram at 2x on a transparent image W points wide and canvasHeight high, so pixel
// coordinates are twice the point coordinates used in the checks.
QImage render(const CapabilityDiagram& d, double W, double t) {
    QImage img(int(W * 2), FlowCanvas::canvasHeight * 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(2, 2);
    paintArtOps(p, diagramOperations(d, {W, double(FlowCanvas::canvasHeight)}, t));
    return img;
}

// Each of the 26 renders is written as a PNG into a scratch folder and read back; it must be 1200
// × 264, have more than 200 painted pixels and leave the top-left corner transparent.
TEST(CapabilityArt, RendersAllThirteenAt2xInBothAppearances) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    for (bool dark : {true, false}) {
        const auto diagrams = allDiagrams(dark);
        for (size_t i = 0; i < diagrams.size(); ++i) {
            const QImage img = render(diagrams[i], 600, 0);
            const QString file = scratch.filePath(QString("%1-%2.png").arg(kNames[i], dark ? "dark" : "light"));
            ASSERT_TRUE(img.save(file)) << file.toStdString();
            const QImage back(file);
            ASSERT_EQ(back.size(), QSize(1200, 264));
            int painted = 0;
            for (int y = 0; y < back.height(); ++y)
                for (int x = 0; x < back.width(); ++x) painted += qAlpha(back.pixel(x, y)) > 0;
            EXPECT_GT(painted, 200) << kNames[i] << (dark ? " dark" : " light");
            EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0) << kNames[i];
        }
    }
}

TEST(CapabilityArt, CrossingRenderShowsTheFlowInAccentAndNothingAwayFromTheFigures) {
    // At t = 0 the first dash covers 5 points from the flow line's start at x 242 on y 66.
    const QImage img = render(with<CrossingDiagram>(true), 600, 0);
    // Point 246 lies inside the first dash, which starts at 242; both coordinates are doubled for
    // the 2x image.
    EXPECT_EQ(img.pixelColor(2 * 246, 2 * 66).rgb(), kAccent.rgb());
    // The gap runs from 247 to 252 less the round caps' 1 point at each end.
    EXPECT_EQ(qAlpha(img.pixel(2 * 249 + 1, 2 * 66)), 0) << "a gap between dashes";
    for (QPoint away : {QPoint(10, 10), QPoint(2 * 300, 2 * 5), QPoint(1190, 250), QPoint(2 * 300, 2 * 100)})
        EXPECT_EQ(qAlpha(img.pixel(away)), 0) << away.x() << "," << away.y();
    // One second later the dashes have moved 13 points along: the same spot is in a gap or a dash shifted by 13.
    const QImage later = render(with<CrossingDiagram>(true), 600, 1);
    // At t 1 flowPhase is −13, so the same dash and the same gap appear 13 points further right.
    EXPECT_EQ(later.pixelColor(2 * (246 + 13), 2 * 66).rgb(), kAccent.rgb());
    EXPECT_EQ(qAlpha(later.pixel(2 * (249 + 13) + 1, 2 * 66)), 0);
}

// Light listening at width 600: the check points are doubled, so (192, 60) is the capsule's left
// outline at cx − 108.
TEST(CapabilityArt, ListeningRenderShowsTheMicrophoneAndTransparentSurroundings) {
    const QImage img = render(with<ListeningDiagram>(false), 600, 0);
    // The microphone capsule's outline at its left edge, x cx − 108, in full accent.
    EXPECT_EQ(img.pixelColor(2 * 192, 2 * 60).rgb(), kAccent.rgb());
    // Inside the capsule only the light tint: accent at 11 %.
    EXPECT_NEAR(qAlpha(img.pixel(2 * 204, 2 * 60)), 0.11 * 255, 2);
    // Right of the outer wave and far left: nothing.
    EXPECT_EQ(qAlpha(img.pixel(2 * 400, 2 * 66)), 0);
    EXPECT_EQ(qAlpha(img.pixel(2 * 100, 2 * 66)), 0);
}

// Zero-width, one-point, zero-height and oversized canvases, at a negative and a huge time, must
// still paint and must still produce at least one op.
TEST(CapabilityArt, DegenerateCanvasesDrawWithoutTrouble) {
    for (const CapabilityDiagram& d : allDiagrams(true))
        for (QSizeF size : {QSizeF(0, 132), QSizeF(1, 132), QSizeF(50, 0), QSizeF(5000, 300)}) {
            const QImage img = render(d, size.width(), -7);
            EXPECT_FALSE(diagramOperations(d, size, 1e9).empty());
            (void)img;
        }
}

}  // namespace

namespace {

// Capture at width 800 and t 2: the display, a dashed selection with a 6-point dot on each corner,
// the flow at phase −26, the arrow, then the snapshot tile, whose outline opacity breathes.
TEST(CapabilityArt, CaptureAt800StopsAtItsCapAndBreathesItsSnapshot) {
    // W 800: s = min(272, 190) = 190, h = 117.8, x0 = 400 − 95 − 34 = 271.
    const double s = 190, h = 117.8, x0 = 271, cy = 66, t = 2;
    ArtOps want;
    display(want, x0, cy - h / 2, s, h, kLine);
    // The selection starts 0.16 of the display's width in and 0.22 of its height above the centre,
    // and is 0.52 × 0.46 of the display; at this width that gives x 301.4 and width 98.8.
    const double sx = x0 + 0.16 * s, sy = cy - 0.22 * h, sw = 0.52 * s, sh = 0.46 * h;
    want.push_back(F(R(sx, sy, sw, sh, 4), kAccent, 0.2));
    want.push_back(S(R(sx, sy, sw, sh, 4), kAccent, 1, 2, Qt::FlatCap, Qt::MiterJoin, {4, 3}));
    for (QPointF c : {QPointF(sx, sy), QPointF(sx + sw, sy), QPointF(sx, sy + sh), QPointF(sx + sw, sy + sh)}) {
        ArtShape o;
        o.kind = ArtShape::Kind::oval;
        o.box = QRectF(c.x() - 3, c.y() - 3, 6, 6);
        want.push_back(F(o, kAccent));
    }
    want.push_back(flow(L({{x0 + s + 10, cy}, {x0 + s + 52, cy}}), -26));
    want.push_back(arrow(x0 + s + 54, cy));
    want.push_back(F(R(x0 + s + 62, cy - 20, 42, 40, 5), kAccent, 0.16));
    want.push_back(S(R(x0 + s + 62, cy - 20, 42, 40, 5), kAccent, B(t, 0), 2));
    expectOps(with<CaptureDiagram>(true).operations({800, 132}, t), want);
}

TEST(CapabilityArt, NotificationsAt300BringsTheBannerInFromTheRight) {
    // W 300: s = 126, h = 65.52, x0 = 87, y = 61 − 32.76; the banner's middle is y + 36.
    const double s = 126, h = 65.52, x0 = 87, y = 61 - h / 2, bx = x0 + 0.42 * s, bw = 0.52 * s, mid = y + 36;
    ArtOps want;
    display(want, x0, y, s, h, kLine);
    want.push_back(S(L({{x0 + 6, y + 12}, {x0 + s - 6, y + 12}}), kLine, 0.55, 2));
    want.push_back(F(R(bx, y + 20, bw, 32, 7), kAccent, 0.14));
    want.push_back(S(R(bx, y + 20, bw, 32, 7), kAccent, 0.775, 2));
    want.push_back(F(R(bx + 8, mid - 8, 16, 16, 4), kAccent));
    want.push_back(F(R(bx + 31, mid - 6, (bw - 42) * 0.62, 4, 2), kInk, 0.55));
    want.push_back(F(R(bx + 31, mid + 4, (bw - 42) * 0.4, 4, 2), kInk, 0.32));
    // This flow runs right to left, from 44 to 10 points right of the display, and its chevron
    // points left with its tip at x0 + s + 8.
    want.push_back(flow(L({{x0 + s + 44, mid}, {x0 + s + 10, mid}}), 0));
    want.push_back(S(L({{x0 + s + 21, mid - 6}, {x0 + s + 8, mid}, {x0 + s + 21, mid + 6}}), kAccent, 1, 2, Qt::RoundCap,
                     Qt::RoundJoin));
    expectOps(with<NotificationsDiagram>(false).operations({300, 132}, 0), want);
}

TEST(CapabilityArt, BluetoothAt600DrawsItsRuneAndLaggingRipple) {
    // W 600: s = 165 (cap), x0 = 300 − 165 − 52 = 83; the rune stands at X = 384.
    const double t = 0.9, X = 384, cy = 66;
    const ArtOps ops = with<BluetoothDiagram>(true).operations({600, 132}, t);
    // At width 600 bluetooth has nine ops: op 0 is the capped display frame 165 × 102.3, op 3 the
    // tinted body centred on the rune, op 5 the rune and ops 6 to 8 the ripples.
    ASSERT_EQ(ops.size(), 9u);
    EXPECT_TRUE(sameShape(ops[0].shape, R(83, cy - 51.15, 165, 102.3, 7)));
    // Op 3 is compared whole through ArtOp's equality; its 44 × 60 box is centred on (384, 66).
    EXPECT_EQ(ops[3], F(R(362, 36, 44, 60, 10), kAccent, 0.13));
    ArtShape rune;
    // The rune is a single path: the crossing strokes drawn from the top, then a second move back
    // to the top for the vertical.
    rune.segments = {{Seg::Op::move, {X, cy - 15}},       {Seg::Op::line, {X + 9.3, cy - 6.3}},
                     {Seg::Op::line, {X - 9.3, cy + 6.3}}, {Seg::Op::line, {X + 9.3, cy + 6.3}},
                     {Seg::Op::line, {X - 9.3, cy - 6.3}}, {Seg::Op::move, {X, cy - 15}},
                     {Seg::Op::line, {X, cy + 15}}};
    expectOps({ops[5]}, {S(rune, kAccent, 1, 2, Qt::RoundCap, Qt::RoundJoin)});
    const double radii[] = {20, 34, 48}, k[] = {0.85, 0.63, 0.41};
    for (int i = 0; i < 3; ++i) {
        ArtShape a;
        // Each ripple is an arc from −46° to 46° around (250, cy); each outer one lags a further
        // 0.18 of a period and has a lower weight.
        a.segments = {{Seg::Op::arc, {250, cy, radii[i], -46, 46}}};
        expectOps({ops[6 + i]}, {S(a, kAccent, B(t, -0.18 * i) * k[i], 2, Qt::RoundCap)});
    }
}

TEST(CapabilityArt, TheViewDrawsItsDiagramAtTheCanvasTime) {
    // Pinned time wins, also under reduce motion; the view paints exactly its diagram's operations.
    QMFlowClock::pinned() = 3.7;
    const auto view = QMCapabilityArt::listening(kAccent, kInk, kLine, false);
    view->resize(600, FlowCanvas::canvasHeight);
    QImage viaView(1200, 264, QImage::Format_ARGB32_Premultiplied);
    viaView.fill(Qt::transparent);
    {
        QPainter p(&viaView);
        p.scale(2, 2);
        view->drawFrame(p, FlowCanvas::currentTime());
    }
    QMFlowClock::pinned().reset();
    // The frame drawn by the view must equal a direct render at 3.7 and differ from one at 0, so
    // the pinned time is the time the drawing used.
    EXPECT_EQ(viaView, render(with<ListeningDiagram>(false), 600, 3.7));
    EXPECT_NE(viaView, render(with<ListeningDiagram>(false), 600, 0));
}

}  // namespace
