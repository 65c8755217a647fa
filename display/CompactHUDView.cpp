/*
 * Draws and lays out the compact pill. In voice modes it shows bars or an orb driven by a
 * VoiceMotion; in message modes it shows wrapped words, optionally with undo and dismiss buttons;
 * in the ribbon style it adds cancel and confirm buttons at the ends. State setters compare
 * preferredSize before and after a change and call sizeChanged only when the size differs, then
 * re-lay the children and repaint. A 60 Hz main-loop timer advances the motion, while for ribbon
 * bars a BarsDriver moves them on its own thread and painting copies its layer state. Painting
 * flips y upward once, and placeChild converts y-up positions for child widgets.
 */
#include "display/CompactHUDView.h"

#include "display/HUD.h"
#include "display/PillGround.h"
#include "display/PillInk.h"
#include "display/UndoLineView.h"
#include "display/ViewInk.h"
#include "display/VoiceLooks.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"
#include "platform/Symbols.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {
QFont messageFont(double fs) {
    QFont f;
    f.setPixelSize(static_cast<int>(std::lround(fs)));
    f.setWeight(QFont::Medium);
    return f;
}
// Rounds up, but subtracts 1e-9 first so a size that floating arithmetic left a hair above a whole
// number, such as 40.0000000001, stays 40.
int sizeInt(double v) { return static_cast<int>(std::ceil(v - 1e-9)); }
}  // namespace

CompactHUDView::CompactHUDView(HUDStyle st, HUDSize sz, bool vert, HUDWave w, QWidget* parent)
    : QWidget(parent),
      style(st),
      hudSize(sz),
      vertical(vert && st == HUDStyle::ribbon),
      m(compact(sz)),
      wave_(w),
      voice_(std::make_shared<VoiceMotion>(m.bars)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    // A first height before the buttons exist; the real size comes from preferredSize below.
    resize(10, static_cast<int>(m.height));
    if (style == HUDStyle::ribbon) {
        // The button actions hold only a weak reference to alive_, which expires when the view is
        // destroyed, so they do not call into a destroyed view.
        std::weak_ptr<bool> alive = alive_;
        cancel_ = new PillButton(PillButton::Kind::cancel, m.button, this);
        confirm_ = new PillButton(PillButton::Kind::confirm, m.button, this);
        cancel_->action = [this, alive] {
            if (alive.lock() && onCancel) onCancel();
        };
        confirm_->action = [this, alive] {
            if (alive.lock() && onConfirm) onConfirm();
        };
    }
    setToolTip("Click to show your words. Drag to move. Right-click for more.");
    const Size s = preferredSize();
    resize(sizeInt(s.width), sizeInt(s.height));
    layoutPill();
    redraw();
}

CompactHUDView::~CompactHUDView() {
    *alive_ = false;
    // Cancels the main-loop timer and stops the bars thread's loop before the members they use go
    // away.
    stopAnimating();
}

// ---- sizes ----

namespace {
// Lines break at words; a word longer than the line breaks where it must, as the Mac's text does.
QTextOption wrapping(Qt::Alignment align) {
    QTextOption o(align);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}
}  // namespace

// Returns the widest line's natural width and the sum of the line heights at maxWidth; empty text
// still measures one line of the font's height, so the pill keeps room for a line.
Size CompactHUDView::measure(const std::string& text, double maxWidth) const {
    QTextLayout layout(QString::fromStdString(text), messageFont(m.fontSize));
    layout.setTextOption(wrapping(Qt::AlignLeft));
    layout.beginLayout();
    double width = 0, height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(maxWidth, 1.0));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    if (text.empty()) height = QFontMetricsF(messageFont(m.fontSize)).height();
    return {width, height};
}

bool CompactHUDView::messageKeepsButtons() const {
    // Buttons stay beside a message only in the ribbon style, only while live or asked to keep
    // them, and never while undo is offered.
    return mode_.isMessage() && (live_ || keepsButtons_) && style == HUDStyle::ribbon && !undoAction_;
}

