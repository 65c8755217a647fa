/*
 * Holds the screen set and the main screen's index in one mutex-guarded state that starts as the
 * built-in display with its Dock. Readers get copies taken under that lock, `set` swaps the whole
 * set and then posts the change notice, and `reset` restores the default without posting. The
 * mouse calls pass straight to Pointer.
 */
#include "platform/Screens.h"

#include "platform/NotificationCenter.h"
#include "platform/Pointer.h"

#include <algorithm>
#include <mutex>

namespace platform::Screens {
namespace {
struct State {
    std::vector<Screen> screens{builtIn(true)};
    // An index into `screens` that is not checked against its size; `main()` clamps it when
    // reading.
    size_t main = 0;
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}

// Area of the intersection, 0 when the rectangles are apart or only share an edge; {0,0,100,100}
// and {50,50,100,100} give 50 × 50 = 2500.
double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}
}  // namespace

Screen builtIn(bool dockShown) {
    Screen s;
    s.visibleFrame = dockShown ? Rect{0, 70, 1512, 874} : Rect{0, 0, 1512, 944};
    return s;
}

std::vector<Screen> all() {
    std::lock_guard<std::mutex> g(mu());
    return st().screens;
}

std::optional<Screen> main() {
    std::lock_guard<std::mutex> g(mu());
    if (st().screens.empty()) return std::nullopt;
    // An index past the end falls back to the last screen: main index 3 with two screens picks
    // index 1.
    return st().screens[std::min(st().main, st().screens.size() - 1)];
}

std::optional<Screen> of(const Rect& windowFrame) {
    std::lock_guard<std::mutex> g(mu());
    std::optional<Screen> best;
    double most = 0;
    for (const Screen& s : st().screens) {
        const double o = overlap(windowFrame, s.frame);
        // A strict comparison keeps the earlier screen on a tie, and since `most` starts at 0 a
        // frame touching no screen leaves `best` empty.
        if (o > most) most = o, best = s;
    }
    return best;
}

void set(std::vector<Screen> screens, size_t mainIndex) {
    {
        std::lock_guard<std::mutex> g(mu());
        st().screens = std::move(screens);
        st().main = mainIndex;
    }
    // Posted after the lock is released, so a handler run during the post that reads the set does
    // not block on this mutex.
    NotificationCenter::defaultCenter().post(parametersChangedNotification);
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    // Unlike `set`, this posts no notification.
    st() = State{};
}

std::optional<Screen> mainScreen() { return main(); }

std::optional<Screen> containing(const Rect& r) { return of(r); }

Point mouseLocation() { return Pointer::location(); }

void setMouseLocation(Point p) { Pointer::moveTo(p); }

}  // namespace platform::Screens
