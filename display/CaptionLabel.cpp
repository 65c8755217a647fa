/*
 * Lays caption text out with QTextLayout the same way for measuring and for painting, so the
 * height a fit measured is the height painted. Newlines become Unicode line separators, which
 * break lines inside the layout's single paragraph.
 */
#include "display/CaptionLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace murmelo {

namespace {
QString withLineSeparators(QString t) {
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return t;
}

// Lays `layout` out at `width`; answers the height of its lines.
double layOut(QTextLayout& layout, double width, bool wraps) {
    QTextOption option;
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Widths below 1 are raised to 1, so a label of zero width still produces lines.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
}  // namespace

double CaptionLabel::measure(const QFont& font, double width, const QString& text) {
    QTextLayout layout(withLineSeparators(text), font);
    return layOut(layout, width, true);
}

void CaptionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    p.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout(withLineSeparators(text()), font());
    const double h = layOut(layout, width(), wordWrap());
    // Vertically centred text starts at half the spare height; when the text is taller than the
    // label, top is clamped to 0 and the overflow is clipped at the bottom.
    const double top = (alignment() & Qt::AlignVCenter) ? (height() - h) / 2 : 0;
    layout.draw(&p, QPointF(0, std::max(0.0, top)));
}

}  // namespace murmelo