bool CompactHUDView::drawnIn() const {
    // The ribbon draws in, shorter and without room for its buttons, while finishing or resting.
    return style == HUDStyle::ribbon && (mode_.kind == Mode::Kind::finishing || resting_);
}

Size CompactHUDView::preferredSize() const {
    const double h = m.height, b = m.button;
    const double span = m.waveWidth();
    const double inset = std::round(0.45 * h);
    if (!mode_.isMessage()) {
        // The orb style is a square the size of the pill's height.
        if (style != HUDStyle::ribbon) return {h, h};
        // Example: span 40, h 32, b 24. Drawn in gives ceil(40 + 32) = 72; otherwise round(8.96) =
        // 9, so 40 + 18 + 32 + 24 = 114.
        const double length = drawnIn() ? std::ceil(span + std::round(h))
                                         : std::ceil(span + 2 * std::round(0.28 * h) + h + b);
        return vertical ? Size{h, length} : Size{length, h};
    }
    // The text's width limit scales with the font: 460 at size 12, and round(498.3) = 498 at size
    // 13.
    const double maxWidth = std::round(m.fontSize * 460 / 12);
    if (undoAction_ && undo_) {
        const Size t = measure(mode_.text, maxWidth);
        const double dw = dismiss_ ? dismiss_->width() : 0;
        // The undo row holds the undo button, the text, an inset, 14 and 4 of spacing, the dismiss
        // button and half the height the button leaves free.
        const double width = std::ceil(undo_->width() + std::ceil(t.width) + inset + 14 + 4 + dw + (h - b) / 2);
        return {width, std::max(h, std::ceil(std::ceil(t.height) + h / 2))};
    }
    const double keep = messageKeepsButtons() ? h + b : 0;
    // Text is measured in what remains after both insets and any kept buttons; the width is at
    // least 2.4 pill heights.
    const Size t = measure(mode_.text, maxWidth - 2 * inset - keep);
    const double width = std::ceil(std::max(2.4 * h, 2 * inset + std::ceil(t.width)) + keep);
    // The height adds half a pill height of padding to the text but never drops below the pill's
    // height.
    return {width, std::ceil(std::max(h, std::round(h / 2) + std::ceil(t.height)))};
}

double CompactHUDView::bodyWidth() const {
    // While the words or the undo buttons are fading, the body uses its preferred width rather
    // than the widget's; the (B − W) / 2 terms below centre the body in the widget.
    if (mode_.isMessage() && (wordsAlpha_ < 1 || undoAlpha_ < 1)) return preferredSize().width;
    return width();
}

double CompactHUDView::dismissX() const {
    const double B = width(), W = bodyWidth();
    const double dw = dismiss_ ? dismiss_->width() : 0;
    // Dismiss sits at the body's right end, inset by half the height the button leaves free.
    return (B - W) / 2 + W - (m.height - m.button) / 2 - dw;
}

Rect CompactHUDView::messageRect() const {
    const double B = width(), W = bodyWidth(), h = m.height, b = m.button;
    const double inset = std::round(0.45 * h);
    if (mode_.isMessage() && undoAction_) {
        const double uw = undo_ ? undo_->width() : 0;
        const double x = (B - W) / 2 + inset;
        // With undo, the text runs from the left inset up to 4 + undo width + 14 before the
        // dismiss button, and its width is never negative.
        return {x, 0, std::max(0.0, dismissX() - 4 - uw - 14 - (B - W) / 2 - inset), double(height())};
    }
    const double pad = inset + (messageKeepsButtons() ? b + (h - b) / 2 : 0);
    return {pad + (B - W) / 2, 0, std::max(0.0, W - 2 * pad), double(height())};
}

