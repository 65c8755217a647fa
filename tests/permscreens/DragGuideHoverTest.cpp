// The drag guide's hover as the pointer moves: real mouse events over the tile, beside it, and out of
// the guide set and clear it, with no button held.
#include "permscreens/DragGuide.h"

#include "core/Brand.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

void move(QWidget& w, QPointF at) {
    QMouseEvent e(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

TEST(DragGuideHover, ThePointerOverTheTileSetsItAndLeavingClearsIt) {
    platform::Clock::useVirtual();
    DragGuide guide(QMResolvedBrand(Brand::wizard(), false), "Murmelo");
    guide.resize(440, guide.minimumHeight());
    const QRectF tile = guide.tileRect();
    ASSERT_FALSE(tile.isEmpty());
    move(guide, tile.center());
    EXPECT_TRUE(guide.hovering());
    move(guide, QPointF(tile.right() + 20, tile.center().y()));
    EXPECT_FALSE(guide.hovering()) << "beside the tile is not over it";
    move(guide, tile.topLeft() + QPointF(1, 1));
    EXPECT_TRUE(guide.hovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&guide, &leave);
    EXPECT_FALSE(guide.hovering());
    platform::Clock::useReal();
}

}  // namespace
}  // namespace murmelo
