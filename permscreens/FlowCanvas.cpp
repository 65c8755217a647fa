/*
 * Drives a caller-supplied drawing function, repainting every frameInterval on the main run loop
 * only while the probe reports the window visible and reduce motion is off. The probe child
 * reports visibility through setOnScreen, and the accessibility display notification also reaches
 * updateTicking, which alone starts or cancels the repeating timer. Each timer fire records the
 * current t in frame and schedules a repaint; paintEvent draws with that recorded t, or with the
 * time at paint if no frame has been recorded yet. The destructor cancels the timer and removes
 * the observer.
 */
#include "permscreens/FlowCanvas.h"

#include "permscreens/QMFlowClock.h"
#include "permscreens/QMOnScreenProbe.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Clock.h"

#include <QPainter>
#include <QPointer>

namespace murmelo {

FlowCanvas::FlowCanvas(Draw draw, QWidget* parent) : QWidget(parent), draw_(std::move(draw)) {
    setFixedHeight(canvasHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The probe reads onScreen_ and reports through setOnScreen; lower() puts it at the bottom of
    // the canvas's children so it does not cover them.
    probe_ = QMOnScreenProbe::make([this] { return onScreen_; }, [this](bool on) { setOnScreen(on); }, this);
    probe_->lower();
    // The observer callback holds only a QPointer, so a notification delivered once the canvas is
    // gone does nothing.
    QPointer<FlowCanvas> weak(this);
    motionObserver_ = platform::NotificationCenter::defaultCenter().addObserverOnMain(
        platform::AccessibilityDisplay::didChangeNotification, [weak](const platform::Notification&) {
            if (weak) weak->updateTicking();
        });
}

FlowCanvas::~FlowCanvas() {
    if (timer_) platform::RunLoop::main().cancel(*timer_);
    if (motionObserver_) platform::NotificationCenter::defaultCenter().removeObserver(*motionObserver_);
}

// A pinned time wins even under reduce motion. Example: a clock at 978307260 gives t = 60.
double FlowCanvas::currentTime() {
    if (const auto& pinned = QMFlowClock::pinned()) return *pinned;
    if (platform::AccessibilityDisplay::shouldReduceMotion()) return 0;
    return platform::Clock::now() - referenceDate;
}

void FlowCanvas::setOnScreen(bool on) {
    onScreen_ = on;
    // Counts every report, repeats included, even when the value did not change.
    ++onScreenWrites_;
    updateTicking();
}

void FlowCanvas::updateTicking() {
    const bool run = onScreen_ && !platform::AccessibilityDisplay::shouldReduceMotion();
    // Nothing changes: a repeated report neither restarts the timer nor draws an extra frame.
    if (run == timer_.has_value()) return;
    if (!run) {
        platform::RunLoop::main().cancel(*timer_);
        timer_.reset();
        // Reduce motion turned on in view: the still t = 0 picture once. A hidden window gets nothing.
        if (onScreen_) frame();
        return;
    }
    // Resuming shows the present at once; the picture jumps, it does not continue where it stopped.
    QPointer<FlowCanvas> weak(this);
    timer_ = platform::RunLoop::main().addTimer(frameInterval, true, [weak] {
        if (weak) weak->frame();
    });
    frame();
}

void FlowCanvas::frame() {
    lastFrame_ = currentTime();
    ++frames_;
    update();
}

void FlowCanvas::drawFrame(QPainter& painter, double t) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (draw_) draw_(painter, QSizeF(width(), height()), t);
}

void FlowCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(painter, lastFrame_.value_or(currentTime()));
}

void FlowCanvas::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The probe always spans the whole canvas, so its visibility reports follow the canvas's own
    // area.
    probe_->setGeometry(rect());
}

}  // namespace murmelo
