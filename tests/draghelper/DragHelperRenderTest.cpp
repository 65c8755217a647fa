// Renders of the card and glass skins as 2x PNGs in a scratch folder, read back pixel by pixel: the
// card ground inside a corner, the accent where the arrow or badge stands, the green check once
// granted; and presses on the drawn tile reach the file drag source.
#include "draghelper/QMDragHelperCardWidget.h"
#include "draghelper/QMDragHelperContrast.h"
#include "draghelper/QMDragHelperGlassWidget.h"
#include "platform/DraggingSession.h"
#include "platform/Symbols.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using platform::Color;

// Shared model for the renders, with a light blue accent for dark and a deeper blue for light. The
// standard skin is the default.
std::shared_ptr<QMDragHelperModel> model(Helper::Mode mode, Helper::Skin skin = Helper::Skin::standard) {
    return std::make_shared<QMDragHelperModel>("Example", "Accessibility", mode, "/Applications/Example.app", skin,
                                               [](bool dark) {
                                                   return dark ? Color::sRGB(0.49, 0.77, 1.0) : Color::sRGB(0.04, 0.37, 0.75);
                                               });
}

// Converts each 0..1 channel of the resolved colour to 0..255 with rounding (for example 0.37 *
// 255 + 0.5 = 94.85, which truncates to 94) and allows a per-channel difference of `tolerance`.
// Alpha is not compared here.
bool near(QColor a, const Color& b, bool dark, int tolerance = 3) {
    // Dereferenced without a check, so every colour passed in must resolve to sRGB for the given
    // appearance.
    const auto c = *b.srgb(dark);
    return std::abs(a.red() - int(c.r * 255 + 0.5)) <= tolerance && std::abs(a.green() - int(c.g * 255 + 0.5)) <= tolerance &&
           std::abs(a.blue() - int(c.b * 255 + 0.5)) <= tolerance;
}

// Whether any pixel of `box` (points) in a 2x image is near `colour`.
bool anyNear(const QImage& image, QRectF box, const Color& colour, bool dark) {
    // Box edges in points are doubled to pixels, with the right and bottom edges excluded. A pixel
    // only counts if it is nearly opaque (alpha above 240), so anti-aliased edges faded toward
    // transparency do not match, even with the looser tolerance of 8.
    for (int y = int(box.top() * 2); y < int(box.bottom() * 2); ++y)
        for (int x = int(box.left() * 2); x < int(box.right() * 2); ++x)
            if (near(image.pixelColor(x, y), colour, dark, 8) && image.pixelColor(x, y).alpha() > 240) return true;
    return false;
}

struct State {
    const char* name;
    Helper::Mode mode;
    bool granted;
};
// Two waiting states, one per mode, plus one granted state. The granted state uses add mode only,
// since the texts no longer depend on the mode once granted.
const State kStates[] = {{"add", Helper::Mode::add, false},
                         {"notlisted", Helper::Mode::notInList, false},
                         {"granted", Helper::Mode::add, true}};

TEST(DragHelperRender, TheCardShowsItsGroundTheAccentArrowAndTheGreenCheck) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Clears the symbol log so the final check sees only symbol names requested by these renders,
    // and requires that every one of them was known.
    platform::Symbols::resetLog();
    for (bool dark : {false, true})
        for (const State& s : kStates) {
            QMDragHelperCard card(model(s.mode), [] {});
            card.dark = dark;
            card.model->setGranted(s.granted);
            QMDragHelperCardWidget widget(card);
            const QString path = dir.filePath(QString("card-%1-%2@2x.png").arg(s.name).arg(dark ? "dark" : "light"));
            ASSERT_TRUE(widget.render().save(path));
            const QImage image(path);
            // 920 × 264 pixels is the card's 460 × 132 points at 2x.
            ASSERT_EQ(image.size(), QSize(920, 264));
            // Inside the top-left corner, past the rounding: the card ground.
            EXPECT_TRUE(near(image.pixelColor(2 * 12, 2 * 12), QMDragHelperContrast::ground(dark), dark)) << path.toStdString();
            // Pixel (0, 0) lies outside the rounded corner, so it must be fully transparent, while
            // point (12, 12) is already on the card ground.
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner itself is clear";
            const QRectF arrow = QMDragHelperCardWidget::arrowBox();
            // When granted, the arrow box must show green and no trace of the accent. When
            // waiting, only the presence of the accent is required.
            if (s.granted) {
                EXPECT_TRUE(anyNear(image, arrow, card.grantedGreen(), dark)) << path.toStdString();
                EXPECT_FALSE(anyNear(image, arrow, card.accent(), dark)) << path.toStdString();
            } else {
                EXPECT_TRUE(anyNear(image, arrow, card.accent(), dark)) << path.toStdString();
            }
        }
    EXPECT_TRUE(platform::Symbols::unknownNames().empty()) << testing::PrintToString(platform::Symbols::unknownNames());
}

