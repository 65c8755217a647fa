/*
 * Turns touch and tablet-pen mouse events into taps, long-press context menus and drag scrolling,
 * using one local mouse monitor whose handler keeps all gesture state in static members. A touch
 * down is held back, and a timer is started for the long press. The next drag or up event decides
 * what the touch becomes. Movement beyond the slop scrolls a scroll view's clip, feeds synthetic
 * wheel events to a web view, or replays the held down plus the current event as an ordinary drag.
 * An up with nothing decided replays the down and up as a tap. Replayed events are remembered by
 * event number so the monitor lets them through once, and each decision is logged on a background
 * queue.
 */
#include "core/TouchReady.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

namespace murmelo {
namespace {

using platform::AppEventType;
using platform::MouseEvent;
using platform::View;

// One serial queue serves every log write, so appends from successive log calls land in the order
// they were queued. It is created on first use.
platform::SerialQueue& logQueue() {
    static platform::SerialQueue q("murmelo.touch.log");
    return q;
}

// Straight-line distance in window points. It is compared against slop to tell a touch held still
// from a drag.
double distance(platform::Point a, platform::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Only these button, drag and move types can count as touches; any other type, scroll wheel
// included, is rejected before the subtype is looked at.
bool isMouse(AppEventType t) {
    switch (t) {
        case AppEventType::leftMouseDown:
        case AppEventType::leftMouseUp:
        case AppEventType::rightMouseDown:
        case AppEventType::rightMouseUp:
        case AppEventType::otherMouseDown:
        case AppEventType::otherMouseUp:
        case AppEventType::leftMouseDragged:
        case AppEventType::otherMouseDragged:
        case AppEventType::mouseMoved: return true;
        default: return false;
    }
}

// Wall-clock seconds are floored to a whole second and formatted in UTC, so lines written within
// the same second share a stamp.
std::string isoNow() {
    const std::time_t t = static_cast<std::time_t>(std::floor(platform::Clock::now()));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// std::round takes halves away from zero (2.5 gives 3, -2.5 gives -3), so wheel deltas come out
// symmetric for drags in opposite directions.
int32_t roundHalfAway(double v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

// Only the first call takes effect. Later calls keep the first app name and flags, and they add no
// second monitor.
void TouchReady::install(const std::string& app, bool longPress, bool drag) {
    if (installed) return;
    installed = true;
    appName = app;
    longPressMenus = longPress;
    dragScroll = drag;
    // The monitor watches left down, up and drag plus scroll wheel; whatever handle returns is
    // delivered, and an empty result swallows the event.
    monitor_ = platform::LocalEvents::addMouseMonitor(
        {AppEventType::leftMouseDown, AppEventType::leftMouseUp, AppEventType::leftMouseDragged, AppEventType::scrollWheel},
        [](const MouseEvent& e) { return handle(e); });
    log("touch.install app=" + sanitize(app) + " longPress=" + (longPress ? "true" : "false") +
        " dragScroll=" + (drag ? "true" : "false"));
}

// A null or non-mouse event is never a touch. A mouse event counts when its subtype marks it as a
// touch or a tablet point.
bool TouchReady::isTouch(const MouseEvent* e) {
    if (!e || !isMouse(e->type)) return false;
    return e->subtype == platform::EventSubtype::touch || e->subtype == platform::EventSubtype::tabletPoint;
}

// Keeps at most 48 code points that are letters, marks, digits, '_' or '-', copying their original
// UTF-8 bytes. For example, "My App 2.0" becomes "MyApp20", and input with none of these
// characters gives an empty string.
std::string TouchReady::sanitize(const std::string& text) {
    std::string out;
    int32_t i = 0, kept = 0;
    const int32_t n = static_cast<int32_t>(text.size());
    while (i < n && kept < 48) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        // U8_NEXT sets c negative for an ill-formed sequence and has already moved i past it, so
        // skipping here cannot loop forever.
        if (c < 0) continue;
        const bool alnum = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (alnum || c == '_' || c == '-') {
            out.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
            ++kept;
        }
    }
    return out;
}

// The app name goes through sanitize, so it cannot put separators or dots into the folder name.
std::string TouchReady::logPath() { return platform::Paths::logs() + "/" + sanitize(appName) + "/touch.log"; }

// The key is the text up to the first space, such as "touch.scroll". Scroll and drag lines with a
// key logged less than one monotonic second ago are dropped, and the timestamp is not refreshed
// for them. Any other key only records its time.
void TouchReady::log(const std::string& line) {
    const std::string key = line.substr(0, line.find(' '));
    const double now = platform::Clock::monotonic();
    if (key == "touch.scroll" || key == "touch.drag") {
        auto it = lastLines_.find(key);
        if (it != lastLines_.end() && now - it->second < 1.0) return;
    }
    lastLines_[key] = now;
    // The stamp and text are built on the calling thread; the queue only does the file work.
    const std::string text = isoNow() + " " + line + "\n";
    const std::string path = logPath();
    logQueue().async([path, text] {
        platform::Files::makeDirs(platform::Paths::parent(path));
        // Once the file exceeds 512000 bytes it is deleted before this append, so the log restarts
        // with this line instead of growing without end.
        if (auto size = platform::Files::size(path); size && *size > 512000) platform::Files::remove(path);
        platform::Files::append(path, text);
    });
}

void TouchReady::flushLog() { logQueue().flush(); }

// Unlike reset, this also empties the replay and patched sets. It puts the last scroll time back
// in the distant past, so the next drag may scroll at once.
void TouchReady::resetGestureForTesting() {
    reset();
    replaying_.clear();
    patched_.clear();
    lastLines_.clear();
    lastScrollEvent_ = -1e18;
}

// A pending long-press timer is cancelled first so it cannot fire for a gesture that is over. The
// replay and patched sets are left alone.
void TouchReady::reset() {
    if (timer_) platform::RunLoop::main().cancel(*timer_);
    timer_.reset();
    held_.reset();
    heldWindow_ = 0;
    consumed_ = false;
    scrolling_ = nullptr;
    webScrolling_ = nullptr;
}

// Returns the deepest view under the event's window location, or null when the event has no window
// or its window has no content view.
View* TouchReady::hitView(const MouseEvent& e) {
    platform::AppWindow* w = e.window();
    if (!w || !w->contentView()) return nullptr;
    return w->contentView()->hitTest(e.locationInWindow);
}

View* TouchReady::webView(const MouseEvent& e) {
    // Walks from the hit view up through its superviews and returns the first one whose class name
    // contains WKWebView.
    for (View* v = hitView(e); v; v = v->superview())
        if (v->className().find("WKWebView") != std::string::npos) return v;
    return nullptr;
}

// Walking outward, a control, text view, scroller or web view met before any scroll view cancels
// drag scrolling, so a drag there stays a plain drag. Otherwise the innermost scroll view is the
// target.
View* TouchReady::scrollTarget(const MouseEvent& e) {
    for (View* v = hitView(e); v; v = v->superview()) {
        if (v->kind() == View::Kind::control) return nullptr;
        if (v->kind() == View::Kind::textView || v->kind() == View::Kind::scroller ||
            v->className().find("WKWebView") != std::string::npos)
            return nullptr;
        if (v->kind() == View::Kind::scrollView) return v;
    }
    return nullptr;
}

// Drops any prefix up to the last dot, so "Mod.MyView" gives "MyView", then sanitizes the rest; a
// null view is reported as "none".
std::string TouchReady::className(const View* v) {
    if (!v) return "none";
    const std::string& name = v->className();
    size_t dot = name.rfind('.');
    return sanitize(dot == std::string::npos ? name : name.substr(dot + 1));
}

std::string TouchReady::windowState(platform::AppWindow* w) {
    if (!w) return "none";
    // "key" needs both a key window and an active app. A key window of an inactive app falls
    // through to the panel checks or "inactive".
    if (w->isKey() && platform::Application::shared().isActive()) return "key";
    if (w->isPanel()) return (w->styleMask() & platform::WindowStyle::nonactivatingPanel) ? "nonactivating-panel" : "panel";
    return "inactive";
}

std::optional<MouseEvent> TouchReady::handle(const MouseEvent& e) {
    if (e.type == AppEventType::scrollWheel) {
        // A real wheel event passes through but is timestamped, so a drag that starts within 0.15
        // s of it is not turned into another scroll.
        lastScrollEvent_ = platform::Clock::monotonic();
        return e;
    }
    // erase returns 1 only for a number queued by replay and removes it, so each replayed event
    // passes exactly once.
    if (replaying_.erase(e.eventNumber)) return e;
    if (!isTouch(&e)) {
        // A non-touch down with a nonzero subtype is logged with that subtype number.
        if (e.type == AppEventType::leftMouseDown && e.subtype != 0) log("touch.other subtype=" + std::to_string(e.subtype));
        return e;
    }

    if (e.type == AppEventType::leftMouseDown) {
        // A new touch first drops any leftover gesture, and also the numbers of replayed events
        // that never came back.
        reset();
        replaying_.clear();
        // patched_ records the hit view's class, so patchFirstMouse runs at most once per class.
        if (View* hit = hitView(e); hit && !patched_.count(hit->className())) {
            patched_.insert(hit->className());
            patchFirstMouse(hit->className());
        }
        if (View* web = webView(e))
            web->evaluatedScripts.push_back(
                "document.documentElement.classList.add('touch-ready');window.__touchReadyFingerAt=Date.now();");
        // The down is held and swallowed. With both features off it passes straight through, and
        // only a log line is written.
        if (longPressMenus || dragScroll) {
            held_ = e;
            heldAt_ = e.locationInWindow;
            lastDragPoint_ = e.locationInWindow;
            heldWindow_ = e.windowNumber;
            // The timer captures nothing; longPress reads the held event and window number from
            // the statics set just above.
            if (longPressMenus) timer_ = platform::RunLoop::main().postAfter(longPressSeconds, [] { longPress(); });
            return std::nullopt;
        }
        log("touch.down view=" + className(hitView(e)) + " window=" + windowState(e.window()));
        return e;
    }

    if (e.type == AppEventType::leftMouseDragged) {
        // After a long press has fired, the rest of the touch's drag is swallowed until the up.
        if (consumed_) return std::nullopt;
        if (scrolling_) {
            scroll(*scrolling_, e.locationInWindow);
            return std::nullopt;
        }
        if (webScrolling_) {
            // A web scroll's first wheel event carries phase 1, later ones 2, and the one sent on
            // release 4.
            wheel(*webScrolling_, e.locationInWindow, 2, e.window());
            return std::nullopt;
        }
        // With nothing held (both features off, or the gesture already replayed), the drag goes
        // through unchanged.
        if (!held_) return e;
        // Movement within the slop is swallowed as jitter. With slop 8, a move of (5,6) is 7.81
        // and still held, while (6,6) is 8.49 and decides the gesture.
        if (distance(heldAt_, e.locationInWindow) <= slop) return std::nullopt;
        if (timer_) platform::RunLoop::main().cancel(*timer_);
        timer_.reset();
        // Drag scrolling is used only when no real wheel event arrived in the last 0.15 s.
        const bool mayScroll = dragScroll && platform::Clock::monotonic() - lastScrollEvent_ > 0.15;
        if (mayScroll) {
            if (View* target = scrollTarget(*held_)) {
                scrolling_ = target;
                // The down is copied before held_ is cleared, because the log line still needs its
                // hit view.
                const MouseEvent down = *held_;
                held_.reset();
                log("touch.scroll view=" + className(hitView(down)));
                scroll(*target, e.locationInWindow);
                return std::nullopt;
            }
            if (View* web = webView(*held_)) {
                webScrolling_ = web;
                held_.reset();
                log("touch.scroll view=WKWebView");
                wheel(*web, e.locationInWindow, 1, e.window());
                return std::nullopt;
            }
        }
        // With nothing to scroll, the held down and this drag are replayed, so the app sees an
        // ordinary drag that starts at the original touch point.
        const MouseEvent down = *held_;
        log("touch.drag view=" + className(hitView(down)) + " window=" + windowState(down.window()));
        replay({down, e});
        held_.reset();
        return std::nullopt;
    }

    if (e.type == AppEventType::leftMouseUp) {
        // Any up ends the long-press wait.
        if (timer_) platform::RunLoop::main().cancel(*timer_);
        timer_.reset();
        if (webScrolling_) {
            wheel(*webScrolling_, e.locationInWindow, 4, e.window());
            reset();
            return std::nullopt;
        }
        // After a long press or a clip scroll the up is swallowed, so no click reaches the app.
        if (consumed_ || scrolling_) {
            reset();
            return std::nullopt;
        }
        if (!held_) return e;
        const MouseEvent down = *held_;
        // An up with the down still held is a tap, so the down and up are replayed as a normal
        // click.
        log("touch.tap view=" + className(hitView(down)) + " window=" + windowState(down.window()) +
            " clicks=" + std::to_string(down.clickCount));
        replay({down, e});
        held_.reset();
        return std::nullopt;
    }
    return e;
}

// Runs on the main run loop longPressSeconds after the down. It does nothing when the held event
// is gone (a drag already decided the gesture) or the saved window no longer exists.
void TouchReady::longPress() {
    timer_.reset();
    platform::AppWindow* window = heldWindow_ ? platform::AppWindows::byNumber(heldWindow_) : nullptr;
    if (!held_ || !window) return;
    const MouseEvent down = *held_;
    held_.reset();
    // consumed_ makes the handler swallow this touch's later drag and up events.
    consumed_ = true;
    auto make = [&](AppEventType t) {
        MouseEvent r;
        r.type = t;
        r.locationInWindow = down.locationInWindow;
        r.modifierFlags = down.modifierFlags;
        r.timestamp = platform::Clock::uptime();
        r.windowNumber = window->windowNumber();
        r.eventNumber = down.eventNumber + 100000;
        r.clickCount = 1;
        r.pressure = 1.0;
        return r;
    };
    const MouseEvent rightDown = make(AppEventType::rightMouseDown), rightUp = make(AppEventType::rightMouseUp);
    log("touch.longpress view=" + className(hitView(down)) + " -> rightMouseDown");
    // The right down and up are sent to the window directly with sendEvent, not posted through
    // replay, so the replay set does not record them.
    window->sendEvent(rightDown);
    window->sendEvent(rightUp);
}

// Moves the clip by the finger's movement since the last point and clamps it to the scrollable
// range. For a document 1000 high in a 400-high frame, maxY is 600. With clipY 100 and dy +30, y
// is 70, or 130 when the document is flipped.
void TouchReady::scroll(View& sv, platform::Point to) {
    const platform::Point from = lastDragPoint_;
    // The last point is advanced before the early return, so the next move is measured from here.
    lastDragPoint_ = to;
    if (sv.documentWidth <= 0 && sv.documentHeight <= 0) return;  // no document view
    const double maxX = std::max(0.0, sv.documentWidth - sv.frame().width);
    const double maxY = std::max(0.0, sv.documentHeight - sv.frame().height);
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double x = std::clamp(sv.clipX - dx, 0.0, maxX);
    const double y = std::clamp(sv.flippedDocument ? sv.clipY + dy : sv.clipY - dy, 0.0, maxY);
    sv.scrollClipTo(x, y);
    sv.reflectScrolledClipView();
}

// Builds a continuous scroll-wheel event from the finger's movement and appends it to the web
// view's wheelEvents. The y delta is from minus to, so a finger move of +10 in y gives -10. With
// no window nothing is sent, and the last point is left as it was.
void TouchReady::wheel(View& web, platform::Point to, int phase, platform::AppWindow* window) {
    if (!window) return;
    const platform::Point from = lastDragPoint_;
    lastDragPoint_ = to;
    MouseEvent w;
    w.type = AppEventType::scrollWheel;
    w.windowNumber = window->windowNumber();
    w.wheelDeltaY = roundHalfAway(from.y - to.y);
    w.wheelDeltaX = roundHalfAway(to.x - from.x);
    w.continuous = true;
    w.scrollPhase = phase;
    w.locationInWindow = to;
    // Screen space, flipped against the top of the first screen (none here: 0).
    const double screenY = window->frame().y + to.y;
    w.screenLocation = {window->frame().x + to.x, 0 - screenY};
    web.wheelEvents.push_back(w);
}

void TouchReady::replay(const std::vector<MouseEvent>& events) {
    for (const MouseEvent& e : events) {
        // Each number is recorded before posting, so handle lets the event through when it comes
        // back through the monitor.
        replaying_.insert(e.eventNumber);
        platform::LocalEvents::postEvent(e);
    }
}

// Replaces the class's first-mouse answer: any touch event answers true, and other events get the
// class's previous answer.
void TouchReady::patchFirstMouse(const std::string& viewClass) {
    platform::ViewClasses::replace(viewClass, [](const MouseEvent& e, const platform::ViewClasses::Answer& original) {
        return isTouch(&e) || original(e);
    });
}

}  // namespace murmelo
