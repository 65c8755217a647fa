/*
 * Wraps a frameless, always-on-top, non-focusing Qt tool window together with a
 * platform::AppWindow record that mirrors its frame, level, alpha and visibility. Frame reads and
 * origin changes go through the record, size changes go to both, and ordering in or out updates
 * the record before showing or hiding the widget. A fade is stored as its endpoints, a start time
 * and a duration, and its current alpha is worked out from platform::Clock when asked. One RunLoop
 * timer lands the final alpha, and a token makes any older timer do nothing. RetiredPanels hides
 * panels at once and keeps them alive until a later pass of the main run loop.
 */
#include "polishview/PolishPanel.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace murmelo {

namespace {
int whole(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

PolishPanel::PolishPanel(double width, double height, PanelSettings settings)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      settings_(std::move(settings)),
      record_(std::make_shared<platform::AppWindow>(platform::Rect{0, 0, width, height}, settings_.styleMask, true,
                                                    settings_.className)) {
    // Shows the panel without activating it, to go with the no-focus flag above.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, !settings_.opaque);
    record_->setLevel(settings_.level);
    record_->platform::Window::level = settings_.level;
    record_->joinsAllSpaces = settings_.collectionBehavior & PanelCollection::canJoinAllSpaces;
    record_->stationary = settings_.collectionBehavior & PanelCollection::stationary;
    record_->fullScreenAuxiliary = settings_.collectionBehavior & PanelCollection::fullScreenAuxiliary;
    record_->setReleasedWhenClosed(false);
    QWidget::resize(whole(width), whole(height));
}

PolishPanel::~PolishPanel() {
    *alive_ = false;
    // Cancels a pending fade timer, and alive_ set to false above also makes any already queued
    // callback return early.
    if (fadeTimer_) platform::RunLoop::main().cancel(fadeTimer_);
    if (record_->isVisible()) record_->orderOut();
}

platform::Rect PolishPanel::frame() const { return record_->frame(); }
bool PolishPanel::visible() const { return record_->isVisible(); }

// Keeps the current size and moves only the origin.
void PolishPanel::setFrameOrigin(double x, double y) {
    const platform::Rect f = record_->frame();
    record_->setFrame({x, y, f.width, f.height});
}

// Reads the old frame first so the origin is kept while the size changes.
void PolishPanel::setContentSize(double width, double height) {
    const platform::Rect f = record_->frame();
    QWidget::resize(whole(width), whole(height));
    if (content_) content_->setGeometry(0, 0, QWidget::width(), QWidget::height());
    record_->setFrame({f.x, f.y, width, height});
}

void PolishPanel::setContent(QWidget* view) {
    content_ = view;
    if (!view) return;
    view->setParent(this);
    view->setGeometry(0, 0, width(), height());
    view->show();
}

void PolishPanel::resizeEvent(QResizeEvent*) {
    // The content follows the panel's size only when the mask is 18; any other mask leaves the
    // content's size alone.
    if (content_ && settings_.autoresizingMask == 18) content_->setGeometry(0, 0, width(), height());
}

void PolishPanel::orderFrontRegardless() {
    record_->orderFront();
    if (!isVisible()) QWidget::show();
}

void PolishPanel::orderOut() {
    record_->orderOut();
    if (isVisible()) QWidget::hide();
}

double PolishPanel::alpha() const {
    // With no fade running, the record's alpha is the answer.
    if (!fade_) return record_->alphaValue();
    // Progress is linear in time; for example, a fade from 0 to 1 over 0.2 s gives 0.25 at 0.05 s.
    // A zero duration counts as already finished.
    const double t = fade_->nanos <= 0 ? 1.0
                                       : std::clamp(double(platform::Clock::monotonicNanos() - fade_->start) /
                                                        double(fade_->nanos),
                                                    0.0, 1.0);
    return fade_->from + (fade_->to - fade_->from) * t;
}

void PolishPanel::setAlpha(double a) {
    fade_.reset();
    ++fadeToken_;
    if (fadeTimer_) platform::RunLoop::main().cancel(fadeTimer_), fadeTimer_ = 0;
    record_->setAlphaValue(a);
    record_->platform::Window::alpha = a;
    setWindowOpacity(a);
}

void PolishPanel::animateAlpha(double to, double seconds, std::function<void()> done) {
    const double from = alpha();
    // setAlpha also bumps the token and cancels the old timer, so the earlier fade's done callback
    // never runs.
    setAlpha(from);  // lands any fade that runs where it stands
    // Bumped again after setAlpha's own bump, and the timer compares against this exact value.
    const uint64_t token = ++fadeToken_;
    fade_ = Fade{from, to, platform::Clock::monotonicNanos(), platform::Clock::toNanos(seconds), token};
    std::weak_ptr<bool> alive = alive_;
    fadeTimer_ = platform::RunLoop::main().postAfter(seconds, [this, alive, token, to, done = std::move(done)] {
        // If the panel is gone or a later setAlpha or animateAlpha has happened, the callback is
        // dropped, done included.
        if (alive.expired() || token != fadeToken_) return;
        fadeTimer_ = 0;
        fade_.reset();
        record_->setAlphaValue(to);
        record_->platform::Window::alpha = to;
        setWindowOpacity(to);
        if (done) done();
    });
}

bool PolishPanel::click(QPointF local) {
    const platform::Rect f = record_->frame();
    // Local y runs down while the record's y runs up; for example, a 44-high panel at y 100
    // clicked at local y 10 gives screen y 134.
    const platform::Point at{f.x + local.x(), f.y + f.height - local.y()};
    platform::MouseEvent e;
    e.locationInWindow = {local.x(), f.height - local.y()};
    e.screenLocation = at;
    e.windowNumber = record_->windowNumber();
    // The press reaches the content only when the window is key or the host class accepts a first
    // click, but the activation and key changes below happen either way.
    const bool acts = record_->isKey() || platform::ViewClasses::acceptsFirstMouse(settings_.hostClass, e);
    if (!record_->nonActivating()) platform::Application::shared().activate(true);
    // A panel that becomes key only when needed stays as it is for a button (no text is typed into it).
    if (settings_.canBecomeKey && !settings_.becomesKeyOnlyIfNeeded) record_->makeKeyWindow();
    if (!acts) return false;
    // The deepest child under the point gets a synthetic left press and then a release, the pair a
    // button needs to count a click.
    QWidget* target = childAt(local.toPoint());
    if (!target) target = this;
    const QPointF inTarget = target->mapFrom(this, local.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, inTarget, target->mapToGlobal(inTarget), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inTarget, target->mapToGlobal(inTarget), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    return true;
}

// Deferring destruction to a later main-loop pass keeps code still running inside the panel, such
// as a button action, from having it freed underneath.
void RetiredPanels::retire(std::unique_ptr<PolishPanel> panel) {
    if (!panel) return;
    panel->orderOut();
    panels_.push_back(std::move(panel));
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        // Clears every retired panel at once, including panels retired after this post, and does
        // nothing if the owner is gone.
        if (!alive.expired() && *alive.lock()) panels_.clear();
    });
}

}  // namespace murmelo