bool CompactHUDView::contentFits() const {
    if (!mode_.isMessage()) return true;
    const Rect r = messageRect();
    const Size t = measure(mode_.text, r.width);
    // Half a pixel of slack absorbs rounding between the measured text and whole-pixel widget
    // sizes.
    const bool fits = std::ceil(t.height) <= height() + 0.5 && std::ceil(t.width) <= r.width + 0.5;
    if (!undoAction_) return fits;
    if (!fits) return false;
    const double uw = undo_ ? undo_->width() : 0;
    // With undo, the text rectangle must also end before the undo button.
    return maxX(r) <= dismissX() - 4 - uw + 0.5;
}

bool CompactHUDView::undoAndDismissFit() const {
    if (!(mode_.isMessage() && undoAction_ && undo_ && dismiss_)) return true;
    // Hidden buttons count as not fitting.
    if (undo_->isHidden() || dismiss_->isHidden()) return false;
    const QRect a = undo_->geometry(), d = dismiss_->geometry();
    // Fitting means the two buttons do not overlap and each lies wholly inside the view.
    return !a.intersects(d) && rect().contains(a) && rect().contains(d);
}

// ---- state ----

void CompactHUDView::sizeChanged() {
    // When an owner sets onResize, it alone handles the change and nothing below runs.
    if (onResize) {
        onResize();
        return;
    }
    // Ribbon buttons go to alpha 0 while finishing or resting.
    setButtonsAlpha(style == HUDStyle::ribbon && (mode_.kind == Mode::Kind::finishing || resting_) ? 0 : 1);
    const Size s = preferredSize();
    resize(sizeInt(s.width), sizeInt(s.height));
    layoutPill();
    redraw();
}

void CompactHUDView::applyPhase() {
    // Resting wins over the mode's phase; any mode that is neither listening nor finishing maps to
    // none.
    if (resting_) voice_->setPhase(VoiceMotion::Phase::resting);
    else if (mode_.kind == Mode::Kind::listening) voice_->setPhase(VoiceMotion::Phase::listening);
    else if (mode_.kind == Mode::Kind::finishing) voice_->setPhase(VoiceMotion::Phase::finishing);
    else voice_->setPhase(VoiceMotion::Phase::none);
}

void CompactHUDView::set(const Mode& mode) {
    // An equal mode changes nothing, not even a repaint.
    if (mode == mode_) return;
    const Size old = preferredSize();
    // Buttons already on screen keep their alpha here; only buttons not showing are set to 0 at
    // once when entering finishing or resting.
    const bool buttonsShowing = cancel_ && !cancel_->isHidden() && buttonsAlpha_ > 0;
    mode_ = mode;
    applyPhase();
    if (style == HUDStyle::ribbon && !buttonsShowing &&
        (mode.kind == Mode::Kind::finishing || resting_))
        setButtonsAlpha(0);
    const Size now = preferredSize();
    if (now.width != old.width || now.height != old.height) sizeChanged();
    layoutPill();
    redraw();
}

void CompactHUDView::wake() {
    if (!resting_) return;
    const Size old = preferredSize();
    resting_ = false;
    applyPhase();
    // Waking while finishing still keeps the ribbon buttons at 0.
    setButtonsAlpha(style == HUDStyle::ribbon && mode_.kind == Mode::Kind::finishing ? 0 : 1);
    const Size now = preferredSize();
    if (now.width != old.width || now.height != old.height) sizeChanged();
    layoutPill();
    redraw();
}

void CompactHUDView::settle() {
    if (resting_) return;
    const Size old = preferredSize();
    resting_ = true;
    // Settling turns a message back into listening, so the resting bars show instead.
    if (mode_.isMessage()) mode_ = Mode::listening();
    voice_->setPhase(VoiceMotion::Phase::resting);
    const Size now = preferredSize();
    if (now.width != old.width || now.height != old.height) sizeChanged();
    layoutPill();
    redraw();
}

