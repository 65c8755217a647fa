/*
 * Draws its named symbol through `platform::Symbols`, filling its whole rectangle at 80% of its
 * height in `tint`. The tint starts as the accent color for the current dark setting, and the
 * description becomes the accessible name.
 */
#include "display/HUDSymbolView.h"

#include "display/ViewInk.h"
#include "platform/Symbols.h"

#include <QPainter>

namespace murmelo {

HUDSymbolView::HUDSymbolView(std::string symbol, std::string description, QWidget* parent)
    : QWidget(parent), tint(ViewInk::accent(ViewInk::dark())), symbol_(std::move(symbol)), description_(std::move(description)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString::fromStdString(description_));
}

void HUDSymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    platform::Symbols::draw(p, symbol_, QRectF(rect()), height() * 0.8, tint);
}

}  // namespace murmelo
