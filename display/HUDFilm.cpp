/*
 * Films an offscreen compact pill frame by frame. Each `Scene` owns one `CompactHUDView`. Every
 * `shoot` call feeds it synthetic voice levels, advances it by 1/60 s, renders it at 2x onto a
 * grey gradient canvas at `rect` with `alpha` and an optional drawn arrow, and appends one PNG, or
 * an empty slot when drawing or encoding fails. The step methods (open, glide, settle, close,
 * cancel, runClock) each loop over `shoot`, changing `rect`, alpha and view state per frame. Three
 * scene functions chain those steps, and `run` writes every frame of each scene to its own folder.
 */
#include "display/HUDFilm.h"

#include "core/Prefs.h"
#include "display/HUD.h"
#include "display/HUDRender.h"
#include "display/PillMorph.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <iostream>

namespace murmelo::HUDFilm {
namespace {
using Mode = CompactHUDView::Mode;

Size preferred(const CompactHUDView& v) { return v.preferredSize(); }

// Our drawn arrow pointer, 12 x 19 points, its tip at the top-left corner.
void drawArrow(QPainter& p, double x, double yTop) {
    // The path is in points with y down, starting at the tip and running down the left side, into
    // the tail and back up.
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 16);
    arrow.lineTo(4, 12.5);
    arrow.lineTo(7, 19);
    arrow.lineTo(9.5, 18);
    arrow.lineTo(6.6, 11.6);
    arrow.lineTo(11.5, 11.6);
    arrow.closeSubpath();
    // `save` and `restore` keep the translation, pen and brush from reaching later drawing on the
    // canvas.
    p.save();
    p.translate(x, yTop);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
    p.restore();
}
}  // namespace

// For example, 0.3 s gives 18 frames, and 0.125 s gives 7.5, which rounds to 8.
int framesFor(double seconds) { return static_cast<int>(std::lround(seconds * 60)); }

Scene::Scene()
    : view(std::make_unique<CompactHUDView>(HUDStyle::ribbon, HUDSize::small, false, Prefs::hudWave())) {
    const Size s = preferred(*view);
    // The starting size is the view's preferred size, rounded up to whole pixels.
    view->resize(static_cast<int>(std::ceil(s.width)), static_cast<int>(std::ceil(s.height)));
}

void Scene::sizePill(const Rect& r) {
    // Both sides stay at least 1 px, so a morph that shrinks the pill to nothing still leaves the
    // view a size. `shoot` treats a width of 1 as no pill.
    view->resize(std::max(1, static_cast<int>(std::lround(r.width))), std::max(1, static_cast<int>(std::lround(r.height))));
}