void CompactHUDView::reset() {
    voice_->reset();
    VoiceFeed::shared().clear();
    setWordsAlpha(1);
    setUndoAlpha(1);
    setButtonsAlpha(1);
    setUndoFraction(std::nullopt);
    setUndoHeld(false);
    setClosing(false);
    // Wakes first, so set and applyPhase below see resting_ as false.
    if (resting_) wake();
    set(Mode::listening());
    // applyPhase runs again because set returns early when the mode already was listening.
    applyPhase();
}

void CompactHUDView::setWave(HUDWave w) {
    wave_ = w;
    redraw();
}

void CompactHUDView::setLive(bool on) {
    if (on == live_) return;
    live_ = on;
    // Only a ribbon message's size depends on live_, through messageKeepsButtons.
    if (mode_.isMessage() && style == HUDStyle::ribbon) sizeChanged();
    layoutPill();
    redraw();
}

void CompactHUDView::setKeepsButtons(bool on) {
    if (on == keepsButtons_) return;
    keepsButtons_ = on;
    if (mode_.isMessage() && style == HUDStyle::ribbon) sizeChanged();
    layoutPill();
    redraw();
}

// Both buttons are made once, with the first undo action, and then kept; layoutPill hides them
// whenever no undo is offered.
void CompactHUDView::makeUndoButtons() {
    std::weak_ptr<bool> alive = alive_;
    undo_ = new HUDIconButton(std::nullopt, std::string("Undo"), "Type the canceled dictation after all", m.button * 0.8, this);
    undo_->setOnDark(true);
    // Undo is made as wide as its label needs.
    undo_->resize(static_cast<int>(undo_->fittingWidth()), undo_->height());
    undo_->action = [this, alive] {
        if (alive.lock() && undoAction_) undoAction_();
    };
    dismiss_ = new HUDIconButton(std::string("xmark"), std::nullopt, "Dismiss", m.button * 0.8, this);
    dismiss_->setOnDark(true);
    dismiss_->action = [this, alive] {
        if (alive.lock() && onDismiss) onDismiss();
    };
    undo_->show();
    dismiss_->show();
}

void CompactHUDView::setUndoAction(std::function<void()> action) {
    undoAction_ = std::move(action);
    if (undoAction_ && !undo_) makeUndoButtons();
    // Only a message's size depends on the undo action.
    if (mode_.isMessage()) sizeChanged();
    layoutPill();
    redraw();
}

void CompactHUDView::setWordsAlpha(double a) {
    if (a == wordsAlpha_) return;
    wordsAlpha_ = a;
    redraw();
}

void CompactHUDView::setUndoAlpha(double a) {
    if (a == undoAlpha_) return;
    undoAlpha_ = a;
    if (undo_) undo_->setOpacity(a);
    if (dismiss_) dismiss_->setOpacity(a);
}

void CompactHUDView::setButtonsAlpha(double a) {
    if (a == buttonsAlpha_) return;
    buttonsAlpha_ = a;
    if (cancel_) cancel_->setOpacity(a);
    if (confirm_) confirm_->setOpacity(a);
    // layoutPill hides the pill buttons once alpha is at or below 0.01 while finishing or resting.
    layoutPill();
}

void CompactHUDView::setUndoFraction(std::optional<double> f) {
    if (f == undoFraction_) return;
    undoFraction_ = f;
    redraw();
}

void CompactHUDView::setUndoHeld(bool h) {
    if (h == undoHeld_) return;
    undoHeld_ = h;
    redraw();
}

void CompactHUDView::setClosing(bool c) {
    if (c == closing_) return;
    closing_ = c;
    // Closing hides every button by opacity; reopening restores the pill buttons to their current
    // alpha and the undo buttons to 1.
    for (PillButton* b : {cancel_, confirm_})
        if (b) b->setOpacity(c ? 0 : buttonsAlpha_);
    for (HUDIconButton* b : {undo_, dismiss_})
        if (b) b->setOpacity(c ? 0 : 1);
    layoutPill();
    redraw();
}

