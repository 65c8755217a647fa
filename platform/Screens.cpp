#include "platform/Screens.h"

#include <algorithm>

namespace platform::Screens {
namespace {
struct State {
    std::vector<Screen> screens{{Rect{0, 0, 1512, 982}, Rect{0, 0, 1512, 949}, 2}};
    Point mouse{756, 491};
};
State& st() {
    static State s;
    return s;
}
double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return (w > 0 && h > 0) ? w * h : 0;
}
}  // namespace

std::vector<Screen> all() { return st().screens; }

std::optional<Screen> mainScreen() {
    if (st().screens.empty()) return std::nullopt;
    return st().screens.front();
}

std::optional<Screen> containing(const Rect& r) {
    std::optional<Screen> best;
    double most = 0;
    for (const Screen& s : st().screens) {
        const double o = overlap(s.frame, r);
        if (o > most) most = o, best = s;
    }
    return best;
}

Point mouseLocation() { return st().mouse; }
void set(std::vector<Screen> screens) { st().screens = std::move(screens); }
void setMouseLocation(Point p) { st().mouse = p; }
void reset() { st() = State{}; }

}  // namespace platform::Screens