void Scene::shoot(bool speaking) {
    const bool listening = view->mode().kind == Mode::Kind::listening;
    if (speaking || listening) {
        // Two samples are pushed per frame, 8 ms apart. While speaking, the level is a sum of two
        // sines, floored at 0, raised to the power 1.4, scaled by 0.32 and offset by 0.006, so t =
        // 0 gives 0.006. A listening pill that is not spoken to gets a near-silent 0.004.
        for (double s : {t, t + 0.008}) {
            double v = 0.6 * std::sin(11 * s) + 0.5 * std::sin(4.3 * s);
            if (v < 0) v = 0;
            const float level = speaking ? static_cast<float>(std::pow(v, 1.4) * 0.32 + 0.006) : 0.004f;
            view->voice()->push({level});
        }
    }
    view->voice()->advance(1.0 / 60);
    t += 1.0 / 60;
    view->layoutPill();
    // A pill that is 1 px wide records an empty frame instead of an image, so the frame count
    // still matches the timeline.
    if (view->width() <= 1) {
        frames.emplace_back(std::nullopt);
        return;
    }
    // Both the pill and the canvas are drawn at twice their point size, so the 450 x 115 pt canvas
    // becomes 900 x 230 px.
    QImage pill(view->width() * 2, view->height() * 2, QImage::Format_ARGB32_Premultiplied);
    QImage canvas(int(canvasWidth * 2), int(canvasHeight * 2), QImage::Format_ARGB32_Premultiplied);
    if (pill.isNull() || canvas.isNull()) {
        frames.emplace_back(std::nullopt);
        return;
    }
    pill.fill(Qt::transparent);
    {
        QPainter p(&pill);
        p.scale(2, 2);
        view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    {
        QPainter p(&canvas);
        p.scale(2, 2);
        QLinearGradient g(0, 0, 0, canvasHeight);
        g.setColorAt(0, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
        g.setColorAt(1, QColor::fromRgbF(0.82f, 0.82f, 0.82f));
        p.fillRect(QRectF(0, 0, canvasWidth, canvasHeight), g);
        p.setOpacity(std::clamp(alpha, 0.0, 1.0));
        // `rect` uses y up and Qt uses y down, so the top is flipped. For example, y = 14 and
        // height 30 give a top of 115 − 14 − 30 = 71.
        const QRectF target(rect.x, canvasHeight - rect.y - rect.height, rect.width, rect.height);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, pill);
        p.setOpacity(1);
        // The pointer's y is the arrow tip, flipped the same way as the pill.
        if (pointer) drawArrow(p, pointer->x, canvasHeight - pointer->y);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed or empty encode is stored as a missing frame.
    if (!canvas.save(&buffer, "PNG") || png.isEmpty()) frames.emplace_back(std::nullopt);
    else frames.emplace_back(png);
}

void Scene::place() {
    const Size s = preferred(*view);
    // The pill is centred across the canvas with its bottom edge 14 pt above the canvas bottom.
    rect = {(canvasWidth - s.width) / 2, 14, s.width, s.height};
    sizePill(rect);
}

void Scene::open() {
    place();
    // The open morph runs from the resting rect. Afterwards alpha is reset and the pill is placed
    // again, so later steps start from the resting frame rather than from the morph's last frame.
    const Rect placed = rect;
    for (int i = 0; i < framesFor(PillMorph::openDuration); ++i) {
        const auto [r, a] = PillMorph::open(placed, i / 60.0);
        rect = r;
        alpha = a;
        sizePill(rect);
        shoot(false);
    }
    alpha = 1;
    place();
}

void Scene::glide(bool fadeButtons) {
    const Size s = preferred(*view);
    // The glide goes from wherever the pill is now to the preferred size for its current mode. The
    // buttons fade in only when asked to and the view draws them.
    const PillMorph morph(rect, {(canvasWidth - s.width) / 2, 14, s.width, s.height}, PillMorph::Feel::glide);
    const bool drawnIn = fadeButtons && view->drawnIn();
    for (int i = 0; i < framesFor(PillMorph::duration(PillMorph::Feel::glide)); ++i) {
        rect = morph.frame(i / 60.0);
        sizePill(rect);
        if (drawnIn) view->setButtonsAlpha(PillMorph::buttonsAlpha(i / 60.0));
        shoot(false);
    }
}

void Scene::settleAndLinger() {
    view->setWordsAlpha(1);
    view->setUndoAlpha(1);
    place();
    // After 42 frames (0.7 s) at full alpha, the view settles and lingers for the display's
    // after-typing time.
    for (int i = 0; i < 42; ++i) shoot(false);
    view->settle();
    for (int i = 0; i < framesFor(HUD::afterTypingLinger); ++i) shoot(false);
}

void Scene::close() {
    // After the close morph, 30 more frames (0.5 s) of an empty canvas are shot at alpha 0.
    view->setClosing(true);
    const Rect from = rect;
    for (int i = 0; i < framesFor(PillMorph::closeDuration); ++i) {
        const auto [r, a] = PillMorph::close(from, i / 60.0, true);
        rect = r;
        alpha = a;
        sizePill(rect);
        shoot(false);
    }
    alpha = 0;
    for (int i = 0; i < 30; ++i) shoot(false);
}

void Scene::runClock(UndoClock& clock, int n, bool held) {
    for (int i = 0; i < n; ++i) {
        clock.advance(1.0 / 60, held);
        // Each frame advances the clock first, then shows its fraction and held state before the
        // shot.
        view->setUndoFraction(clock.fraction());
        view->setUndoHeld(held);
        shoot(false);
    }
}

UndoClock Scene::cancel() {
    // The cancel morph blooms from the size of a listening pill to the size of the "canceled"
    // message pill. The second view exists only to measure that listening size. The bloom lasts at
    // least 0.36 s, and the undo clock already runs during it.
    UndoClock clock(HUD::undoSeconds);
    view->setUndoAction([] {});
    view->setUndoFraction(0.0);
    view->set(Mode::message("Dictation canceled"));
    const CompactHUDView listening(view->style, view->hudSize, false, view->wave());
    const Size ls = preferred(listening), cs = preferred(*view);
    const PillMorph morph({(canvasWidth - ls.width) / 2, 14, ls.width, ls.height},
                          {(canvasWidth - cs.width) / 2, 14, cs.width, cs.height}, PillMorph::Feel::bloom);
    const int n = framesFor(std::max(PillMorph::duration(PillMorph::Feel::bloom), 0.36));
    for (int i = 0; i < n; ++i) {
        const double s = i / 60.0;
        rect = morph.frame(s);
        sizePill(rect);
        view->setWordsAlpha(PillMorph::wordsAlpha(s));
        view->setUndoAlpha(PillMorph::undoAlpha(s));
        clock.advance(1.0 / 60, false);
        view->setUndoFraction(clock.fraction());
        shoot(false);
    }
    view->setWordsAlpha(1);
    view->setUndoAlpha(1);
    place();
    return clock;
}

namespace {
// Plays open, 156 frames (2.6 s) of speech, 30 quiet frames, then the finishing glide with buttons
// fading in, settle and close.
Scene finish() {
    Scene s;
    s.open();
    for (int i = 0; i < 156; ++i) s.shoot(true);
    for (int i = 0; i < 30; ++i) s.shoot(false);
    s.view->set(Mode::finishing());
    s.glide(true);
    s.settleAndLinger();
    s.close();
    return s;
}

Scene cancelScene() {
    Scene s;
    s.open();
    for (int i = 0; i < 72; ++i) s.shoot(true);
    UndoClock clock = s.cancel();
    s.runClock(clock, 84, false);
    // For 96 frames the arrow rests 52 pt left of the pill's right edge and 2 pt above its middle
    // (y up), with the clock held.
    s.pointer = Point{maxX(s.rect) - 52, midY(s.rect) + 2};
    s.runClock(clock, 96, true);
    s.pointer.reset();
    // The last stretch fills out 6 seconds of clock use. A remainder of zero or less gives no
    // frames.
    s.runClock(clock, framesFor(6 - clock.used), false);
    s.close();
    return s;
}

Scene undoScene() {
    Scene s;
    s.open();
    for (int i = 0; i < 60; ++i) s.shoot(true);
    UndoClock clock = s.cancel();
    s.runClock(clock, 60, false);
    // Here the undo is taken after 60 frames: the clock display and the undo action are cleared,
    // and the pill glides to finishing without fading its buttons.
    s.view->setUndoFraction(std::nullopt);
    s.view->set(Mode::finishing());
    s.view->setUndoAction(nullptr);
    s.glide(false);
    s.settleAndLinger();
    s.close();
    return s;
}
}  // namespace

bool run(const std::string& asked) {
    // An empty argument uses `defaultFolder`.
    const std::string folder = asked.empty() ? std::string(defaultFolder) : asked;
    if (const auto why = HUDRender::prepareFolder(folder, 0755)) {
        std::cout << "FAIL hud-film/folder: " << folder << " is not a folder the frames can be written into (" << *why
                  << ")" << std::endl;
        return false;
    }
    // `offscreen` is set only after the folder check passes, so a failed check returns with it
    // untouched.
    HUD::offscreen = true;
    bool whole = true;
    struct Named {
        const char* name;
        Scene (*film)();
    };
    const Named scenes[] = {{"finish", finish}, {"cancel", cancelScene}, {"undo", undoScene}};
    for (const Named& n : scenes) {
        // Each scene is filmed whole in memory before any of its files are written.
        const Scene scene = n.film();
        const std::string dir = platform::Paths::join(folder, n.name);
        platform::Files::makeDirs(dir, 0755);
        size_t missing = 0;
        for (size_t i = 0; i < scene.frames.size(); ++i) {
            char name[32];
            // Names are zero-padded to four digits, and grow wider past 9999. The 32-byte buffer
            // holds any `size_t`.
            std::snprintf(name, sizeof name, "%04zu.png", i);
            const auto& f = scene.frames[i];
            // A frame whose file could not be written is as missing as one that could not be drawn.
            if (!f || !platform::Files::atomicWrite(platform::Paths::join(dir, name),
                                                    std::string_view(f->constData(), size_t(f->size())), 0644))
                ++missing;
        }
        std::cout << (missing ? "FAIL" : "PASS") << " hud-film/" << n.name << ": " << scene.frames.size() << " frames"
                  << std::endl;
        // A scene with missing frames fails the run, but the scenes after it are still filmed and
        // written.
        whole = whole && missing == 0;
    }
    HUD::offscreen = false;
    return whole;
}

}  // namespace murmelo::HUDFilm