void CompactHUDView::setHovering(bool h) {
    if (h == hovering_) return;
    hovering_ = h;
    redraw();
}

void CompactHUDView::redraw() {
    // redraws_ counts repaint requests.
    ++redraws_;
    update();
}

// ---- layout ----

void CompactHUDView::placeChild(QWidget* w, double x, double y) const {
    // Converts a y-up position to Qt's top-left: a 24-high child at y 4 in a 40-high view moves to
    // 40 − 4 − 24 = 12.
    w->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(height() - y - w->height())));
}

void CompactHUDView::layoutPill() {
    const double B = width(), BH = height(), h = m.height, b = m.button;
    const bool offersUndo = mode_.isMessage() && undoAction_;
    if (undo_) {
        undo_->setHidden(!offersUndo);
        // Undo sits 4 to the left of dismiss; both are centred vertically.
        placeChild(undo_, dismissX() - 4 - undo_->width(), std::round((BH - undo_->height()) / 2));
    }
    if (dismiss_) {
        dismiss_->setHidden(!offersUndo);
        placeChild(dismiss_, dismissX(), std::round((BH - dismiss_->height()) / 2));
    }
    if (cancel_ && confirm_) {
        const int side = static_cast<int>(std::lround(b));
        cancel_->resize(side, side);
        confirm_->resize(side, side);
        // An upright ribbon in voice modes stacks cancel at the bottom and confirm at the top (y
        // up); otherwise cancel goes left and confirm right.
        if (vertical && mode_.showsVoice()) {
            placeChild(cancel_, (B - b) / 2, (h - b) / 2);
            placeChild(confirm_, (B - b) / 2, BH - (h - b) / 2 - b);
        } else {
            placeChild(cancel_, (h - b) / 2, (BH - b) / 2);
            placeChild(confirm_, B - (h - b) / 2 - b, (BH - b) / 2);
        }
        bool hidden = false;
        // In messages the buttons show only when messageKeepsButtons allows; while finishing or
        // resting they hide once faded to 0.01 or less, and otherwise show dimmed.
        if (mode_.isMessage()) hidden = !messageKeepsButtons();
        else if (mode_.kind == Mode::Kind::finishing || resting_) hidden = buttonsAlpha_ <= 0.01;
        const bool dim = mode_.kind == Mode::Kind::finishing || resting_;
        for (PillButton* btn : {cancel_, confirm_}) {
            btn->setHidden(hidden);
            btn->setDimmed(dim);
        }
        // Bars are re-placed only when both pill buttons exist, which happens only in the ribbon
        // style.
        placeBars();
    }
}

void CompactHUDView::resizeEvent(QResizeEvent*) {
    layoutPill();
    redraw();
}

// ---- pointer ----

void CompactHUDView::mouseDown(const platform::MouseEvent& e) {
    if (dragger) dragger->down(e);
}

void CompactHUDView::mouseDragged(const platform::MouseEvent& e) {
    if (dragger) dragger->dragged(e);
}

void CompactHUDView::mouseUp(const platform::MouseEvent& e) {
    // A release the dragger claims by returning true goes no further; while undo is offered a
    // plain click does nothing; otherwise it expands.
    if (dragger && dragger->up(e)) return;
    if (undoAction_) return;
    if (onExpand) onExpand();
}

namespace {
platform::MouseEvent fromQt(QMouseEvent* e) {
    platform::MouseEvent m;
    m.locationInWindow = {e->position().x(), e->position().y()};
    m.screenLocation = platform::Pointer::fromTopLeft(e->globalPosition().x(), e->globalPosition().y());
    // Converting an event also moves the platform pointer to its screen location.
    platform::Pointer::moveTo(m.screenLocation);
    return m;
}
}  // namespace