TEST(DragHelperRender, TheGlassShowsTheAccentBadgeTheGreenCheckAndTheHostGround) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (bool dark : {false, true})
        for (const State& s : kStates) {
            QMDragHelperGlass glass(model(s.mode), [] {});
            // `scheme` is the glass's appearance flag, playing the role that `dark` plays on the
            // card.
            glass.scheme = dark;
            glass.model->setGranted(s.granted);
            QMDragHelperGlassWidget widget(glass);
            const QString path = dir.filePath(QString("glass-%1-%2@2x.png").arg(s.name).arg(dark ? "dark" : "light"));
            ASSERT_TRUE(widget.render().save(path));
            const QImage image(path);
            // 760 × 168 pixels is the glass's 380 × 84 points at 2x.
            ASSERT_EQ(image.size(), QSize(760, 168));
            const QRectF badge = widget.badgeBox();
            const Color fill = s.granted ? glass.granted() : glass.accent();
            EXPECT_TRUE(anyNear(image, badge, fill, dark)) << path.toStdString();
            // Pixel (400, 2) is point (200, 1), inside the band above the glass, which must stay
            // fully transparent.
            EXPECT_EQ(image.pixelColor(2 * 200, 2).alpha(), 0) << "the band above the glass is clear";
        }
    // The Ternwick skin lays its ground over the material even in a light appearance.
    QMDragHelperGlass ternwick(model(Helper::Mode::add, Helper::Skin::ternwick), [] {});
    // A light appearance is requested, yet the interior pixel at point (300, 70) must be dark,
    // below 60 lightness. So this skin's ground, not the system appearance, decides the look.
    ternwick.scheme = false;
    QMDragHelperGlassWidget widget(ternwick);
    const QImage image = widget.render();
    const QColor inside = image.pixelColor(2 * 300, 2 * 70);
    EXPECT_LT(inside.lightness(), 60) << "dark glass";
}

// A press and a move on the drawn tile must open exactly one dragging session. On the glass, a
// press even in the clear top band must do the same.
TEST(DragHelperRender, APressAndMoveOnTheDrawnTileStartsTheFileDrag) {
    platform::DraggingSessions::reset();
    // The widget copies in a temporary card, so its state is read back through card().
    QMDragHelperCardWidget card(QMDragHelperCard(model(Helper::Mode::add), [] {}));
    const QPointF at = QMDragHelperCardWidget::tile().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, card.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &press);
    // The pointer moves 10 points up with the left button still held, which this case uses as the
    // drag gesture.
    const QPointF moved = at + QPointF(0, -10);
    QMouseEvent drag(QEvent::MouseMove, moved, card.mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &drag);
    ASSERT_EQ(platform::DraggingSessions::sessions().size(), 1u);
    // Pressing and moving over the tile leaves the widget's card in its hovering state.
    EXPECT_TRUE(card.card().hovering);
    // The whole glass strip is the handle, the clear band included.
    platform::DraggingSessions::reset();
    QMDragHelperGlassWidget glass(QMDragHelperGlass(model(Helper::Mode::add), [] {}));
    // Point (200, 3) is in the transparent band checked in the render test, yet it still counts as
    // the handle.
    const QPointF top(200, 3);
    QMouseEvent down(QEvent::MouseButtonPress, top, glass.mapToGlobal(top), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&glass, &down);
    const QPointF away(200, 20);
    QMouseEvent move(QEvent::MouseMove, away, glass.mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&glass, &move);
    EXPECT_EQ(platform::DraggingSessions::sessions().size(), 1u);
    // Clears the recorded sessions so none leak into later tests.
    platform::DraggingSessions::reset();
}

}  // namespace
}  // namespace murmelo
