/*
 * Builds the small drawn widgets the wizard's screens share. `text` makes plain-text labels that
 * carry one colour in every text role. SymbolView and MarkView are fixed-size squares that hand
 * their painting to platform::Symbols and QMChecklistInk. Box paints an optional fill and an
 * optional inner border behind whatever layout it holds. `capsule` puts these together: a
 * pill-shaped Box, a padded row, an optional symbol, then the label.
 */
#include "permscreens/WizardScreenParts.h"

#include "permscreens/QMChecklistInk.h"
#include "platform/Symbols.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace murmelo::WizardScreenParts {

QLabel* text(const std::string& words, const QFont& font, const QColor& colour, QWidget* parent, Qt::Alignment align,
             bool wrap) {
    auto* l = new QLabel(QString::fromStdString(words), parent);
    l->setFont(font);
    l->setWordWrap(wrap);
    // Plain text, so a "<" in the words shows as written instead of starting rich text.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align);
    // The colour goes on WindowText, Text and ButtonText, so the label shows it whichever of those
    // roles a style reads.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    pal.setColor(QPalette::ButtonText, colour);
    l->setPalette(pal);
    // Inside a button a label would take the button's text role; it keeps its own colour.
    l->setForegroundRole(QPalette::WindowText);
    return l;
}

SymbolView::SymbolView(std::string name, double pointSize, QColor colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), colour_(colour) {
    // Square at 1.2 times the point size, rounded up: 10 gives 12, and 11 gives ceil(13.2) = 14.
    const int side = int(std::ceil(pointSize * 1.2));
    setFixedSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    platform::Symbols::draw(p, name_, QRectF(rect()), pointSize_, colour_, false);
}

MarkView::MarkView(QMWizardMark mark, double height, QWidget* parent) : QWidget(parent), mark_(std::move(mark)) {
    // Square of side `height` rounded up, so 23.4 gives a 24 by 24 widget.
    setFixedSize(int(std::ceil(height)), int(std::ceil(height)));
}

void MarkView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QMChecklistInk::drawMark(p, mark_, QRectF(rect()));
}

Box::Box(std::optional<QColor> fill, std::optional<QColor> border, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void Box::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // A negative radius becomes half the height, which rounds the short ends fully: a 24-high box
    // gets radius 12.
    const double r = radius_ < 0 ? box.height() / 2 : radius_;
    if (fill_) {
        QPainterPath shape;
        shape.addRoundedRect(box, r, r);
        p.fillPath(shape, *fill_);
    }
    if (border_) {
        p.setPen(QPen(*border_, 1));
        p.setBrush(Qt::NoBrush);
        // The 1-pixel pen is centred on a rect inset by half a pixel, so the stroke lies wholly
        // inside the widget instead of half clipped. The radius shrinks by the same half pixel,
        // floored at 0, so the border follows the fill's curve.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, r - 0.5), std::max(0.0, r - 0.5));
    }
}

Box* capsule(const std::string& words, const QFont& font, const QColor& ink, const QColor& fill, double padX,
             double padY, QWidget* parent, const std::optional<std::string>& symbol, double symbolGap) {
    // No border and radius -1, so the box is a pill at whatever height its layout gives it.
    auto* box = new Box(fill, std::nullopt, -1, parent);
    auto* row = new QHBoxLayout(box);
    // Layout margins are whole pixels, so the padding is rounded half away from zero: 6.5 becomes
    // 7.
    row->setContentsMargins(int(std::lround(padX)), int(std::lround(padY)), int(std::lround(padX)), int(std::lround(padY)));
    row->setSpacing(int(std::lround(symbolGap)));
    if (symbol) row->addWidget(new SymbolView(*symbol, font.pixelSize(), ink, box));
    row->addWidget(text(words, font, ink, box, Qt::AlignLeft | Qt::AlignVCenter, false));
    // A fixed policy keeps the capsule at its layout's size hint instead of stretching along its
    // row.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

}  // namespace murmelo::WizardScreenParts