void CompactHUDView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) mouseDown(fromQt(e));
}
void CompactHUDView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) mouseDragged(fromQt(e));
}
void CompactHUDView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) mouseUp(fromQt(e));
}
void CompactHUDView::contextMenuEvent(QContextMenuEvent* e) {
    if (QMenu* menu = menuForEvent()) menu->popup(e->globalPos());
}
void CompactHUDView::enterEvent(QEnterEvent*) { pointerEntered(); }
void CompactHUDView::leaveEvent(QEvent*) { pointerExited(); }

// ---- animation ----

bool CompactHUDView::barsAreLayers() const {
    return driver_ && wave_ == HUDWave::bars && style == HUDStyle::ribbon;
}

void CompactHUDView::placeBars() {
    if (!driver_) return;
    // The driver runs only while animating (timer_ set), not closing and in a voice mode;
    // otherwise its loop is stopped.
    const bool show = barsAreLayers() && !closing_ && mode_.showsVoice();
    if (show && timer_) driver_->start(platform::Screens::main());
    else driver_->stop();
    const bool upright = vertical && mode_.showsVoice();
    const double thickness = upright ? width() : height();
    // Bars reach 56% of the pill's thickness, so 0.56 × 32 = 17.92 in a 32-high horizontal pill.
    driver_->place({{width() / 2.0, height() / 2.0}, m.barWidth, m.barGap, 0.56 * thickness, upright});
}

void CompactHUDView::startAnimating() {
    if (timer_) return;
    // A driver is made only once, for a visible ribbon window with the bars look, and never in
    // demo or offscreen HUDs.
    if (!driver_ && style == HUDStyle::ribbon && wave_ == HUDWave::bars && window() && window()->isVisible() && !demo &&
        !HUD::offscreen) {
        driver_ = std::make_unique<BarsDriver>(m.bars, voice_, PillInk::glow());
        placeBars();
    }
    lastTick_ = 0;
    std::weak_ptr<bool> alive = alive_;
    timer_ = platform::RunLoop::main().addTimer(1.0 / 60, true, [this, alive] {
        if (alive.lock()) tick();
    });
    // placeBars above ran before timer_ was set and so stopped the driver; it is started here.
    if (barsAreLayers() && mode_.showsVoice() && driver_) driver_->start(platform::Screens::main());
}

void CompactHUDView::stopAnimating() {
    if (timer_) platform::RunLoop::main().cancel(timer_);
    // Clearing timer_ lets startAnimating run again.
    timer_ = 0;
    if (driver_) driver_->stop();
}

void CompactHUDView::tick() {
    const double now = VoiceFeed::mediaTime();
    // The first tick uses 1/60 s; later gaps are capped at 0.05 s.
    const double dt = lastTick_ == 0 ? 1.0 / 60 : std::min(now - lastTick_, 0.05);
    lastTick_ = now;
    advance(dt);
}

void CompactHUDView::advance(double dt) {
    phase_ += dt;
    // Messages still advance phase_ but feed and move no bars.
    if (mode_.isMessage()) return;
    // Demo mode makes its own level while listening, unless a driver exists and the feed has had
    // real levels recently.
    if (mode_.kind == Mode::Kind::listening && demo && (!driver_ || !VoiceFeed::shared().fedRecently())) {
        const double t = phase_;
        // The level rises and falls with sin(0.9t), flickers with the faster sines and never drops
        // below 0.08.
        const double level =
            std::max(std::sin(0.9 * t), 0.0) * 0.75 * (0.5 + 0.5 * std::sin(2.3 * t) * std::sin(9 * t)) + 0.08;
        voice_->push({static_cast<float>(level)});
    }
    // With layer bars, the driver's thread pushes levels and advances the motion; doing it here as
    // well would step the motion twice per frame.
    if (barsAreLayers()) return;
    // With a driver but no layer bars, the feed is drained here instead.
    if (driver_) voice_->push(VoiceFeed::shared().take());
    voice_->advance(dt);
    redraw();
}

void CompactHUDView::push(float level) {
    // Levels pushed directly are dropped while the feed is delivering to a driver, so only one
    // source feeds the motion.
    if (driver_ && VoiceFeed::shared().fedRecently()) return;
    voice_->push({level});
}

