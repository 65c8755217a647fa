#pragma once
// The surface every capability drawing draws on: 132 points tall and as wide as offered, at most 30
// frames a second on the main run loop's clock, standing still while reduce motion is on or its
// window is not visible. Every frame is a function of t alone, so two canvases given the same t draw
// the same picture.
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace murmelo {

class ProbeView;

class FlowCanvas : public QWidget {
public:
    // The drawing: the painter, the canvas size and t in seconds.
    using Draw = std::function<void(QPainter&, QSizeF, double)>;
    static constexpr int canvasHeight = 132;
    static constexpr double frameInterval = 1.0 / 30;
    // The platform's reference date, 1 January 2001 UTC, in seconds since 1970.
    static constexpr double referenceDate = 978'307'200.0;

    explicit FlowCanvas(Draw draw, QWidget* parent = nullptr);
    ~FlowCanvas() override;

    // Whether the window is visible, as the probe last reported; false until its first report.
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool on);
    int onScreenWrites() const { return onScreenWrites_; }
    // The animation runs: on screen and reduce motion off.
    bool isTicking() const { return timer_.has_value(); }
    // t for a frame drawn now: the pinned time, else 0 under reduce motion, else the clock's time
    // since the reference date.
    static double currentTime();
    int framesDrawn() const { return frames_; }
    std::optional<double> lastFrameTime() const { return lastFrame_; }
    ProbeView* probe() const { return probe_; }
    // One frame at `t` into `painter` (renders and tests).
    void drawFrame(QPainter& painter, double t) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateTicking();
    void frame();
    Draw draw_;
    ProbeView* probe_ = nullptr;
    bool onScreen_ = false;
    int onScreenWrites_ = 0;
    int frames_ = 0;
    std::optional<double> lastFrame_;
    std::optional<platform::RunLoop::TimerId> timer_;
    std::optional<platform::NotificationCenter::Token> motionObserver_;
};

}  // namespace murmelo
