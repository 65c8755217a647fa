#pragma once
// The thirteen small line drawings that picture what a permission lets the app do, and the factory
// that hands each one out on a flow canvas. A drawing turns (canvas size, t) into a list of drawing
// operations in painting order; a painter backend paints the list. Everything is a function of the
// canvas size, t and the drawing's own properties, so equal inputs give equal pictures.
#include "permscreens/FlowCanvas.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <variant>
#include <vector>

class QPainter;

namespace murmelo {

// One piece of a path. Arc: centre x, centre y, radius, start and end angle in degrees, measured from
// the positive x axis towards positive y and run with the angle increasing.
struct ArtSegment {
    enum class Op { move, line, quad, cubic, arc, close };
    Op op;
    std::vector<double> v;
    bool operator==(const ArtSegment&) const = default;
};

struct ArtShape {
    enum class Kind { roundedRect, oval, path };
    Kind kind = Kind::path;
    QRectF box;           // roundedRect, oval
    double radius = 0;    // roundedRect
    std::vector<ArtSegment> segments;  // path
    QPainterPath toPath() const;
    bool operator==(const ArtShape&) const = default;
};

struct ArtOp {
    enum class Kind { fill, stroke };
    Kind kind = Kind::fill;
    ArtShape shape;
    QColor colour;
    double opacity = 1;
    double width = 0;  // stroke only
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 10;
    std::vector<double> dash;  // lengths in points; empty = solid
    double dashPhase = 0;
    bool operator==(const ArtOp&) const = default;
};

using ArtOps = std::vector<ArtOp>;

// Paints `ops` in order with antialiasing.
void paintArtOps(QPainter& painter, const ArtOps& ops);
// The open arrowhead pointing right whose tip is (tipX, y): two 13 × 6 legs, width 2, round cap and join.
ArtOp arrowHeadOp(double tipX, double y, const QColor& colour);
void drawArrowHead(QPainter& painter, double tipX, double y, const QColor& colour);

// The breathing value between 0.55 and 1 with its 5.5 s period, at phase `phi`.
double breathing(double t, double phi);
// The flow line's dash phase: the dashes travel 13 points a second along the path.
double flowPhase(double t);

#define MURMELO_ART_COLOURS \
    QColor accent;          \
    QColor ink;             \
    QColor line;            \
    bool dark = false;

struct CrossingDiagram {
    MURMELO_ART_COLOURS
    bool showsPointer = false;
    ArtOps operations(QSizeF size, double t) const;
    bool operator==(const CrossingDiagram&) const = default;
};
struct ContextMenuRowDiagram {
    MURMELO_ART_COLOURS
    double rowLabelWidth = 96;
    ArtOps operations(QSizeF size, double t) const;
    bool operator==(const ContextMenuRowDiagram&) const = default;
};
#define MURMELO_ART_DIAGRAM(Name)                        \
    struct Name {                                        \
        MURMELO_ART_COLOURS                              \
        ArtOps operations(QSizeF size, double t) const;  \
        bool operator==(const Name&) const = default;    \
    };
MURMELO_ART_DIAGRAM(CaptureDiagram)
MURMELO_ART_DIAGRAM(FilesDiagram)
MURMELO_ART_DIAGRAM(MenuBarDiagram)
MURMELO_ART_DIAGRAM(ArrangingDiagram)
MURMELO_ART_DIAGRAM(ListeningDiagram)
MURMELO_ART_DIAGRAM(LocationDiagram)
MURMELO_ART_DIAGRAM(BluetoothDiagram)
MURMELO_ART_DIAGRAM(NotificationsDiagram)
MURMELO_ART_DIAGRAM(CalendarDiagram)
MURMELO_ART_DIAGRAM(CameraDiagram)
MURMELO_ART_DIAGRAM(TypingDiagram)
#undef MURMELO_ART_DIAGRAM
#undef MURMELO_ART_COLOURS

using CapabilityDiagram =
    std::variant<CrossingDiagram, CaptureDiagram, FilesDiagram, MenuBarDiagram, ArrangingDiagram, ListeningDiagram,
                 LocationDiagram, BluetoothDiagram, NotificationsDiagram, CalendarDiagram, CameraDiagram,
                 TypingDiagram, ContextMenuRowDiagram>;

ArtOps diagramOperations(const CapabilityDiagram& d, QSizeF size, double t);

// A flow canvas that draws one diagram; the diagram is kept as the factory was given it.
class QMCapabilityArtView : public FlowCanvas {
public:
    explicit QMCapabilityArtView(CapabilityDiagram diagram, QWidget* parent = nullptr);
    const CapabilityDiagram& diagram() const { return diagram_; }

private:
    CapabilityDiagram diagram_;
};

namespace QMCapabilityArt {
using View = std::unique_ptr<QMCapabilityArtView>;
View crossing(QColor accent, QColor ink, QColor line, bool dark, bool showsPointer);
View capture(QColor accent, QColor ink, QColor line, bool dark);
View files(QColor accent, QColor ink, QColor line, bool dark);
View menuBar(QColor accent, QColor ink, QColor line, bool dark);
View arranging(QColor accent, QColor ink, QColor line, bool dark);
View listening(QColor accent, QColor ink, QColor line, bool dark);
View location(QColor accent, QColor ink, QColor line, bool dark);
View bluetooth(QColor accent, QColor ink, QColor line, bool dark);
View notifications(QColor accent, QColor ink, QColor line, bool dark);
View calendar(QColor accent, QColor ink, QColor line, bool dark);
View camera(QColor accent, QColor ink, QColor line, bool dark);
View typing(QColor accent, QColor ink, QColor line, bool dark);
View contextMenuRow(QColor accent, QColor ink, QColor line, bool dark, double rowLabelWidth = 96);
}  // namespace QMCapabilityArt

}  // namespace murmelo