// ---- drawing (y up: the painter is flipped once) ----

double CompactHUDView::undoLineThickness() const { return std::max(std::round(0.085 * m.height), 2.5); }

double CompactHUDView::cornerRadius() const {
    const double rw = width() - 1, rh = height() - 1;
    // An upright voice pill is fully round across its width.
    if (mode_.showsVoice() && vertical) return rw / 2;
    double radius = rh / 2;
    // When the view is taller than the pill height, as with a wrapped message, the corner radius
    // is capped at 21.
    if (m.height < rh) radius = std::min(radius, 21.0);
    return radius;
}

void CompactHUDView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void CompactHUDView::paint(QPainter& p) const {
    const double W = width(), H = height();
    ground_.draw(p, W, H, cornerRadius());
    const QRectF r(0.5, 0.5, W - 1, H - 1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(0, H);
    p.scale(1, -1);  // y grows upward from here on
    QPainterPath ground;  // clips the undo line to the body
    ground.addRoundedRect(r, cornerRadius(), cornerRadius());

    if (!closing_) {
        if (mode_.isMessage()) {
            const Rect mr = messageRect();
            const Size t = measure(mode_.text, mr.width);
            const double th = std::ceil(t.height);
            // The text is centred vertically: y and H − y − th both equal (H − th) / 2.
            const double y = (H - th) / 2;
            p.save();
            p.scale(1, -1);
            p.translate(0, -H);  // text is laid out top-down
            QFont f = messageFont(m.fontSize);
            p.setFont(f);
            p.setPen(ViewInk::white(0.93 * wordsAlpha_));
            // With undo the words align left beside the buttons; otherwise they are centred.
            const Qt::Alignment align = (undoAction_ ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop;
            p.drawText(QRectF(mr.x, H - y - th, mr.width, th), QString::fromStdString(mode_.text), wrapping(align));
            p.restore();
            if (undoFraction_ && undoAction_) {
                p.save();
                p.setClipPath(ground);
                // The undo line runs along the bottom edge (y up), at least 2.5 thick, clipped to
                // the rounded body.
                UndoLineView::draw(p, QRectF(r.x(), r.y(), r.width(), undoLineThickness()), *undoFraction_, undoHeld_, true);
                p.restore();
            }
        } else {
            drawVoice(p);
        }
    }
    p.restore();
}

void CompactHUDView::drawVoice(QPainter& p) const {
    if (driver_) {
        auto* self = const_cast<CompactHUDView*>(this);
        // Hovering dims the bars to 0.22 unless the pill is drawn in; the value is stored because
        // the layer path below reads it.
        self->barsOpacity_ = !hovering_ ? 1 : (drawnIn() ? 1 : 0.22);
    }
    if (barsAreLayers()) {
        // The driver's layers, painted from its hand-over copy.
        const BarsLayers layers = driver_->host();
        p.save();
        p.setOpacity(barsOpacity_);
        for (const BarLayer& b : layers.bars) {
            QPainterPath bar;
            bar.addRoundedRect(QRectF(b.position.x - b.width / 2, b.position.y - b.height / 2, b.width, b.height),
                               b.cornerRadius, b.cornerRadius);
            // Each layer's opacity becomes the white fill's alpha, under the hover opacity set
            // above.
            p.fillPath(bar, ViewInk::white(b.opacity));
        }
        p.restore();
        if (hovering_ && !drawnIn()) drawExpandMark(p);
        return;
    }
    p.save();
    const bool upright = vertical && mode_.showsVoice();
    Rect F{0, 0, double(width()), double(height())};
    // Upright pills turn the painter a quarter turn so the looks draw as if horizontal, in a frame
    // with width and height swapped.
    if (upright) {
        p.translate(width(), 0);
        p.rotate(90);
        F = {0, 0, double(height()), double(width())};
    }
    if (hovering_) p.setOpacity(0.22);
    if (style == HUDStyle::ribbon) {
        VoiceLooks::Input in;
        in.frame = F;
        in.heights = voice_->heights();
        in.phase = voice_->phase();
        in.elapsed = voice_->elapsed();
        in.pillPhase = phase_;
        in.listening = mode_.kind == Mode::Kind::listening;
        in.bars = m.bars;
        in.barWidth = m.barWidth;
        in.barGap = m.barGap;
        VoiceLooks::draw(p, wave_, in);
    } else {
        drawOrb(p, F);
    }
    p.restore();
    if (hovering_) drawExpandMark(p);
}

void CompactHUDView::drawOrb(QPainter& p, const Rect& bounds) const {
    const QPointF c(midX(bounds), midY(bounds));
    const double R = bounds.height / 2;
    QPainterPath ground;
    ground.addRoundedRect(QRectF(0.5, 0.5, bounds.width - 1, bounds.height - 1), cornerRadius(), cornerRadius());
    p.save();
    p.setClipPath(ground);
    const QColor glow = ViewInk::toQ(PillInk::glow());
    if (mode_.kind == Mode::Kind::finishing) {
        // The arc's start turns by 300 degrees per unit of phase_, and the arc sweeps 250 degrees
        // in 50 segments.
        const double start = -300 * phase_, radius = 0.56 * R;
        QPainterPath arc;
        for (int i = 0; i <= 50; ++i) {  // clockwise (y up: decreasing angles) over 250 degrees
            const double a = (start - 250.0 * i / 50) * M_PI / 180;
            const QPointF pt(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
            if (i == 0) arc.moveTo(pt);
            else arc.lineTo(pt);
        }
        p.strokePath(arc, QPen(glow, std::max(0.1 * R, 2.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setPen(Qt::NoPen);
        p.setBrush(ViewInk::white(0.85));
        p.drawEllipse(c, 0.16 * R, 0.16 * R);
    } else {
        const double level = voice_->orbLevel();
        const double breath = 1 + 0.06 * std::sin(2.2 * phase_);
        // The core radius grows from 0.26 R to 0.5 R with level, times a ±6% breath; level 0.5 at
        // R 16 gives 16 × 0.38 = 6.08 before breath.
        const double rc = R * (0.26 + 0.24 * level) * breath;
        // The halo is 2.1 times the core's radius but stays within 0.98 R, fading from a
        // level-dependent alpha to clear.
        QRadialGradient halo(c, std::min(2.1 * rc, 0.98 * R));
        QColor in = glow, out = glow;
        in.setAlphaF(float(std::clamp(0.35 + 0.45 * level, 0.0, 1.0)));
        out.setAlphaF(0);
        halo.setColorAt(0, in);
        halo.setColorAt(1, out);
        halo.setSpread(QGradient::PadSpread);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        const double hr = std::min(2.1 * rc, 0.98 * R);
        p.drawEllipse(c, hr, hr);
        // The core's focal point sits up and to the left of centre (y up), offset by a quarter of
        // its radius.
        QRadialGradient core(c, rc, QPointF(c.x() - 0.25 * rc, c.y() + 0.25 * rc));
        core.setColorAt(0, QColor::fromRgbF(0.86f, 0.93f, 1.0f));
        core.setColorAt(1, glow);
        p.setBrush(core);
        p.drawEllipse(c, rc, rc);
    }
    p.restore();
}

void CompactHUDView::drawExpandMark(QPainter& p) const {
    const double side = std::round(0.36 * m.height);
    // The mark is a square of 0.36 pill heights, centred in the view.
    const double x = std::round(width() / 2.0 - side / 2), y = std::round(height() / 2.0 - side / 2);
    p.save();
    platform::Symbols::draw(p, "arrow.up.left.and.arrow.down.right", QRectF(x, y, side, side), side,
                            ViewInk::white(0.95), true);
    p.restore();
}

}  // namespace murmelo
