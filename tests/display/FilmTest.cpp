// Film frames of the pill, checked by their pixels: speaking bars are taller than quiet ones, the
// undo line stands still under the pointer, and a closed pill leaves only the background.
#include <gtest/gtest.h>

#include <QImage>

#include "display/HUDFilm.h"

using namespace murmelo;

namespace {
QImage frame(const HUDFilm::Scene& s, size_t i) {
    EXPECT_LT(i, s.frames.size());
    EXPECT_TRUE(s.frames[i].has_value());
    QImage img = QImage::fromData(*s.frames[i], "PNG").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(img.size(), QSize(900, 230));
    return img;
}

// Bright pixels (the bars) in the middle of the pill's rectangle.
int brightInPill(const QImage& img, const Rect& r) {
    int n = 0;
    const int x0 = int((r.x + r.width * 0.3) * 2), x1 = int((r.x + r.width * 0.7) * 2);
    const int y0 = int((115 - r.y - r.height) * 2), y1 = int((115 - r.y) * 2);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += qRed(img.pixel(x, y)) > 150 && qBlue(img.pixel(x, y)) > 150;
    return n;
}
}  // namespace

TEST(HUDFilmTest, FrameCountsFollowTheMotionDurations) {
    EXPECT_EQ(HUDFilm::framesFor(0.14), 8);
    EXPECT_EQ(HUDFilm::framesFor(0.16), 10);
    EXPECT_EQ(HUDFilm::framesFor(0.2), 12);
    EXPECT_EQ(HUDFilm::framesFor(0.3), 18);
    EXPECT_EQ(HUDFilm::framesFor(0.36), 22);
}

TEST(HUDFilmTest, SpeakingBarsAreTallerThanQuietOnes) {
    HUDFilm::Scene s;
    s.open();
    for (int i = 0; i < 60; ++i) s.shoot(false);  // the room
    const size_t quiet = s.frames.size() - 1;
    int loudest = 0;
    for (int i = 0; i < 40; ++i) {
        s.shoot(true);
        loudest = std::max(loudest, brightInPill(frame(s, s.frames.size() - 1), s.rect));
    }
    EXPECT_GT(loudest, brightInPill(frame(s, quiet), s.rect) * 2);
}

TEST(HUDFilmTest, TheUndoLineStandsStillUnderThePointerAndTheClosedPillLeavesNothing) {
    HUDFilm::Scene s;
    s.open();
    for (int i = 0; i < 10; ++i) s.shoot(true);
    UndoClock clock = s.cancel();
    s.runClock(clock, 30, false);
    const QImage running = frame(s, s.frames.size() - 1);
    s.pointer = Point{maxX(s.rect) - 52, midY(s.rect) + 2};
    s.runClock(clock, 20, true);
    const QImage heldA = frame(s, s.frames.size() - 11), heldB = frame(s, s.frames.size() - 1);
    EXPECT_EQ(heldA, heldB);  // nothing moves while held
    EXPECT_NE(running, heldB);
    s.pointer.reset();
    s.runClock(clock, 20, false);
    EXPECT_NE(frame(s, s.frames.size() - 1), frame(s, s.frames.size() - 2));  // drains again
    EXPECT_NEAR(clock.used, (22 + 30 + 20) / 60.0, 1e-9);

    s.close();
    const QImage last = frame(s, s.frames.size() - 1);
    // Only the background: every column of a row holds the same grey.
    for (int y : {60, 200})
        for (int x = 0; x < 900; x += 7) ASSERT_EQ(last.pixel(x, y), last.pixel(0, y)) << x << "," << y;
}
