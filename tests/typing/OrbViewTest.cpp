// The orb's picture and its drag view: the waiting dot changes only the top trailing corner, in the
// accent colour, on the Brand ground in light and dark; presses of 3.9 and 4 points, a drag that comes
// back to its start, a right press, and a view with no panel.
#include "typing/OrbDragView.h"
#include "typing/OrbView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "core/Brand.h"
#include "platform/Pointer.h"
#include "polishview/PolishPanel.h"

using namespace murmelo;
using platform::Point;

namespace {

QImage render(QWidget& w) {
    QImage img(w.width() * 2, w.height() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

int distance(QRgb a, const BrandColor& c) {
    return std::max({std::abs(qRed(a) - int(std::lround(c.r * 255))), std::abs(qGreen(a) - int(std::lround(c.g * 255))),
                     std::abs(qBlue(a) - int(std::lround(c.b * 255)))});
}

}  // namespace

TEST(OrbViewRender, TheWaitingDotChangesOnlyTheTopTrailingCornerInTheAccent) {
    for (bool dark : {false, true}) {
        OrbView idle(OrbState{false}, dark), waiting(OrbState{true}, dark);
        EXPECT_EQ(idle.accessibleName().toStdString(), "Murmelo");
        EXPECT_EQ(waiting.accessibleName().toStdString(), "Murmelo, a suggestion is waiting");
        const QImage a = render(idle), b = render(waiting);
        ASSERT_EQ(a.size(), QSize(68, 68));
        // The circle's ground below the mark is the Brand ground.
        EXPECT_LE(distance(a.pixel(34, 58), Brand::ground(dark)), 2) << dark;
        EXPECT_EQ(qAlpha(a.pixel(1, 1)), 0) << "clear outside the circle";

        const QRectF near = waiting.dotRect().adjusted(-1.5, -1.5, 1.5, 1.5);
        int changed = 0, accent = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                ++changed;
                EXPECT_TRUE(near.contains(QPointF(x / 2.0, y / 2.0))) << dark << " " << x << "," << y;
                if (distance(b.pixel(x, y), Brand::accent(dark)) <= 3) ++accent;
            }
        EXPECT_GT(changed, 0) << dark;
        EXPECT_GT(accent, 20) << dark;  // the dot's filled middle
        // The dot sits at the top trailing corner.
        EXPECT_EQ(waiting.dotRect(), QRectF(24, 0, 10, 10));
    }
}

TEST(OrbDrag, ClicksAndDragsAreToldApartByThePointer) {
    PanelSettings s;
    PolishPanel panel(34, 34, s);
    panel.setFrameOrigin(100, 100);
    struct Case {
        const char* what;
        std::vector<Point> path;  // after the press at (200, 200)
        bool click;
        Point origin;
    } cases[] = {
        {"still", {}, true, {100, 100}},
        {"3.9 points", {{203.9, 200}}, true, {100, 100}},
        {"under 4 diagonally", {{202.8, 202.8}}, true, {100, 100}},
        {"4 points", {{204, 200}}, false, {104, 100}},
        {"away and back", {{230, 220}, {200, 200}}, false, {100, 100}},
        {"far, off screen", {{-500, 3000}}, false, {-600, 2900}},
    };
    for (const Case& c : cases) {
        panel.setFrameOrigin(100, 100);
        OrbDragView view;
        view.panel = &panel;
        int clicks = 0;
        std::optional<Point> dropped;
        view.onClick = [&] { ++clicks; };
        view.onMoved = [&](Point p) { dropped = p; };
        platform::Pointer::moveTo({200, 200});
        view.down();
        for (const Point& p : c.path) {
            platform::Pointer::moveTo(p);
            view.dragged();
        }
        view.up();
        EXPECT_EQ(clicks, c.click ? 1 : 0) << c.what;
        EXPECT_EQ(dropped.has_value(), !c.click) << c.what;
        EXPECT_EQ(panel.frame().x, c.origin.x) << c.what;
        EXPECT_EQ(panel.frame().y, c.origin.y) << c.what;
        if (dropped) {
            EXPECT_EQ(dropped->x, c.origin.x) << c.what;
            EXPECT_EQ(dropped->y, c.origin.y) << c.what;
        }
    }
    platform::Pointer::reset();
}

TEST(OrbDrag, ARightPressAsksForTheMenuAndNeverDrags) {
    OrbDragView view;
    int menus = 0, clicks = 0;
    view.onMenu = [&] { ++menus; };
    view.onClick = [&] { ++clicks; };
    view.rightDown();
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(view.moved());
    // Without a panel a wandering press is still a click, and missing callbacks are skipped.
    platform::Pointer::moveTo({0, 0});
    view.down();
    platform::Pointer::moveTo({50, 0});
    view.dragged();
    view.up();
    EXPECT_EQ(clicks, 1);
    OrbDragView bare;
    bare.down();
    bare.up();
    bare.rightDown();
    platform::Pointer::reset();
}
