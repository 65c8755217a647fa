/*
 * Models one window's frame, including an ease-out animation that frame() evaluates from the clock
 * on each read instead of stepping it. Every frame change is logged in frameLog, and key changes
 * post notices through the default NotificationCenter.
 */
#include "platform/Window.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <cmath>
#include <cstdio>

namespace platform {

Window::Window(Rect contentRect, uint64_t styleMask, bool isPanel)
    : frame_(contentRect), style_(styleMask), panel_(isPanel) {}

namespace {
// The ease-out timing curve: a cubic Bezier through (0, 0), (0, 0), (0.58, 1), (1, 1); x is time.
double easeOut(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const double x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;
    auto bez = [](double a, double b, double u) {
        return 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u;
    };
    double lo = 0, hi = 1, u = t;
    // Sixty halvings shrink the search interval to 2^-60 of its width.
    for (int i = 0; i < 60; ++i) {  // bisection on x(u) = t: x is monotonic for these control points
        u = (lo + hi) / 2;
        if (bez(x1, x2, u) < t) lo = u;
        else hi = u;
    }
    // The eased progress is the curve's y at the same parameter, which lies above t, so the motion
    // slows toward its end.
    return bez(y1, y2, u);
}

std::string rectText(const Rect& r) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return buf;
}
}  // namespace

Rect Window::frame() const {
    if (!animation_) return frame_;
    const Animation& a = *animation_;
    const int64_t elapsed = Clock::monotonicNanos() - a.start;
    // Once the duration has passed, the target comes back exactly rather than an interpolated
    // value.
    if (elapsed >= a.nanos) return a.to;
    const double t = static_cast<double>(elapsed) / static_cast<double>(a.nanos);
    const double e = easeOut(t);
    return {a.from.x + e * (a.to.x - a.from.x), a.from.y + e * (a.to.y - a.from.y),
            a.from.width + e * (a.to.width - a.from.width), a.from.height + e * (a.to.height - a.from.height)};
}

void Window::setFrame(Rect r) {
    animation_.reset();
    frame_ = r;
    frameLog.push_back("set " + rectText(r));
}

void Window::animateFrame(Rect to, double seconds) {
    // Starting from the frame as seen now lets an animation begun mid-way continue from the
    // in-between position instead of jumping.
    const Rect from = frame();
    char over[32];
    std::snprintf(over, sizeof over, " over %g", seconds);
    frameLog.push_back("animate " + rectText(to) + over);
    frame_ = to;  // the model value is the target at once, as the Mac's animator proxy leaves it
    const int64_t nanos = Clock::toNanos(seconds);
    // A zero or negative duration leaves the window at the target with no animation, like setFrame
    // but logged as an animate.
    if (nanos <= 0) {
        animation_.reset();
        return;
    }
    animation_ = Animation{from, to, Clock::monotonicNanos(), nanos};
}

bool Window::animating() const {
    return animation_ && Clock::monotonicNanos() - animation_->start < animation_->nanos;
}

void Window::makeKey() {
    if (canBecomeKey()) becomeKey();
}

void Window::becomeKey() {
    key_ = true;
    NotificationCenter::defaultCenter().post(didBecomeKeyNotification, static_cast<Window*>(this));
}

void Window::resignKey() {
    // Only a window that was key posts, so repeated calls post once.
    if (!key_) return;
    key_ = false;
    NotificationCenter::defaultCenter().post(didResignKeyNotification, static_cast<Window*>(this));
}

}  // namespace platform
